// Pattern search over a 4 KB text: a literal word, a set with "+", an alternation in a group.
// Each target sits near the end, so every search scans almost the whole text.
#include <benchmark/benchmark.h>

#include <string>

#include "errors/err.h"
#include "regex/rex.h"

namespace {

using namespace lumo;

std::string make_text() {
  static const char* const words[] = {"the",   "old",    "lamp", "sits", "on", "a",    "wooden",
                                      "table", "beside", "door", "and",  "it", "glows"};
  std::string t;
  unsigned k = 7;
  while (t.size() < 4000) {
    k = k * 1103515245u + 12345u;
    t += words[(k >> 16) % (sizeof words / sizeof words[0])];
    t += ' ';
  }
  t += "dragon 4096 northward";
  return t;
}

void search(benchmark::State& state, const char* pattern) {
  errcx ec;
  err_init(ec, nullptr, nullptr);
  rex_context cx;
  rex_init(cx, ec);
  const std::string text = make_text();
  const std::string pat = pattern;
  const bytes p(reinterpret_cast<const std::uint8_t*>(pat.data()), pat.size());
  const bytes t(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    std::int32_t len = 0;
    benchmark::DoNotOptimize(rex_search(cx, p, t, &len));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  rex_release(cx);
}

void BM_Literal(benchmark::State& s) { search(s, "dragon"); }
void BM_SetPlus(benchmark::State& s) { search(s, "[0-9]+"); }
void BM_GroupAlternation(benchmark::State& s) { search(s, "(north|south|east|west)ward"); }

BENCHMARK(BM_Literal);
BENCHMARK(BM_SetPlus);
BENCHMARK(BM_GroupAlternation);

}  // namespace

BENCHMARK_MAIN();
