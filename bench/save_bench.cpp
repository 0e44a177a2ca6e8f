// Saving and restoring a game of 2,000 objects, every one of them changed in play (a property
// replaced and one added), with objects made in play and words added: the time of one save
// (building the file and replacing the previous one) and of one restore (reading and checking
// the file, reverting the game and applying it), with the file's size as a counter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "files/fio_env.h"
#include "files/fio_save.h"
#include "objects/lst.h"
#include "wr_game.h"

namespace lumo {
namespace {

constexpr mcmon CHANGED = 2000;  // objects 1 to 2000, of class 0
constexpr mcmon MADE = 100;      // objects made during play
constexpr std::uint16_t P_FIRST = 30, P_LAST = 35, P_ADDED = 40;

std::string temp_name(const char* what) {
  return (std::filesystem::temp_directory_path() /
          ("lumo_save_bench_" + std::to_string(::getpid()) + what))
      .string();
}

void set_num(fiotest::game_env& e, mcmon obj, std::uint16_t prop, std::int32_t n) {
  std::uint8_t v[4];
  st_i32(v, n);
  obj_set_prop(*e.cl, obj, prop, DAT_NUMBER, v, nullptr);
}

// The game in play: loaded from a generated file and changed everywhere.
struct played_game {
  std::string game = temp_name(".gam");
  std::string save = temp_name(".sav");
  fiotest::game_env e;

  played_game() {
    wr_game g;
    g.set_timestamp("bench");
    wr_object& cls = g.add_object(0, {}, true);
    cls.prop(P_FIRST, wr_num(0));
    g.add_inh_for(cls, OBJREC_CLASS | OBJREC_VOCAB_INHERITED);
    for (mcmon n = 1; n <= CHANGED; ++n) {
      wr_object& o = g.add_object(n, {0});
      for (std::uint16_t p = P_FIRST; p <= P_LAST; ++p) o.prop(p, wr_num(n * p));
      o.indexed = n % 2 == 0;
      g.add_inh_for(o, 0);
      g.add_word(n, PN_NOUN, "thing" + std::to_string(n));
    }
    g.write_file(game);
    e.load(game);
    for (mcmon n = 1; n <= CHANGED; ++n) {
      set_num(e, n, P_FIRST, -n);
      set_num(e, n, P_ADDED, n);
    }
    for (mcmon i = 0; i < MADE; ++i) {
      const mcmon n = obj_create(*e.cl, 1, 64, false);
      {
        mcm_lock_guard lk(*e.cl, n);
        st_u16(lk.get() + OBJ_HEADER_SIZE, 0);
        lk.touch();
      }
      const mcmon supers[1] = {0};
      vociadd(e.vcx, n, MCMONINV, supers, OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);
      set_num(e, n, P_ADDED, i);
      vocadd2(e.vcx, PN_NOUN, n, REL_ADDED, "made" + std::to_string(i));
    }
  }
  ~played_game() {
    std::remove(game.c_str());
    std::remove(save.c_str());
  }
};

played_game& played() {
  static played_game p;
  return p;
}

void BM_Save(benchmark::State& state) {
  played_game& p = played();
  for (auto _ : state) {
    if (fio_save(p.e.vcx, p.e.ld, p.save.c_str(), p.game.c_str()) != 0)
      state.SkipWithError("save failed");
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(p.save));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state) {
  played_game& p = played();
  if (fio_save(p.e.vcx, p.e.ld, p.save.c_str(), p.game.c_str()) != 0) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    if (fio_restore(p.e.vcx, p.e.ld, p.save.c_str()) != 0) state.SkipWithError("restore failed");
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(p.save));
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo

BENCHMARK_MAIN();
