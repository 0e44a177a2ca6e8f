// mcs: the swap file behind the object cache.
//
// When the cache discards an object whose contents cannot simply be read again from the game
// file, it writes them into a numbered segment of the swap file and reads them back when the
// object is next locked. Segments that are no longer in use keep their owner and contents, so
// that a clean object can take its old segment back without a write; free segments are reused
// by best fit; new segments are appended up to the size limit, and the file is compacted when
// the limit is reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lumo {

struct errcx;

using mcsseg = std::uint16_t;                   // segment number
constexpr mcsseg MCSSEGINV = 0xFFFF;            // no segment
constexpr std::uint32_t MCS_MAX_SEGS = 65535;   // every 16-bit number except none
constexpr int MCS_PAGE_SEGS = 256;              // descriptors per segment page
constexpr int MCS_PAGE_SLOTS = 256;             // segment pages at most
constexpr std::size_t MCS_COPY_PIECE = 512;     // compaction copies in pieces of this size
constexpr std::uint16_t MCSSEG_INUSE = 0x0001;  // holds the contents of a discarded object

// One segment of the swap file.
struct mcsdsc {
  std::uint32_t mcsdsptr = 0;  // position in the file
  std::uint16_t mcsdscap = 0;  // bytes reserved for the segment
  std::uint16_t mcsdsuse = 0;  // bytes of contents last written
  std::uint32_t mcsdsown = 0;  // global cache number of the object it holds or last held
  std::uint16_t mcsdsflg = 0;  // MCSSEG_INUSE
};

// Told about every segment that compaction moves (new number) or drops (MCSSEGINV), so that
// the cache can fix the location of the owner.
using mcs_renum_fn = void (*)(void* cache, std::uint32_t owner, mcsseg newseg, mcsseg oldseg);

// The swap context. Lives inside the cache's global context; not copyable.
struct mcscx {
  std::FILE* mcscxfp = nullptr;  // open for reading and writing, or none: swapping off
  std::string mcscxnam;          // private copy of the name the file was created under
                                 // (for messages: the file has no name any more)
  errcx* mcscxerr = nullptr;
  std::uint32_t mcscxtop = 0;             // where the next appended segment goes
  std::int64_t mcscxmax = 0;              // bytes new segments may still take (unless unlimited)
  bool mcscxunl = false;                  // the size limit was -1: no limit
  mcsdsc* mcscxtab[MCS_PAGE_SLOTS] = {};  // segment pages, each of MCS_PAGE_SEGS descriptors
  std::uint32_t mcscxmsg = 0;             // number of segments defined
  std::uint32_t mcscxnfr = 0;  // how many of them are free (best fit skips its scan at 0)
  void* mcscxcx = nullptr;     // the cache, passed back to the renumbering callback
  mcs_renum_fn mcscxrnf = nullptr;

  mcscx() = default;
  mcscx(const mcscx&) = delete;
  mcscx& operator=(const mcscx&) = delete;
  // Releases the segment pages; closes the file if mcs_close has not done so.
  ~mcscx();
};

// Fills the context. `limit` is the size limit in bytes (-1: none). Without a file every
// append fails with 6. The segment page is allocated first (error 1 on failure); only once
// that succeeds does the context take the file over: from then on mcs_close (or destroying
// the context) closes it. The file is expected to have no name in the file system any more
// (os_create_temp removes it), so that closing it is all it takes to make it go; `name` (or
// none) is kept only to tell the player which file it was. The file is made unbuffered so
// that a failed write leaves nothing pending. `renum` is called as (cache, owner, new, old).
void mcs_create(mcscx& cx, void* cache, mcs_renum_fn renum, std::int32_t limit, std::FILE* fp,
                const char* name, errcx& ec);

// Writes `size` bytes of `src` for `owner` and returns the segment that holds them, marked in
// use. `prev` (or MCSSEGINV) is the owner's earlier segment: when it is free, still owned by
// `owner`, large enough and `dirty` is false, it is marked in use again without a write.
// Otherwise a free segment is reused by best fit, or a new one appended. Errors: 2 (seek),
// 6 (size limit reached even after compaction), 7 (two failed writes), 8 (no segment number).
mcsseg mcs_swap_out(mcscx& cx, std::uint32_t owner, const std::uint8_t* src, std::uint16_t size,
                    mcsseg prev, bool dirty);

// Reads segment `seg` into `dst` (at most `size` bytes, and no more than were written) and
// marks it free; it keeps its owner and contents for a later reclaim. Errors: 2, 3.
void mcs_swap_in(mcscx& cx, mcsseg seg, std::uint8_t* dst, std::uint16_t size);

// Marks segment `seg` free when it is in use by `owner` (an object freed while swapped out).
void mcs_release(mcscx& cx, mcsseg seg, std::uint32_t owner);

// Moves every segment in use down to the start of the file, renumbers them from 0 in order,
// drops the free ones (telling the cache of each change) and returns the space to the limit.
// The file is not truncated. Errors: 2, 3, 7 from the copying.
void mcs_compact(mcscx& cx);

// The descriptor of segment `seg`, or none when it is not defined.
const mcsdsc* mcs_segment(const mcscx& cx, mcsseg seg);

// Closes the file and forgets its name. Safe to call more than once.
void mcs_close(mcscx& cx) noexcept;

}  // namespace lumo
