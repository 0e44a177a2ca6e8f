// Randomized churn against a model: under a tight memory limit, with objects swapped out,
// reloaded, moved by compaction and resizing, every object always reads back as its number's
// pattern of its latest generation.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "cache_support.h"

namespace lumo {
namespace {

using namespace cachetest;

struct model_obj {
  std::size_t size;  // bytes that carry the pattern
  std::uint8_t gen;
};

// Reserved objects come from a game-file stand-in: the object at position n holds n's
// pattern of generation 0.
void pattern_load(void*, std::uint32_t loc, std::uint8_t* dst, std::uint16_t size) {
  fill(dst, size, static_cast<mcmon>(loc), 0);
}

struct churn_case {
  std::uint32_t seed;
  std::int32_t swap_limit;  // a limit forces swap-file compaction and renumbering
};

class McmChurn : public ::testing::TestWithParam<churn_case> {};

TEST_P(McmChurn, ObjectsAlwaysReadBackAsWritten) {
  const churn_case c = GetParam();
  cache_env e(65536, c.swap_limit, std::tmpfile(), pattern_load);
  std::mt19937 rng(c.seed);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  auto size_of = [&] { return 1 + pick(pick(8) == 0 ? 6000 : 1500); };
  std::map<mcmon, model_obj> model;
  auto any = [&] {
    auto it = model.begin();
    std::advance(it, pick(model.size()));
    return it;
  };
  auto check = [&](mcmon n, const model_obj& m, const std::uint8_t* p) {
    ASSERT_EQ(mismatch(p, m.size, n, m.gen), -1) << "object " << n << " size " << m.size;
    ASSERT_GE(mcm_objsiz(*e.cl, n), m.size);
  };

  const int steps = 10000;
  for (int step = 0; step < steps; ++step) {
    int op = static_cast<int>(pick(100));
    if (model.size() < 20 || (op < 22 && model.size() < 160)) {
      if (pick(5) == 0) {
        mcmon n = static_cast<mcmon>(2000 + pick(3000));
        if (model.count(n)) continue;
        std::size_t size = size_of();
        mcm_reserve(*e.cl, static_cast<std::uint16_t>(size), n, n);
        model[n] = {size, 0};
      } else {
        mcmon want = pick(4) == 0 ? static_cast<mcmon>(pick(2000)) : MCMONINV;
        if (want != MCMONINV && model.count(want)) continue;
        std::size_t size = size_of();
        mcmon n = MCMONINV;
        std::uint8_t* p = mcm_alloc(*e.cl, size, &n, want);
        mcm_lock_guard g(*e.cl, n, p, mcm_adopt_lock);
        if (want != MCMONINV) {
          ASSERT_EQ(n, want);
        }
        ASSERT_FALSE(model.count(n));
        fill(p, size, n, 1);
        g.touch();
        model[n] = {size, 1};
      }
    } else if (op < 50) {  // read
      auto it = any();
      mcm_lock_guard g(*e.cl, it->first);
      check(it->first, it->second, g.get());
    } else if (op < 62) {  // rewrite
      auto it = any();
      mcm_lock_guard g(*e.cl, it->first);
      it->second.gen = static_cast<std::uint8_t>(it->second.gen + 1);
      fill(g.get(), it->second.size, it->first, it->second.gen);
      if (pick(3)) g.touch();  // untouched changes still survive: loaded objects always swap
    } else if (op < 72) {      // two locks, with another object loaded in between
      auto it = any(), other = any();
      mcm_lock_guard g1(*e.cl, it->first);
      {
        mcm_lock_guard g2(*e.cl, other->first);
        check(other->first, other->second, g2.get());
      }
      mcm_lock_guard g3(*e.cl, it->first);
      ASSERT_EQ(g1.get(), g3.get());
      check(it->first, it->second, g3.get());
    } else if (op < 86) {  // resize, through a guard or taking the lock itself
      auto it = any();
      std::size_t size = size_of();
      std::size_t kept = std::min(size, it->second.size);
      std::uint8_t* p;
      if (pick(2)) {
        mcm_lock_guard g(*e.cl, it->first);
        p = g.resize(size);
        ASSERT_EQ(mismatch(p, kept, it->first, it->second.gen), -1) << "resized " << it->first;
        it->second = {size, static_cast<std::uint8_t>(it->second.gen + 1)};
        fill(p, size, it->first, it->second.gen);
        g.touch();
      } else {
        p = mcm_resize(*e.cl, it->first, size);
        mcm_lock_guard g(*e.cl, it->first, p, mcm_adopt_lock);
        ASSERT_EQ(mismatch(p, kept, it->first, it->second.gen), -1) << "resized " << it->first;
        it->second.size = kept;
      }
    } else {  // free
      auto it = any();
      mcm_free(*e.cl, it->first);
      model.erase(it);
    }

    if (step % 500 == 0 || step == steps - 1) {
      verify_heap(*e.cx);
      for (auto& [n, m] : model) {
        mcm_lock_guard g(*e.cl, n);
        check(n, m, g.get());
      }
      for (std::uint32_t n = mcm_next_in_use(*e.cl, 0); n != MCMONINV;
           n = mcm_next_in_use(*e.cl, n + 1))
        ASSERT_TRUE(model.count(static_cast<mcmon>(n))) << "stray object " << n;
    }
  }
  // The run did what it is for: objects went to the swap file and came back.
  EXPECT_GT(e.cx->mcmcxswc.mcscxtop, 0u);
  EXPECT_EQ(e.cx->mcmcxchk.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, McmChurn,
                         ::testing::Values(churn_case{1, -1}, churn_case{2, -1},
                                           churn_case{3, 200000}, churn_case{4, 190000}));

}  // namespace
}  // namespace lumo
