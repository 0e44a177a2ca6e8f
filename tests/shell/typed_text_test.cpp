// Typed text through the real binary in plain mode: typographic characters read as their plain
// forms, a character the console's code page lacks as an unknown word, a tab between words, a
// line too long for the parser refused whole, and the tab kept in what the `input` built-in
// returns.
#include <gtest/gtest.h>

#include <string>

#include "support/process_run.h"
#include "support/shell_files.h"
#include "wr_asm.h"
#include "wr_game.h"

namespace lumo {
namespace {

// Runs `game` in plain mode in `dir` with `typed` as standard input.
test::process_result play(const test::temp_dir& dir, const std::string& game,
                          const std::string& typed) {
  test::process_request req;
  req.args = {"-plain", game};
  req.stdin_text = typed;
  req.cwd = dir.path();
  req.env["TMPDIR"] = dir.path();
  req.unset_env = {"TEMPDIR", "MORV", "COLUMNS"};
  return test::process_run(req);
}

// Each line typed at the first prompt of the house game, and the game's reply to it.
TEST(TypedText, LinesAsThePlayerTypedThem) {
  test::temp_dir dir;
  const std::string house = std::string(LUMO_GAMES_DIR) + "/house.gam";
  // What the game shows up to its first prompt, the ">" included.
  test::process_result first = play(dir, house, "");
  ASSERT_EQ(first.exit_code, 0);
  ASSERT_GE(first.out.size(), 2u);
  const std::string head = first.out.substr(0, first.out.size() - 1);

  const std::string spaces(119, ' ');  // "take", these and "lamp": 127 characters
  const struct {
    std::string typed;
    std::string reply;
  } cases[] = {
      // A curly apostrophe stays inside its word; curly quotes make a string.
      {"take lamp\xE2\x80\x99s", "I don't know the word \"lamp's\"."},
      {"take \xE2\x80\x9Clamp\xE2\x80\x9D", "I don't know how to take ."},
      // A no-break space between words, a soft hyphen inside one, an ellipsis after them, a
      // byte order mark before them.
      {"take\xC2\xA0la\xC2\xADmp\xE2\x80\xA6", "Taken."},
      {"\xEF\xBB\xBFtake lamp", "Taken."},
      // Any other character is part of an unknown word (shown as the code page shows it).
      {"take lamp\xE2\x9C\x93", "I don't know the word \"lamp\xC2\xBF\"."},
      {"take\tlamp", "Taken."},
      {"take" + spaces + "lamp", "Taken."},
      {"take " + spaces + "lamp",
       "(That line was too long to read; a line holds at most 127 characters.)"},
  };
  for (const auto& c : cases) {
    test::process_result r = play(dir, house, c.typed + "\n");
    EXPECT_EQ(r.out, head + c.reply + "\n\n>\n") << testing::PrintToString(c.typed);
    EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(c.typed);
  }
}

// A game whose start-up code shows, between brackets, the line `input` returns.
TEST(TypedText, InputKeepsTheTab) {
  test::temp_dir dir;
  wr_game g;
  const std::uint16_t init = g.new_number();
  wr_asm a;
  a.op(OPC_CHECK_ARGC, {wr_argc_exact(0)});
  a.op(OPC_ENTER, {0});
  a.op(OPC_SAY, {"["});
  a.op(OPC_CALL_BUILTIN, {0, 28});  // input
  a.op(OPC_CALL_BUILTIN, {1, 0});   // say
  a.op(OPC_SAY, {"]"});
  a.op(OPC_RETURN);
  g.add_function(init, a.finish());
  g.set_req("init_fn", init);
  const std::string game = dir.file("input.gam");
  g.write_file(game);

  // The string holds the tab (escaped, so that it prints as typed): a blank on the screen.
  test::process_result r = play(dir, game, "a\tb\n");
  EXPECT_EQ(r.out.substr(r.out.find('[')), "[a b]\n\n>\n");
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace lumo
