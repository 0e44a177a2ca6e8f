// The interpreter's inner speed: a tight arithmetic loop, recursive function calls, method
// calls found through three levels of inheritance, and property reads, each assembled with the
// writer and read from a game file as the driver reads it. The argument selects the dispatch
// form (0 switch, 1 computed goto).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_support.h"
#include "files/fio_env.h"
#include "vm/run.h"
#include "wr_asm.h"
#include "wr_game.h"

namespace lumo {
namespace {

constexpr std::int32_t LOOP_COUNT = 100000;
constexpr std::int32_t FIB_N = 20;
constexpr std::int32_t CALLS = 10000;
constexpr std::uint16_t P_M = 70, P_DATA = 71;

// local i := n
void set_local(wr_asm& a, int i, std::int32_t n) {
  a.op(OPC_PUSH_NUMBER, {n});
  a.assign_local(wr_asg::store, i);
  a.op(OPC_DISCARD);
}
// The head of `while local i < count`: jumps to `end` once it is not.
void loop_head(wr_asm& a, wr_label head, wr_label end, int i, std::int32_t count) {
  a.bind(head);
  a.op(OPC_GET_LOCAL, {i});
  a.op(OPC_PUSH_NUMBER, {count});
  a.op(OPC_JUMP_GREATER_EQUAL, {end});
}
// The tail of that loop: local i := i + 1, and back to the head.
void loop_tail(wr_asm& a, wr_label head, wr_label end, int i) {
  a.assign_local(wr_asg::inc, i);
  a.op(OPC_DISCARD);
  a.op(OPC_JUMP, {head});
  a.bind(end);
}

// The game with every program of this file, read into a fresh runtime.
struct bench_game {
  fiotest::game_env env;
  std::unique_ptr<runcx> rcx;
  mcmon loop = 0, fib = 0, calls = 0, reads = 0;

  bench_game() {
    wr_game g;
    g.set_timestamp("Mon Jan  1 00:00:00 2024\n");
    loop = g.new_number();
    fib = g.new_number();
    calls = g.new_number();
    reads = g.new_number();
    const mcmon top = g.new_number(), mid = g.new_number(), low = g.new_number(),
                obj = g.new_number();

    // x := 0; for i := 0; i < LOOP_COUNT; i++: x := x + i * 3 % 7; return x
    {
      wr_asm a;
      wr_label head = a.new_label(), end = a.new_label();
      a.op(OPC_ENTER, {2});
      set_local(a, 1, 0);
      set_local(a, 2, 0);
      loop_head(a, head, end, 1, LOOP_COUNT);
      a.op(OPC_GET_LOCAL, {2});
      a.op(OPC_GET_LOCAL, {1});
      a.op(OPC_PUSH_NUMBER, {3});
      a.op(OPC_MULTIPLY);
      a.op(OPC_PUSH_NUMBER, {7});
      a.op(OPC_MODULO);
      a.op(OPC_ADD);
      a.assign_local(wr_asg::store, 2);
      a.op(OPC_DISCARD);
      loop_tail(a, head, end, 1);
      a.op(OPC_GET_LOCAL, {2});
      a.op(OPC_RETURN_VALUE);
      g.add_function(loop, a.finish());
    }
    // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
    {
      wr_asm a;
      wr_label rec = a.new_label();
      a.op(OPC_CHECK_ARGC, {wr_argc_exact(1)});
      a.op(OPC_ENTER, {0});
      a.op(OPC_GET_LOCAL, {-1});
      a.op(OPC_PUSH_NUMBER, {2});
      a.op(OPC_JUMP_GREATER_EQUAL, {rec});
      a.op(OPC_GET_LOCAL, {-1});
      a.op(OPC_RETURN_VALUE);
      a.bind(rec);
      for (int k : {1, 2}) {
        a.op(OPC_GET_LOCAL, {-1});
        a.op(OPC_PUSH_NUMBER, {k});
        a.op(OPC_SUBTRACT);
        a.op(OPC_CALL_FUNCTION, {1, fib});
      }
      a.op(OPC_ADD);
      a.op(OPC_RETURN_VALUE);
      g.add_function(fib, a.finish());
    }
    // Three classes; the method and the data live in the top one, the object below the lowest.
    {
      wr_asm m;
      m.op(OPC_ENTER, {0});
      m.op(OPC_GET_LOCAL, {-1});
      m.op(OPC_RETURN_VALUE);
      g.add_object(top, {}, true).prop(P_M, wr_code(m.finish())).prop(P_DATA, wr_num(1));
      g.add_object(mid, {top}, true);
      g.add_object(low, {mid}, true);
      g.add_object(obj, {low});
    }
    // A counted loop around one call of obj.m(i), or one read of obj.data.
    auto counted = [&](mcmon fn, bool method) {
      wr_asm a;
      wr_label head = a.new_label(), end = a.new_label();
      a.op(OPC_ENTER, {1});
      set_local(a, 1, 0);
      loop_head(a, head, end, 1, CALLS);
      if (method) {
        a.op(OPC_GET_LOCAL, {1});
        a.op(OPC_PUSH_OBJECT, {obj});
        a.op(OPC_GET_PROP, {1, P_M});
      } else {
        a.op(OPC_PUSH_OBJECT, {obj});
        a.op(OPC_GET_PROP, {0, P_DATA});
      }
      a.op(OPC_DISCARD);
      loop_tail(a, head, end, 1);
      a.op(OPC_RETURN);
      g.add_function(fn, a.finish());
    };
    counted(calls, true);
    counted(reads, false);

    bench::load_game(env, g, "lumo_vm_bench");
    rcx = run_create(env.ec, *env.cl, 512, 65535);
  }

  void call(mcmon fn, int argc) {
    run_call_function(*rcx, fn, argc);
    rcx->runcxsp = rcx->runcxstk;
  }
};

void BM_ArithmeticLoop(benchmark::State& st) {
  bench_game b;
  b.rcx->runcxgoto = st.range(0) != 0;
  for (auto _ : st) b.call(b.loop, 0);
  st.SetItemsProcessed(st.iterations() * LOOP_COUNT);
}
BENCHMARK(BM_ArithmeticLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RecursiveFib(benchmark::State& st) {
  bench_game b;
  b.rcx->runcxgoto = st.range(0) != 0;
  for (auto _ : st) {
    run_push_number(*b.rcx, FIB_N);
    b.call(b.fib, 1);
  }
  st.SetItemsProcessed(st.iterations() * 21891);  // calls made by fib(20)
}
BENCHMARK(BM_RecursiveFib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InheritedMethodCalls(benchmark::State& st) {
  bench_game b;
  b.rcx->runcxgoto = st.range(0) != 0;
  for (auto _ : st) b.call(b.calls, 0);
  st.SetItemsProcessed(st.iterations() * CALLS);
}
BENCHMARK(BM_InheritedMethodCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InheritedPropertyReads(benchmark::State& st) {
  bench_game b;
  b.rcx->runcxgoto = st.range(0) != 0;
  for (auto _ : st) b.call(b.reads, 0);
  st.SetItemsProcessed(st.iterations() * CALLS);
}
BENCHMARK(BM_InheritedPropertyReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo

BENCHMARK_MAIN();
