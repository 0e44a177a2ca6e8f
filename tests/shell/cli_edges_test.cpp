// What a player meets at the edges of the lumo binary: "--help", "-h" and "--version"; usage
// errors that say what was wrong, naming the argument file an option came from; saved games
// given with "-r" that are refused with the reason, before the game starts; and the same
// reasons for the RESTORE command of the library, as the demo game shows them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

using test::temp_dir;

const std::string DEMO_GAME = std::string(LUMO_GAMES_DIR) + "/demo.gam";

const std::string BANNER =
    "LUMO - A text-only MORV 2.3.0 Interpreter.\n"
    "Runs MORV2 games in a Linux terminal; see README.md for the options.\n"
    "\n";

struct run_case {
  std::vector<std::string> args;
  std::string out;  // all of standard output
  int exit_code;
};

// A scratch directory with saved games of the demo in it: good.SAV (made by the game's own
// SAVE, so it names the game), and copies that are cut short, belong to another build, lack
// the game's name, have no extension, or are no saved game at all.
struct CliEdges : ::testing::Test {
  temp_dir dir;

  test::process_result run(std::vector<std::string> args, const std::string& input = "") {
    test::process_request req;
    req.args = std::move(args);
    req.stdin_text = input;
    req.cwd = dir.path();
    req.env["TMPDIR"] = dir.path();
    req.env["COLUMNS"] = "80";
    req.unset_env = {"TEMPDIR", "MORV"};
    return test::process_run(req);
  }

  std::string help() { return run({"--help"}).out; }

  void SetUp() override {
    ASSERT_EQ(run({"-plain", DEMO_GAME}, "save \"good\"\n").exit_code, 0);
    const std::string good = test::read_file(dir.file("good.SAV"));
    ASSERT_GT(good.size(), 60u);
    // The game-name block: 16 bytes of signature, 2 of length, then the name.
    const std::size_t name_len =
        static_cast<unsigned char>(good[16]) | static_cast<unsigned char>(good[17]) << 8;
    ASSERT_EQ(good.substr(18, name_len), DEMO_GAME);
    const std::string unnamed = good.substr(18 + name_len);
    std::string other_build = good;
    other_build[18 + name_len + 14 + 7] ^= 1;  // the header's timestamp
    test::write_file(dir.file("cut.SAV"), good.substr(0, good.size() - 1));
    test::write_file(dir.file("other.SAV"), other_build);
    test::write_file(dir.file("anon.SAV"), unnamed);
    test::write_file(dir.file("my game.SAV"), good);
    test::write_file(dir.file("text.SAV"), "These are notes, not a saved game.\n");
  }
};

TEST_F(CliEdges, HelpAndVersionPrintToStandardOutputAndEndWell) {
  const std::string usage = help();
  EXPECT_EQ(usage.rfind("usage: lumo [options] file\noptions:\n", 0), 0u) << usage;
  // Every option is listed, the swap file by the name it really gets.
  for (const char* option :
       {"-ctab file", "-ctab-",   "-double", "-i file", "-o file",     "-l file",  "-m size",
        "-mh size",   "-ms size", "-p  ",    "-plain",  "-r savefile", "-s level", "-tf file",
        "-ts size",   "-tp",      "-t-",     "-u size", "-h, --help",  "--version"})
    EXPECT_NE(usage.find(std::string("\n  ") + option), std::string::npos) << option;
  EXPECT_EQ(usage.find("MORVSWAP"), std::string::npos);
  EXPECT_NE(usage.find("SWnnnnnn.nnn"), std::string::npos);

  // lumo's own version is the project's.
  std::ifstream cmake(std::string(LUMO_TEST_SOURCE_DIR) + "/../CMakeLists.txt");
  std::stringstream text;
  text << cmake.rdbuf();
  std::smatch m;
  const std::string lists = text.str();
  ASSERT_TRUE(std::regex_search(lists, m, std::regex(R"(project\(lumo VERSION ([0-9.]+))")));
  const std::string version =
      "lumo " + m[1].str() + "\nplays MORV2 bin game files (interpreter version 2.3.0)\n";

  // Wherever they stand, and whatever else is wrong on the line or in config.lm.
  test::write_file(dir.file("config.lm"), "-zz\n");
  const run_case cases[] = {
      {{"--help"}, usage, 0},
      {{"-h"}, usage, 0},
      {{"-zz", "game.gam", "-h"}, usage, 0},
      {{"--version"}, version, 0},
      {{"-plain", "--version", "--help"}, version, 0},
  };
  for (const run_case& c : cases) {
    const test::process_result r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
}

TEST_F(CliEdges, UsageErrorsSayWhatWasWrongFirst) {
  const std::string usage = help();
  struct usage_case {
    std::vector<std::string> args;
    std::string config;  // config.lm, when not empty
    std::string says;
  };
  const usage_case cases[] = {
      {{"-zz", DEMO_GAME}, "", "unknown option \"-zz\""},
      {{"-ms", "abc", DEMO_GAME}, "", "\"-ms\" needs a number"},
      {{"-u"}, "", "\"-u\" needs a number"},
      {{"-ctab"}, "", "\"-ctab\" needs a value"},
      {{DEMO_GAME}, "-q\n", "option \"-q\" in config.lm: unknown option"},
      {{DEMO_GAME}, "-ms x\n", "option \"-ms\" in config.lm: needs a number"},
      {{}, "", "no game file given"},
      {{"a.gam", "b.gam"}, "", "more than one game file: \"a.gam\" and \"b.gam\""},
      {{"-r", "anon.SAV"}, "", "saved game \"anon.SAV\" does not name its game file"},
  };
  for (const usage_case& c : cases) {
    test::write_file(dir.file("config.lm"), c.config);
    const test::process_result r = run(c.args);
    EXPECT_EQ(r.out, BANNER + "lumo: " + c.says + "\n" + usage) << c.says;
    EXPECT_EQ(r.exit_code, 1) << c.says;
  }
}

// A game without a restore function of its own (the screen test game): lumo refuses the
// saved game before the game starts, in one line that says why, and exits 1.
TEST_F(CliEdges, RestoreAtStartRefusesWithTheReason) {
  const std::string game = std::string(LUMO_GAMES_DIR) + "/screen.gam";
  const run_case cases[] = {
      {{"-r", "nosuch.SAV", game},
       BANNER + "lumo: cannot open saved game \"nosuch.SAV\": No such file or directory\n",
       1},
      {{"-r", "nosuch", game},
       BANNER + "lumo: cannot open saved game \"nosuch.SAV\": No such file or directory\n",
       1},
      {{"-r", ".", game}, BANNER + "lumo: cannot open saved game \".\": Is a directory\n", 1},
      {{"-r", "text.SAV", game}, BANNER + "lumo: \"text.SAV\" is not a saved game\n", 1},
      {{"-r", "good.SAV", game},
       BANNER + "lumo: \"good.SAV\" was saved by another game or another build of this game\n",
       1},
      // Without a game named, the saved game must name one.
      {{"-r", "nosuch.SAV"},
       BANNER + "lumo: cannot open saved game \"nosuch.SAV\": No such file or directory\n",
       1},
  };
  for (const run_case& c : cases) {
    const test::process_result r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[1];
  }
}

// The demo restores at start through its own restore function: a saved game is restored and
// the room described; a refused one is explained in the game's words, and the story starts
// from its beginning.
TEST_F(CliEdges, RestoreAtStartThroughTheGamesOwnRestore) {
  struct said_case {
    std::vector<std::string> args;
    const char* says;
  };
  const said_case cases[] = {
      {{"-plain", "-r", "good.SAV"}, "The saved game has been restored."},
      {{"-plain", "-r", "good"}, "The saved game has been restored."},
      {{"-plain", "-r", "my game"}, "The saved game has been restored."},
      {{"-plain", "-r", "anon.SAV", DEMO_GAME}, "The saved game has been restored."},
      {{"-plain", "-r", "text.SAV", DEMO_GAME}, "That file is not a saved game."},
      {{"-plain", "-r", "cut.SAV", DEMO_GAME},
       "That saved game is damaged and cannot be restored."},
  };
  for (const said_case& c : cases) {
    const test::process_result r = run(c.args);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args[2] << "\n" << r.out;
    EXPECT_EQ(r.out.find("lumo:"), std::string::npos) << c.args[2] << "\n" << r.out;
    EXPECT_NE(r.out.find("\nJetty\n"), std::string::npos) << c.args[2] << "\n" << r.out;
    EXPECT_EQ(r.exit_code, 0) << c.args[2];
  }
}

TEST_F(CliEdges, RestoreCommandTellsThePlayerWhy) {
  ASSERT_EQ(::mkdir(dir.file("folder.SAV").c_str(), 0777), 0);
  struct said_case {
    const char* command;
    const char* says;
  };
  const said_case cases[] = {
      {"restore \"nosuch\"", "There is no saved game by that name, or it cannot be opened."},
      {"restore \"folder.SAV\"", "There is no saved game by that name, or it cannot be opened."},
      {"restore \"text\"", "That file is not a saved game."},
      {"restore \"other\"",
       "That file was saved by another game, or by another build of this one."},
      {"restore \"cut\"", "That saved game is damaged and cannot be restored."},
      {"restore \"my game\"", "The saved game has been restored."},
  };
  for (const said_case& c : cases) {
    const test::process_result r = run({"-plain", DEMO_GAME}, std::string(c.command) + "\n");
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.command << "\n" << r.out;
    EXPECT_EQ(r.exit_code, 0) << c.command;
  }
}

}  // namespace
}  // namespace lumo
