// The lumo binary reading game files: a game that reads ends the run normally (until there is
// a play loop), standalone or appended to the executable; a game that does not gives its error
// line and exit code 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fio_support.h"
#include "support/process_run.h"

namespace lumo {
namespace {

using namespace fiotest;

struct LumoRun : ::testing::Test {
  test::temp_dir dir;

  test::process_result run(std::vector<std::string> args, std::string program = LUMO_BINARY) {
    return test::run_in_dir(dir.path(), std::move(args), std::move(program));
  }
  static bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(LumoRun, GamesThatRead) {
  sample_game().write_file(dir.file("game.gam"));
  for (const char* preload : {"-tp-", "-tp"}) {
    test::process_result r = run({"-ctab-", preload, "game.gam"});
    EXPECT_EQ(r.exit_code, 0) << preload << "\n" << r.out;
    EXPECT_EQ(r.out.find('['), std::string::npos) << r.out;
  }
  // The game names Latin-1 and has no map beside it: the built-in map, nothing reported.
  test::process_result latin1 = run({"game.gam"});
  EXPECT_EQ(latin1.exit_code, 0) << latin1.out;
  EXPECT_EQ(latin1.out.find('['), std::string::npos) << latin1.out;
  // A set without a map file or a built-in map: reported, and play goes on.
  wr_game other = sample_game();
  other.set_chrset("Xy9 ", "other set");
  other.write_file(dir.file("other.gam"));
  test::process_result unmapped = run({"other.gam"});
  EXPECT_EQ(unmapped.exit_code, 0) << unmapped.out;
  EXPECT_NE(unmapped.out.find("\n[MORV-700: character table file \"437Xy9 .mcp\" not found for "
                              "internal character set \"other set\"]\n"),
            std::string::npos)
      << unmapped.out;
  wr_bind_game(LUMO_BINARY, dir.file("bound"), sample_game());
  test::process_result r = run({}, dir.file("bound"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST_F(LumoRun, GamesThatDoNot) {
  wr_game old = sample_game();
  old.set_version("v2.1.0");
  old.write_file(dir.file("old.gam"));
  wr_bytes cut = sample_game().build();
  cut.resize(cut.size() / 2);
  wr_write_file(dir.file("cut.gam"), cut);

  const struct {
    const char* file;
    const char* line;
  } cases[] = {
      {"missing.gam", "\n[MORV-606: unable to open game for reading]\n"},
      {"old.gam", "\n[MORV-611: file saved by different (incompatible) version]\n"},
      {"cut.gam", "\n[MORV-607: error reading game file]\n"},
  };
  for (const auto& c : cases) {
    test::process_result r = run({c.file});
    EXPECT_TRUE(ends_with(r.out, c.line)) << c.file << ":\n" << r.out;
    EXPECT_EQ(r.exit_code, 1) << c.file;
  }
}

}  // namespace
}  // namespace lumo
