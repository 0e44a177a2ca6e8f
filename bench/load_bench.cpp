// Reading a game: generated games of 1,000, 5,000 and 20,000 objects with four vocabulary
// relations each (as many as the table's 32,000 relations allow: one each at 20,000), loaded side
// by side with reading the same file's bytes (medians, their ratio and the load's cost per object
// as counters), so that a cost that grows faster than the game shows; and the cost of an
// own-property lookup and of an inherited one three classes deep.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/fio_env.h"
#include "wr_game.h"

namespace lumo {
namespace {

constexpr mcmon LOOKUP_OBJECTS = 5000;      // the game the lookups run on
constexpr std::uint32_t MAX_WORDS = 30000;  // below the table's 32,000 relations

// Relations per object in a game of `objects` objects: four, or as many as MAX_WORDS allows.
int words_per_object(mcmon objects) { return std::min<int>(4, MAX_WORDS / objects); }
constexpr mcmon CLASS_C = 0, CLASS_B = 1, CLASS_A = 2;  // A inherits B inherits C
constexpr std::uint16_t P_DEEP = 30;                    // defined only in C
constexpr std::uint16_t P_OWN = 40;                     // every object's last own property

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

// The generated games, each written once per run and removed at exit.
class game_files {
 public:
  ~game_files() {
    for (const auto& [objects, path] : paths_) std::remove(path.c_str());
  }

  // The game of `objects` objects.
  const std::string& path(mcmon objects) {
    std::string& p = paths_[objects];
    if (p.empty()) p = write(objects);
    return p;
  }

 private:
  static std::string write(mcmon objects) {
    std::string p =
        (std::filesystem::temp_directory_path() /
         ("lumo_load_bench_" + std::to_string(::getpid()) + "_" + std::to_string(objects) + ".gam"))
            .string();
    wr_game g;
    g.set_timestamp("bench");
    g.add_object(CLASS_C, {}, true).prop(P_DEEP, wr_num(3));
    g.add_object(CLASS_B, {CLASS_C}, true).prop(31, wr_num(2));
    g.add_object(CLASS_A, {CLASS_B}, true).prop(32, wr_num(1));
    std::uint32_t seed = 1;
    for (mcmon n = 3; n < objects; ++n) {
      wr_object& o = g.add_object(n, {CLASS_A});
      for (std::uint16_t prop = 33; prop <= P_OWN; ++prop) o.prop(prop, wr_num(n * prop));
      g.add_inh_for(o, 0, CLASS_C);
    }
    for (mcmon n = 0; n < objects; ++n)
      for (int w = 0; w < words_per_object(objects); ++w)
        g.add_word(n, w == 0 ? PN_NOUN : PN_ADJECTIVE, word(seed));
    g.set_req(FIO_REQ_ME, 3);
    g.write_file(p);
    return p;
  }

  std::map<mcmon, std::string> paths_;
};

game_files games;

using fiotest::game_env;

std::size_t read_bytes(const std::string& path) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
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
// counted), so both see the same cache state; the counters are the medians in microseconds
// and the load's median per object and per word in nanoseconds.
void BM_LoadVsRead(benchmark::State& state) {
  const auto objects = static_cast<mcmon>(state.range(0));
  const bool preload = state.range(1) != 0;
  const std::string& path = games.path(objects);
  using clock = std::chrono::steady_clock;
  std::vector<double> read_us, load_us;
  for (auto _ : state) {
    auto t0 = clock::now();
    benchmark::DoNotOptimize(read_bytes(path));
    auto t1 = clock::now();
    state.PauseTiming();
    auto e = std::make_unique<game_env>();
    state.ResumeTiming();
    auto t2 = clock::now();
    e->load(path, preload);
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
  state.counters["ns_per_object"] = l * 1000 / objects;
  state.counters["ns_per_word"] = l * 1000 / (objects * words_per_object(objects));
}
BENCHMARK(BM_LoadVsRead)
    ->ArgsProduct({{1000, 5000, 20000}, {0, 1}})
    ->ArgNames({"objects", "preload"})
    ->Unit(benchmark::kMillisecond);

// Lookups on a loaded game; the objects stay in memory after their first use.
void BM_PropLookup(benchmark::State& state, std::uint16_t prop) {
  static game_env* e = [] {
    auto* p = new game_env;
    p->load(games.path(LOOKUP_OBJECTS), true);
    return p;
  }();
  mcmon obj = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(obj_find_prop(*e->cl, obj, prop, false));
    obj = obj + 1 < LOOKUP_OBJECTS ? static_cast<mcmon>(obj + 1) : mcmon{3};
  }
}
BENCHMARK_CAPTURE(BM_PropLookup, own, P_OWN);
BENCHMARK_CAPTURE(BM_PropLookup, inherited_three_deep, P_DEEP);

}  // namespace
}  // namespace lumo

BENCHMARK_MAIN();
