// The timed-event built-ins on a real interpreter: argument order and errors, the every-turn
// notifier, entries that run game code, 'exit' inside a daemon (which must leave the calling
// code's frame intact).
#include <gtest/gtest.h>

#include <string>

#include "builtins/bif.h"
#include "exec/exe.h"
#include "vm/vm_support.h"

namespace lumo::vmtest {
namespace {

constexpr std::uint16_t PROP = 50;

// A game with: `plus100` (one argument, returns it plus 100), `quits` (one argument, executes
// 'exit'), and object `obj` whose method PROP returns self.
struct exe_game {
  vm_env e;
  bifcx b;
  mcmon plus100, quits, obj, caller, survivor;

  exe_game() {
    plus100 = e.fn(returning(
        [](wr_asm& x) {
          x.op(OPC_GET_LOCAL, {-1});
          x.op(OPC_PUSH_NUMBER, {100});
          x.op(OPC_ADD);
        },
        1));
    quits = e.fn([](wr_asm& x) {
      x.op(OPC_CHECK_ARGC, {wr_argc_exact(1)});
      x.op(OPC_ENTER, {0});
      x.op(OPC_EXIT);
    });
    obj = e.g.new_number();
    e.g.add_object(obj).prop(PROP, vm_env::code(returning([](wr_asm& x) { x.op(OPC_PUSH_SELF); })));
    // setfuse(plus100, 2, 7); return getfuse(plus100, 7)
    const mcmon f = plus100;
    caller = e.fn(returning([f](wr_asm& x) {
      x.op(OPC_PUSH_NUMBER, {7});
      x.op(OPC_PUSH_NUMBER, {2});
      x.op(OPC_PUSH_FUNCTION, {f});
      x.op(OPC_CALL_BUILTIN, {3, 16});
      x.op(OPC_PUSH_NUMBER, {7});
      x.op(OPC_PUSH_FUNCTION, {f});
      x.op(OPC_CALL_BUILTIN, {2, 44});
    }));
    // local := 42; rundaemons(); return local
    survivor = e.fn(returning(
        [](wr_asm& x) {
          x.op(OPC_PUSH_NUMBER, {42});
          x.op(OPC_ASSIGN_LOCAL, {1});
          x.op(OPC_DISCARD);
          x.op(OPC_CALL_BUILTIN, {0, 42});
          x.op(OPC_GET_LOCAL, {1});
        },
        0, 1));
    e.start();
    bif_init(b, e.ec, *e.rcx);
    e.rcx->runcxbi[16] = bif_setfuse;
    e.rcx->runcxbi[42] = bif_rundaemons;
    e.rcx->runcxbi[44] = bif_getfuse;
  }

  // Pushes the arguments (given first to last: the first ends on top) and calls `fn`; returns
  // the stack afterwards, bottom first, or "error N".
  std::string call(run_bif_fn fn, std::vector<run_val> args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) run_push_element(*e.rcx, *it);
    int err = err_of([&] { fn(b, static_cast<int>(args.size())); });
    std::string s;
    if (err)
      s = "error " + std::to_string(err);
    else
      for (run_val* p = e.rcx->runcxstk; p < e.rcx->runcxsp; ++p)
        s += (s.empty() ? "" : " ") + e.show(*p);
    e.reset();
    return s;
  }
  run_val fnptr(mcmon f) { return {DAT_FNPTR, f}; }
  run_val object(mcmon o) { return {DAT_OBJECT, o}; }
};

run_val num(std::int32_t n) { return run_number_val(n); }
const run_val PROPPTR{DAT_PROPPTR, PROP};
const run_val NIL{DAT_NIL, 0};

TEST(BifExe, GameCodeSetsAndQueriesAFuse) {
  exe_game g;
  EXPECT_EQ(g.e.result(g.caller), "2");
  g.e.reset();
  // Two turns later it runs inside incturn 3, its result left on the stack.
  EXPECT_EQ(g.call(bif_incturn, {num(3)}), "107");
  EXPECT_EQ(g.call(bif_getfuse, {g.fnptr(g.plus100), num(7)}), "nil");
}

TEST(BifExe, ArgumentErrors) {
  exe_game g;
  const run_val f = g.fnptr(g.plus100), o = g.object(g.obj);
  const run_val str = [&] {
    run_push_string(*g.e.rcx, bytes(reinterpret_cast<const std::uint8_t*>("x"), 1));
    run_val v = run_pop(*g.e.rcx);
    return v;
  }();
  struct Case {
    run_bif_fn fn;
    std::vector<run_val> args;
    int error;
  };
  const Case cases[] = {
      {bif_setfuse, {f, num(1), str}, EXE_ERR_BAD_ARG},
      {bif_setdaemon, {f, str}, EXE_ERR_BAD_ARG},
      {bif_setfuse, {f, num(1)}, BIF_ERR_ARGC},
      {bif_setfuse, {o, num(1), NIL}, RUN_ERR_FUNCTION},
      {bif_setfuse, {f, NIL, NIL}, RUN_ERR_NUMBER},
      {bif_notify, {f, PROPPTR, num(1)}, RUN_ERR_OBJECT},
      {bif_notify, {o, num(1), num(1)}, RUN_ERR_PROPERTY},
      {bif_getfuse, {o, num(1)}, RUN_ERR_PROPERTY},
      {bif_incturn, {num(1), num(1)}, BIF_ERR_ARGC},
      {bif_incturn, {num(0)}, BIF_ERR_VALUE},
      {bif_skipturn, {num(-1)}, BIF_ERR_VALUE},
      {bif_skipturn, {}, BIF_ERR_ARGC},
      {bif_runfuses, {NIL}, BIF_ERR_ARGC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.call(c.fn, c.args), "error " + std::to_string(c.error));
    EXPECT_TRUE(exe_find_slot(g.e.vcx, EXE_FUSES, g.plus100, 0, nullptr) == nullptr);
    EXPECT_TRUE(exe_find_slot(g.e.vcx, EXE_DAEMONS, g.plus100, 0, nullptr) == nullptr);
  }
  // 1024 names the built-in.
  run_push_number(*g.e.rcx, 0);
  try {
    bif_skipturn(g.b, 1);
    ADD_FAILURE();
  } catch (const err_signal& s) {
    EXPECT_STREQ(s.frame.arg_str(0), "skipturn");
  }
}

TEST(BifExe, NotifierEveryTurnAndCounted) {
  exe_game g;
  const run_val o = g.object(g.obj);
  EXPECT_EQ(g.call(bif_notify, {o, PROPPTR, num(0)}), "");
  EXPECT_EQ(g.call(bif_getfuse, {o, PROPPTR}), "65535");
  EXPECT_EQ(g.call(bif_incturn, {num(4)}), "");
  EXPECT_EQ(g.call(bif_getfuse, {o, PROPPTR}), "65535");
  EXPECT_EQ(g.call(bif_rundaemons, {}), "#" + std::to_string(g.obj));  // evaluated with self
  EXPECT_EQ(g.call(bif_runfuses, {}), "nil");
  EXPECT_EQ(g.call(bif_unnotify, {o, PROPPTR}), "");
  EXPECT_EQ(g.call(bif_getfuse, {o, PROPPTR}), "nil");

  EXPECT_EQ(g.call(bif_notify, {o, PROPPTR, num(1)}), "");
  EXPECT_EQ(g.call(bif_incturn, {}), "");
  EXPECT_EQ(g.call(bif_getfuse, {o, PROPPTR}), "0");
  EXPECT_EQ(g.call(bif_runfuses, {}), "#" + std::to_string(g.obj) + " true");
}

TEST(BifExe, FusesAndDaemonsRunGameCode) {
  exe_game g;
  const run_val f = g.fnptr(g.plus100), q = g.fnptr(g.quits);
  EXPECT_EQ(g.call(bif_setdaemon, {q, NIL}), "");
  EXPECT_EQ(g.call(bif_setdaemon, {f, num(1)}), "");
  EXPECT_EQ(g.call(bif_rundaemons, {}), "101");  // 'exit' in the first ends only that one
  // ... and leaves the code that asked for the run its own frame.
  EXPECT_EQ(g.e.result(g.survivor), "42");
  g.e.reset();
  EXPECT_EQ(g.call(bif_remdaemon, {q, NIL}), "");
  EXPECT_EQ(g.call(bif_remdaemon, {f, num(2)}), "");  // another value: not that daemon
  EXPECT_EQ(g.call(bif_rundaemons, {}), "101");

  EXPECT_EQ(g.call(bif_setfuse, {f, num(2), num(5)}), "");
  EXPECT_EQ(g.call(bif_setfuse, {f, num(2), num(6)}), "");
  EXPECT_EQ(g.call(bif_remfuse, {f, num(5)}), "");
  EXPECT_EQ(g.call(bif_skipturn, {num(1)}), "");
  EXPECT_EQ(g.call(bif_getfuse, {f, num(6)}), "1");
  EXPECT_EQ(g.call(bif_skipturn, {num(5)}), "");  // expires unrun
  EXPECT_EQ(g.call(bif_getfuse, {f, num(6)}), "nil");
  EXPECT_EQ(g.call(bif_runfuses, {}), "nil");
}

}  // namespace
}  // namespace lumo::vmtest
