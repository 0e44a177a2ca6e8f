// mcs: the swap file behind the object cache.
#include "cache/mcs.h"

#include <cstdlib>
#include <cstring>

#include "cache/mcm.h"
#include "errors/err.h"
#include "errors/errnum.h"

namespace lumo {

namespace {

constexpr std::size_t PAGE_BYTES = sizeof(mcsdsc) * MCS_PAGE_SEGS;
static_assert(MCS_PAGE_SLOTS * MCS_PAGE_SEGS > MCS_MAX_SEGS, "the table holds every segment");

[[noreturn]] void fail(mcscx& cx, int number) { err_throw(*cx.mcscxerr, ERR_FAC_MORV, number); }

// An inconsistency that no input can cause: the program cannot go on.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "lumo: internal error: %s\n", what);
  std::abort();
}

mcsdsc& seg_at(mcscx& cx, std::uint32_t n) {
  return cx.mcscxtab[n / MCS_PAGE_SEGS][n % MCS_PAGE_SEGS];
}

void seek(mcscx& cx, std::uint32_t pos) {
  if (!cx.mcscxfp || std::fseek(cx.mcscxfp, static_cast<long>(pos), SEEK_SET) != 0)
    fail(cx, MCS_ERR_SEEK);
}

// Writes at `pos`; false when the write fails (a failed seek signals 2).
bool write_at(mcscx& cx, std::uint32_t pos, const std::uint8_t* src, std::size_t n) {
  if (n == 0) return true;
  seek(cx, pos);
  if (std::fwrite(src, 1, n, cx.mcscxfp) == n && std::fflush(cx.mcscxfp) == 0) return true;
  std::clearerr(cx.mcscxfp);
  return false;
}

void read_at(mcscx& cx, std::uint32_t pos, std::uint8_t* dst, std::size_t n) {
  if (n == 0) return;
  seek(cx, pos);
  if (std::fread(dst, 1, n, cx.mcscxfp) != n) {
    std::clearerr(cx.mcscxfp);
    fail(cx, MCS_ERR_READ);
  }
}

void mark_in_use(mcscx& cx, mcsdsc& d) {
  if (!(d.mcsdsflg & MCSSEG_INUSE)) --cx.mcscxnfr;
  d.mcsdsflg |= MCSSEG_INUSE;
}

void mark_free(mcscx& cx, mcsdsc& d) {
  if (d.mcsdsflg & MCSSEG_INUSE) ++cx.mcscxnfr;
  d.mcsdsflg &= static_cast<std::uint16_t>(~MCSSEG_INUSE);
}

bool has_room(const mcscx& cx, std::uint16_t size) { return cx.mcscxunl || cx.mcscxmax >= size; }

// Best fit among the free segments: an exact capacity ends the search, otherwise the smallest
// capacity that is large enough, the lowest number on ties.
mcsseg best_fit(mcscx& cx, std::uint16_t size) {
  mcsseg best = MCSSEGINV;
  if (cx.mcscxnfr == 0) return best;
  for (std::uint32_t i = 0; i < cx.mcscxmsg; ++i) {
    const mcsdsc& d = seg_at(cx, i);
    if ((d.mcsdsflg & MCSSEG_INUSE) || d.mcsdscap < size) continue;
    if (d.mcsdscap == size) return static_cast<mcsseg>(i);
    if (best == MCSSEGINV || d.mcsdscap < seg_at(cx, best).mcsdscap) best = static_cast<mcsseg>(i);
  }
  return best;
}

}  // namespace

mcscx::~mcscx() {
  mcs_close(*this);
  for (mcsdsc*& page : mcscxtab) {
    mcm_free_checked(page);
    page = nullptr;
  }
}

void mcs_create(mcscx& cx, void* cache, mcs_renum_fn renum, std::int32_t limit, std::FILE* fp,
                const char* name, errcx& ec) {
  void* page0 = mcm_alloc_checked(ec, PAGE_BYTES, "mcsini");
  std::memset(page0, 0, PAGE_BYTES);
  mcs_close(cx);
  for (mcsdsc*& page : cx.mcscxtab) {
    mcm_free_checked(page);
    page = nullptr;
  }
  cx.mcscxtab[0] = static_cast<mcsdsc*>(page0);
  cx.mcscxerr = &ec;
  cx.mcscxcx = cache;
  cx.mcscxrnf = renum;
  cx.mcscxtop = 0;
  cx.mcscxmsg = 0;
  cx.mcscxnfr = 0;
  // Without a file nothing can be appended, whatever the limit says.
  cx.mcscxunl = fp && limit == -1;
  cx.mcscxmax = fp ? limit : 0;
  cx.mcscxnam = name ? name : "";
  cx.mcscxfp = fp;
  // Unbuffered, so that the bytes of a failed write are not written later by a flush.
  if (fp) std::setvbuf(fp, nullptr, _IONBF, 0);
}

mcsseg mcs_swap_out(mcscx& cx, std::uint32_t owner, const std::uint8_t* src, std::uint16_t size,
                    mcsseg prev, bool dirty) {
  // An unchanged object takes its old segment back: its contents are still there.
  if (prev != MCSSEGINV && prev < cx.mcscxmsg && !dirty) {
    mcsdsc& d = seg_at(cx, prev);
    if (!(d.mcsdsflg & MCSSEG_INUSE) && d.mcsdsown == owner && d.mcsdscap >= size) {
      mark_in_use(cx, d);
      return prev;
    }
  }

  // Two tries. A failed write compacts the file; the second try places the contents afresh,
  // since compaction drops free segments and moves the end of the file.
  for (int attempt = 0;; ++attempt) {
    mcsseg n = best_fit(cx, size);
    if (n != MCSSEGINV) {
      mcsdsc& d = seg_at(cx, n);
      d.mcsdsown = owner;
      d.mcsdsuse = size;
      if (write_at(cx, d.mcsdsptr, src, size)) {
        mark_in_use(cx, d);
        return n;
      }
    } else {
      if (!has_room(cx, size)) {
        mcs_compact(cx);
        if (!has_room(cx, size)) fail(cx, MCS_ERR_SWAP_FULL);
      }
      if (cx.mcscxmsg >= MCS_MAX_SEGS) fail(cx, MCS_ERR_TOO_MANY_SEGMENTS);
      std::uint32_t num = cx.mcscxmsg;
      mcsdsc*& page = cx.mcscxtab[num / MCS_PAGE_SEGS];
      if (!page) {
        page = static_cast<mcsdsc*>(mcm_alloc_checked(*cx.mcscxerr, PAGE_BYTES, "mcsout"));
        std::memset(static_cast<void*>(page), 0, PAGE_BYTES);
      }
      // The new segment counts only once its contents are written, so a compaction after a
      // failed write does not see it.
      mcsdsc& d = seg_at(cx, num);
      d = mcsdsc{cx.mcscxtop, size, size, owner, 0};
      if (write_at(cx, d.mcsdsptr, src, size)) {
        d.mcsdsflg = MCSSEG_INUSE;
        cx.mcscxtop += size;
        if (!cx.mcscxunl) cx.mcscxmax -= size;
        cx.mcscxmsg = num + 1;
        return static_cast<mcsseg>(num);
      }
    }
    if (attempt == 1) fail(cx, MCS_ERR_WRITE);
    mcs_compact(cx);
  }
}

void mcs_swap_in(mcscx& cx, mcsseg seg, std::uint8_t* dst, std::uint16_t size) {
  check(seg < cx.mcscxmsg, "seg < ctx->mcscxmsg");
  mcsdsc& d = seg_at(cx, seg);
  read_at(cx, d.mcsdsptr, dst, size < d.mcsdsuse ? size : d.mcsdsuse);
  mark_free(cx, d);
}

void mcs_release(mcscx& cx, mcsseg seg, std::uint32_t owner) {
  if (seg >= cx.mcscxmsg) return;
  mcsdsc& d = seg_at(cx, seg);
  if (d.mcsdsown == owner) mark_free(cx, d);
}

void mcs_compact(mcscx& cx) {
  std::uint32_t wpos = 0;
  std::uint32_t next = 0;
  for (std::uint32_t i = 0; i < cx.mcscxmsg; ++i) {
    mcsdsc d = seg_at(cx, i);
    if (!(d.mcsdsflg & MCSSEG_INUSE)) {
      if (cx.mcscxrnf) cx.mcscxrnf(cx.mcscxcx, d.mcsdsown, MCSSEGINV, static_cast<mcsseg>(i));
      continue;
    }
    if (d.mcsdsptr != wpos) {
      // Always moving down, so copying forward in pieces never overwrites unread bytes.
      std::uint8_t buf[MCS_COPY_PIECE];
      for (std::uint32_t done = 0; done < d.mcsdsuse;) {
        std::uint32_t n = d.mcsdsuse - done;
        if (n > MCS_COPY_PIECE) n = MCS_COPY_PIECE;
        read_at(cx, d.mcsdsptr + done, buf, n);
        if (!write_at(cx, wpos + done, buf, n)) fail(cx, MCS_ERR_WRITE);
        done += n;
      }
    }
    d.mcsdsptr = wpos;
    d.mcsdscap = d.mcsdsuse;
    seg_at(cx, next) = d;
    if (next != i && cx.mcscxrnf)
      cx.mcscxrnf(cx.mcscxcx, d.mcsdsown, static_cast<mcsseg>(next), static_cast<mcsseg>(i));
    ++next;
    wpos += d.mcsdsuse;
  }
  for (std::uint32_t i = next; i < cx.mcscxmsg; ++i) seg_at(cx, i) = mcsdsc{};
  if (!cx.mcscxunl) cx.mcscxmax += cx.mcscxtop - wpos;
  cx.mcscxtop = wpos;
  cx.mcscxmsg = next;
  cx.mcscxnfr = 0;
}

const mcsdsc* mcs_segment(const mcscx& cx, mcsseg seg) {
  if (seg >= cx.mcscxmsg) return nullptr;
  return &cx.mcscxtab[seg / MCS_PAGE_SEGS][seg % MCS_PAGE_SEGS];
}

void mcs_close(mcscx& cx) noexcept {
  if (cx.mcscxfp) std::fclose(cx.mcscxfp);
  cx.mcscxfp = nullptr;
  cx.mcscxnam.clear();
}

}  // namespace lumo
