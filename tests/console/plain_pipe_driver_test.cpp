// The pipe driver against a small child that prompts like lumo in plain mode: replies up to
// each prompt, prompts that come in pieces, a child that never answers, and its end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/pipe_driver.h"

namespace lumo::test {
namespace {

// Greets, then answers every line with "You said LINE." and a blank line before the next
// prompt; "split" writes a ">" that is not a prompt and then the prompt in two pieces,
// "hang" never answers, "quit" leaves with status 3; at the end of input it says "End".
constexpr const char* CHILD = R"(
printf 'Welcome\n\n>'
while IFS= read -r line; do
  case "$line" in
    quit) printf 'Bye\n'; printf 'oops' >&2; exit 3 ;;
    hang) sleep 30 ;;
    split) printf 'a->'; sleep 0.2; printf '\n'; sleep 0.2; printf '>' ;;
    *) printf 'You said %s.\n\n>' "$line" ;;
  esac
done
printf 'End\n'
)";

process_request child(int timeout_ms = 5000) {
  process_request req;
  req.program = "/bin/sh";
  req.args = {"-c", CHILD};
  req.timeout_ms = timeout_ms;
  return req;
}

using lines = std::vector<std::string>;

TEST(PipeDriver, RepliesUpToEachPrompt) {
  pipe_driver d(child());
  ASSERT_TRUE(d.started());
  pipe_reply r = d.read_reply();
  EXPECT_TRUE(r.prompt);
  EXPECT_EQ(r.lines, (lines{"Welcome", ""}));
  r = d.command("look");
  EXPECT_TRUE(r.prompt);
  EXPECT_EQ(r.lines, (lines{"You said look.", ""}));
  r = d.command("split");
  EXPECT_TRUE(r.prompt);
  EXPECT_EQ(r.lines, (lines{"a->"}));
  d.close_input();
  r = d.read_reply();
  EXPECT_TRUE(r.ended);
  EXPECT_FALSE(r.prompt);
  EXPECT_EQ(r.lines, (lines{"End"}));
  EXPECT_EQ(d.finish(), 0);
}

TEST(PipeDriver, ProgramThatLeavesReportsItsEndAndStatus) {
  pipe_driver d(child());
  d.read_reply();
  pipe_reply r = d.command("quit");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.lines, (lines{"Bye"}));
  EXPECT_EQ(d.finish(), 3);
  EXPECT_EQ(d.errors(), "oops");
  EXPECT_EQ(d.output(), "Welcome\n\n>Bye\n");
  d.write("more\n");  // nobody reads it: no signal, no hang
}

TEST(PipeDriver, ProgramThatNeverAnswersTimesOut) {
  auto t0 = std::chrono::steady_clock::now();
  {
    pipe_driver d(child(300));
    d.read_reply();
    pipe_reply r = d.command("hang");
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.prompt);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(d.finish(), -1);  // killed
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

}  // namespace
}  // namespace lumo::test
