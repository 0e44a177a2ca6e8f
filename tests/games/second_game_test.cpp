// The second game, High Water at Bramble Lock, played end to end by the real lumo binary: each
// command script under games/bramble is played in plain mode with a transcript ("-l"), and the
// transcript must equal the expected one beside the script. The walkthrough reaches the ending
// with every point; the hard cases try what players try on this game's people and things.
//
// A mismatch shows the two transcripts' differences, and the transcript that was written is
// kept in the test's working directory (NAME.actual) for a closer look.
#include <gtest/gtest.h>

#include <string>

#include "games/play_support.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

const std::string GAME_DIR = std::string(LUMO_TEST_SOURCE_DIR) + "/../games/bramble/";
const std::string GAME = std::string(LUMO_GAMES_DIR) + "/bramble.gam";

// Plays NAME.cmd and compares its transcript with NAME.transcript.
void expect_transcript(const std::string& name) {
  gamestest::expect_transcript(gamestest::play_script(LUMO_BINARY, GAME_DIR + name + ".cmd", GAME),
                               GAME_DIR, name + ".transcript");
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
