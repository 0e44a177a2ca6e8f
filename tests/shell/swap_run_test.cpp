// The swap file of the real lumo binary: made in the first temporary directory that exists,
// without a name in the file system from the start, so that no end of the run (the end of
// input, an error, SIGTERM, SIGHUP, SIGINT, even SIGKILL) leaves it behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/pipe_driver.h"
#include "support/process_run.h"
#include "support/shell_files.h"
#include "wr_game.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::temp_dir;

const char* const TEMP_VARS[] = {"TEMPDIR", "TMPDIR", "TEMP", "TMP"};

// Names in `dir` that look like generated swap files.
std::vector<std::string> swap_files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("SW", 0) == 0)
      names.push_back(e.path().filename().string());
  return names;
}

// The files process `pid` holds open that have lost their names ("path (deleted)").
std::vector<std::string> nameless_files(const std::string& pid) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + pid + "/fd", ec)) {
    std::string target = fs::read_symlink(e.path(), ec).string();
    const std::string mark = " (deleted)";
    if (!ec && target.size() > mark.size() &&
        target.compare(target.size() - mark.size(), mark.size(), mark) == 0)
      paths.push_back(target.substr(0, target.size() - mark.size()));
  }
  return paths;
}

// A scratch directory as working directory, with a playable file in it.
struct swap_fixture : ::testing::Test {
  temp_dir dir;
  void SetUp() override { wr_game().write_file(dir.file("game.gam")); }

  // A request for lumo in the directory with the temporary-directory variables `vars` (the
  // others unset).
  test::process_request request(std::vector<std::string> args,
                                const std::map<std::string, std::string>& vars) const {
    test::process_request req;
    req.args = std::move(args);
    req.cwd = dir.path();
    req.unset_env = {"MORV"};
    for (const char* v : TEMP_VARS)
      if (!vars.count(v)) req.unset_env.push_back(v);
    req.env = vars;
    req.timeout_ms = 10000;
    return req;
  }
};

// Ends of a run that is waiting at its prompt: the end of input, or a signal.
TEST_F(swap_fixture, NoEndOfAPipeDrivenRunLeavesTheSwapFile) {
  std::string system_dir = P_tmpdir;
  if (system_dir.back() != '/') system_dir += '/';
  const std::string here = dir.path() + "/";
  struct end_case {
    std::map<std::string, std::string> vars;
    std::vector<std::string> swap_args;  // options before the game
    std::string swap_name;               // the swap file's name, as a pattern
    int sig;                             // 0: the input ends
    int exit_code;                       // -1: ended by the signal
  };
  const end_case cases[] = {
      {{{"TMPDIR", dir.path()}}, {}, here + "SW[0-9]{6}\\.000", 0, 0},
      {{{"TMPDIR", "/nonexistent"}}, {}, system_dir + "SW[0-9]{6}\\.000", SIGTERM, -1},
      {{{"TEMPDIR", "/nonexistent"}, {"TMP", dir.path()}},
       {},
       here + "SW[0-9]{6}\\.000",
       SIGKILL,
       -1},
      {{{"TMPDIR", dir.path()}}, {"-tf", "named.swp"}, here + "named\\.swp", SIGHUP, -1},
      {{{"TMPDIR", dir.path()}}, {}, here + "SW[0-9]{6}\\.000", SIGINT, -1},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.sig) + ", swap file " + c.swap_name);
    // Through a shell that records its process number and then becomes lumo.
    std::vector<std::string> args = {"-c", "echo $$ > pid; exec \"$0\" \"$@\"", LUMO_BINARY,
                                     "-plain"};
    args.insert(args.end(), c.swap_args.begin(), c.swap_args.end());
    args.push_back("game.gam");
    test::process_request req = request(args, c.vars);
    req.program = "/bin/sh";
    test::pipe_driver d(req);
    ASSERT_TRUE(d.started());
    ASSERT_TRUE(d.read_reply().prompt) << d.output() << d.errors();
    std::string pid = test::read_file(dir.file("pid"));
    pid.erase(pid.find_last_not_of('\n') + 1);

    // While it plays, the swap file is open and has no name.
    std::vector<std::string> open = nameless_files(pid);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(std::regex_match(open[0], std::regex(c.swap_name))) << open[0];
    EXPECT_FALSE(fs::exists(open[0]));
    EXPECT_TRUE(swap_files(dir.path()).empty());

    if (c.sig) ::kill(std::stoi(pid), c.sig);
    EXPECT_EQ(d.finish(), c.exit_code) << d.output() << d.errors();
    EXPECT_TRUE(swap_files(dir.path()).empty());
    EXPECT_FALSE(fs::exists(dir.file("named.swp")));
    fs::remove(dir.file("pid"));
  }
}

// Runs to their end: a stale temporary directory no longer ends the run; a new file named with
// "-tf" goes whether the run plays or fails, and a name that exists is refused and kept.
TEST_F(swap_fixture, RunsPlayWithAStaleTemporaryDirectoryAndLeaveNothing) {
  struct run_case {
    std::map<std::string, std::string> vars;
    std::vector<std::string> args;
    std::string tail;  // the end of the output, after the banner
    int exit_code;
  };
  const std::string played = "\n\n>\n";
  const std::string no_game = "\n\n[MORV-606: unable to open game for reading]\n";
  const run_case cases[] = {
      {{{"TMPDIR", "/nonexistent"}}, {"game.gam"}, played, 0},
      {{{"TEMPDIR", "/nonexistent"}, {"TMPDIR", ""}, {"TEMP", "game.gam"}},
       {"game.gam"},
       played,
       0},
      {{}, {"game.gam"}, played, 0},
      {{{"TMPDIR", "/nonexistent"}}, {"missing.gam"}, no_game, 1},
      {{}, {"-tf", "new.swp", "game.gam"}, played, 0},
      {{}, {"-tf", "new.swp", "missing.gam"}, no_game, 1},
      {{},
       {"-tf", "old.swp", "game.gam"},
       "lumo: cannot open swap file \"old.swp\": File exists\n\n[MORV-13: unable to open swap "
       "file]\n",
       1},
      {{},
       {"-tf", "game.gam", "game.gam"},
       "lumo: cannot open swap file \"game.gam\": File exists\n\n[MORV-13: unable to open swap "
       "file]\n",
       1},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.args.front());
    test::write_file(dir.file("old.swp"), "old swap contents");
    test::process_result r = test::process_run(request(c.args, c.vars));
    EXPECT_TRUE(r.out.ends_with(c.tail)) << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_TRUE(swap_files(dir.path()).empty());
    EXPECT_EQ(test::read_file(dir.file("old.swp")), "old swap contents");
    EXPECT_FALSE(fs::exists(dir.file("new.swp")));
    EXPECT_TRUE(fs::exists(dir.file("game.gam")));
  }
}

}  // namespace
}  // namespace lumo
