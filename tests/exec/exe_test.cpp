// Timed events: when fuses, daemons and notifiers run, what removing and re-setting during a
// run does, errors inside entries, capacities, matching arguments, and undo of slot changes.
#include "exec/exe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "objects/undo_support.h"

namespace lumo {
namespace {

using undotest::err_of;
using undotest::undo_env;

constexpr mcmon FN = 5, FN2 = 6, OBJ = 7;
constexpr std::uint16_t PROP = 30;

run_val number(std::int32_t n) { return run_number_val(n); }

// Runs entries by writing down what they do; `on_call` and `on_eval` add behaviour.
struct recorder {
  std::vector<std::string> log;
  std::function<void(mcmon, const run_val&)> on_call;
  std::function<void(mcmon, std::uint16_t)> on_eval;

  exe_calls calls() {
    exe_calls c;
    c.ctx = this;
    c.call_fn = [](void* ctx, mcmon fn, const run_val& arg) {
      recorder& r = *static_cast<recorder*>(ctx);
      r.log.push_back("f" + std::to_string(fn) + ":" + std::to_string(run_num(arg)));
      if (r.on_call) r.on_call(fn, arg);
    };
    c.eval_prop = [](void* ctx, mcmon obj, std::uint16_t prop) {
      recorder& r = *static_cast<recorder*>(ctx);
      r.log.push_back("n" + std::to_string(obj) + "." + std::to_string(prop));
      if (r.on_eval) r.on_eval(obj, prop);
    };
    return c;
  }
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

// Every slot in use of the three tables: "table/index owner type:arg prop turns".
std::vector<std::string> tables(voccx& cx) {
  std::vector<std::string> out;
  for (int t : {EXE_DAEMONS, EXE_FUSES, EXE_NOTIFIERS}) {
    std::span<voc_slot> tab = exe_table(cx, t);
    for (std::size_t i = 0; i < tab.size(); ++i) {
      const voc_slot& s = tab[i];
      if (s.owner == MCMONINV) continue;
      out.push_back(std::to_string(t) + "/" + std::to_string(i) + " " + std::to_string(s.owner) +
                    " " + std::to_string(s.argtyp) + ":" + std::to_string(s.argval) + " " +
                    std::to_string(s.prop) + " " + std::to_string(s.turns));
    }
  }
  return out;
}

using strings = std::vector<std::string>;

// The end of a turn, as command execution runs it.
void end_of_turn(voccx& cx, const exe_calls& c) {
  exe_run_daemons(cx, c);
  exe_run_fuses(cx, c, true);
}

TEST(Exe, WhenFusesAndNotifiersRun) {
  struct Case {
    const char* what;
    int table;
    std::int32_t turns;
    std::int32_t advance;
    bool run;               // incturn (set) or skipturn
    strings during, after;  // calls inside the advance, at the end-of-turn run
    std::int32_t left;      // turns left afterwards, or 0 for a freed slot
  };
  const std::string f = "f5:42", n = "n7.30";
  const Case cases[] = {
      {"fuse of 1, one turn: runs at the end of the turn", EXE_FUSES, 1, 1, true, {}, {f}, 0},
      {"fuse of 1, three turns: runs inside", EXE_FUSES, 1, 3, true, {f}, {}, 0},
      {"fuse of 3, two turns: still waiting", EXE_FUSES, 3, 2, true, {}, {}, 1},
      {"fuse of 2, skipping five: removed unrun", EXE_FUSES, 2, 5, false, {}, {}, 0},
      {"fuse of -1 counts down for ever", EXE_FUSES, -1, 3, true, {}, {}, -4},
      {"the lowest count wraps", EXE_FUSES, INT_MIN, 1, true, {}, {}, INT_MAX},
      {"notifier of 1, one turn", EXE_NOTIFIERS, 1, 1, true, {}, {n}, 0},
      {"notifier of 2, three turns", EXE_NOTIFIERS, 2, 3, true, {n}, {}, 0},
      {"notifier every turn: never counted",
       EXE_NOTIFIERS,
       EXE_EVERY_TURN,
       4,
       true,
       {},
       {n},
       EXE_EVERY_TURN},
      {"no turns at all", EXE_FUSES, 1, 0, true, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    undo_env e(0);
    recorder r;
    run_val arg = number(42);
    if (c.table == EXE_FUSES)
      exe_set_slot(e.cx, EXE_FUSES, FN, 0, c.turns, &arg);
    else
      exe_set_slot(e.cx, EXE_NOTIFIERS, OBJ, PROP, c.turns, nullptr);
    exe_advance_turns(e.cx, r.calls(), c.advance, c.run);
    EXPECT_EQ(r.take(), c.during);
    end_of_turn(e.cx, r.calls());
    EXPECT_EQ(r.take(), c.after);
    voc_slot& s = exe_table(e.cx, c.table)[0];
    if (c.left == 0) {
      EXPECT_EQ(s.owner, MCMONINV);
    } else {
      EXPECT_NE(s.owner, MCMONINV);
      EXPECT_EQ(s.turns, c.left);
    }
  }
}

TEST(Exe, RunFusesReportsWhetherAnythingExpired) {
  undo_env e(0);
  recorder r;
  run_val nil{DAT_NIL, 0};
  exe_set_slot(e.cx, EXE_FUSES, FN, 0, 1, &nil);
  EXPECT_FALSE(exe_run_fuses(e.cx, r.calls(), true));
  exe_advance_turns(e.cx, r.calls(), 1, true);
  EXPECT_TRUE(exe_run_fuses(e.cx, r.calls(), true));
  EXPECT_EQ(r.take(), strings{"f5:0"});
  EXPECT_FALSE(exe_run_fuses(e.cx, r.calls(), true));
  // Nothing counts down: a huge advance ends at once.
  exe_set_slot(e.cx, EXE_DAEMONS, FN, 0, 0, &nil);
  exe_advance_turns(e.cx, r.calls(), INT_MAX, true);
  EXPECT_TRUE(r.take().empty());
}

TEST(Exe, DaemonsThenEveryTurnNotifiersInTableOrder) {
  undo_env e(0);
  recorder r;
  run_val a1 = number(1), a2 = number(2);
  exe_set_slot(e.cx, EXE_NOTIFIERS, OBJ, PROP, EXE_EVERY_TURN, nullptr);
  exe_set_slot(e.cx, EXE_NOTIFIERS, OBJ, PROP + 1, 3, nullptr);  // counted: not a daemon run
  exe_set_slot(e.cx, EXE_DAEMONS, FN, 0, 0, &a1);
  exe_set_slot(e.cx, EXE_DAEMONS, FN2, 0, 0, &a2);
  exe_run_daemons(e.cx, r.calls());
  EXPECT_EQ(r.take(), (strings{"f5:1", "f6:2", "n7.30"}));
}

TEST(Exe, ChangesMadeByRunningEntries) {
  undo_env e(0);
  recorder r;
  run_val a1 = number(1), a2 = number(2);
  // Two expired fuses: the first removes the second, which then never runs, and sets a new
  // fuse, which takes the slot that was freed before it ran.
  exe_set_slot(e.cx, EXE_FUSES, FN, 0, 0, &a1);
  exe_set_slot(e.cx, EXE_FUSES, FN2, 0, 0, &a2);
  r.on_call = [&](mcmon fn, const run_val&) {
    if (fn != FN) return;
    exe_remove_slot(e.cx, EXE_FUSES, FN2, 0, &a2);
    exe_set_slot(e.cx, EXE_FUSES, FN2, 0, 4, &a1);
  };
  EXPECT_TRUE(exe_run_fuses(e.cx, r.calls(), true));
  EXPECT_EQ(r.take(), strings{"f5:1"});
  EXPECT_EQ(tables(e.cx), strings{"2/0 6 1:1 0 4"});

  // A daemon that removes itself and the next one: the next one does not run.
  undo_env d(0);
  exe_set_slot(d.cx, EXE_DAEMONS, FN, 0, 0, &a1);
  exe_set_slot(d.cx, EXE_DAEMONS, FN2, 0, 0, &a2);
  r.on_call = [&](mcmon fn, const run_val& arg) {
    exe_remove_slot(d.cx, EXE_DAEMONS, fn, 0, &arg);
    exe_remove_slot(d.cx, EXE_DAEMONS, FN2, 0, &a2);
  };
  exe_run_daemons(d.cx, r.calls());
  EXPECT_EQ(r.take(), strings{"f5:1"});
  EXPECT_TRUE(tables(d.cx).empty());
}

TEST(Exe, ExitEndsOneEntryOtherErrorsTheRun) {
  undo_env e(0);
  recorder r;
  for (std::int32_t i = 1; i <= 4; ++i) {
    run_val a = number(i);
    exe_set_slot(e.cx, EXE_DAEMONS, FN, 0, 0, &a);
    exe_set_slot(e.cx, EXE_FUSES, FN, 0, 0, &a);
  }
  r.on_call = [&](mcmon, const run_val& arg) {
    if (run_num(arg) == 1) err_throw(e.ec, ERR_FAC_MORV, RUN_ERR_EXIT);
    if (run_num(arg) == 3) err_throw(e.ec, ERR_FAC_MORV, RUN_ERR_ABORT);
  };
  EXPECT_EQ(err_of([&] { exe_run_daemons(e.cx, r.calls()); }), RUN_ERR_ABORT);
  EXPECT_EQ(r.take(), (strings{"f5:1", "f5:2", "f5:3"}));
  EXPECT_EQ(err_of([&] { exe_run_fuses(e.cx, r.calls(), true); }), RUN_ERR_ABORT);
  EXPECT_EQ(r.take(), (strings{"f5:1", "f5:2", "f5:3"}));
  // The fuses that ran stay removed, the failing one too; the fourth waits.
  strings left = tables(e.cx);
  EXPECT_EQ(
      std::count_if(left.begin(), left.end(), [](const std::string& s) { return s[0] == '2'; }), 1);
  EXPECT_EQ(exe_table(e.cx, EXE_FUSES)[3].owner, FN);
}

TEST(Exe, FullTablesAndBadTablesChangeNothing) {
  undo_env e(0);
  run_val a = number(0);
  struct Case {
    int table;
    int capacity;
    int error;
  };
  for (Case c : {Case{EXE_FUSES, VOC_FUSES, EXE_ERR_TOO_MANY_FUSES},
                 Case{EXE_DAEMONS, VOC_DAEMONS, EXE_ERR_TOO_MANY_DAEMONS},
                 Case{EXE_NOTIFIERS, VOC_NOTIFIERS, EXE_ERR_TOO_MANY_NOTIFIERS}}) {
    for (int i = 0; i < c.capacity; ++i) exe_set_slot(e.cx, c.table, FN, 0, 1, &a);
    strings before = tables(e.cx);
    EXPECT_EQ(err_of([&] { exe_set_slot(e.cx, c.table, FN2, 0, 1, &a); }), c.error);
    EXPECT_EQ(tables(e.cx), before);
  }
  strings before = tables(e.cx);
  EXPECT_EQ(err_of([&] { exe_set_slot(e.cx, 4, FN, 0, 1, &a); }), EXE_ERR_SET_TABLE);
  EXPECT_EQ(err_of([&] { exe_remove_slot(e.cx, 0, FN, 0, &a); }), EXE_ERR_REMOVE_TABLE);
  exe_remove_slot(e.cx, EXE_FUSES, FN2, 0, &a);  // none matches: silent
  EXPECT_EQ(tables(e.cx), before);
}

TEST(Exe, ArgumentsMatchByTypeAndData) {
  undo_env e(0);
  run_val one = number(1), two = number(2), obj1{DAT_OBJECT, 1}, nil{DAT_NIL, 0};
  for (const run_val* a : {&one, &two, &obj1, &nil}) exe_set_slot(e.cx, EXE_FUSES, FN, 0, 5, a);
  exe_set_slot(e.cx, EXE_NOTIFIERS, OBJ, PROP, 5, nullptr);
  exe_set_slot(e.cx, EXE_NOTIFIERS, OBJ, PROP + 1, 5, nullptr);

  run_val obj1_high{DAT_OBJECT, 0x10001};  // only the object number's two bytes count
  EXPECT_EQ(exe_find_slot(e.cx, EXE_FUSES, FN, 0, &obj1_high), &exe_table(e.cx, EXE_FUSES)[2]);
  EXPECT_EQ(exe_find_slot(e.cx, EXE_FUSES, FN2, 0, &one), nullptr);
  run_val str{DAT_STRING, 0};
  EXPECT_EQ(exe_find_slot(e.cx, EXE_FUSES, FN, 0, &str), nullptr);

  exe_remove_slot(e.cx, EXE_FUSES, FN, 0, &two);
  exe_remove_slot(e.cx, EXE_FUSES, FN, 0, &nil);
  exe_remove_slot(e.cx, EXE_NOTIFIERS, OBJ, PROP + 1, nullptr);
  EXPECT_EQ(tables(e.cx), (strings{"2/0 5 1:1 0 5", "2/2 5 2:1 0 5", "3/0 7 0:0 30 5"}));
}

// Every slot change of a command is taken back by undo: set, removed, counted, run.
TEST(Exe, UndoRestoresTheTables) {
  undo_env e;
  recorder r;
  run_val a1 = number(1), a2 = number(2);
  exe_set_slot(e.cx, EXE_FUSES, FN, 0, 2, &a1);  // before any savepoint: not recorded
  exe_set_slot(e.cx, EXE_FUSES, FN2, 0, 1, &a2);
  exe_set_slot(e.cx, EXE_DAEMONS, FN, 0, 0, &a1);
  exe_set_slot(e.cx, EXE_NOTIFIERS, OBJ, PROP, 3, nullptr);
  EXPECT_TRUE(obj_undo_empty(*e.log));
  strings before = tables(e.cx);

  obj_undo_savepoint(*e.log);
  exe_remove_slot(e.cx, EXE_FUSES, FN, 0, &a1);
  exe_remove_slot(e.cx, EXE_DAEMONS, FN, 0, &a1);
  exe_set_slot(e.cx, EXE_DAEMONS, FN2, 0, 0, &a2);
  exe_advance_turns(e.cx, r.calls(), 1, true);
  end_of_turn(e.cx, r.calls());
  EXPECT_EQ(r.take(), (strings{"f6:2", "f6:2"}));  // the new daemon, the expired fuse
  ASSERT_NE(tables(e.cx), before);

  obj_undo_to_savepoint(*e.log);
  EXPECT_EQ(tables(e.cx), before);
}

}  // namespace
}  // namespace lumo
