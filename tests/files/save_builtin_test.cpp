// The save and restore built-ins: the save name and its extension, the results, the argument
// errors, and what a restore does besides restoring (the undo log cleared, the rest of the
// command line dropped).
#include <sys/stat.h>

#include <cstring>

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
    const char* ext;  // the stored save extension, "" for none
    const char* file;
  };
  for (const name_case& c :
       {name_case{"pos", "", "pos.SAV"}, name_case{"pos.dat", "", "pos.dat"},
        name_case{"dir.x/pos", "", "dir.x/pos.SAV"}, name_case{"other", "GSV", "other.GSV"}}) {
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
    EXPECT_EQ(e.call(restore_entry, {wr_str(name)}), name == std::string("pos") ? "nil" : "606");
    EXPECT_TRUE(obj_undo_empty(*e.undo)) << name;
    EXPECT_TRUE(e.vcx.voc_flags & VF_SKIP_REST) << name;
  }
  EXPECT_EQ(e.vcx.me, MCMONINV);  // the saved player: the game names none

  // Nil asks for a saved game handed over at start-up, which this platform never has.
  obj_undo_savepoint(*e.undo);
  e.vcx.voc_flags = 0;
  EXPECT_EQ(e.call(restore_entry, {wr_nil()}), "true");
  EXPECT_FALSE(obj_undo_empty(*e.undo));
  EXPECT_EQ(e.vcx.voc_flags, 0);
  EXPECT_EQ(e.call(restore_entry, {wr_nil(), wr_nil()}), "error 1025");
  EXPECT_EQ(e.call(restore_entry, {wr_num(1)}), "error 1007");
}

// A refused saved game gives the number of the reason, so that the game can say it.
TEST_F(SaveBuiltinTest, RestoreSaysWhyASavedGameIsRefused) {
  ASSERT_EQ(e.call(save_entry, {wr_str("pos")}), "nil");
  const std::string saved = test::read_file("pos.SAV");
  // The header's timestamp follows the game-name block, the signature and the version.
  const std::size_t stamp =
      FIO_SAVE_NAME_HEAD + std::strlen("t.gam") + FIO_SAVE_SIG_LEN + FIO_SAVE_VER_LEN;
  std::string other_build = saved;
  other_build[stamp] ^= 1;
  struct refusal_case {
    const char* file;
    std::string bytes;  // written to `file` first, unless empty
    const char* result;
  };
  const refusal_case cases[] = {
      {"none.SAV", "", "606"},
      {"dir.x", "", "606"},  // a directory opens, but it is no file
      {"text.SAV", "not a saved game at all", "608"},
      {"other.SAV", other_build, "611"},
      {"cut.SAV", saved.substr(0, saved.size() - 1), "607"},
      {"again.SAV", saved, "nil"},
  };
  ASSERT_EQ(::mkdir("dir.x", 0777), 0);
  for (const refusal_case& c : cases) {
    if (!c.bytes.empty()) test::write_file(c.file, c.bytes);
    EXPECT_EQ(e.call(restore_entry, {wr_str(c.file)}), c.result) << c.file;
  }
}

}  // namespace
}  // namespace lumo
