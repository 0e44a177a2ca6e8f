// The save and restore built-ins: the save name and its extension, the results, the argument
// errors, and what a restore does besides restoring (the undo log cleared, the rest of the
// command line dropped).
#include <sys/stat.h>

#include "builtins/bif_support.h"
#include "files/fio_save.h"

namespace lumo {
namespace {

using biftest::bif_env;
using biftest::err_of;

void save_entry(bifcx& cx, int argc) { bif_save(cx, argc); }
void restore_entry(bifcx& cx, int argc) { bif_restore(cx, argc); }

struct SaveBuiltinTest : ::testing::Test {
  bif_env e;
  std::unique_ptr<test::scoped_cwd> cwd;

  void SetUp() override {
    e.g.add_object(1).prop(20, wr_num(1));
    e.begin(true);
    e.bcx.bifcxld = &e.ld;
    e.bcx.bifcxgame = "t.gam";
    cwd = std::make_unique<test::scoped_cwd>(e.dir.path());
  }
  static bool exists(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0;
  }
};

TEST_F(SaveBuiltinTest, SaveNamesResultsAndErrors) {
  ASSERT_EQ(::mkdir("dir.x", 0777), 0);
  struct name_case {
    const char* given;
    const char* ext;   // the stored save extension, "" for none
    const char* file;
  };
  for (const name_case& c : {name_case{"pos", "", "pos.SAV"}, name_case{"pos.dat", "", "pos.dat"},
                             name_case{"dir.x/pos", "", "dir.x/pos.SAV"},
                             name_case{"other", "GSV", "other.GSV"}}) {
    e.bcx.bifcxsavx = c.ext;
    EXPECT_EQ(e.call(save_entry, {wr_str(c.given)}), "nil") << c.given;
    EXPECT_TRUE(exists(c.file)) << c.file;
  }
  EXPECT_EQ(e.call(save_entry, {wr_str("no/such/dir/pos")}), "true");
  EXPECT_EQ(e.call(save_entry, {}), "error 1025");
  EXPECT_EQ(e.call(save_entry, {wr_str("a"), wr_str("b")}), "error 1025");
  EXPECT_EQ(e.call(save_entry, {wr_num(3)}), "error 1007");
  e.reset();
  EXPECT_EQ(err_of([&] { save_entry(e.bcx, 1); }), 1004);
}

TEST_F(SaveBuiltinTest, RestoreClearsUndoAndDropsTheRestOfTheLine) {
  ASSERT_EQ(e.call(save_entry, {wr_str("pos")}), "nil");
  e.vcx.me = 1;
  for (const char* name : {"pos", "missing"}) {
    obj_undo_savepoint(*e.undo);
    e.vcx.voc_flags = 0;
    EXPECT_EQ(e.call(restore_entry, {wr_str(name)}), name == std::string("pos") ? "nil" : "true");
    EXPECT_TRUE(obj_undo_empty(*e.undo)) << name;
    EXPECT_TRUE(e.vcx.voc_flags & VF_SKIP_REST) << name;
  }
  EXPECT_EQ(e.vcx.me, MCMONINV);   // the saved player: the game names none

  // Nil asks for a saved game handed over at start-up, which this platform never has.
  obj_undo_savepoint(*e.undo);
  e.vcx.voc_flags = 0;
  EXPECT_EQ(e.call(restore_entry, {wr_nil()}), "true");
  EXPECT_FALSE(obj_undo_empty(*e.undo));
  EXPECT_EQ(e.vcx.voc_flags, 0);
  EXPECT_EQ(e.call(restore_entry, {wr_nil(), wr_nil()}), "error 1025");
  EXPECT_EQ(e.call(restore_entry, {wr_num(1)}), "error 1007");
}

}  // namespace
}  // namespace lumo
