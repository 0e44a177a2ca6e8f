// The demo game played end to end by the real lumo binary: each command script under
// games/demo is played in plain mode with a transcript ("-l"), and the transcript must equal
// the expected one beside the script. The walkthrough reaches the ending; the hard cases try
// the parser's difficult corners; the verbs script plays the story through with the everyday
// verbs that players type. The single-file edition, lumo-demo, plays the walkthrough
// to the same transcript without being told which game to play.
//
// A mismatch prints the differences, and the transcript that was written is kept in the test's
// working directory (NAME.actual) for a closer look.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "games/play_support.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

const std::string DEMO_DIR = std::string(LUMO_TEST_SOURCE_DIR) + "/../games/demo/";
const std::string DEMO_GAME = std::string(LUMO_GAMES_DIR) + "/demo.gam";
const std::string DEMO_EXE = (fs::path(LUMO_BINARY).parent_path() / "lumo-demo").string();

struct demo_script {
  const char* script;
  const char* expected;
};

void PrintTo(const demo_script& s, std::ostream* os) { *os << s.script; }

class DemoPlay : public ::testing::TestWithParam<demo_script> {};

TEST_P(DemoPlay, TranscriptMatches) {
  gamestest::expect_transcript(
      gamestest::play_script(LUMO_BINARY, DEMO_DIR + GetParam().script, DEMO_GAME), DEMO_DIR,
      GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, DemoPlay,
                         ::testing::Values(demo_script{"walkthrough.cmd", "walkthrough.transcript"},
                                           demo_script{"hard_cases.cmd", "hard_cases.transcript"},
                                           demo_script{"verbs.cmd", "verbs.transcript"}),
                         [](const ::testing::TestParamInfo<demo_script>& i) {
                           const std::string s = i.param.script;
                           return s.substr(0, s.find('.'));
                         });

// The expected walkthrough transcript is itself checked for what makes it a walkthrough: it
// ends the story with the full score, so that an expected file taken from a broken run
// cannot pass for one.
TEST(DemoPlay, WalkthroughReachesTheEnding) {
  const std::string want = test::read_file(DEMO_DIR + "walkthrough.transcript");
  EXPECT_NE(want.find("*** The light is lit ***"), std::string::npos);
  EXPECT_NE(want.find("You have scored 100 out of a possible 100"), std::string::npos);
}

TEST(DemoPlay, SingleFileEditionPlaysTheWalkthrough) {
  ASSERT_TRUE(fs::exists(DEMO_EXE)) << DEMO_EXE;
  gamestest::expect_transcript(gamestest::play_script(DEMO_EXE, DEMO_DIR + "walkthrough.cmd", ""),
                               DEMO_DIR, "walkthrough.transcript");
}

}  // namespace
}  // namespace lumo
