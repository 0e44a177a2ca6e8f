// Formatter throughput: a 1 MB text of game-like strings, with format strings, escapes,
// markup and entities, formatted to a console that discards everything. Counts the memory
// allocations made while formatting, which should be none.

// The counting allocator below pairs malloc with free inside operator new and delete, which
// the compiler would otherwise take for a mismatched pair wherever it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "output/txt.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace lumo;

constexpr std::size_t TEXT_BYTES = 1 << 20;

// Pieces the size of a game's strings; together about a megabyte.
std::vector<std::string> make_pieces() {
  const char* samples[] = {
      "You are in a small room. %You% see a <b>brass lamp</b> here, and a door to the north.  ",
      "\\^the lamp is well-known--everyone says so. It costs &pound;3 &amp; a song. ",
      "\\H+<q>Hello,</q> says the guard. <q>Are %you% <em>sure</em>?</q> \\(Yes.\\) \\n",
      ("A long corridor stretches away into the distance; its walls are covered with old maps "
       "and faded tapestries of forgotten battles.\\b"),
      "%HE% takes the key.\\tScore: 10/25&nbsp;points.<br>Exits: north, south &#38; west. ",
  };
  std::vector<std::string> pieces;
  std::size_t total = 0;
  for (std::size_t i = 0; total < TEXT_BYTES; ++i) {
    pieces.emplace_back(samples[i % std::size(samples)]);
    total += pieces.back().size();
  }
  return pieces;
}

struct bench_env {
  std::unique_ptr<txtcx> cx = std::make_unique<txtcx>();
  bench_env() {
    txt_init(*cx);
    txt_console_ops ops;
    ops.write = [](void*, const char* t, std::size_t n) { benchmark::DoNotOptimize(t + n); };
    ops.highlight_code = [](void*, int which) { return which; };
    cx->txt_console = ops;  // no key reader: "[More]" never waits
    txt_set_width(*cx, 80);
    const std::uint8_t table[] = {5, 0, 5, 0, 'y', 'o', 'u', 6, 0, 4, 0, 'h', 'e'};
    txt_set_format_table(*cx, table);
    txt_set_evaluator(
        *cx,
        [](void* c, mcmon, std::uint16_t prop) {
          txt_print(*static_cast<txtcx*>(c), prop == 5 ? "you" : "the wizard");
        },
        cx.get());
  }
};

void BM_FormatMegabyte(benchmark::State& state) {
  std::vector<std::string> pieces = make_pieces();
  std::size_t bytes = 0;
  for (const auto& p : pieces) bytes += p.size();
  bench_env env;
  long allocations = 0;
  for (auto _ : state) {
    long before = g_allocations.load();
    for (const auto& p : pieces) txt_print_len(*env.cx, p.data(), p.size());
    txt_flush(*env.cx, 1);
    allocations += g_allocations.load() - before;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["allocations_per_MB"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FormatMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
