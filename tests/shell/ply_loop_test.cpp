// The play loop in process: a cancelled turn taken back to its savepoint, restart leaving a
// fresh game with an empty undo log, and the argument checks of quit and restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/exe.h"
#include "ply_env.h"

namespace lumo {
namespace {

using plytest::ply_env;

TEST(PlayLoop, CancelledTurnIsTakenBackToItsSavepoint) {
  ply_env e("ply_loop");
  e.savepoints = true;
  // The platform asks to cancel while "spin" runs its loop, and only then.
  static bool armed = false;
  armed = false;
  e.rcx->runcxbrk = [](void*) { return armed; };
  e.play.plycxexec = [](void* c, char* buf, std::size_t size) {
    ply_env& env = *static_cast<ply_env*>(c);
    obj_undo_savepoint(*env.undo);
    armed = std::string(buf) == "spin";
    ply_preparse_line(&env.play, buf, size);
  };
  const std::string out = e.play_game({"count", "spin", "count"});
  EXPECT_EQ(e.reported(), std::vector<int>{PLY_ERR_CANCEL});
  // The counter "spin" set to 99 is back at 1 before the last "count".
  EXPECT_NE(out.find("Count: 2."), std::string::npos) << out;
  EXPECT_EQ(out.find("Spun."), std::string::npos) << out;
  EXPECT_EQ(e.number(e.noun("counter"), PN_VALUE), 2);
}

TEST(PlayLoop, CancelWithoutASavepointChangesNothingAndPlayGoesOn) {
  ply_env e("ply_loop");
  static bool armed = false;
  armed = false;
  e.rcx->runcxbrk = [](void*) { return armed; };
  e.play.plycxexec = [](void* c, char* buf, std::size_t size) {
    armed = std::string(buf) == "spin";
    ply_preparse_line(&static_cast<ply_env*>(c)->play, buf, size);
  };
  const std::string out = e.play_game({"spin", "count"});
  EXPECT_EQ(e.reported(), std::vector<int>{PLY_ERR_CANCEL});
  EXPECT_NE(out.find("Count: 100."), std::string::npos) << out;
}

TEST(PlayLoop, RestartLeavesTheGameAsItStartedWithAnEmptyUndoLog) {
  ply_env e("ply_loop");
  // Just before "restart" runs: the undo log holds the earlier commands, and another player.
  static bool logged = false;
  logged = false;
  e.play.plycxexec = [](void* c, char* buf, std::size_t size) {
    ply_env& env = *static_cast<ply_env*>(c);
    obj_undo_savepoint(*env.undo);
    if (std::string(buf) == "restart") {
      logged = !obj_undo_empty(*env.undo);
      env.vcx.me = env.noun("counter");
    }
    ply_preparse_line(&env.play, buf, size);
  };
  const std::string out = e.play_game({"count", "fuse", "count", "restart"});
  EXPECT_TRUE(logged);
  EXPECT_EQ(out.substr(out.find(">restart")),
            ">restart\nPreinit runs. Init runs.\n\n");
  EXPECT_TRUE(obj_undo_empty(*e.undo));
  EXPECT_EQ(e.number(e.noun("counter"), PN_VALUE), 0);
  EXPECT_EQ(e.vcx.me, e.vcx.me_initial);
  for (const voc_slot& s : exe_table(e.vcx, EXE_FUSES)) EXPECT_EQ(s.owner, MCMONINV);
  EXPECT_TRUE(e.reported().empty());
}

TEST(PlayLoop, QuitAndRestartCheckTheirArgumentsBeforeAnythingChanges) {
  ply_env e("ply_loop");
  const mcmon counter = e.noun("counter");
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
