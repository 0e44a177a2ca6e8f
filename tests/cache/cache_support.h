// Helpers for the cache and swap-file tests: a cache with its client, error capture, a heap
// walker that checks every invariant the cache keeps, and content patterns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "errors/err.h"

namespace lumo::cachetest {

// The error number `f` signals, or 0 when it returns normally.
template <class F>
int err_of(F&& f) {
  try {
    f();
  } catch (const err_signal& e) {
    return e.number();
  }
  return 0;
}

inline mcmodef& header(mcmcx& cx, mcmon g) { return cx.mcmcxtab[g >> 8][g & 0xFF]; }

// A cache and one client. The swap file (a nameless temporary file unless given) belongs to
// the cache.
struct cache_env {
  errcx ec;
  std::unique_ptr<mcmcx> cx;
  std::unique_ptr<mcmcl> cl;

  explicit cache_env(std::int32_t limit = -1, std::int32_t swap_limit = -1,
                     std::FILE* fp = std::tmpfile(), mcm_load_fn loader = nullptr,
                     void* ldctx = nullptr, mcm_revert_fn revert = nullptr, void* rvctx = nullptr,
                     int maps = MCM_MAX_MAPS, int pages = MCM_MAX_PAGES) {
    err_init(ec, nullptr, nullptr);
    cx = mcm_create(limit, pages, swap_limit, fp, nullptr, ec);
    cl = mcm_client_create(*cx, maps, loader, ldctx, revert, rvctx);
  }

  mcmodef& hdr_of(mcmon objn) { return header(*cx, mcm_global(*cl, objn)); }
  bool present(mcmon objn) { return (mcm_objflg(*cl, objn) & MCMO_PRESENT) != 0; }

  // Allocates and fills with `pattern_of(n, gen)`, leaving the object unlocked.
  mcmon make(std::size_t size, std::uint8_t gen = 0, mcmon want = MCMONINV);
};

inline std::uint8_t pattern_of(mcmon n, std::uint8_t gen, std::size_t i) {
  return static_cast<std::uint8_t>(n * 31 + gen * 7 + i * 13 + (i >> 8));
}

inline void fill(std::uint8_t* p, std::size_t size, mcmon n, std::uint8_t gen) {
  for (std::size_t i = 0; i < size; ++i) p[i] = pattern_of(n, gen, i);
}

// Index of the first byte that differs from the pattern, or -1.
inline long mismatch(const std::uint8_t* p, std::size_t size, mcmon n, std::uint8_t gen) {
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] != pattern_of(n, gen, i)) return static_cast<long>(i);
  return -1;
}

inline mcmon cache_env::make(std::size_t size, std::uint8_t gen, mcmon want) {
  mcmon n = MCMONINV;
  std::uint8_t* p = mcm_alloc(*cl, size, &n, want);
  fill(p, size, n, gen);
  mcm_touch(*cl, n);
  mcm_unlock(*cl, n);
  return n;
}

// Walks every chunk, list and header, failing the test on any broken invariant: each block's
// prefix names a header whose pointer is the block's contents; blocks tile the chunk up to the
// end marker; the free-block list holds exactly the free blocks; the LRU list holds exactly
// the present objects marked as on it; headers on the free-header list are blank.
inline void verify_heap(mcmcx& cx) {
  std::set<mcmon> free_blocks, present, headers_seen;
  for (const mcmchunk& ch : cx.mcmcxchk) {
    std::uint32_t p = ch.area;
    for (;;) {
      ASSERT_LE(p + 2, ch.size);
      mcmon g = ld_u16(ch.base + p);
      if (g == 0xFFFF) break;
      ASSERT_LT(g >> 8, cx.mcmcxpgn);
      mcmodef& o = header(cx, g);
      ASSERT_EQ(o.mcmoptr, ch.base + p + MCM_PREFIX) << "block " << g;
      ASSERT_TRUE(headers_seen.insert(g).second) << "block " << g << " twice";
      ASSERT_EQ(o.mcmosiz % 4, 0u);
      if (o.mcmoflg & MCMO_FREE) {
        free_blocks.insert(g);
      } else {
        ASSERT_TRUE(o.mcmoflg & MCMO_PRESENT) << "block " << g;
        present.insert(g);
        ASSERT_EQ((o.mcmoflg & MCMO_LOCKED) != 0, o.mcmolcnt > 0) << "block " << g;
      }
      p += MCM_PREFIX + o.mcmosiz;
    }
  }
  std::set<mcmon> listed;
  mcmon prev = MCMONINV;
  for (mcmon g = cx.mcmcxfre; g != MCMONINV; g = header(cx, g).mcmonxt) {
    ASSERT_TRUE(free_blocks.count(g)) << "free list holds " << g;
    ASSERT_EQ(header(cx, g).mcmoprv, prev);
    ASSERT_TRUE(listed.insert(g).second);
    prev = g;
  }
  ASSERT_EQ(listed.size(), free_blocks.size());
  listed.clear();
  prev = MCMONINV;
  for (mcmon g = cx.mcmcxlru; g != MCMONINV; g = header(cx, g).mcmonxt) {
    const mcmodef& o = header(cx, g);
    ASSERT_TRUE(present.count(g)) << "LRU holds " << g;
    ASSERT_TRUE(o.mcmoflg & MCMO_LRU);
    ASSERT_EQ(o.mcmoprv, prev);
    ASSERT_TRUE(listed.insert(g).second);
    prev = g;
  }
  ASSERT_EQ(cx.mcmcxmru, prev);
  for (mcmon g : present) {
    const mcmodef& o = header(cx, g);
    if (!(o.mcmoflg & MCMO_LOCKED) && !(o.mcmoflg & MCMO_PIN)) {
      ASSERT_TRUE(listed.count(g)) << "unlocked object " << g << " not on the LRU list";
    }
  }
  for (mcmon g = cx.mcmcxhfr; g != MCMONINV; g = header(cx, g).mcmonxt) {
    ASSERT_EQ(header(cx, g).mcmoflg, 0) << "free header " << g;
    ASSERT_FALSE(headers_seen.count(g));
  }
}

}  // namespace lumo::cachetest
