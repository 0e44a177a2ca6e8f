// Default objects that a verb's check lets through and its direct_ok or indirect_ok then
// refuses: the command is answered, never a crash (a default has no typed words to read).
#include <gtest/gtest.h>

#include <string>

#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

TEST(ResolveDefaults, ARefusedDefaultObjectIsAnsweredWithoutACrash) {
  test::temp_dir dir;
  struct cs {
    const char* commands;
  } cases[] = {{"take\n"}, {"put lamp\n"}, {"take\nput lamp\ntake\n"}};
  for (const auto& c : cases) {
    const test::process_result r = test::run_in_dir(
        dir.path(), {"-plain", std::string(LUMO_GAMES_DIR) + "/refused_defaults.gam"}, LUMO_BINARY,
        c.commands);
    EXPECT_EQ(r.signal, 0) << c.commands;
    EXPECT_EQ(r.exit_code, 0) << c.commands << r.out;
    EXPECT_NE(r.out.find("I don't see any here."), std::string::npos) << c.commands << r.out;
  }
}

}  // namespace
}  // namespace lumo
