// The loop going where the bytes say: after a call out of a loop's body that changed the code
// object (and the loop's closing jump still counting its turn towards the break check), and
// when an instruction fails (the error's number and offset those of a step-by-step reading).
// Run once with each dispatch form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vm/run.h"
#include "vm_support.h"

namespace lumo::vmtest {
namespace {

class RunResume : public dispatch {};

// Kills the test process when a call does not return within its time (a loop that escapes the
// break check would otherwise hang the suite); the default action of SIGALRM ends the process.
struct watchdog {
  explicit watchdog(unsigned seconds) { alarm(seconds); }
  ~watchdog() { alarm(0); }
};

struct asks {
  int calls = 0;
};

// `object o { n = 0; m { var x = 0; while (x < 5) { self.n = 1; } } } function f() { o.m; }`
// as the builder compiles it, and the same storing through `o.n = 1`: every store changes the
// running code's object. The break hook says yes on its third call, which must end the loop
// with 990 at the loop's closing jump.
TEST_P(RunResume, StoreIntoTheCodesOwnObjectStillCountsTheLoopsTurns) {
  constexpr std::uint16_t P_N = 54, P_M = 55;
  struct row {
    const char* what;
    bool through_self;
    std::uint32_t jump_at;  // the closing jump's offset in the method
  };
  const row rows[] = {{"self.n = 1", true, 0x23}, {"o.n = 1", false, 0x25}};
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    vm_env e;
    const mcmon o = e.g.new_number();
    e.g.add_object(o).prop(P_N, wr_num(0)).prop(P_M, vm_env::code([&](wr_asm& x) {
                                                  wr_label top = x.new_label(), out = x.new_label();
                                                  loop_head(x, top, out);
                                                  x.op(OPC_PUSH_NUMBER, {1});
                                                  if (w.through_self)
                                                    x.op(OPC_PUSH_SELF);
                                                  else
                                                    x.op(OPC_PUSH_OBJECT, {o});
                                                  x.assign_prop(wr_asg::store, P_N);
                                                  x.op(OPC_DISCARD);
                                                  x.op(OPC_JUMP, {top});
                                                  x.bind(out);
                                                  x.op(OPC_RETURN);
                                                }));
    const mcmon f = e.fn([&](wr_asm& x) {
      x.op(OPC_CHECK_ARGC, {wr_argc_exact(0)});
      x.op(OPC_ENTER, {0});
      x.op(OPC_GET_OBJECT_PROP, {0, o, P_M});
      x.op(OPC_DISCARD);
      x.op(OPC_RETURN);
    });
    e.start();
    use(e);
    asks a;
    e.rcx->runcxbrc = &a;
    e.rcx->runcxbrk = [](void* ctx) { return ++static_cast<asks*>(ctx)->calls == 3; };
    watchdog w60(60);
    EXPECT_EQ(e.result(f), "error 990");
    EXPECT_EQ(a.calls, 3);
    EXPECT_EQ(e.rcx->runcxflt.obj, o);
    EXPECT_EQ(e.rcx->runcxflt.prop, P_M);
    EXPECT_EQ(e.rcx->runcxflt.ofs, w.jump_at);
  }
}

// A built-in that rewrites the code of the function calling it, once: the loop's closing
// jump becomes `push_true; return_value`.
struct rewriter {
  vm_env* env = nullptr;
  mcmon fn = MCMONINV;
  std::size_t jump_at = 0;
  int calls = 0;
};
rewriter* rw = nullptr;

void rewrite_bif(bifcx&, int) {
  if (rw->calls++ > 0) return;
  mcm_lock_guard g(*rw->env->cl, rw->fn);
  mbytes m = g.span();
  ASSERT_EQ(m[rw->jump_at], OPC_JUMP);
  m[rw->jump_at] = OPC_PUSH_TRUE;
  m[rw->jump_at + 1] = OPC_RETURN_VALUE;
  m[rw->jump_at + 2] = OPC_HALT;
  g.touch();
}

// The bytes after the call out changed: the code goes on with the new bytes at the offset
// where the call's bytes end (the former jump), not at the loop's test.
TEST_P(RunResume, CallOutThatRewritesTheCodeGoesOnWhereItsBytesEnd) {
  vm_env e;
  const mcmon f = e.fn([](wr_asm& x) {
    wr_label top = x.new_label(), out = x.new_label();
    loop_head(x, top, out);
    x.op(OPC_CALL_BUILTIN, {0, 7});  // pushes nothing
    x.op(OPC_JUMP, {top});           // at 2 + 3 + 5 + 3 + 1 + 3 + 5 + 3 + 4 = 29
    x.bind(out);
    x.op(OPC_PUSH_NUMBER, {99});
    x.op(OPC_RETURN_VALUE);
  });
  e.start();
  use(e);
  rewriter state{&e, f, 29};
  rw = &state;
  int dummy = 0;
  e.rcx->runcxbcx = reinterpret_cast<bifcx*>(&dummy);
  e.rcx->runcxbi[7] = rewrite_bif;
  watchdog w60(60);
  EXPECT_EQ(e.result(f), "true");
  EXPECT_EQ(state.calls, 1);
  rw = nullptr;
}

// A loop closed by a test that jumps back (`do ... while (x != 10)` with x never 10): the turn
// is the jump-compare's, and the break check's error says so.
TEST_P(RunResume, BreakIsReportedAtTheJumpThatTurns) {
  vm_env e;
  const mcmon f = e.fn([](wr_asm& x) {
    wr_label top = x.new_label();
    x.op(OPC_ENTER, {1});
    x.op(OPC_PUSH_NUMBER, {0});
    x.assign_local(wr_asg::store, 1);
    x.op(OPC_DISCARD);
    x.bind(top);  // at 12
    x.op(OPC_GET_LOCAL, {1});
    x.op(OPC_PUSH_NUMBER, {10});
    x.op(OPC_JUMP_NOT_EQUAL, {top});  // at 20
  });
  e.start();
  use(e);
  asks a;
  e.rcx->runcxbrc = &a;
  e.rcx->runcxbrk = [](void* ctx) { return ++static_cast<asks*>(ctx)->calls == 2; };
  watchdog w60(60);
  EXPECT_EQ(e.result(f), "error 990");
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(e.rcx->runcxflt.ofs, 20u);
}

// Faults that the comparison with the byte-at-a-time stepper found.
TEST_P(RunResume, ErrorsAreWhereTheBytesFail) {
  struct bad {
    const char* what;
    wr_bytes code;
    int number;
    std::uint32_t at;
  };
  const bad rows[] = {
      // A joined test whose jump leads outside the body fails at the jump-compare when taken.
      {"test jumping outside",
       {OPC_ENTER,
        1,
        0,
        OPC_PUSH_NUMBER,
        20,
        0,
        0,
        0,
        OPC_ASSIGN_LOCAL,
        1,
        0,
        OPC_DISCARD,
        OPC_GET_LOCAL,
        1,
        0,
        OPC_PUSH_NUMBER,
        10,
        0,
        0,
        0,
        OPC_JUMP_GREATER_EQUAL,
        0,
        1},
       1039,
       20},
      // A store to a local outside the stack fails there, with or without a discard after it,
      // before the value (here none) is popped.
      {"store and discard", {OPC_ASSIGN_LOCAL, 0, 0x80, OPC_DISCARD}, 1039, 0},
      {"store", {OPC_ASSIGN_LOCAL, 0, 0x80}, 1039, 0},
      // A store to a property of an object not in use fails at the store, not at the push of
      // the object before it (the two run as one instruction).
      {"store to no object",
       {OPC_PUSH_NUMBER, 1, 0, 0, 0, OPC_PUSH_OBJECT, 0xc0, 0xe6, OPC_ASSIGN_PROP, 0xc7, 0xd4,
        OPC_DISCARD},
       15,
       8},
  };
  vm_env e;
  const std::vector<mcmon> fns = e.raw_functions(rows);
  e.start();
  use(e);
  for (std::size_t i = 0; i < fns.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    e.reset();
    EXPECT_EQ(e.result(fns[i]), "error " + std::to_string(rows[i].number));
    EXPECT_EQ(e.rcx->runcxflt.ofs, rows[i].at);
  }
}

// Every joined form, failing in each of its parts that can fail: the error and its offset are
// those of the part's own bytes, as a byte-at-a-time reading finds them. Locals start as nil;
// local 0x7fff lies outside the stack.
TEST_P(RunResume, JoinedFormsFailAtTheirParts) {
  constexpr int ORDER = 1006;  // ordering of anything but two numbers or two strings
  constexpr int OUTSIDE = 0x7fff;
  struct row {
    const char* what;
    body_fn code;
    int number;
    std::uint32_t at;
  };
  // A loop `while (local 1 < 5)` (or `< local 2`) whose body runs `body` and then, with `step`,
  // increments local 1: its closing jump is carried out in place (by the step, with `step`).
  auto loop = [](bool two_locals, bool step, std::function<void(wr_asm&)> body) {
    return [=](wr_asm& x) {
      wr_label top = x.new_label(), out = x.new_label();
      x.op(OPC_ENTER, {2});              // 0
      x.op(OPC_PUSH_NUMBER, {0});        // 3
      x.assign_local(wr_asg::store, 1);  // 8
      x.op(OPC_DISCARD);                 // 11
      x.op(OPC_PUSH_NUMBER, {5});        // 12
      x.assign_local(wr_asg::store, 2);  // 17
      x.op(OPC_DISCARD);                 // 20
      x.bind(top);
      x.op(OPC_GET_LOCAL, {1});  // 21
      if (two_locals)
        x.op(OPC_GET_LOCAL, {2});  // 24, then the jump-compare at 27
      else
        x.op(OPC_PUSH_NUMBER, {5});  // 24, then the jump-compare at 29
      x.op(OPC_JUMP_GREATER_EQUAL, {out});
      body(x);
      if (step) {
        x.assign_local(wr_asg::inc, 1);
        x.op(OPC_DISCARD);
      }
      x.op(OPC_JUMP, {top});
      x.bind(out);
      x.op(OPC_PUSH_TRUE);
      x.op(OPC_RETURN_VALUE);
    };
  };
  auto set_nil = [](int local) {
    return [=](wr_asm& x) {
      x.op(OPC_PUSH_NIL);
      x.assign_local(wr_asg::store, local);
      x.op(OPC_DISCARD);
    };
  };
  auto straight = [](std::function<void(wr_asm&)> body) {
    return [=](wr_asm& x) {
      x.op(OPC_ENTER, {2});  // 0; locals 1 and 2 nil
      body(x);               // from 3
      x.op(OPC_RETURN_VALUE);
    };
  };
  const row rows[] = {
      {"two locals: the second outside", straight([&](wr_asm& x) {
         x.op(OPC_GET_LOCAL, {1});
         x.op(OPC_GET_LOCAL, {OUTSIDE});
         x.op(OPC_ADD);
       }),
       RUN_ERR_INVALID, 6},
      {"two locals: the operation", straight([&](wr_asm& x) {
         x.op(OPC_GET_LOCAL, {1});
         x.op(OPC_GET_LOCAL, {2});
         x.op(OPC_ADD);
       }),
       RUN_ERR_ADD, 9},
      {"a local and a constant: the operation", straight([&](wr_asm& x) {
         x.op(OPC_GET_LOCAL, {1});
         x.op(OPC_PUSH_NUMBER, {5});
         x.op(OPC_SUBTRACT);
       }),
       RUN_ERR_SUBTRACT, 11},
      {"a constant: the operation", straight([&](wr_asm& x) {
         x.op(OPC_PUSH_NIL);
         x.op(OPC_PUSH_NUMBER, {5});
         x.op(OPC_MULTIPLY);
       }),
       RUN_ERR_NUMBER, 9},
      {"a local: the operation", straight([&](wr_asm& x) {
         x.op(OPC_PUSH_NUMBER, {2});
         x.op(OPC_GET_LOCAL, {1});
         x.op(OPC_DIVIDE);
       }),
       RUN_ERR_NUMBER, 11},
      {"a local: itself outside", straight([&](wr_asm& x) {
         x.op(OPC_PUSH_NUMBER, {2});
         x.op(OPC_GET_LOCAL, {OUTSIDE});
         x.op(OPC_DIVIDE);
       }),
       RUN_ERR_INVALID, 8},
      {"a test of a local and a constant: the jump-compare", straight([&](wr_asm& x) {
         wr_label l = x.new_label();
         x.op(OPC_GET_LOCAL, {1});
         x.op(OPC_PUSH_NUMBER, {5});
         x.op(OPC_JUMP_LESS, {l});
         x.bind(l);
       }),
       ORDER, 11},
      {"a test of two locals: the second outside", straight([&](wr_asm& x) {
         wr_label l = x.new_label();
         x.op(OPC_GET_LOCAL, {1});
         x.op(OPC_GET_LOCAL, {OUTSIDE});
         x.op(OPC_JUMP_EQUAL, {l});
         x.bind(l);
       }),
       RUN_ERR_INVALID, 6},
      {"a test of two locals: the jump-compare", straight([&](wr_asm& x) {
         wr_label l = x.new_label();
         x.op(OPC_GET_LOCAL, {1});
         x.op(OPC_GET_LOCAL, {2});
         x.op(OPC_JUMP_GREATER, {l});
         x.bind(l);
       }),
       ORDER, 9},
      {"a closing jump testing a local and a constant in place", loop(false, false, set_nil(1)),
       ORDER, 29},
      {"a closing jump testing two locals in place", loop(true, false, set_nil(2)), ORDER, 27},
      // The step's own increment (at 37, after the body's 5 bytes), then the test's comparison.
      {"a step incrementing what is not a number", loop(false, true, set_nil(1)), RUN_ERR_NUMBER,
       37},
      {"a step whose test compares what is not a number", loop(true, true, set_nil(2)), ORDER, 27},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    vm_env e;
    const mcmon f = e.fn(w.code);
    e.start();
    use(e);
    EXPECT_EQ(e.result(f), "error " + std::to_string(w.number));
    EXPECT_EQ(e.rcx->runcxflt.ofs, w.at);
  }
}

INSTANTIATE_TEST_SUITE_P(Dispatch, RunResume, ::testing::Bool(), dispatch_name);

}  // namespace
}  // namespace lumo::vmtest
