// A compiled game's own code runs from the command line: preinit, then init, printing through
// the formatter, then the first prompt, and the end of input quits; an error in the start-up
// code ends the run with its bracketed line and exit code 1.
#include <gtest/gtest.h>

#include <string>

#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

const std::string banner =
    "LUMO - A text-only MORV 2.3.0 Interpreter.\n"
    "Runs MORV2 games in a Linux terminal; see README.md for the options.\n"
    "\n";

std::string game(const char* name) { return std::string(LUMO_GAMES_DIR) + "/" + name; }

TEST(StartupRun, PreinitThenInitPrintThroughTheFormatter) {
  test::temp_dir dir;
  const struct {
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  } cases[] = {
      // Two blanks after a sentence end unless "-double" is switched off.
      {{game("startup.gam")}, banner + "Setting up.  The story begins.\n\n>\n", 0},
      {{"-double-", game("startup.gam")}, banner + "Setting up. The story begins.\n\n>\n", 0},
      {{game("overflow.gam")}, banner + "Going down.\n\n[MORV-1001: stack overflow]\n", 1},
  };
  for (const auto& c : cases) {
    test::process_result r = test::run_in_dir(dir.path(), c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
  }
}

}  // namespace
}  // namespace lumo
