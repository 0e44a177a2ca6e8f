// Object cache: the cost of locking and unlocking a present object, and of allocation churn
// under a memory limit that forces discards and swapping.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "cache/mcm.h"
#include "errors/err.h"

namespace {

using namespace lumo;

struct bench_cache {
  errcx ec;
  std::unique_ptr<mcmcx> cx;
  std::unique_ptr<mcmcl> cl;
  explicit bench_cache(std::int32_t limit) {
    err_init(ec, nullptr, nullptr);
    cx = mcm_create(limit, MCM_MAX_PAGES, -1, std::tmpfile(), nullptr, ec);
    cl = mcm_client_create(*cx, MCM_MAX_MAPS, nullptr, nullptr, nullptr, nullptr);
  }
  // A present, unlocked object of 200 bytes.
  mcmon present_object() {
    mcmon n = MCMONINV;
    mcm_alloc(*cl, 200, &n);
    mcm_unlock(*cl, n);
    return n;
  }
};

void BM_LockUnlockPresent(benchmark::State& state) {
  bench_cache b(-1);
  const mcmon n = b.present_object();
  for (auto _ : state) {
    std::uint8_t* p = mcm_lock(*b.cl, n);
    benchmark::DoNotOptimize(p);
    mcm_unlock(*b.cl, n);
  }
}
BENCHMARK(BM_LockUnlockPresent);

void BM_LockGuardPresent(benchmark::State& state) {
  bench_cache b(-1);
  const mcmon n = b.present_object();
  for (auto _ : state) {
    mcm_lock_guard g(*b.cl, n);
    benchmark::DoNotOptimize(g.get());
  }
}
BENCHMARK(BM_LockGuardPresent);

// Alternating between two objects, so that every unlock moves one to the tail of the LRU list.
void BM_LockUnlockPresentAlternating(benchmark::State& state) {
  bench_cache b(-1);
  const mcmon n[2] = {b.present_object(), b.present_object()};
  unsigned i = 0;
  for (auto _ : state) {
    mcmon x = n[i++ & 1];
    mcm_lock_guard g(*b.cl, x);
    benchmark::DoNotOptimize(g.get());
  }
}
BENCHMARK(BM_LockUnlockPresentAlternating);

// A working set of `live` objects (64 to 2063 bytes, about 1 KB on average) under a 64 KB cache:
// each step frees the oldest object, allocates and writes a new one, and reads a random one
// back, which mostly has to be loaded from the swap file.
void BM_AllocChurnUnderLimit(benchmark::State& state) {
  const std::size_t live = static_cast<std::size_t>(state.range(0));
  bench_cache b(65536);
  std::mt19937 rng(7);
  std::vector<mcmon> ring;
  std::size_t oldest = 0;
  auto make = [&] {
    std::size_t size = 64 + rng() % 2000;
    mcmon n = MCMONINV;
    std::uint8_t* p = mcm_alloc(*b.cl, size, &n);
    std::memset(p, static_cast<int>(n), size);
    mcm_touch(*b.cl, n);
    mcm_unlock(*b.cl, n);
    return n;
  };
  for (std::size_t i = 0; i < live; ++i) ring.push_back(make());
  for (auto _ : state) {
    mcm_free(*b.cl, ring[oldest]);
    ring[oldest] = make();
    oldest = (oldest + 1) % live;
    mcm_lock_guard g(*b.cl, ring[rng() % live]);
    benchmark::DoNotOptimize(g.get()[0]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_AllocChurnUnderLimit)->Arg(40)->Arg(200)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
