// Reading a game: a generated game of 5,000 objects and 20,000 vocabulary relations, loaded
// side by side with reading the same file's bytes (medians and their ratio as counters); and
// the cost of an own-property lookup and of an inherited one three classes deep.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/fio_env.h"
#include "wr_game.h"

namespace lumo {
namespace {

constexpr mcmon OBJECTS = 5000;
constexpr int WORDS_PER_OBJECT = 4;            // 20,000 relations
constexpr mcmon CLASS_C = 0, CLASS_B = 1, CLASS_A = 2;   // A inherits B inherits C
constexpr std::uint16_t P_DEEP = 30;           // defined only in C
constexpr std::uint16_t P_OWN = 40;            // every object's last own property

// Words of 4 to 9 letters from a fixed pseudo-random sequence, so that they spread over the
// hash chains as a game's words do.
std::string word(std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  std::string w(4 + (seed >> 16) % 6, 'a');
  for (char& c : w) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>('a' + (seed >> 16) % 26);
  }
  return w;
}

// The generated game, written once per run.
const std::string& game_path() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("lumo_load_bench_" + std::to_string(::getpid()) + ".gam"))
                        .string();
    wr_game g;
    g.set_timestamp("bench");
    g.add_object(CLASS_C, {}, true).prop(P_DEEP, wr_num(3));
    g.add_object(CLASS_B, {CLASS_C}, true).prop(31, wr_num(2));
    g.add_object(CLASS_A, {CLASS_B}, true).prop(32, wr_num(1));
    std::uint32_t seed = 1;
    for (mcmon n = 3; n < OBJECTS; ++n) {
      wr_object& o = g.add_object(n, {CLASS_A});
      for (std::uint16_t prop = 33; prop <= P_OWN; ++prop) o.prop(prop, wr_num(n * prop));
      g.add_inh_for(o, 0, CLASS_C);
    }
    for (mcmon n = 0; n < OBJECTS; ++n)
      for (int w = 0; w < WORDS_PER_OBJECT; ++w)
        g.add_word(n, w == 0 ? PN_NOUN : PN_ADJECTIVE, word(seed));
    g.set_req(FIO_REQ_ME, 3);
    g.write_file(p);
    std::atexit([] { std::remove(game_path().c_str()); });
    return p;
  }();
  return path;
}

using fiotest::game_env;

std::size_t read_bytes() {
  std::FILE* fp = std::fopen(game_path().c_str(), "rb");
  std::vector<char> buf(1 << 16);
  std::size_t total = 0;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), fp)) > 0;) total += n;
  std::fclose(fp);
  return total;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each iteration reads the file's bytes and then loads the game (the runtime's creation not
// counted), so both see the same cache state; the counters are the medians in microseconds.
void BM_LoadVsRead(benchmark::State& state) {
  const bool preload = state.range(0) != 0;
  using clock = std::chrono::steady_clock;
  std::vector<double> read_us, load_us;
  for (auto _ : state) {
    auto t0 = clock::now();
    benchmark::DoNotOptimize(read_bytes());
    auto t1 = clock::now();
    state.PauseTiming();
    auto e = std::make_unique<game_env>();
    state.ResumeTiming();
    auto t2 = clock::now();
    e->load(game_path(), preload);
    auto t3 = clock::now();
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
    read_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    load_us.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
  }
  const double r = median(read_us), l = median(load_us);
  state.counters["read_us"] = r;
  state.counters["load_us"] = l;
  state.counters["ratio"] = l / r;
}
BENCHMARK(BM_LoadVsRead)->Arg(0)->Arg(1)->ArgNames({"preload"})->Unit(benchmark::kMillisecond);

// Lookups on a loaded game; the objects stay in memory after their first use.
void BM_PropLookup(benchmark::State& state, std::uint16_t prop) {
  static game_env* e = [] {
    auto* p = new game_env;
    p->load(game_path(), true);
    return p;
  }();
  mcmon obj = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(obj_find_prop(*e->cl, obj, prop, false));
    obj = obj + 1 < OBJECTS ? static_cast<mcmon>(obj + 1) : mcmon{3};
  }
}
BENCHMARK_CAPTURE(BM_PropLookup, own, P_OWN);
BENCHMARK_CAPTURE(BM_PropLookup, inherited_three_deep, P_DEEP);

}  // namespace
}  // namespace lumo

BENCHMARK_MAIN();
