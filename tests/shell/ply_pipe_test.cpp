// lumo driven through pipes as a regression tool drives it: after every command the output
// stops at a prompt (a ">" at the start of a line, the last byte written), no escape sequence
// is ever written, and closing the input ends the game with status 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pipe_driver.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

using lines = std::vector<std::string>;

TEST(PlayThroughPipes, EachReplyEndsAtThePrompt) {
  test::temp_dir dir;
  test::process_request req;
  req.args = {"-plain", std::string(LUMO_GAMES_DIR) + "/ply_loop.gam"};
  req.cwd = dir.path();
  req.env = {{"TMPDIR", dir.path()}};
  req.unset_env = {"COLUMNS"};
  req.timeout_ms = 10000;
  test::pipe_driver d(req);
  ASSERT_TRUE(d.started());

  test::pipe_reply r = d.read_reply();
  ASSERT_TRUE(r.prompt);
  EXPECT_EQ(r.lines.back(), "");
  EXPECT_EQ(r.lines[r.lines.size() - 2], "Preinit runs.  Init runs.");
  const struct {
    const char* command;
    lines reply;
  } turns[] = {
      {"count", {"Count:  1.", ""}}, {"crash", {"Falling.", "", "[MORV-1001: stack overflow]", ""}},
      {"count", {"Count:  2.", ""}}, {"restart", {"Preinit runs.  Init runs.", ""}},
      {"count", {"Count:  1.", ""}},
  };
  for (const auto& t : turns) {
    r = d.command(t.command);
    EXPECT_TRUE(r.prompt) << t.command;
    EXPECT_EQ(r.lines, t.reply) << t.command;
  }
  d.close_input();
  r = d.read_reply();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(d.finish(), 0);
  EXPECT_EQ(d.output().find('\x1b'), std::string::npos);
  EXPECT_EQ(d.errors(), "");
}

}  // namespace
}  // namespace lumo
