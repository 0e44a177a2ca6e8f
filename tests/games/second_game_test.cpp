// The second game, High Water at Bramble Lock, played end to end by the real lumo binary: each
// command script under games/bramble is played in plain mode with a transcript ("-l"), and the
// transcript must equal the expected one beside the script. The walkthrough reaches the ending
// with every point; the hard cases try what players try on this game's people and things.
//
// A mismatch shows the two transcripts' differences, and the transcript that was written is
// kept in the test's working directory (NAME.actual) for a closer look.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "games/play_support.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

const std::string GAME_DIR = std::string(LUMO_TEST_SOURCE_DIR) + "/../games/bramble/";
const std::string GAME = std::string(LUMO_GAMES_DIR) + "/bramble.gam";

// Plays `script` in a scratch directory and returns the transcript it wrote. Standard input is
// empty: everything comes from the script, and the end of input after it quits.
std::string play(const std::string& script) {
  test::temp_dir dir;
  const test::process_result r = test::process_run(gamestest::play_request(
      LUMO_BINARY, dir.path(),
      {"-plain", "-i", GAME_DIR + script, "-l", "transcript.txt", GAME}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.timed_out);
  if (!fs::exists(dir.file("transcript.txt"))) {
    ADD_FAILURE() << "no transcript written; standard output:\n" << r.out;
    return {};
  }
  return test::read_file(dir.file("transcript.txt"));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Plays NAME.cmd and compares its transcript with NAME.transcript.
void expect_transcript(const std::string& name) {
  const std::string got = play(name + ".cmd");
  const std::string want = test::read_file(GAME_DIR + name + ".transcript");
  if (got == want) return;
  const std::string kept = name + ".transcript.actual";
  test::write_file(kept, got);
  // GoogleTest's own line diff, with two lines of context around each change.
  ADD_FAILURE() << "the transcript differs from games/bramble/" << name
                << ".transcript (written to " << fs::absolute(kept).string() << "):\n"
                << ::testing::internal::edit_distance::CreateUnifiedDiff(lines_of(want),
                                                                         lines_of(got));
}

TEST(SecondGamePlay, WalkthroughPlaysToItsTranscript) { expect_transcript("walkthrough"); }

TEST(SecondGamePlay, HardCasesPlayToTheirTranscript) { expect_transcript("hard_cases"); }

// The expected walkthrough transcript is itself checked for what makes it a walkthrough: it
// ends the story with the full score, so that an expected file taken from a broken run cannot
// pass for one.
TEST(SecondGamePlay, WalkthroughReachesTheEnding) {
  const std::string want = test::read_file(GAME_DIR + "walkthrough.transcript");
  EXPECT_NE(want.find("*** Bramble Lock has held ***"), std::string::npos);
  EXPECT_NE(want.find("You have scored 100 out of a possible 100"), std::string::npos);
}

}  // namespace
}  // namespace lumo
