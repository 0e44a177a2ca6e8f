// The swap file: segments, reclaim, best fit, the size limit, compaction and I/O failures.
#include "cache/mcs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "cache_support.h"

namespace lumo {
namespace {

using cachetest::err_of;
using renum_call = std::tuple<std::uint32_t, mcsseg, mcsseg>;  // owner, new, old

void record(void* log, std::uint32_t owner, mcsseg newseg, mcsseg oldseg) {
  static_cast<std::vector<renum_call>*>(log)->emplace_back(owner, newseg, oldseg);
}

std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

struct swap_env {
  errcx ec;
  mcscx cx;
  std::vector<renum_call> calls;

  explicit swap_env(std::int32_t limit = -1, std::FILE* fp = std::tmpfile(),
                    const char* name = nullptr) {
    err_init(ec, nullptr, nullptr);
    mcs_create(cx, &calls, record, limit, fp, name, ec);
  }
  mcsseg out(std::uint32_t owner, const std::vector<std::uint8_t>& v, mcsseg prev = MCSSEGINV,
             bool dirty = true) {
    return mcs_swap_out(cx, owner, v.data(), static_cast<std::uint16_t>(v.size()), prev, dirty);
  }
  std::vector<std::uint8_t> in(mcsseg seg, std::size_t n) {
    std::vector<std::uint8_t> v(n, 0xEE);
    mcs_swap_in(cx, seg, v.data(), static_cast<std::uint16_t>(n));
    return v;
  }
  bool in_use(mcsseg seg) { return mcs_segment(cx, seg)->mcsdsflg & MCSSEG_INUSE; }
};

TEST(Mcs, SwapOutAndInRoundTripReadingOnlyTheUsedSize) {
  swap_env s;
  auto a = bytes_of(40, 1), b = bytes_of(24, 2);
  mcsseg sa = s.out(10, a), sb = s.out(11, b);
  EXPECT_EQ(sa, 0);
  EXPECT_EQ(sb, 1);
  EXPECT_EQ(mcs_segment(s.cx, sb)->mcsdsptr, 40u);
  EXPECT_EQ(s.cx.mcscxtop, 64u);

  // Asking for more than was written reads only the used size; the rest is left alone.
  auto back = s.in(sb, 32);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), back.begin()));
  EXPECT_EQ(back[24], 0xEE);
  EXPECT_FALSE(s.in_use(sb));
  EXPECT_EQ(s.in(sa, 40), a);
}

TEST(Mcs, UnchangedOwnerReclaimsItsSegmentWithoutWriting) {
  swap_env s;
  auto a = bytes_of(32, 5);
  mcsseg seg = s.out(3, a);
  s.in(seg, 32);

  // Offered back clean: the segment is reused as it is, so the stale bytes passed in now are
  // not written and the old contents come back.
  auto other = bytes_of(32, 99);
  EXPECT_EQ(s.out(3, other, seg, false), seg);
  EXPECT_EQ(s.in(seg, 32), a);

  // Not reclaimed when dirty, owned by someone else, or too small: those write.
  EXPECT_EQ(s.out(3, other, seg, true), seg);  // best fit finds the same free segment
  EXPECT_EQ(s.in(seg, 32), other);
  EXPECT_EQ(s.out(4, a, seg, false), seg);
  EXPECT_EQ(mcs_segment(s.cx, seg)->mcsdsown, 4u);
  EXPECT_EQ(s.in(seg, 32), a);
  auto big = bytes_of(36, 7);
  EXPECT_EQ(s.out(4, big, seg, false), 1);  // appended: the old segment holds 32
}

TEST(Mcs, BestFitPrefersExactThenSmallestThenLowest) {
  swap_env s;
  for (std::size_t n : {100, 40, 60, 60, 40}) s.out(1, bytes_of(n, 0));
  for (mcsseg i = 0; i < 5; ++i) s.in(i, 100);
  struct {
    std::size_t size;
    mcsseg want;
  } cases[] = {{50, 2}, {40, 1}, {41, 3}, {100, 0}, {40, 4}, {1, MCSSEGINV}};
  for (auto& c : cases) {
    mcsseg got = s.out(2, bytes_of(c.size, 3));
    if (c.want == MCSSEGINV)
      EXPECT_EQ(got, 5) << "nothing left free: appended";
    else
      EXPECT_EQ(got, c.want) << "size " << c.size;
  }
}

TEST(Mcs, SizeLimitCompactsThenFailsWithSix) {
  swap_env s(100);
  auto a = bytes_of(100, 1);
  mcsseg sa = s.out(1, a);
  EXPECT_EQ(err_of([&] { s.out(2, bytes_of(100, 2)); }), 6);
  EXPECT_TRUE(s.in_use(sa));
  EXPECT_EQ(s.cx.mcscxmsg, 1u);
  EXPECT_EQ(s.in(sa, 100), a);

  // Once the first is read back, its free segment takes the second.
  EXPECT_EQ(s.out(2, bytes_of(100, 2)), 0);
  EXPECT_EQ(s.cx.mcscxmax, 0);
}

TEST(Mcs, CompactionMovesRenumbersAndDrops) {
  swap_env s(2000);
  auto a = bytes_of(100, 1), b = bytes_of(600, 2), c = bytes_of(52, 3);
  s.out(7, a);
  s.out(8, b);
  s.out(9, c);
  s.in(0, 100);
  s.in(2, 52);
  s.out(9, c);  // back into segment 2 by exact fit
  ASSERT_EQ(mcs_segment(s.cx, 1)->mcsdsptr, 100u);

  mcs_compact(s.cx);
  // The 600 bytes at 100 move to 0 (more than one copy piece) and become segment 0; the free
  // segment 0 is dropped; segment 2 follows at 600 as segment 1.
  std::vector<renum_call> want = {{7, MCSSEGINV, 0}, {8, 0, 1}, {9, 1, 2}};
  EXPECT_EQ(s.calls, want);
  EXPECT_EQ(s.cx.mcscxmsg, 2u);
  EXPECT_EQ(mcs_segment(s.cx, 0)->mcsdsptr, 0u);
  EXPECT_EQ(mcs_segment(s.cx, 1)->mcsdsptr, 600u);
  EXPECT_EQ(s.cx.mcscxtop, 652u);
  EXPECT_EQ(s.cx.mcscxmax, 2000 - 652);
  EXPECT_EQ(s.in(0, 600), b);
  EXPECT_EQ(s.in(1, 52), c);
}

TEST(Mcs, FailedWriteCompactsAndPlacesTheContentsAgain) {
  // A 360-byte file: the append at 300 cannot be written; compaction brings the end down to
  // 200, where the second try fits.
  static std::uint8_t buf[360];
  std::FILE* fp = fmemopen(buf, sizeof buf, "w+");
  ASSERT_NE(fp, nullptr);
  swap_env s(-1, fp);
  auto a = bytes_of(100, 1), b = bytes_of(100, 2), c = bytes_of(100, 3), d = bytes_of(150, 4);
  s.out(1, a);
  s.out(2, b);
  s.out(3, c);
  s.in(1, 100);
  mcsseg seg = s.out(4, d);
  EXPECT_EQ(seg, 2);
  EXPECT_EQ(mcs_segment(s.cx, seg)->mcsdsptr, 200u);
  EXPECT_EQ(s.cx.mcscxtop, 350u);
  EXPECT_EQ(s.in(seg, 150), d);
  EXPECT_EQ(s.in(1, 100), c);  // renumbered from 2
  EXPECT_EQ(s.in(0, 100), a);
}

TEST(Mcs, IoFailuresSignalTheirNumbers) {
  // Every write fails: 7 after the second try.
  {
    swap_env s(-1, std::fopen("/dev/full", "r+"));
    ASSERT_NE(s.cx.mcscxfp, nullptr);
    EXPECT_EQ(err_of([&] { s.out(1, bytes_of(8, 0)); }), 7);
    EXPECT_EQ(s.cx.mcscxmsg, 0u);
  }
  // A stream that cannot seek: 2.
  {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    swap_env s(-1, fdopen(fds[1], "w"));
    EXPECT_EQ(err_of([&] { s.out(1, bytes_of(8, 0)); }), 2);
    close(fds[0]);
  }
  // The file lost its contents: reading back gives 3, and the segment stays in use.
  {
    swap_env s;
    mcsseg seg = s.out(1, bytes_of(64, 0));
    ASSERT_EQ(ftruncate(fileno(s.cx.mcscxfp), 10), 0);
    EXPECT_EQ(err_of([&] { s.in(seg, 64); }), 3);
    EXPECT_TRUE(s.in_use(seg));
  }
  // No file at all (swapping off): nothing can be appended.
  {
    swap_env s(-1, nullptr);
    EXPECT_EQ(err_of([&] { s.out(1, bytes_of(8, 0)); }), 6);
  }
}

TEST(Mcs, SegmentNumbersRunOutAtEight) {
  swap_env s;
  auto one = bytes_of(1, 0);
  for (std::uint32_t i = 0; i < MCS_MAX_SEGS; ++i) s.out(i, one);
  EXPECT_EQ(s.cx.mcscxmsg, MCS_MAX_SEGS);
  EXPECT_EQ(err_of([&] { s.out(1, bytes_of(2, 0)); }), 8);
  // A free segment can still be reused.
  s.in(500, 1);
  EXPECT_EQ(s.out(9, one), 500);
}

// The swap file comes without a name in the file system; the name given is only a label, so
// closing (twice, or by destroying the context) never removes a file that now has that name.
TEST(Mcs, CloseOnlyClosesTheFile) {
  char name[] = "/tmp/lumo-swap-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  struct stat st;
  {
    swap_env s(-1, fdopen(fd, "w+b"), name);
    EXPECT_EQ(s.cx.mcscxnam, name);
    s.out(1, bytes_of(16, 0));
    mcs_close(s.cx);
    EXPECT_EQ(s.cx.mcscxfp, nullptr);
    EXPECT_TRUE(s.cx.mcscxnam.empty());
    mcs_close(s.cx);
    EXPECT_EQ(stat(name, &st), 0);
  }
  { swap_env s(-1, std::tmpfile(), name); }
  EXPECT_EQ(stat(name, &st), 0);
  std::remove(name);
}

}  // namespace
}  // namespace lumo
