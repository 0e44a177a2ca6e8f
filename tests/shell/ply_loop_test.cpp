// The play loop in process: a cancelled turn taken back to its savepoint, restart leaving a
// fresh game with an empty undo log, and the argument checks of quit and restart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/exe.h"
#include "ply_env.h"

namespace lumo {
namespace {

using plytest::ply_env;

// The platform asks to cancel while "spin" runs its loop, and only then.
bool cancel_armed = false;

void arm_cancel(ply_env& e) {
  cancel_armed = false;
  e.rcx->runcxbrk = [](void*) { return cancel_armed; };
}

TEST(PlayLoop, CancelledTurnIsTakenBackToItsSavepoint) {
  ply_env e("ply_loop");
  arm_cancel(e);
  e.savepoint_each_command(
      [](ply_env&, const char* line) { cancel_armed = std::strcmp(line, "spin") == 0; });
  const std::string out = e.play_game({"count", "spin", "count"});
  EXPECT_EQ(e.reported(), std::vector<int>{RUN_ERR_CANCEL});
  // The 99 that "spin" stored is gone again before the last "count".
  EXPECT_NE(out.find("Count: 2."), std::string::npos) << out;
  EXPECT_EQ(out.find("Spun."), std::string::npos) << out;
  EXPECT_EQ(e.number(e.obj("counter"), PN_VALUE), 2);
}

TEST(PlayLoop, CancelWithoutASavepointChangesNothingAndPlayGoesOn) {
  ply_env e("ply_loop");
  arm_cancel(e);
  cancel_armed = true;  // no command reaches the parser's savepoint in this game
  const std::string out = e.play_game({"spin", "count"});
  EXPECT_EQ(e.reported(), std::vector<int>{RUN_ERR_CANCEL});
  EXPECT_NE(out.find("Count: 100."), std::string::npos) << out;
}

TEST(PlayLoop, RestartLeavesTheGameAsItStartedWithAnEmptyUndoLog) {
  ply_env e("ply_loop");
  // Just before "restart" runs: the undo log holds the earlier commands, and another player
  // is in place (as a game's parserSetMe would put one).
  static bool logged = false;
  logged = false;
  e.savepoint_each_command([](ply_env& env, const char* line) {
    if (std::strcmp(line, "restart") != 0) return;
    logged = !obj_undo_empty(*env.undo);
    env.vcx.me = env.obj("counter");
  });
  const std::string out = e.play_game({"count", "fuse", "count", "restart"});
  EXPECT_TRUE(logged);
  EXPECT_EQ(out.substr(out.find(">restart")), ">restart\nPreinit runs. Init runs.\n\n");
  EXPECT_TRUE(obj_undo_empty(*e.undo));
  EXPECT_EQ(e.number(e.obj("counter"), PN_VALUE), 0);
  EXPECT_EQ(e.vcx.me, e.vcx.me_initial);
  for (const voc_slot& s : exe_table(e.vcx, EXE_FUSES)) EXPECT_EQ(s.owner, MCMONINV);
  EXPECT_TRUE(e.reported().empty());
}

TEST(PlayLoop, QuitAndRestartCheckTheirArgumentsBeforeAnythingChanges) {
  ply_env e("ply_loop");
  const mcmon counter = e.obj("counter");
  e.play_game({"count"});
  const struct {
    run_bif_fn fn;
    std::vector<wr_val> args;
    std::string result;
  } cases[] = {
      {bif_quit, {}, "error 1017"},
      {bif_quit, {wr_num(1)}, "error 1025"},
      {bif_restart, {wr_num(1)}, "error 1025"},
      {bif_restart, {wr_num(1), wr_num(2), wr_num(3)}, "error 1025"},
      {bif_restart, {wr_num(1), wr_str("arg")}, "error 1011"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(e.call(c.fn, c.args), c.result) << c.args.size() << " arguments";
    EXPECT_EQ(e.number(counter, PN_VALUE), 1);
  }
}

}  // namespace
}  // namespace lumo
