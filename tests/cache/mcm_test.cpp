// The object cache: layout, best fit and splitting, growth, discard passes, compaction,
// resizing, loading and reverting, freeing, the numbered errors, and swap failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cache_support.h"

namespace lumo {
namespace {

using namespace cachetest;

// Allocates locked objects of `size` bytes until memory runs out (error 11); returns them.
std::vector<mcmon> fill_locked(cache_env& e, std::size_t size) {
  std::vector<mcmon> got;
  for (;;) {
    mcmon n = MCMONINV;
    int err = err_of([&] {
      std::uint8_t* p = mcm_alloc(*e.cl, size, &n);
      fill(p, size, n, 0);
    });
    if (err) {
      EXPECT_EQ(err, 11);
      return got;
    }
    got.push_back(n);
  }
}

void unlock_all(cache_env& e, const std::vector<mcmon>& v) {
  for (mcmon n : v) mcm_unlock(*e.cl, n);
}

// Discards every unlocked object: big locked objects take all memory, then go again.
void evict_all(cache_env& e) {
  std::vector<mcmon> big = fill_locked(e, 4000);
  for (mcmon n : big) {
    mcm_unlock(*e.cl, n);
    mcm_free(*e.cl, n);
  }
}

bool readable(cache_env& e, mcmon n, std::size_t size, std::uint8_t gen = 0) {
  mcm_lock_guard g(*e.cl, n);
  return mismatch(g.get(), size, n, gen) == -1;
}

TEST(Mcm, FirstChunkLayoutAndGrowthAllowance) {
  cache_env e;
  ASSERT_EQ(e.cx->mcmcxchk.size(), 1u);
  const mcmodef& block0 = header(*e.cx, 0);
  EXPECT_EQ(block0.mcmoflg, 0x6a);
  EXPECT_EQ(block0.mcmosiz, MCM_HDRPAGE_BYTES);
  ASSERT_EQ(e.cx->mcmcxfre, 1);
  EXPECT_EQ(header(*e.cx, 1).mcmosiz, 27056);
  EXPECT_EQ(header(*e.cx, 1).mcmoflg, MCMO_FREE);
  verify_heap(*e.cx);

  struct {
    std::int32_t limit;
    std::int64_t allowance;
    std::size_t chunks;  // after filling memory with locked objects
  } cases[] = {{0, 0, 1},         {32767, 0, 1},     {32768, 0, 1},
               {65535, 32767, 1}, {65536, 32768, 2}, {100000, 100000 - 32768, 3}};
  for (auto& c : cases) {
    cache_env l(c.limit);
    EXPECT_EQ(l.cx->mcmcxmax, c.allowance) << c.limit;
    fill_locked(l, 1000);
    EXPECT_EQ(l.cx->mcmcxchk.size(), c.chunks) << c.limit;
    verify_heap(*l.cx);
  }
}

TEST(Mcm, BestFitRoundsAndSplitsOnlyASurplusOf64) {
  struct {
    std::size_t hole, request;
    std::uint16_t size;  // the object's size
    int rest;            // the free block split off, or -1
  } cases[] = {
      {128, 60, 60, 64},   // 128 >= 60 + 64: split
      {120, 60, 120, -1},  // a surplus of 60 stays with the object
      {124, 60, 60, 60},   // exactly 64 more: split
      {64, 61, 64, -1},    // rounded to 64: exact fit
      {16, 1, 16, -1},     // 1 byte rounds to 4; the 12 left over stay
  };
  for (auto& c : cases) {
    cache_env e(0);
    mcmon a = e.make(c.hole), b = e.make(16);
    std::uint8_t* where = mcm_lock(*e.cl, a);
    mcm_unlock(*e.cl, a);
    mcm_free(*e.cl, a);
    mcmon n = MCMONINV;
    EXPECT_EQ(mcm_alloc(*e.cl, c.request, &n), where) << c.hole << "/" << c.request;
    EXPECT_EQ(mcm_objsiz(*e.cl, n), c.size) << c.hole << "/" << c.request;
    if (c.rest >= 0)
      EXPECT_EQ(header(*e.cx, e.cx->mcmcxfre).mcmosiz, c.rest) << c.hole << "/" << c.request;
    else
      EXPECT_GT(header(*e.cx, e.cx->mcmcxfre).mcmosiz, 20000) << "only the big block is free";
    verify_heap(*e.cx);
    (void)b;
  }
  cache_env e;
  mcmon n = MCMONINV;
  mcm_alloc(*e.cl, 1, &n);
  EXPECT_EQ(mcm_objsiz(*e.cl, n), 4);
}

TEST(Mcm, ObjectsAbove32764BytesNeverFitAndDiscardNothing) {
  cache_env e(0);
  std::vector<mcmon> v;
  for (int i = 0; i < 10; ++i) v.push_back(e.make(500));
  EXPECT_EQ(err_of([&] { mcm_alloc(*e.cl, 32765, nullptr); }), 11);
  for (mcmon n : v) EXPECT_TRUE(e.present(n));

  cache_env big;
  mcmon n = MCMONINV;
  mcm_alloc(*big.cl, 32764, &n);
  EXPECT_EQ(big.cx->mcmcxchk.size(), 2u);
  EXPECT_EQ(mcm_objsiz(*big.cl, n), 32764);
}

TEST(Mcm, DiscardPassesFollowSizeThenLeastRecentUse) {
  // Pass 1: the one unlocked object at least as large as the request goes, though it is the
  // most recently used.
  {
    cache_env e(0);
    mcmon big = MCMONINV;
    std::uint8_t* pbig = mcm_alloc(*e.cl, 2000, &big);
    fill(pbig, 2000, big, 0);
    std::vector<mcmon> small = fill_locked(e, 500);
    unlock_all(e, small);
    mcm_unlock(*e.cl, big);
    mcmon n = MCMONINV;
    std::uint8_t* p = mcm_alloc(*e.cl, 2000, &n);
    EXPECT_FALSE(e.present(big));
    for (mcmon s : small) EXPECT_TRUE(e.present(s));
    mcm_unlock(*e.cl, n);
    (void)p;
    EXPECT_TRUE(readable(e, big, 2000));
    verify_heap(*e.cx);
  }
  // Pass 2: all unlocked objects are smaller, so they go in least-recently-used order: the
  // order of unlocking, with a lock and unlock making an object the most recent.
  {
    cache_env e(0);
    std::vector<mcmon> small = fill_locked(e, 500);
    ASSERT_GT(small.size(), 10u);
    for (auto it = small.rbegin(); it != small.rend(); ++it) mcm_unlock(*e.cl, *it);
    mcmon last = small.back();
    mcm_lock(*e.cl, last);
    mcm_unlock(*e.cl, last);
    mcmon n = MCMONINV;
    mcm_alloc(*e.cl, 1200, &n);
    std::size_t k = small.size();
    std::vector<mcmon> gone = {small[k - 2], small[k - 3], small[k - 4]};
    for (mcmon s : small) {
      bool expect_gone = std::find(gone.begin(), gone.end(), s) != gone.end();
      EXPECT_EQ(e.present(s), !expect_gone) << "object " << s;
    }
    for (mcmon s : gone) EXPECT_TRUE(readable(e, s, 500)) << "object " << s;
    verify_heap(*e.cx);
  }
}

// Frees A and C of A B C D E (1000 bytes each) with everything else locked, then asks for
// 2004 bytes: only compaction can make such a block, by sliding B over A.
TEST(Mcm, CompactionSlidesMovableBlocksAndStopsAtLockedOnes) {
  for (bool lock_b : {false, true}) {
    cache_env e(0);
    std::vector<mcmon> v = fill_locked(e, 1000);
    ASSERT_GT(v.size(), 6u);
    mcmon a = v[0], b = v[1], c = v[2];
    std::uint8_t* pa = e.hdr_of(a).mcmoptr;
    std::uint8_t* pb = e.hdr_of(b).mcmoptr;
    for (mcmon x : {a, c}) {
      mcm_unlock(*e.cl, x);
      mcm_free(*e.cl, x);
    }
    if (!lock_b) mcm_unlock(*e.cl, b);

    mcmon n = MCMONINV;
    int err = err_of([&] { mcm_alloc(*e.cl, 2004, &n); });
    verify_heap(*e.cx);
    if (!lock_b) {
      EXPECT_EQ(err, 0);
      EXPECT_TRUE(e.present(b)) << "moved, not discarded";
      EXPECT_EQ(mcm_lock(*e.cl, b), pa);
      mcm_unlock(*e.cl, b);
      EXPECT_EQ(mcm_objsiz(*e.cl, n), 2004);
    } else {
      EXPECT_EQ(err, 11);
      EXPECT_EQ(mcm_lock(*e.cl, b), pb);
      mcm_unlock(*e.cl, b);
    }
    EXPECT_TRUE(readable(e, b, 1000));
  }
}

TEST(Mcm, ResizeShrinksGrowsInPlaceOrMoves) {
  cache_env e;
  mcmon a = e.make(100), b = e.make(200), c = e.make(16);
  mcm_lock_guard ga(*e.cl, a);
  std::uint8_t* at = ga.get();
  mcm_unlock(*e.cl, b);
  mcm_free(*e.cl, b);

  // Growing by a few bytes absorbs the free block that follows; the surplus is split off again.
  EXPECT_EQ(ga.resize(108), at);
  EXPECT_EQ(mcm_objsiz(*e.cl, a), 108);
  EXPECT_EQ(header(*e.cx, e.cx->mcmcxfre).mcmosiz, 304 - 108 - 4);
  EXPECT_EQ(mismatch(at, 100, a, 0), -1);
  verify_heap(*e.cx);

  // Locked twice it still grows in place, but cannot move.
  mcm_lock(*e.cl, a);
  EXPECT_EQ(ga.resize(296), at);
  EXPECT_EQ(err_of([&] { ga.resize(400); }), 5);
  EXPECT_EQ(e.hdr_of(a).mcmolcnt, 2);
  mcm_unlock(*e.cl, a);

  // Locked once it moves, taking its contents; its old block becomes free.
  fill(at, 296, a, 1);
  std::uint8_t* moved = ga.resize(400);
  EXPECT_NE(moved, at);
  EXPECT_EQ(mismatch(moved, 296, a, 1), -1);
  verify_heap(*e.cx);

  // Shrinking splits off a surplus of 64 or more and keeps a smaller one.
  EXPECT_EQ(ga.resize(300), moved);
  EXPECT_EQ(mcm_objsiz(*e.cl, a), 300);
  EXPECT_EQ(ga.resize(240), moved);  // a surplus of 60 stays
  EXPECT_EQ(mcm_objsiz(*e.cl, a), 300);
  EXPECT_EQ(err_of([&] { ga.resize(40000); }), 12);
  verify_heap(*e.cx);
  (void)c;
}

TEST(Mcm, ResizeWithoutMemoryGivesTwelveAndReleasesItsOwnLock) {
  cache_env e(0);
  std::vector<mcmon> v = fill_locked(e, 1000);
  mcmon a = v[0];
  EXPECT_EQ(err_of([&] { mcm_resize(*e.cl, a, 2000); }), 12);
  EXPECT_EQ(e.hdr_of(a).mcmolcnt, 1);
  mcm_unlock(*e.cl, a);
  EXPECT_EQ(err_of([&] { mcm_resize(*e.cl, a, 2000); }), 12);
  EXPECT_EQ(e.hdr_of(a).mcmolcnt, 0) << "the lock the resize took is given back";
  // When it succeeds, the lock it took is the caller's.
  mcm_unlock(*e.cl, v[1]);
  mcm_free(*e.cl, v[1]);
  mcm_resize(*e.cl, a, 2000);
  EXPECT_EQ(e.hdr_of(a).mcmolcnt, 1);
  verify_heap(*e.cx);
}

// A game file stand-in: every object at position `loc` holds pattern_of(loc, 0, i).
struct fake_game {
  std::vector<std::pair<std::uint32_t, std::uint16_t>> loads;
  std::vector<mcmon> reverts;
  int fail_loads = 0;
};

void game_load(void* ctx, std::uint32_t loc, std::uint8_t* dst, std::uint16_t size) {
  auto* g = static_cast<fake_game*>(ctx);
  g->loads.emplace_back(loc, size);
  if (g->fail_loads > 0) {
    --g->fail_loads;
    errcx ec;
    err_init(ec, nullptr, nullptr);
    err_throw(ec, ERR_FAC_MORV, 612);
  }
  fill(dst, size, static_cast<mcmon>(loc), 0);
}

void game_revert(void* ctx, mcmon n) { static_cast<fake_game*>(ctx)->reverts.push_back(n); }

TEST(Mcm, ReservedObjectsLoadOnDemandAndRevertOnce) {
  fake_game game;
  cache_env e(0, -1, std::tmpfile(), game_load, &game, game_revert, &game);
  mcm_reserve(*e.cl, 98, 5, 5);
  EXPECT_EQ(mcm_objflg(*e.cl, 5), 0);
  mcm_set_revert(*e.cl, 5);

  EXPECT_TRUE(readable(e, 5, 98));
  ASSERT_EQ(game.loads.size(), 1u);
  EXPECT_EQ(game.loads[0], std::make_pair(5u, std::uint16_t{100}));
  EXPECT_EQ(game.reverts, std::vector<mcmon>{5});
  EXPECT_FALSE(mcm_objflg(*e.cl, 5) & MCMO_REVERT);

  // Discarded and loaded again: from the swap file, clean, and no second revert.
  mcm_touch(*e.cl, 5);
  EXPECT_EQ(mcm_objflg(*e.cl, 5) & MCMO_DIRTY, MCMO_DIRTY);
  evict_all(e);
  EXPECT_FALSE(e.present(5));
  EXPECT_TRUE(readable(e, 5, 98));
  EXPECT_EQ(mcm_objflg(*e.cl, 5) & (MCMO_DIRTY | MCMO_LOADED), MCMO_LOADED);
  EXPECT_EQ(game.loads.size(), 1u);
  EXPECT_EQ(game.reverts.size(), 1u);

  // mcm_revert: at once when present, at the next load otherwise.
  mcm_revert(*e.cl, 5);
  EXPECT_EQ(game.reverts.size(), 2u);
  evict_all(e);
  mcm_revert(*e.cl, 5);
  EXPECT_EQ(game.reverts.size(), 2u);
  EXPECT_TRUE(readable(e, 5, 98));
  EXPECT_EQ(game.reverts.size(), 3u);
  verify_heap(*e.cx);
}

TEST(Mcm, FailedLoadLeavesNothingBehind) {
  fake_game game;
  cache_env e(0, -1, std::tmpfile(), game_load, &game);
  mcm_reserve(*e.cl, 40, 9, 9);
  game.fail_loads = 1;
  auto free_bytes = [&] {
    std::size_t total = 0;
    for (mcmon g = e.cx->mcmcxfre; g != MCMONINV; g = header(*e.cx, g).mcmonxt)
      total += MCM_PREFIX + header(*e.cx, g).mcmosiz;
    return total;
  };
  std::size_t before = free_bytes();
  EXPECT_EQ(err_of([&] { mcm_lock(*e.cl, 9); }), 612);
  EXPECT_FALSE(e.present(9));
  EXPECT_EQ(mcm_objsiz(*e.cl, 9), 40);
  verify_heap(*e.cx);
  EXPECT_EQ(free_bytes(), before) << "the temporary block is free again";
  EXPECT_TRUE(readable(e, 9, 40));
}

TEST(Mcm, NumberedErrors) {
  // 15: nothing to load from, or a number not in use.
  {
    cache_env e;
    mcm_reserve(*e.cl, 16, 3, 0);
    EXPECT_EQ(err_of([&] { mcm_lock(*e.cl, 3); }), 15);
    EXPECT_EQ(err_of([&] { mcm_lock(*e.cl, 4); }), 15);
    EXPECT_EQ(err_of([&] { mcm_lock(*e.cl, 40000); }), 15);
    verify_heap(*e.cx);
  }
  // 9: a wanted number in use, for allocating and for reserving; the block is not lost.
  {
    cache_env e;
    e.make(32, 0, 7);
    std::uint16_t free_size = header(*e.cx, e.cx->mcmcxfre).mcmosiz;
    EXPECT_EQ(err_of([&] { mcm_alloc(*e.cl, 64, nullptr, 7); }), 9);
    EXPECT_EQ(err_of([&] { mcm_reserve(*e.cl, 64, 7, 0); }), 9);
    verify_heap(*e.cx);
    mcm_alloc(*e.cl, 64, nullptr, 8);
    EXPECT_EQ(header(*e.cx, e.cx->mcmcxfre).mcmosiz, free_size - 68);
  }
  // 10: every client number taken, or one beyond the table.
  {
    cache_env e(-1, -1, std::tmpfile(), nullptr, nullptr, nullptr, nullptr, 1);
    for (int i = 0; i < MCM_MAP_ENTRIES; ++i) EXPECT_EQ(e.make(4), i);
    EXPECT_EQ(err_of([&] { mcm_alloc(*e.cl, 4, nullptr); }), 10);
    EXPECT_EQ(err_of([&] { mcm_alloc(*e.cl, 4, nullptr, 300); }), 10);
    verify_heap(*e.cx);
  }
  // 14: one header page, two headers taken by the first chunk.
  {
    cache_env e(-1, -1, std::tmpfile(), nullptr, nullptr, nullptr, nullptr, MCM_MAX_MAPS, 1);
    for (mcmon i = 0; i < 254; ++i) mcm_reserve(*e.cl, 8, i, 0);
    EXPECT_EQ(err_of([&] { mcm_reserve(*e.cl, 8, 300, 0); }), 14);
    EXPECT_FALSE(mcm_in_use(*e.cl, 300));
  }
  // 16: freeing a locked object; freeing a number not in use does nothing.
  {
    cache_env e;
    mcmon n = MCMONINV;
    mcm_alloc(*e.cl, 8, &n);
    EXPECT_EQ(err_of([&] { mcm_free(*e.cl, n); }), 16);
    mcm_unlock(*e.cl, n);
    mcm_free(*e.cl, n);
    EXPECT_FALSE(mcm_in_use(*e.cl, n));
    mcm_free(*e.cl, n);
    verify_heap(*e.cx);
  }
  // 1: the checked allocator takes at most 65535 bytes.
  {
    errcx ec;
    err_init(ec, nullptr, nullptr);
    EXPECT_EQ(err_of([&] { mcm_alloc_checked(ec, 65536, "test"); }), 1);
    mcm_free_checked(mcm_alloc_checked(ec, 65535, "test"));
  }
}

TEST(Mcm, FreeingASwappedOutObjectReleasesItsSegment) {
  cache_env e(0);
  mcmon n = e.make(300);
  evict_all(e);
  ASSERT_FALSE(e.present(n));
  mcsseg seg = static_cast<mcsseg>(e.hdr_of(n).mcmoldp);
  ASSERT_TRUE(mcs_segment(e.cx->mcmcxswc, seg)->mcsdsflg & MCSSEG_INUSE);
  mcm_free(*e.cl, n);
  EXPECT_FALSE(mcs_segment(e.cx->mcmcxswc, seg)->mcsdsflg & MCSSEG_INUSE);
  verify_heap(*e.cx);
}

TEST(Mcm, SegmentRenumberingFollowsOnlyTheOwnersSegment) {
  cache_env e(0);
  mcmon swapped = e.make(100), present = e.make(100);
  mcm_reserve(*e.cl, 100, 50, 3);  // a game-file position that looks like a segment number
  evict_all(e);
  mcm_lock(*e.cl, present);
  mcmodef& s = e.hdr_of(swapped);
  mcmodef& p = e.hdr_of(present);
  mcmodef& r = e.hdr_of(50);
  s.mcmoldp = 3;
  mcm_seg_renumber(*e.cx, mcm_global(*e.cl, swapped), 1, 2);
  EXPECT_EQ(s.mcmoldp, 3u) << "another segment";
  mcm_seg_renumber(*e.cx, mcm_global(*e.cl, swapped), 1, 3);
  EXPECT_EQ(s.mcmoldp, 1u);
  mcm_seg_renumber(*e.cx, mcm_global(*e.cl, present), MCSSEGINV, 7);
  EXPECT_EQ(p.mcmoldp, MCSSEGINV) << "a present object always follows";
  mcm_seg_renumber(*e.cx, mcm_global(*e.cl, 50), 0, 3);
  EXPECT_EQ(r.mcmoldp, 3u) << "never swapped: its location is a file position";
  mcm_seg_renumber(*e.cx, 40000, 0, 3);  // beyond every header: ignored
  mcm_unlock(*e.cl, present);
}

TEST(Mcm, SwapFailuresReachTheCallerAndLeaveTheCacheSound) {
  // The swap size limit: 4 discards of 1000 bytes fit in 4096, the fifth gives 6.
  {
    cache_env e(65536, 4096);
    std::vector<mcmon> made;
    int err = 0;
    while (!err) {
      mcmon n = MCMONINV;
      err = err_of([&] { n = e.make(1000); });
      if (!err) made.push_back(n);
    }
    EXPECT_EQ(err, 6);
    EXPECT_EQ(e.cx->mcmcxswc.mcscxmsg, 4u);
    verify_heap(*e.cx);
    std::size_t in_use = 0;
    for (std::uint32_t n = mcm_next_in_use(*e.cl, 0); n != MCMONINV;
         n = mcm_next_in_use(*e.cl, n + 1))
      ++in_use;
    EXPECT_EQ(in_use, made.size()) << "the failed allocation took no number";
    for (mcmon n : made)
      if (e.present(n)) {
        EXPECT_TRUE(readable(e, n, 1000));
      }
  }
  // Every write fails: 7. Swapping off: 6.
  for (std::FILE* fp : {std::fopen("/dev/full", "r+"), static_cast<std::FILE*>(nullptr)}) {
    cache_env e(0, -1, fp);
    int err = 0;
    for (int i = 0; i < 100 && !err; ++i) err = err_of([&] { e.make(1000); });
    EXPECT_EQ(err, fp ? 7 : 6);
    verify_heap(*e.cx);
  }
}

TEST(Mcm, LockGuardReleasesOnUnwindAndFollowsMoves) {
  cache_env e;
  mcmon n = e.make(100);
  try {
    mcm_lock_guard g(*e.cl, n);
    EXPECT_EQ(e.hdr_of(n).mcmolcnt, 1);
    err_throw(e.ec, ERR_FAC_MORV, 1013);
  } catch (const err_signal&) {
  }
  EXPECT_EQ(e.hdr_of(n).mcmolcnt, 0);

  mcmon m = MCMONINV;
  std::uint8_t* p = mcm_alloc(*e.cl, 40, &m);
  {
    mcm_lock_guard g(*e.cl, m, p, mcm_adopt_lock);
    e.make(16);  // nothing free right after it
    fill(g.get(), 40, m, 2);
    mcm_lock_guard moved(std::move(g));
    std::uint8_t* q = moved.resize(4000);
    EXPECT_EQ(moved.get(), q);
    EXPECT_EQ(mismatch(moved.span().data(), 40, m, 2), -1);
    EXPECT_EQ(moved.span().size(), 4000u);
  }
  EXPECT_EQ(e.hdr_of(m).mcmolcnt, 0);
}

// The change serial moves on with every change, load and resize, and an object made again
// under a freed number never shows a serial its predecessor had.
TEST(Mcm, ChangeSerialMovesOnWithEveryChangeLoadAndReuse) {
  cache_env e(0, -1, std::tmpfile());
  e.make(40, 0, 7);
  auto serial = [&](mcmon n) {
    mcm_lock_guard g(*e.cl, n);
    return mcm_gl_serial(*e.cl, g.glob());
  };
  std::vector<std::uint64_t> seen{serial(7)};
  EXPECT_EQ(serial(7), seen.back());  // locking and reading change nothing
  mcm_touch(*e.cl, 7);
  seen.push_back(serial(7));
  mcm_lock(*e.cl, 7);
  mcm_resize(*e.cl, 7, 200);
  mcm_unlock(*e.cl, 7);
  seen.push_back(serial(7));
  evict_all(e);
  seen.push_back(serial(7));  // loaded again from the swap file
  // Freed: the header it had shows a new serial at once, and so does a new object given
  // that header, even before anything is written to it.
  const mcmon glob = mcm_global(*e.cl, 7);
  mcm_free(*e.cl, 7);
  seen.push_back(mcm_gl_serial(*e.cl, glob));
  mcmon again = MCMONINV;
  mcm_alloc(*e.cl, 200, &again, 7);
  seen.push_back(mcm_gl_serial(*e.cl, mcm_global(*e.cl, 7)));
  mcm_unlock(*e.cl, 7);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]) << i;
}

// An object's layout counter moves on with every change of it but a write in place, and when
// it leaves memory; another object's stays through them.
TEST(Mcm, LayoutStaysOnlyThroughWritesInPlace) {
  cache_env e(0, -1, std::tmpfile());
  e.make(40, 0, 7);
  e.make(40, 0, 8);
  const mcmon glob = mcm_global(*e.cl, 7), glob8 = mcm_global(*e.cl, 8);
  ASSERT_NE(glob, MCMONINV);
  ASSERT_NE(glob8, MCMONINV);
  const mcmodef& h = *mcm_gl_header(*e.cl, glob);
  const mcmodef& other = *mcm_gl_header(*e.cl, glob8);
  const std::uint64_t other_layout = mcm_gl_layout(other);
  std::uint64_t layout = mcm_gl_layout(h);
  auto moved_on = [&] {
    const bool moved = mcm_gl_layout(h) != layout;
    layout = mcm_gl_layout(h);
    return moved;
  };
  mcm_lock(*e.cl, 7);
  const std::uint64_t serial = mcm_gl_serial(*e.cl, glob);
  EXPECT_GT(mcm_gl_touch(*e.cl, glob), serial);
  EXPECT_FALSE(moved_on());
  mcm_touch(*e.cl, 7);
  EXPECT_TRUE(moved_on());
  mcm_resize(*e.cl, 7, 120);
  EXPECT_TRUE(moved_on());
  EXPECT_EQ(mcm_gl_layout(other), other_layout);
  mcm_unlock(*e.cl, 7);
  evict_all(e);
  EXPECT_TRUE(moved_on());  // discarded (and the big objects made and freed)
  mcm_lock(*e.cl, 7);
  mcm_unlock(*e.cl, 7);
  EXPECT_TRUE(moved_on());  // loaded again
  mcm_free(*e.cl, 7);
  EXPECT_TRUE(moved_on());
}

TEST(Mcm, ClientNumbersInUseCanBeVisited) {
  cache_env e;
  for (mcmon n : {300, 3, 1000}) e.make(8, 0, n);
  mcm_reserve(*e.cl, 8, 32767, 0);
  std::vector<mcmon> seen;
  for (std::uint32_t n = mcm_next_in_use(*e.cl, 0); n != MCMONINV;
       n = mcm_next_in_use(*e.cl, n + 1))
    seen.push_back(static_cast<mcmon>(n));
  EXPECT_EQ(seen, (std::vector<mcmon>{3, 300, 1000, 32767}));
  EXPECT_EQ(mcm_objsiz(*e.cl, 3), 8);
  EXPECT_EQ(mcm_objsiz(*e.cl, 4), 0);
}

// The cache owns its swap file: destroying it closes the file. The file has no name by then
// (os_create_temp removed it), so the name given is never used to remove anything.
TEST(Mcm, DestroyingTheCacheClosesItsSwapFile) {
  char name[] = "/tmp/lumo-cache-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  errcx ec;
  err_init(ec, nullptr, nullptr);
  {
    auto cx = mcm_create(0, MCM_MAX_PAGES, -1, fdopen(fd, "w+b"), name, ec);
    auto cl = mcm_client_create(*cx, MCM_MAX_MAPS, nullptr, nullptr, nullptr, nullptr);
    mcmon n = MCMONINV;
    mcm_alloc(*cl, 100, &n);
    mcm_unlock(*cl, n);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  struct stat st;
  EXPECT_EQ(stat(name, &st), 0);
  std::remove(name);
}

}  // namespace
}  // namespace lumo
