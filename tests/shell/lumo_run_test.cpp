// End-to-end runs of the lumo binary: banner, usage, errors, exit codes, stored options, the
// argument file beside the executable, the swap file's lifetime and the pause after play.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "errors/msg.h"
#include "support/process_run.h"
#include "support/shell_files.h"
#include "wr_game.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::temp_dir;

const std::string banner =
    "LUMO - A text-only MORV 2.3.0 Interpreter.\n"
    "Runs MORV2 games in a Linux terminal; see README.md for the options.\n"
    "\n";

std::string messages(int first, int last) {
  std::string s;
  for (int n = first; n <= last; ++n) s += std::string(msg_text(n)) + "\n";
  return s;
}

// The usage text as "--help" prints it, which a usage error prints after its first line.
const std::string& usage() {
  static const std::string text = test::run_in_dir(".", {"--help"}).out;
  return text;
}

// A scratch directory as working directory and swap directory, with a playable file in it.
struct run_fixture : ::testing::Test {
  temp_dir dir;
  void SetUp() override { wr_game().write_file(dir.file("game.gam")); }

  test::process_result run(std::vector<std::string> args, std::string program = LUMO_BINARY) {
    return test::run_in_dir(dir.path(), std::move(args), std::move(program));
  }

  // Names in the directory that look like generated swap files.
  std::vector<std::string> swap_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("SW", 0) == 0)
        names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(run_fixture, AloneItPrintsTheUsage) {
  test::process_result r = run({});
  EXPECT_EQ(r.out, banner + "lumo: no game file given\n" + usage());
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(run_fixture, SafetyHelp) {
  test::process_result r = run({"-s?"});
  EXPECT_EQ(r.out, banner + messages(3150, 3157));
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(run_fixture, StackLimit) {
  test::process_result r = run({"-ms", "8192", "x"});
  EXPECT_EQ(r.out, banner + "\n[MORV-1505: stack size too large - cannot exceed 8191]\n");
  EXPECT_EQ(r.exit_code, 1);
  r = run({"-ms8191", "game.gam"});  // plays: the first prompt, then the end of input quits
  EXPECT_EQ(r.out, banner + "\n>\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(run_fixture, MalformedOptionsPrintUsageWithoutErrorLine) {
  struct malformed_case {
    std::vector<std::string> args;
    const char* says;
  };
  const malformed_case cases[] = {
      {{"-q", "game.gam"}, "unknown option \"-q\""},
      {{"-px", "game.gam"}, "unknown option \"-px\""},
      {{"-mh", "70000", "game.gam"}, "\"-mh\" must be a number from 0 to 65535"},
      {{"-m"}, "\"-m\" needs a number"},
      {{"game.gam", "-p"}, "option \"-p\" after the game file \"game.gam\": options come first"},
      {{"-ctab"}, "\"-ctab\" needs a value"},
  };
  for (const malformed_case& c : cases) {
    test::process_result r = run(c.args);
    EXPECT_EQ(r.out, banner + "lumo: " + c.says + "\n" + usage()) << c.args[0];
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
  }
}

TEST_F(run_fixture, MissingGame) {
  for (const char* name : {"missing.gam", "missing"}) {
    test::process_result r = run({name});
    EXPECT_EQ(r.out, banner + "\n[MORV-606: unable to open game for reading]\n") << name;
    EXPECT_EQ(r.exit_code, 1);
  }
  EXPECT_EQ(run({"game"}).exit_code, 0);  // found as game.gam
}

TEST_F(run_fixture, SwapFileIsDeletedAtEveryEnd) {
  EXPECT_EQ(run({"game.gam"}).exit_code, 0);
  EXPECT_EQ(run({"missing.gam"}).exit_code, 1);
  EXPECT_EQ(run({"-ms", "9000", "game.gam"}).exit_code, 1);
  EXPECT_TRUE(swap_files().empty());

  EXPECT_EQ(run({"-tf", "named.swp", "missing.gam"}).exit_code, 1);
  EXPECT_FALSE(fs::exists(dir.file("named.swp")));

  // Without swapping, or with a limit of 0, the named file is never created or touched.
  test::write_file(dir.file("keep.swp"), "keep");
  EXPECT_EQ(run({"-t-", "-tf", "keep.swp", "game.gam"}).exit_code, 0);
  EXPECT_EQ(run({"-ts", "0", "-tf", "keep.swp", "game.gam"}).exit_code, 0);
  EXPECT_EQ(test::read_file(dir.file("keep.swp")), "keep");

  // A swap file that cannot be created is error 13, after a line that says why.
  const std::string bad = dir.file("no/such/dir/swap");
  test::process_result r = run({"-tf", bad, "game.gam"});
  EXPECT_EQ(r.out, banner + "lumo: cannot open swap file \"" + bad +
                       "\": No such file or directory\n\n[MORV-13: unable to open swap file]\n");
  EXPECT_EQ(r.exit_code, 1);
}

// The end of input quits the game; the pause still asks for a key and, with none left to
// read, does not hang. (A key read after a quit typed as a command: the end-to-end scenarios.)
TEST_F(run_fixture, PauseAfterPlayAsksForAKey) {
  test::process_request req;
  req.args = {"-p", "game.gam"};
  req.cwd = dir.path();
  test::process_result r = test::process_run(req);
  EXPECT_EQ(r.out, banner + "\n>\n[press a key to exit]\n");
  EXPECT_EQ(r.exit_code, 0);
}

// A copy of lumo in `bin` with a stored configuration block.
std::string configured_copy(const std::string& bin, const std::string& config) {
  fs::create_directories(bin);
  std::string exe = bin + "/lumo";
  test::copy_executable(LUMO_BINARY, exe);
  test::append_block(exe, "RCFG", test::config_payload(config));
  return exe;
}

TEST_F(run_fixture, StoredOptionsComeFirst) {
  std::string exe = configured_copy(dir.file("bin"), "-ms 8192");
  test::process_result r = run({"x"}, exe);
  EXPECT_EQ(r.out, banner + "\n[MORV-1505: stack size too large - cannot exceed 8191]\n");
  EXPECT_EQ(run({"-ms", "100", "game.gam"}, exe).exit_code, 0);  // the command line wins

  // A stored game name makes any option on the command line follow a file name.
  exe = configured_copy(dir.file("bin2"), "game.gam");
  EXPECT_EQ(run({}, exe).exit_code, 0);
  EXPECT_EQ(run({"-p"}, exe).out,
            banner +
                "lumo: option \"-p\" after the game file \"game.gam\" from the stored options: "
                "options come first\n" +
                usage());
}

TEST_F(run_fixture, StoredOptionsAndArgumentFileFoundThroughPath) {
  // Run by bare name through PATH: the first argument has no directory, yet the stored block
  // and the argument file beside the executable are found.
  std::string exe = configured_copy(dir.file("bin"), "-s?");
  test::process_request req;
  req.program = "lumo";
  req.cwd = dir.path();
  req.env["PATH"] = dir.file("bin");
  EXPECT_EQ(test::process_run(req).out, banner + messages(3150, 3157));

  fs::create_directories(dir.file("bin2"));
  test::copy_executable(LUMO_BINARY, dir.file("bin2/lumo"));
  test::write_file(dir.file("bin2/config.lm"), "-ms 9000\n");
  req.env["PATH"] = dir.file("bin2");
  req.args = {"game.gam"};
  test::process_result r = test::process_run(req);
  EXPECT_EQ(r.out, banner + "\n[MORV-1505: stack size too large - cannot exceed 8191]\n");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace lumo
