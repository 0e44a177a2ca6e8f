// The demo game played end to end by the real lumo binary: each command script under
// games/demo is played in plain mode with a transcript ("-l"), and the transcript must equal
// the expected one beside the script. The walkthrough reaches the ending; the hard cases try
// the parser's difficult corners; the verbs script plays the story through with the everyday
// verbs that players type. The single-file edition, lumo-demo, plays the walkthrough
// to the same transcript without being told which game to play.
//
// A mismatch prints a line diff, and the transcript that was written is kept in the test's
// working directory (NAME.actual) for a closer look.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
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

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A line diff of `want` and `got` ("-" only expected, "+" only written), with two lines of
// context around each change.
std::string line_diff(const std::string& want, const std::string& got) {
  const std::vector<std::string> a = lines_of(want), b = lines_of(got);
  const std::size_t n = a.size(), m = b.size();
  // lcs[i][j]: length of the longest common subsequence of a[i..] and b[j..].
  std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::vector<std::string> ops;   // every line, prefixed with ' ', '-' or '+'
  for (std::size_t i = 0, j = 0; i < n || j < m;) {
    if (i < n && j < m && a[i] == b[j]) {
      ops.push_back("  " + a[i++]);
      ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      ops.push_back("- " + a[i++]);
    } else {
      ops.push_back("+ " + b[j++]);
    }
  }
  std::string out;
  for (std::size_t k = 0; k < ops.size(); ++k) {
    bool near = false;
    for (std::size_t d = (k >= 2 ? k - 2 : 0); d <= k + 2 && d < ops.size(); ++d)
      near = near || ops[d][0] != ' ';
    if (near) out += ops[k] + "\n";
  }
  return out;
}

// Plays `script` with `program` (and the demo game file when `game` is set) in a scratch
// directory, and returns the transcript it wrote. Standard input is empty: everything comes
// from the script, and the end of input after it quits.
std::string play(const std::string& program, const std::string& script, bool game) {
  test::temp_dir dir;
  std::vector<std::string> args = {"-plain", "-i", DEMO_DIR + script, "-l", "transcript.txt"};
  if (game) args.push_back(DEMO_GAME);
  const test::process_result r =
      test::process_run(gamestest::play_request(program, dir.path(), std::move(args)));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.timed_out);
  if (!fs::exists(dir.file("transcript.txt"))) {
    ADD_FAILURE() << "no transcript written; standard output:\n" << r.out;
    return {};
  }
  return test::read_file(dir.file("transcript.txt"));
}

void expect_transcript(const std::string& got, const std::string& expected_name) {
  const std::string want = test::read_file(DEMO_DIR + expected_name);
  if (got == want) return;
  const std::string kept = expected_name + ".actual";
  test::write_file(kept, got);
  ADD_FAILURE() << "the transcript differs from games/demo/" << expected_name
                << " (written to " << fs::absolute(kept).string() << "):\n"
                << line_diff(want, got);
}

struct demo_script {
  const char* script;
  const char* expected;
};

void PrintTo(const demo_script& s, std::ostream* os) { *os << s.script; }

class DemoPlay : public ::testing::TestWithParam<demo_script> {};

TEST_P(DemoPlay, TranscriptMatches) {
  expect_transcript(play(LUMO_BINARY, GetParam().script, true), GetParam().expected);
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
  expect_transcript(play(DEMO_EXE, "walkthrough.cmd", false), "walkthrough.transcript");
}

}  // namespace
}  // namespace lumo
