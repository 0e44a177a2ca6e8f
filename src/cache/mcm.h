// mcm: the object cache: all memory of numbered objects (game objects, functions, internal
// blocks), with locking, loading on demand, discarding to the swap file and compaction.
//
// Every object has a header, found by its global number; the rest of the program names objects
// by client number, mapped to global numbers through the client context. An object is locked
// to get a pointer to its contents and unlocked when done. The pointer is valid only while the
// object stays locked: an unlocked object may be moved by compaction, or discarded (written to
// the swap file) when memory runs short, and is loaded again by the next lock. Use
// `mcm_lock_guard` so that an error unwinding through a step cannot leave a lock behind.
//
// Memory comes in heap chunks of 32 KB, as many as the cache size limit allows. In a chunk,
// every block is a 4-byte prefix holding the global number of its header (little-endian, in
// the first two bytes) followed by the contents; a 16-bit 0xFFFF after the last block ends the
// chunk. Headers and list links stay outside the chunks, so the chunk layout does not depend on
// the host's pointer size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "cache/mcs.h"

namespace lumo {

struct errcx;

using mcmon = std::uint16_t;        // object number (client or global)
constexpr mcmon MCMONINV = 0xFFFF;  // no object

// Header flags.
constexpr std::uint16_t MCMO_DIRTY = 0x0001;    // changed since last loaded (mcm_touch)
constexpr std::uint16_t MCMO_LOADED = 0x0002;   // put in memory by allocation or load; a
                                                // discard writes a fresh swap segment
constexpr std::uint16_t MCMO_LOCKED = 0x0004;   // lock count above 0
constexpr std::uint16_t MCMO_PRESENT = 0x0008;  // contents in memory
constexpr std::uint16_t MCMO_LRU = 0x0010;      // on the least-recently-used list
constexpr std::uint16_t MCMO_PIN = 0x0020;      // never discarded
constexpr std::uint16_t MCMO_PIN2 = 0x0040;     // never discarded (set with MCMO_PIN)
constexpr std::uint16_t MCMO_FREE = 0x0080;     // the header describes a free block
constexpr std::uint16_t MCMO_REVERT = 0x0100;   // revert callback due at the next load
constexpr std::uint16_t MCMO_CHECKED = 0x0200;  // contents checked whole by their reader since
                                                // they were loaded or last changed; cleared by
                                                // mcm_touch, loading and resizing

// Client flags.
constexpr std::uint16_t MCMCL_V20X = 0x0001;  // game file of version "v2.0.0" or "v2.0.1"

// Sizes and limits.
constexpr std::size_t MCM_CHUNK_SIZE = 32768;      // first chunk; also what every further chunk
                                                   // takes from the growth allowance
constexpr std::size_t MCM_HALO_SIZE = 32780;       // bytes allocated for a further chunk
constexpr std::uint16_t MCM_MAX_BLOCK = 32764;     // largest block, so largest object
constexpr std::uint16_t MCM_PREFIX = 4;            // block prefix before the contents
constexpr std::uint16_t MCM_SPLIT_MIN = 64;        // a surplus this large becomes a free block
constexpr int MCM_PAGE_HDRS = 256;                 // headers per header page
constexpr int MCM_MAX_PAGES = 128;                 // header-page slots: 32768 global numbers
constexpr int MCM_MAP_ENTRIES = 256;               // entries per client mapping page
constexpr int MCM_MAX_MAPS = 128;                  // mapping-page slots: 32768 client numbers
constexpr std::uint16_t MCM_HDRPAGE_BYTES = 5120;  // room block 0 of the first chunk keeps for
                                                   // the first header page
constexpr std::uint32_t MCM_LOC_NONE = 0xFFFFFFFF;

// Object header.
struct mcmodef {
  std::uint8_t* mcmoptr = nullptr;  // contents, while present or describing a free block
  std::uint32_t mcmoldp = 0;        // game-file position if never loaded; swap segment in the
                                    // low 16 bits once swapped out
  mcmon mcmonxt = MCMONINV;         // next in the free-block, LRU or free-header list
  mcmon mcmoprv = MCMONINV;         // previous in the free-block or LRU list
  std::uint16_t mcmoflg = 0;        // MCMO_*
  std::uint16_t mcmolcnt = 0;       // outstanding locks
  std::uint16_t mcmosiz = 0;        // size of the contents (a multiple of 4 once allocated)
  std::uint64_t mcmowrt = 0;        // change serial: a new value of the context's counter
                                    // whenever the contents may have changed (see mcm_gl_serial)
  std::uint64_t mcmolay = 0;        // layout counter: a new value of the same counter whenever
                                    // anything in the contents may have moved (mcm_gl_layout)
};

// One heap chunk: its bytes and where its block area starts.
struct mcmchunk {
  std::uint8_t* base = nullptr;
  std::uint32_t size = 0;
  std::uint32_t area = 0;  // offset of the first block's prefix
};

// The global context. Create with mcm_create; not copyable or movable.
struct mcmcx {
  mcmodef* mcmcxtab[MCM_MAX_PAGES] = {};  // header pages of MCM_PAGE_HDRS headers
  errcx* mcmcxerr = nullptr;
  std::vector<mcmchunk> mcmcxchk;  // heap chunks, the first one first
  mcscx mcmcxswc;                  // the swap file
  std::int64_t mcmcxmax = 0;       // bytes of further chunks still permitted
  mcmon mcmcxlru = MCMONINV;       // LRU head: least recently used
  mcmon mcmcxmru = MCMONINV;       // LRU tail: most recently used
  mcmon mcmcxfre = MCMONINV;       // free-block list, newest first
  mcmon mcmcxhfr = MCMONINV;       // free-header list, singly linked
  std::uint64_t mcmcxwrt = 0;      // the latest change serial given out
  std::uint16_t mcmcxpgn = 0;      // header pages allocated
  std::uint16_t mcmcxpgmx = 0;     // header-page limit
  // Fault injection for tests: blocks asked of the allocator so far, and the number of the
  // request that fails as if memory had run out (0: none), so that a test can fail each in
  // turn.
  std::uint64_t mcmcxallocs = 0;
  std::uint64_t mcmcxfailat = 0;

  mcmcx() = default;
  mcmcx(const mcmcx&) = delete;
  mcmcx& operator=(const mcmcx&) = delete;
  ~mcmcx();  // releases chunks and header pages; the swap file is closed
};

// Loads an object's contents from the game file: (loader context, location, destination,
// destination size). Signals its own errors.
using mcm_load_fn = void (*)(void* ldctx, std::uint32_t loc, std::uint8_t* dst, std::uint16_t size);
// Returns an object to its state as loaded: (revert context, client number).
using mcm_revert_fn = void (*)(void* rvctx, mcmon objn);

// The client context. Create with mcm_client_create; must not outlive its global context.
struct mcmcl {
  mcmcx* mcmcxgl = nullptr;
  std::uint16_t mcmcxflg = 0;  // MCMCL_*
  std::uint16_t mcmcxmsz = 0;  // mapping-page slots usable
  mcm_load_fn mcmcxldf = nullptr;
  void* mcmcxldc = nullptr;
  mcm_revert_fn mcmcxrvf = nullptr;
  void* mcmcxrvc = nullptr;
  mcmon* mcmcxmp[MCM_MAX_MAPS] = {};  // mapping pages: client number -> global number
  std::uint32_t mcmcxlow = 0;         // no mapping page has a free entry below this number,
                                      //   so that choosing a number does not rescan them

  mcmcl() = default;
  mcmcl(const mcmcl&) = delete;
  mcmcl& operator=(const mcmcl&) = delete;
  ~mcmcl();  // releases the mapping pages
};

// ---- creation ----

// Creates the cache: the first chunk with block 0 (pinned, for the first header page) and a
// free block over the rest, the first header page and the swap context (mcs_create).
// `cache_limit` is the cache size limit in bytes (-1: none; below 32768: the first chunk only);
// `pages` the header-page limit (at most 128). From a successful return the cache owns the swap
// file `swapfp` (see mcs_create). On an error everything taken so far is released. Errors: 1.
std::unique_ptr<mcmcx> mcm_create(std::int32_t cache_limit, int pages, std::int32_t swap_limit,
                                  std::FILE* swapfp, const char* swapname, errcx& ec);

// Creates a client of `gl` with `maps` mapping-page slots (at most 128), its loader and its
// revert callback (either may be none). Errors: 1.
std::unique_ptr<mcmcl> mcm_client_create(mcmcx& gl, int maps, mcm_load_fn loader, void* ldctx,
                                         mcm_revert_fn revert, void* rvctx);

// ---- objects by client number ----

// Allocates an object of `size` bytes (rounded up to 4) and returns its contents, locked once.
// `want` is the client number to use, or MCMONINV to take the lowest free one; the number is
// stored in `*objn` when given. Errors: 11 (no memory even after compaction and discarding; a
// size above 32764 always), 9 (`want` in use), 10 (no free client number, or `want` beyond the
// table), 1, and the swap file's 2, 6, 7, 8 from discarding.
std::uint8_t* mcm_alloc(mcmcl& cl, std::size_t size, mcmon* objn, mcmon want = MCMONINV);

// Registers object `objn` of `size` bytes at game-file position `loc`, not yet in memory.
// Errors: 14 (no header left), 9 (`objn` in use), 10 (`objn` beyond the table), 1.
void mcm_reserve(mcmcl& cl, std::uint16_t size, mcmon objn, std::uint32_t loc);

// Returns the contents of `objn` with one more lock, loading them first when not present (from
// the swap file, or through the loader). The pointer is valid until the matching unlock.
// Errors: 15 (`objn` not in use, or nothing to load it from), the loader's, the swap file's,
// and those of allocating.
inline std::uint8_t* mcm_lock(mcmcl& cl, mcmon objn);

// Removes one lock; at 0 the object becomes the most recently used. Nothing happens for an
// object that is not locked or not in use.
inline void mcm_unlock(mcmcl& cl, mcmon objn) noexcept;

// Marks a present object changed, so that a discard writes it. Ignored otherwise.
void mcm_touch(mcmcl& cl, mcmon objn) noexcept;

// Resizes `objn` to `size` bytes (rounded up to 4) and returns its contents, which may have
// moved. An object that was not locked is locked (and loaded) first, and that lock is the
// caller's to release; on an error it is released again. Shrinks in place; grows in place into
// a free block that follows; otherwise moves. Errors: 5 (must move but locked more than once),
// 12 (no block for the new size), 15, and those of locking and allocating.
std::uint8_t* mcm_resize(mcmcl& cl, mcmon objn, std::size_t size);

// Releases `objn` and its client number. A present object's block becomes free; for an object
// swapped out, its swap segment is released too. Nothing happens for a number not in use.
// Errors: 16 (the object is locked).
void mcm_free(mcmcl& cl, mcmon objn);

// Returns the object to its state as loaded: a present object's revert callback runs at once,
// any other is marked revert-pending. Errors: those of the callback.
void mcm_revert(mcmcl& cl, mcmon objn);
// Marks `objn` revert-pending: the revert callback runs when it is next loaded.
void mcm_set_revert(mcmcl& cl, mcmon objn) noexcept;

// Queries (0 or false for a number not in use).
bool mcm_in_use(const mcmcl& cl, mcmon objn) noexcept;
std::uint16_t mcm_objsiz(const mcmcl& cl, mcmon objn) noexcept;  // size of the contents
std::uint16_t mcm_objflg(const mcmcl& cl, mcmon objn) noexcept;  // MCMO_* flags
// The lowest client number in use that is at least `from`, or MCMONINV. To visit every object:
// for (std::uint32_t n = mcm_next_in_use(cl, 0); n != MCMONINV; n = mcm_next_in_use(cl, n + 1))
mcmon mcm_next_in_use(const mcmcl& cl, std::uint32_t from) noexcept;
// The global number `objn` maps to, or MCMONINV.
inline mcmon mcm_global(const mcmcl& cl, mcmon objn) noexcept;

// ---- blocks by global number ----

// Takes back one lock of the block `glob` (the slow path of mcm_unlock_global); nothing for a
// number that names no block.
void mcm_gl_unlock(mcmcl& cl, mcmon glob) noexcept;

// ---- for the swap file ----

// Segment renumbering: segment `oldseg` of `owner` (a global number) is now `newseg`
// (MCSSEGINV: gone). The owner's location follows when it refers to that segment or the owner
// is present.
void mcm_seg_renumber(mcmcx& cx, std::uint32_t owner, mcsseg newseg, mcsseg oldseg) noexcept;

// ---- ordinary memory ----

// Allocates `size` bytes (at most 65535) of ordinary memory, released with mcm_free_checked.
// `tag` says what it is for. Errors: 1 (larger than 65535, or the system has no memory).
void* mcm_alloc_checked(errcx& ec, std::size_t size, const char* tag);
void mcm_free_checked(void* p) noexcept;

// ---- the inline paths of locking ----

// The out-of-line rest of mcm_lock: loading and errors.
std::uint8_t* mcm_lock_slow(mcmcl& cl, mcmon objn);

// The lookup every client operation starts with.
inline mcmon mcm_global(const mcmcl& cl, mcmon objn) noexcept {
  unsigned slot = objn >> 8;
  const mcmon* page = slot < MCM_MAX_MAPS ? cl.mcmcxmp[slot] : nullptr;
  return page ? page[objn & 0xFF] : MCMONINV;
}

// Locking a present object and unlocking one that stays locked or already is the most recently
// used are the common cases: a few loads and stores, no call.

// mcm_lock, also giving the object's global number.
inline std::uint8_t* mcm_lock_global(mcmcl& cl, mcmon objn, mcmon& glob) {
  mcmon g = mcm_global(cl, objn);
  if (g != MCMONINV) {
    mcmodef& o = cl.mcmcxgl->mcmcxtab[g >> 8][g & 0xFF];
    if (o.mcmoflg & MCMO_PRESENT) {
      o.mcmoflg |= MCMO_LOCKED;
      ++o.mcmolcnt;
      glob = g;
      return o.mcmoptr;
    }
  }
  std::uint8_t* p = mcm_lock_slow(cl, objn);
  glob = mcm_global(cl, objn);
  return p;
}

inline std::uint8_t* mcm_lock(mcmcl& cl, mcmon objn) {
  mcmon g;
  return mcm_lock_global(cl, objn, g);
}

// Moves object `g` (header `o`) to the most-recently-used end of the LRU list, taking it out
// of its place first when it is on the list.
inline void mcm_lru_make_newest(mcmcx& cx, mcmon g, mcmodef& o) noexcept {
  auto at = [&cx](mcmon n) -> mcmodef& { return cx.mcmcxtab[n >> 8][n & 0xFF]; };
  if (o.mcmoflg & MCMO_LRU) {
    if (cx.mcmcxmru == g) return;
    if (o.mcmoprv != MCMONINV)
      at(o.mcmoprv).mcmonxt = o.mcmonxt;
    else
      cx.mcmcxlru = o.mcmonxt;
    at(o.mcmonxt).mcmoprv = o.mcmoprv;  // not the newest, so it has a successor
  }
  o.mcmonxt = MCMONINV;
  o.mcmoprv = cx.mcmcxmru;
  if (cx.mcmcxmru != MCMONINV)
    at(cx.mcmcxmru).mcmonxt = g;
  else
    cx.mcmcxlru = g;
  cx.mcmcxmru = g;
  o.mcmoflg |= MCMO_LRU;
}

// mcm_unlock of the object with global number `glob` (mcm_global, or from mcm_lock_global).
inline void mcm_unlock_global(mcmcl& cl, mcmon glob) noexcept {
  mcmcx& cx = *cl.mcmcxgl;
  mcmodef& o = cx.mcmcxtab[glob >> 8][glob & 0xFF];
  if (o.mcmolcnt > 1) {
    --o.mcmolcnt;
    return;
  }
  if (o.mcmolcnt == 1) {
    o.mcmolcnt = 0;
    o.mcmoflg &= static_cast<std::uint16_t>(~MCMO_LOCKED);
    if (cx.mcmcxmru != glob) mcm_lru_make_newest(cx, glob, o);
    return;
  }
  mcm_gl_unlock(cl, glob);
}

inline void mcm_unlock(mcmcl& cl, mcmon objn) noexcept {
  mcmon g = mcm_global(cl, objn);
  if (g != MCMONINV) mcm_unlock_global(cl, g);
}

// Whether the present object with global number `glob` holds MCMO_CHECKED; setting it. A
// reader that checks a whole record sets it and may then trust the record's offsets until a
// change (mcm_touch), a load or a resize clears it.
inline bool mcm_gl_checked(const mcmcl& cl, mcmon glob) noexcept {
  return (cl.mcmcxgl->mcmcxtab[glob >> 8][glob & 0xFF].mcmoflg & MCMO_CHECKED) != 0;
}
inline void mcm_gl_set_checked(mcmcl& cl, mcmon glob) noexcept {
  cl.mcmcxgl->mcmcxtab[glob >> 8][glob & 0xFF].mcmoflg |= MCMO_CHECKED;
}

// The change serial of the object with global number `glob`: it takes a value never given out
// before whenever the header is taken for new contents and whenever the contents are changed
// (mcm_touch), loaded or resized. A reader that derived something from the contents may keep
// it for as long as the serial stays the same.
inline std::uint64_t mcm_gl_serial(const mcmcl& cl, mcmon glob) noexcept {
  return cl.mcmcxgl->mcmcxtab[glob >> 8][glob & 0xFF].mcmowrt;
}

// The header of the object with global number `glob` (it stays at its place while the
// context lives).
inline const mcmodef* mcm_gl_header(const mcmcl& cl, mcmon glob) noexcept {
  return &cl.mcmcxgl->mcmcxtab[glob >> 8][glob & 0xFF];
}

// The layout counter of the header `hdr`: it takes a value never given out before whenever its
// contents may change other than through mcm_gl_touch, and whenever they are loaded, resized,
// made, freed or leave memory. While it stays the same, the contents are present and every
// entry a reader found in them is still where it was found (relative to the contents
// pointer) and means what it meant; only values written in place (mcm_gl_touch) may differ.
// What a reader derives from an object's layout it checks against that object's header alone.
inline std::uint64_t mcm_gl_layout(const mcmodef& hdr) noexcept { return hdr.mcmolay; }

// mcm_touch of the present object with global number `glob` for values written in place,
// nothing moved: returns its new change serial. The layout counter stays.
inline std::uint64_t mcm_gl_touch(mcmcl& cl, mcmon glob) noexcept {
  mcmodef& o = cl.mcmcxgl->mcmcxtab[glob >> 8][glob & 0xFF];
  o.mcmoflg = static_cast<std::uint16_t>((o.mcmoflg | MCMO_DIRTY) & ~MCMO_CHECKED);
  return o.mcmowrt = ++cl.mcmcxgl->mcmcxwrt;
}

// mcm_gl_touch for a value replaced in place by one of the same size: whatever was checked
// of the contents (MCMO_CHECKED) still holds, so the flag stays as it is.
inline void mcm_gl_touch_value(mcmcl& cl, mcmon glob) noexcept {
  mcmodef& o = cl.mcmcxgl->mcmcxtab[glob >> 8][glob & 0xFF];
  o.mcmoflg = static_cast<std::uint16_t>(o.mcmoflg | MCMO_DIRTY);
  o.mcmowrt = ++cl.mcmcxgl->mcmcxwrt;
}

// ---- lock guard ----

struct mcm_adopt_lock_t {};
constexpr mcm_adopt_lock_t mcm_adopt_lock{};

// Holds one lock on a client object for a scope: locks in the constructor (or adopts the lock
// that mcm_alloc returned), unlocks in the destructor. Movable, not copyable.
class mcm_lock_guard {
 public:
  mcm_lock_guard(mcmcl& cl, mcmon objn)
      : cl_(&cl), objn_(objn), ptr_(mcm_lock_global(cl, objn, glob_)) {}
  mcm_lock_guard(mcmcl& cl, mcmon objn, std::uint8_t* locked, mcm_adopt_lock_t)
      : cl_(&cl), objn_(objn), glob_(mcm_global(cl, objn)), ptr_(locked) {}
  mcm_lock_guard(mcm_lock_guard&& o) noexcept
      : cl_(o.cl_), objn_(o.objn_), glob_(o.glob_), ptr_(o.ptr_) {
    o.cl_ = nullptr;
  }
  mcm_lock_guard& operator=(mcm_lock_guard&&) = delete;
  mcm_lock_guard(const mcm_lock_guard&) = delete;
  mcm_lock_guard& operator=(const mcm_lock_guard&) = delete;
  ~mcm_lock_guard() { unlock(); }

  std::uint8_t* get() const { return ptr_; }
  mcmon objn() const { return objn_; }
  mcmon glob() const { return glob_; }
  // The header is read by global number: the number cannot change while the lock is held.
  std::uint16_t size() const { return cl_->mcmcxgl->mcmcxtab[glob_ >> 8][glob_ & 0xFF].mcmosiz; }
  // The contents as a span of the object's size, for checked reads and writes.
  std::span<std::uint8_t> span() const { return {ptr_, size()}; }
  void touch() const { mcm_touch(*cl_, objn_); }
  // Resizes the object; the guard follows it if it moves.
  std::uint8_t* resize(std::size_t size) { return ptr_ = mcm_resize(*cl_, objn_, size); }
  // Gives the lock up early; the guard then holds nothing.
  void unlock() noexcept {
    // The number cannot change while the lock is held: a locked object cannot be freed.
    if (cl_) mcm_unlock_global(*cl_, glob_);
    cl_ = nullptr;
  }

 private:
  mcmcl* cl_;
  mcmon objn_;
  mcmon glob_;
  std::uint8_t* ptr_;
};

}  // namespace lumo
