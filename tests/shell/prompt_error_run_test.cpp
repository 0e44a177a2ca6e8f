// A game whose prompt function fails: each line is still read, so the game goes on and the
// end of input ends it, instead of going round without reading for ever.
#include <gtest/gtest.h>

#include <string>

#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

TEST(PromptError, EveryLineIsReadAfterTheErrorAndTheEndOfInputEndsTheGame) {
  test::temp_dir dir;
  const test::process_result r =
      test::run_in_dir(dir.path(), {"-plain", std::string(LUMO_GAMES_DIR) + "/bad_prompt.gam"},
                       LUMO_BINARY, "look\nlook\n");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  const std::string error = "\n[MORV-1008: invalid datatypes for binary '+' operator]\n>";
  EXPECT_NE(r.out.find(error + "A bare hall.\n" + error + "A bare hall.\n" + error),
            std::string::npos)
      << r.out;
  EXPECT_LT(r.out.size(), 1000u) << "three prompts, two replies";
}

}  // namespace
}  // namespace lumo
