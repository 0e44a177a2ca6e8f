// The built-in table, its copy into the interpreter, and the conversion of game strings into
// platform texts.
#include <gtest/gtest.h>

#include <cstring>

#include "bif_support.h"

namespace lumo::biftest {
namespace {

// Checks the built-in table itself, how bif_install copies it into the interpreter's slots, and
// how bif_to_text turns stored game strings into C strings. Byte code calls a built-in by its
// index, so a sample of positions is pinned to names. The install tests work on a live
// interpreter, while the text cases need only an error context and a buffer.
TEST(BuiltinTable, NumbersAndNames) {
  std::size_t n = 0;
  while (BIF_TABLE[n].name) ++n;
  EXPECT_EQ(n, BIF_COUNT);
  const std::vector<std::pair<int, std::string>> at = {{0, "say"},
                                                       {13, "getarg"},
                                                       {24, "quit"},
                                                       {37, "undo"},
                                                       {45, "intersect"},
                                                       {54, "firstsc"},
                                                       {56, "fopen"},
                                                       {62, "ftell"},
                                                       {68, "reSearch"},
                                                       {69, "reGetGroup"},
                                                       {75, "__reserved_func_0"},
                                                       {76, "__reserved_func_2"},
                                                       {83, "__reserved_func_9"}};
  for (const auto& [i, name] : at) EXPECT_EQ(BIF_TABLE[i].name, name) << i;
}

TEST(BuiltinTable, InstallFillsAndEmptiesSlots) {
  bif_env e;
  e.begin();
  for (std::size_t i = 0; i < RUN_BIF_SLOTS; ++i)
    EXPECT_EQ(e.rcx->runcxbi[i], i < BIF_COUNT ? BIF_TABLE[i].fn : nullptr) << i;

  // A table of exactly 100 fits; one more stops start-up, copying nothing.
  std::vector<bif_entry> big(RUN_BIF_SLOTS + 2, bif_entry{"x", bif_ignore});
  // An entry with a null name ends a table, so this one has exactly RUN_BIF_SLOTS entries.
  big[RUN_BIF_SLOTS] = {nullptr, nullptr};
  bif_install(*e.rcx, big.data());
  EXPECT_EQ(e.rcx->runcxbi[RUN_BIF_SLOTS - 1], bif_ignore);
  big[RUN_BIF_SLOTS] = {"x", bif_ignore};
  big[RUN_BIF_SLOTS + 1] = {nullptr, nullptr};
  // Puts the real table back first: if the failing install below copied anything, slot 0 would
  // hold bif_ignore instead of bif_say. It also shows that slots past the shorter table are
  // emptied.
  bif_install(*e.rcx, BIF_TABLE);
  EXPECT_EQ(err_of([&] { bif_install(*e.rcx, big.data()); }), BIF_ERR_TOO_MANY);
  EXPECT_EQ(e.rcx->runcxbi[0], bif_say);
  EXPECT_EQ(e.rcx->runcxbi[RUN_BIF_SLOTS - 1], nullptr);
}

TEST(BuiltinTable, EmptySlotIsInvalidCode) {
  bif_env e;
  // Functions are added before begin, because begin writes and reads the game that contains them.
  const mcmon f = e.fn([](wr_asm& a) {
    a.op(OPC_CALL_BUILTIN, {0, 90});  // past the table: an empty slot
    a.op(OPC_RETURN);
  });
  e.begin();
  EXPECT_EQ(e.result(f), "error 1039");
}

struct text_case {
  std::string in;
  // Counts the terminator: "abc" fits in 4, "abcd" would need 5.
  std::size_t size;
  std::string out;  // "error N" for a signal
};

TEST(BuiltinTable, ToText) {
  const std::vector<text_case> cases = {
      {"a\\nb\\tc", 16, "a\nb\tc"},
      {"\\(bold\\)", 16, "bold"},
      {"\\q\\\\", 16, "q\\"},
      {"end\\", 16, "end\\"},
      {"abcd", 4, "error 1038"},  // the text fills the buffer: no room for the terminator
      {"abc", 4, "abc"},
      {"a\\(\\)", 2, "a"},  // escapes that produce nothing take no room
      {"", 1, ""},
  };
  errcx ec;
  err_init(ec, nullptr, nullptr);
  for (const text_case& c : cases) {
    const wr_bytes blk = wr_data(wr_str(c.in));
    // One byte more than bif_to_text is told about; that last '#' must survive, or the conversion
    // wrote too far.
    std::vector<char> buf(c.size + 1, '#');
    std::string got;
    const int err =
        err_of([&] { bif_to_text(ec, buf.data(), c.size, bytes(blk.data(), blk.size())); });
    // The buffer is read only on success, since after an error it may hold no terminator.
    got = err ? "error " + std::to_string(err) : std::string(buf.data());
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer for " << c.in;
  }
}

}  // namespace
}  // namespace lumo::biftest
