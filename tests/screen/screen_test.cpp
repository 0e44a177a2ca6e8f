// The full screen as a player sees it: the real lumo in a terminal run by tmux, keys sent the
// way a keyboard sends them, the screen read back with its colours.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "support/shell_files.h"
#include "support/tmux_session.h"

namespace lumo {
namespace {

using test::temp_dir;
using test::tmux_session;

const std::string GAME = std::string(LUMO_GAMES_DIR) + "/screen.gam";

// The shell line that runs lumo on the test game in `dir` and says how it ended; the
// terminal's modes are kept before and after, so a test can see that they came back.
std::string lumo_line(const std::string& args = "") {
  return "stty -g > before.txt; TMPDIR=. " + std::string(LUMO_BINARY) + " " + args + " " + GAME +
         "; echo \"exit $?\"; stty -g > after.txt; echo restored; sleep 10";
}

// A session of the test game, waiting at its first prompt.
struct play {
  temp_dir dir;
  tmux_session term;
  explicit play(int columns = 80, int rows = 25, const std::string& args = "")
      : term(lumo_line(args), dir.path(), columns, rows) {}
  bool ready() { return term.started() && term.wait_for("Welcome to the lantern room."); }
  // Types a command and waits until its reply has been written.
  void command(const std::string& text, const std::string& reply) {
    term.type(text);
    term.press("Enter");
    EXPECT_TRUE(term.wait_for(reply)) << text << "\n" << term.screen();
  }
  bool swap_left() const {
    bool found = false;
    if (DIR* d = opendir(dir.path().c_str())) {
      while (dirent* e = readdir(d)) found |= std::string(e->d_name).rfind("SW", 0) == 0;
      closedir(d);
    }
    return found;
  }
  // The terminal after lumo ended: its modes as before, the full screen left.
  void expect_restored(const std::string& exit_line) {
    EXPECT_TRUE(term.wait_for(exit_line)) << term.screen();
    EXPECT_TRUE(term.wait_for("restored")) << term.screen();
    EXPECT_EQ(test::read_file(dir.file("before.txt")), test::read_file(dir.file("after.txt")));
    EXPECT_EQ(term.pane_value("alternate_on"), "0");
    EXPECT_EQ(term.pane_value("cursor_flag"), "1");
    EXPECT_FALSE(swap_left());
  }
};

#define SKIP_WITHOUT_TMUX() \
  if (!tmux_session::available()) GTEST_SKIP() << "tmux cannot run here"

TEST(Screen, StatusLineScoreColoursAndHistory) {
  SKIP_WITHOUT_TMUX();
  play p;
  ASSERT_TRUE(p.ready()) << p.term.screen();
  // Row 0 is the status line, white on blue; the score ends in the next-to-last column.
  std::string top = p.term.row(0);
  EXPECT_EQ(top.substr(0, 14), " Lantern Room ");
  EXPECT_EQ(top.size(), 79u) << top;
  EXPECT_EQ(top.substr(75), " 0/0");
  EXPECT_NE(p.term.screen(true).find("\x1b[44m Lantern Room"), std::string::npos);
  EXPECT_EQ(p.term.row(24), ">");
  p.command("score", "Score set.");
  EXPECT_EQ(p.term.row(0).substr(74), " 10/5");
  p.command("bold", "Plain bright plain.");
  EXPECT_NE(p.term.screen(true).find("\x1b[1m"), std::string::npos) << "highlight is bold";
  // History: Up walks back, stays at the oldest, Down comes forward again.
  p.term.press("Up");
  EXPECT_TRUE(p.term.wait_for(">bold")) << p.term.screen();
  p.term.press("Up Up Up");
  EXPECT_EQ(p.term.row(24), ">score");
  p.term.press("Down");
  EXPECT_EQ(p.term.row(24), ">bold");
  p.term.press("Enter");
  EXPECT_TRUE(p.term.wait_for("Plain bright plain.\n\n>"));
}

TEST(Screen, MorePagesWithSpaceAndLinesWithReturn) {
  SKIP_WITHOUT_TMUX();
  play p(80, 12);
  ASSERT_TRUE(p.ready()) << p.term.screen();
  p.command("pages", "[More]");
  EXPECT_EQ(p.term.row(11), "[More]");
  EXPECT_EQ(p.term.row(10), "Line 9 of the log.");
  p.term.press("Space");  // a new page
  EXPECT_TRUE(p.term.wait_for("Line 19 of the log.\n[More]")) << p.term.screen();
  EXPECT_EQ(p.term.row(1), "Line 10 of the log.");
  p.term.press("Enter");  // one more line
  EXPECT_TRUE(p.term.wait_for("Line 20 of the log.\n[More]")) << p.term.screen();
  for (int i = 0; i < 8; ++i) p.term.press("Space");
  EXPECT_TRUE(p.term.wait_for("Line 60 of the log.\n\n>")) << p.term.screen();
  // What was pressed at "[More]" never reaches the next command.
  EXPECT_EQ(p.term.row(11), ">");
}

TEST(Screen, ReviewModeScrollsBackAndComesBack) {
  SKIP_WITHOUT_TMUX();
  play p;
  ASSERT_TRUE(p.ready()) << p.term.screen();
  p.command("pages", "[More]");
  for (int i = 0; i < 3; ++i) p.term.press("Space");
  ASSERT_TRUE(p.term.wait_for("Line 60 of the log.")) << p.term.screen();
  p.term.type("lo");
  const std::string before = p.term.screen();
  p.term.press("F1");
  EXPECT_TRUE(p.term.wait_for("(Review Mode)")) << p.term.screen();
  p.term.press("PPage PPage PPage");
  EXPECT_TRUE(p.term.wait_for("Welcome to the lantern room.")) << p.term.screen();
  p.term.press("Escape");
  EXPECT_TRUE(p.term.wait_for(" Lantern Room")) << p.term.screen();
  EXPECT_EQ(p.term.screen(), before);
  // The line being edited is still there.
  p.term.type("ok");
  p.term.press("Enter");
  EXPECT_TRUE(p.term.wait_for("Gulls wheel past the glass.")) << p.term.screen();
}

TEST(Screen, FilePromptOnSave) {
  SKIP_WITHOUT_TMUX();
  play p;
  ASSERT_TRUE(p.ready()) << p.term.screen();
  test::write_file(p.dir.file("old.sav"), "");
  p.command("save", "Esc - abort");
  EXPECT_TRUE(p.term.wait_for("old.sav")) << p.term.screen();
  EXPECT_TRUE(p.term.wait_for("Enter file name:")) << p.term.screen();
  p.term.type("game1");
  p.term.press("Enter");
  EXPECT_TRUE(p.term.wait_for(p.dir.path() + "/game1\n")) << p.term.screen();
  EXPECT_EQ(p.term.screen().find("Esc - abort"), std::string::npos) << "the box is gone";
  p.command("save", "Esc - abort");
  p.term.press("Escape");
  EXPECT_TRUE(p.term.wait_for("Cancelled.")) << p.term.screen();
}

TEST(Screen, ResizeRepaintsAtTheNewSizeAndBack) {
  SKIP_WITHOUT_TMUX();
  play p;
  ASSERT_TRUE(p.ready()) << p.term.screen();
  p.command("score", "Score set.");
  p.term.type("lo");
  p.term.resize(100, 30);
  EXPECT_TRUE(p.term.wait_for_row(0, " Lantern Room" + std::string(82, ' ') + "10/5"))
      << p.term.screen();
  EXPECT_EQ(p.term.row(29), ">lo");
  EXPECT_EQ(p.term.row(27), "Score set.");
  p.term.resize(80, 25);
  EXPECT_TRUE(p.term.wait_for_row(0, " Lantern Room" + std::string(62, ' ') + "10/5"))
      << p.term.screen();
  EXPECT_EQ(p.term.row(24), ">lo");
  p.term.type("ok");
  p.term.press("Enter");
  EXPECT_TRUE(p.term.wait_for("Gulls wheel past the glass.")) << p.term.screen();
}

TEST(Screen, CtrlCEndsARunawayTurn) {
  SKIP_WITHOUT_TMUX();
  play p;
  ASSERT_TRUE(p.ready()) << p.term.screen();
  p.term.type("spin");
  p.term.press("Enter");
  p.term.type("lo");  // typed while the game runs: kept for the next command
  p.term.press("C-c");
  EXPECT_TRUE(p.term.wait_for("[MORV-990: user requested cancel of current operation]"))
      << p.term.screen();
  p.term.type("ok");
  p.term.press("Enter");
  EXPECT_TRUE(p.term.wait_for("Gulls wheel past the glass.")) << p.term.screen();
}

// Ctrl+Z from a shell with job control, and fg, as a player does it.
TEST(Screen, CtrlZSuspendsAndFgBringsTheScreenBack) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  tmux_session term("PS1='$ ' bash --norc --noprofile -i", dir.path());
  ASSERT_TRUE(term.started());
  term.type(std::string(LUMO_BINARY) + " " + GAME);
  term.press("Enter");
  ASSERT_TRUE(term.wait_for("Welcome to the lantern room.")) << term.screen();
  term.type("lo");
  term.press("C-z");
  EXPECT_TRUE(term.wait_for("Stopped")) << term.screen();
  EXPECT_EQ(term.pane_value("alternate_on"), "0");
  term.type("fg");
  term.press("Enter");
  EXPECT_TRUE(term.wait_for_row(0, " Lantern Room" + std::string(62, ' ') + " 0/0"))
      << term.screen();
  EXPECT_EQ(term.row(24), ">lo");
  term.type("ok");
  term.press("Enter");
  EXPECT_TRUE(term.wait_for("Gulls wheel past the glass.")) << term.screen();
}

// Plain mode typed in a terminal: the terminal's width, and "[More]" answered by one key that
// is not echoed and never reaches the next command.
TEST(Screen, PlainModeOnATerminalPagesWithSingleKeys) {
  SKIP_WITHOUT_TMUX();
  play p(60, 12, "-plain");
  ASSERT_TRUE(p.ready()) << p.term.screen();
  p.command("pages", "[More]");
  EXPECT_EQ(p.term.row(11), "[More]");
  EXPECT_EQ(p.term.row(10), "Line 10 of the log.");
  p.term.press("Space");
  EXPECT_TRUE(p.term.wait_for("Line 21 of the log.\n[More]")) << p.term.screen();
  p.term.press("Enter");
  EXPECT_TRUE(p.term.wait_for("Line 22 of the log.\n[More]")) << p.term.screen();
  p.term.type("x");  // not an answer: ignored, not echoed
  for (int i = 0; i < 4; ++i) p.term.press("Space");
  EXPECT_TRUE(p.term.wait_for("Line 60 of the log.\n\n>")) << p.term.screen();
  p.command("look", "Gulls wheel past");
  const std::string text = p.term.screen();
  EXPECT_EQ(text.find("I beg your pardon?"), std::string::npos) << text;
  EXPECT_EQ(text.find("[More]"), std::string::npos) << text;
  // A reply wider than the terminal is wrapped to its 60 columns.
  EXPECT_NE(text.find("The lamp is dark.  Gulls wheel past the glass."), std::string::npos);
}

TEST(Screen, TheTerminalComesBackAfterQuitAnErrorAndSigterm) {
  SKIP_WITHOUT_TMUX();
  {
    play p;
    ASSERT_TRUE(p.ready()) << p.term.screen();
    p.command("quit", "exit 0");
    p.expect_restored("exit 0");
    // The last words of the game stay readable.
    EXPECT_NE(p.term.screen().find(">quit"), std::string::npos) << p.term.screen();
  }
  {
    play p(80, 25, "-ms 9000");  // a stack too large: an error after the screen came up
    p.expect_restored("exit 1");
    EXPECT_NE(p.term.screen().find("[MORV-1505"), std::string::npos) << p.term.screen();
  }
  {
    play p;
    ASSERT_TRUE(p.ready()) << p.term.screen();
    EXPECT_FALSE(p.swap_left()) << "the swap file has no name while the game runs";
    p.term.type("lo");
    std::system(("pkill -TERM -P " + p.term.pane_value("pane_pid")).c_str());
    p.expect_restored("exit 143");
  }
}

}  // namespace
}  // namespace lumo
