// mcm: the object cache.
#include "cache/mcm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/bytes.h"
#include "errors/err.h"
#include "errors/errnum.h"

namespace lumo {

namespace {

constexpr mcmon END_MARK = 0xFFFF;  // prefix value that ends a chunk's block area
constexpr std::uint16_t NODISCARD = MCMO_LOCKED | MCMO_PIN | MCMO_PIN2;
constexpr std::uint16_t SWAPPED = MCMO_DIRTY | MCMO_LOADED;  // a discard wrote the contents

// Layout of the first chunk: the context record and its 128 header-page slots (576 bytes on
// the reference layout), the chunk link word, block 0 (room for the first header page), then
// one free block up to the end marker.
constexpr std::uint32_t CHUNK0_AREA = 576 + 4;
constexpr std::uint32_t CHUNK0_FREE = CHUNK0_AREA + MCM_PREFIX + MCM_HDRPAGE_BYTES;
constexpr std::uint16_t CHUNK0_FREE_SIZE =
    static_cast<std::uint16_t>(MCM_CHUNK_SIZE - 4 - (CHUNK0_FREE + MCM_PREFIX));
// A further chunk: the link word, one block of MCM_MAX_BLOCK bytes, the end marker.
constexpr std::uint32_t HALO_AREA = 4;
static_assert(HALO_AREA + MCM_PREFIX + MCM_MAX_BLOCK + 2 <= MCM_HALO_SIZE);
static_assert(CHUNK0_FREE_SIZE % 4 == 0);

constexpr std::size_t HDRPAGE_BYTES = sizeof(mcmodef) * MCM_PAGE_HDRS;
constexpr std::size_t MAPPAGE_BYTES = sizeof(mcmon) * MCM_MAP_ENTRIES;

[[noreturn]] void fail(mcmcx& cx, int number) { err_throw(*cx.mcmcxerr, ERR_FAC_MORV, number); }

// An inconsistency between a block's prefix and its header: no input can cause it, and the
// heap cannot be trusted any more.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "lumo: internal error: %s\n", what);
  std::abort();
}

std::uint16_t round4(std::size_t n) {
  return static_cast<std::uint16_t>((n + 3) & ~std::size_t{3});
}

inline mcmodef& hdr(mcmcx& cx, mcmon g) { return cx.mcmcxtab[g >> 8][g & 0xFF]; }

void set_prefix(std::uint8_t* contents, mcmon g) {
  st_u16(contents - MCM_PREFIX, g);
  st_u16(contents - MCM_PREFIX + 2, 0);
}

// ---- headers ----

// Makes sure the free-header list is not empty, adding a header page when the limit allows.
// False when all pages exist and every header is in use.
bool ensure_header(mcmcx& cx) {
  if (cx.mcmcxhfr != MCMONINV) return true;
  if (cx.mcmcxpgn >= cx.mcmcxpgmx) return false;
  auto* page = static_cast<mcmodef*>(mcm_alloc_checked(*cx.mcmcxerr, HDRPAGE_BYTES, "mcmoal"));
  mcmon first = static_cast<mcmon>(cx.mcmcxpgn * MCM_PAGE_HDRS);
  for (int i = 0; i < MCM_PAGE_HDRS; ++i) {
    new (&page[i]) mcmodef{};
    page[i].mcmonxt = i + 1 < MCM_PAGE_HDRS ? static_cast<mcmon>(first + i + 1) : MCMONINV;
  }
  cx.mcmcxtab[cx.mcmcxpgn++] = page;
  cx.mcmcxhfr = first;
  return true;
}

// Header `o` gets contents that may differ from anything seen under it before: a new change
// serial, and a new layout.
void renew(mcmcx& cx, mcmodef& o) { o.mcmolay = o.mcmowrt = ++cx.mcmcxwrt; }

// Takes the head of the free-header list (ensure_header first), cleared.
mcmon take_header(mcmcx& cx) {
  mcmon g = cx.mcmcxhfr;
  mcmodef& o = hdr(cx, g);
  cx.mcmcxhfr = o.mcmonxt;
  o = mcmodef{};
  renew(cx, o);
  return g;
}

void give_header(mcmcx& cx, mcmon g) {
  mcmodef& o = hdr(cx, g);
  o = mcmodef{};
  o.mcmonxt = cx.mcmcxhfr;
  cx.mcmcxhfr = g;
}

// ---- lists ----

void free_push(mcmcx& cx, mcmon g) {
  mcmodef& o = hdr(cx, g);
  o.mcmoprv = MCMONINV;
  o.mcmonxt = cx.mcmcxfre;
  if (cx.mcmcxfre != MCMONINV) hdr(cx, cx.mcmcxfre).mcmoprv = g;
  cx.mcmcxfre = g;
}

void free_unlink(mcmcx& cx, mcmon g) {
  mcmodef& o = hdr(cx, g);
  if (o.mcmoprv != MCMONINV)
    hdr(cx, o.mcmoprv).mcmonxt = o.mcmonxt;
  else
    cx.mcmcxfre = o.mcmonxt;
  if (o.mcmonxt != MCMONINV) hdr(cx, o.mcmonxt).mcmoprv = o.mcmoprv;
  o.mcmonxt = o.mcmoprv = MCMONINV;
}

void lru_unlink(mcmcx& cx, mcmon g) {
  mcmodef& o = hdr(cx, g);
  if (!(o.mcmoflg & MCMO_LRU)) return;
  if (o.mcmoprv != MCMONINV)
    hdr(cx, o.mcmoprv).mcmonxt = o.mcmonxt;
  else
    cx.mcmcxlru = o.mcmonxt;
  if (o.mcmonxt != MCMONINV)
    hdr(cx, o.mcmonxt).mcmoprv = o.mcmoprv;
  else
    cx.mcmcxmru = o.mcmoprv;
  o.mcmonxt = o.mcmoprv = MCMONINV;
  o.mcmoflg &= static_cast<std::uint16_t>(~MCMO_LRU);
}

// ---- blocks ----

// Cuts block `g` down to `s` bytes; the rest, beyond the new block's end, becomes a free block.
// A free header must be available (ensure_header).
void split_tail(mcmcx& cx, mcmon g, std::uint16_t s) {
  mcmodef& o = hdr(cx, g);
  mcmon t = take_header(cx);
  mcmodef& f = hdr(cx, t);
  f.mcmoptr = o.mcmoptr + s + MCM_PREFIX;
  f.mcmosiz = static_cast<std::uint16_t>(o.mcmosiz - s - MCM_PREFIX);
  f.mcmoflg = MCMO_FREE;
  set_prefix(f.mcmoptr, t);
  free_push(cx, t);
  o.mcmosiz = s;
}

// Splits off the surplus of block `g` beyond `s` when it is MCM_SPLIT_MIN bytes or more and a
// header can be had; a smaller surplus stays with the block.
void trim(mcmcx& cx, mcmon g, std::uint16_t s) {
  if (hdr(cx, g).mcmosiz >= s + MCM_SPLIT_MIN && ensure_header(cx)) split_tail(cx, g, s);
}

// Adds a further chunk holding one free block. False when the allowance is spent, the system
// has no memory (the allowance then becomes 0) or no header is left.
bool add_chunk(mcmcx& cx) {
  if (cx.mcmcxmax < static_cast<std::int64_t>(MCM_CHUNK_SIZE)) return false;
  auto* base = static_cast<std::uint8_t*>(std::malloc(MCM_HALO_SIZE));
  bool listed = false;
  if (base) {
    try {
      cx.mcmcxchk.push_back({base, static_cast<std::uint32_t>(MCM_HALO_SIZE), HALO_AREA});
      listed = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!listed) {
    std::free(base);
    cx.mcmcxmax = 0;
    return false;
  }
  bool have = false;
  try {
    have = ensure_header(cx);
  } catch (...) {
    cx.mcmcxchk.pop_back();
    std::free(base);
    throw;
  }
  if (!have) {
    cx.mcmcxchk.pop_back();
    std::free(base);
    return false;
  }
  std::memset(base, 0, MCM_HALO_SIZE);
  mcmon g = take_header(cx);
  mcmodef& o = hdr(cx, g);
  o.mcmoptr = base + HALO_AREA + MCM_PREFIX;
  o.mcmosiz = MCM_MAX_BLOCK;
  o.mcmoflg = MCMO_FREE;
  set_prefix(o.mcmoptr, g);
  st_u16(o.mcmoptr + MCM_MAX_BLOCK, END_MARK);
  free_push(cx, g);
  cx.mcmcxmax -= static_cast<std::int64_t>(MCM_CHUNK_SIZE);
  return true;
}

// Best fit on the free-block list, growing the heap by a chunk when nothing fits. Returns the
// block's header, now present, locked once and loaded, or MCMONINV.
mcmon find_block(mcmcx& cx, std::uint16_t s) {
  mcmon best = MCMONINV;
  for (;;) {
    std::uint16_t best_size = 0;
    for (mcmon g = cx.mcmcxfre; g != MCMONINV; g = hdr(cx, g).mcmonxt) {
      std::uint16_t size = hdr(cx, g).mcmosiz;
      if (size == s) {
        best = g;
        break;
      }
      if (size > s && (best == MCMONINV || size < best_size)) {
        best = g;
        best_size = size;
      }
    }
    if (best != MCMONINV) break;
    if (!add_chunk(cx)) return MCMONINV;
  }
  // The split needs a header; get it while the block is still on the free list.
  bool split = hdr(cx, best).mcmosiz >= s + MCM_SPLIT_MIN && ensure_header(cx);
  free_unlink(cx, best);
  mcmodef& o = hdr(cx, best);
  o.mcmoflg = 0;
  o.mcmoldp = MCM_LOC_NONE;
  if (split) split_tail(cx, best, s);
  o.mcmoflg = MCMO_PRESENT | MCMO_LOCKED | MCMO_LOADED;
  o.mcmolcnt = 1;
  renew(cx, o);  // new contents, whatever the header held before
  return best;
}

// Releases header `g`: a present block becomes a free block; otherwise the header goes back to
// the free-header list, and the swap segment holding its last contents is released.
void free_gl(mcmcx& cx, mcmon g) {
  lru_unlink(cx, g);
  mcmodef& o = hdr(cx, g);
  if (o.mcmoflg & MCMO_PRESENT) {
    o.mcmoflg = MCMO_FREE;
    o.mcmolcnt = 0;
    o.mcmoldp = MCM_LOC_NONE;
    renew(cx, o);  // whoever kept the number sees that the contents are gone
    free_push(cx, g);
  } else {
    if (o.mcmoflg & SWAPPED) mcs_release(cx.mcmcxswc, static_cast<mcsseg>(o.mcmoldp & 0xFFFF), g);
    give_header(cx, g);
  }
}

// Frees the temporary block of a load or a move.
void drop_temp(mcmcx& cx, mcmon t) {
  mcmodef& o = hdr(cx, t);
  o.mcmolcnt = 0;
  o.mcmoflg &= static_cast<std::uint16_t>(~MCMO_LOCKED);
  free_gl(cx, t);
}

// Discards object `g`: writes it to the swap file when needed and turns its block into a free
// block. False when no header is left for the free block.
bool discard_one(mcmcx& cx, mcmon g) {
  if (!ensure_header(cx)) return false;
  mcmodef& o = hdr(cx, g);
  if (o.mcmoflg & SWAPPED) {
    mcsseg prev = (o.mcmoflg & MCMO_LOADED) ? MCSSEGINV : static_cast<mcsseg>(o.mcmoldp & 0xFFFF);
    o.mcmoldp =
        mcs_swap_out(cx.mcmcxswc, g, o.mcmoptr, o.mcmosiz, prev, (o.mcmoflg & MCMO_DIRTY) != 0);
  }
  mcmon t = take_header(cx);
  mcmodef& f = hdr(cx, t);
  f.mcmoptr = o.mcmoptr;
  f.mcmosiz = o.mcmosiz;
  f.mcmoflg = MCMO_FREE;
  set_prefix(f.mcmoptr, t);
  free_push(cx, t);
  lru_unlink(cx, g);
  o.mcmoflg &= static_cast<std::uint16_t>(~MCMO_PRESENT);
  o.mcmolay = ++cx.mcmcxwrt;  // the contents left memory (the serial stays: they are unchanged)
  return true;
}

// Discards least-recently-used objects until `s` bytes are freed: first only objects of at
// least `s` bytes, then any. True when anything was freed.
bool discard_pass(mcmcx& cx, std::uint16_t s) {
  std::uint32_t total = 0;
  bool freed = false;
  for (int pass = 1; pass <= 2 && total < s; ++pass) {
    for (mcmon g = cx.mcmcxlru; g != MCMONINV && total < s;) {
      mcmodef& o = hdr(cx, g);
      mcmon next = o.mcmonxt;
      if (!(o.mcmoflg & NODISCARD) && (pass == 2 || o.mcmosiz >= s) && discard_one(cx, g)) {
        total += o.mcmosiz;
        freed = true;
      }
      g = next;
    }
  }
  return freed;
}

// ---- compaction ----

struct chunk_walk {
  mcmcx& cx;
  std::uint8_t* base;

  mcmon num(std::uint32_t p) const { return ld_u16(base + p); }
  mcmodef& at(std::uint32_t p) const {
    mcmodef& o = hdr(cx, num(p));
    check(o.mcmoptr == base + p + MCM_PREFIX, "o->mcmoptr == p + osrndsz(sizeof(mcmon))");
    return o;
  }
  std::uint32_t next(std::uint32_t p) const { return p + MCM_PREFIX + at(p).mcmosiz; }
  // The first free block at or after `p`, or the end marker.
  std::uint32_t next_free(std::uint32_t p) const {
    while (num(p) != END_MARK && !(at(p).mcmoflg & MCMO_FREE)) p = next(p);
    return p;
  }
};

// Slides movable blocks down over the free blocks of one chunk, merging free blocks. A locked
// block stays where it is; the next hole is the next free block after it.
void compact_chunk(mcmcx& cx, const mcmchunk& ch) {
  chunk_walk w{cx, ch.base};
  std::uint32_t hole = w.next_free(ch.area);
  while (w.num(hole) != END_MARK) {
    std::uint32_t from = w.next(hole);
    std::uint32_t q = from;
    while (w.num(q) != END_MARK && !(w.at(q).mcmoflg & (MCMO_FREE | MCMO_LOCKED))) q = w.next(q);
    if (w.num(q) == END_MARK) break;
    if (w.at(q).mcmoflg & MCMO_LOCKED) {
      hole = w.next_free(w.next(q));
      continue;
    }
    mcmon hg = w.num(hole);
    mcmodef& h = hdr(cx, hg);
    std::uint32_t len = q - from;
    if (len) {
      std::memmove(ch.base + hole, ch.base + from, len);
      for (std::uint32_t r = hole; r < hole + len;) {
        mcmodef& m = hdr(cx, w.num(r));
        m.mcmoptr = ch.base + r + MCM_PREFIX;
        r += MCM_PREFIX + m.mcmosiz;
      }
      hole += len;
      h.mcmoptr = ch.base + hole + MCM_PREFIX;
      set_prefix(h.mcmoptr, hg);
    }
    mcmon fg = w.num(q);
    mcmodef& f = w.at(q);
    check(f.mcmoptr == h.mcmoptr + h.mcmosiz + MCM_PREFIX,
          "nxto->mcmoptr == p + o->mcmosiz + osrndsz(sizeof(mcmon))");
    h.mcmosiz = static_cast<std::uint16_t>(h.mcmosiz + MCM_PREFIX + f.mcmosiz);
    free_unlink(cx, fg);
    give_header(cx, fg);
  }
}

void compact(mcmcx& cx) {
  for (const mcmchunk& ch : cx.mcmcxchk) compact_chunk(cx, ch);
}

// ---- allocation ----

// A block of `size` bytes by best fit, then after compaction, then after discard passes.
// MCMONINV when none can be had (always for more than MCM_MAX_BLOCK bytes, and for the
// request a test has chosen to fail).
mcmon alloc_gl(mcmcx& cx, std::size_t size) {
  if (++cx.mcmcxallocs == cx.mcmcxfailat || size > MCM_MAX_BLOCK) return MCMONINV;
  std::uint16_t s = round4(size);
  for (;;) {
    mcmon g = find_block(cx, s);
    if (g != MCMONINV) return g;
    compact(cx);
    g = find_block(cx, s);
    if (g != MCMONINV) return g;
    if (!discard_pass(cx, s)) return find_block(cx, s);
  }
}

// Maps client number `n` to global number `g`, creating the mapping page. Errors: 10, 9, 1.
void map_install(mcmcl& cl, mcmon n, mcmon g) {
  mcmcx& cx = *cl.mcmcxgl;
  unsigned slot = n >> 8;
  if (slot >= cl.mcmcxmsz) fail(cx, MCM_ERR_MAPPING_FULL);
  mcmon*& page = cl.mcmcxmp[slot];
  if (!page) {
    page =
        static_cast<mcmon*>(mcm_alloc_checked(*cx.mcmcxerr, MAPPAGE_BYTES, "client mapping page"));
    for (int i = 0; i < MCM_MAP_ENTRIES; ++i) page[i] = MCMONINV;
    cl.mcmcxlow = std::min(cl.mcmcxlow, slot * MCM_MAP_ENTRIES);
  }
  if (page[n & 0xFF] != MCMONINV) fail(cx, MCM_ERR_NUMBER_IN_USE);
  page[n & 0xFF] = g;
}

// The lowest free client number: a free entry of an existing page, else entry 0 of the lowest
// slot without a page. Errors: 10.
mcmon choose_number(mcmcl& cl) {
  // From the lowest number that may be free: a game making object after object would
  // otherwise rescan every number in use for each one.
  for (unsigned slot = cl.mcmcxlow / MCM_MAP_ENTRIES; slot < cl.mcmcxmsz; ++slot) {
    const mcmon* page = cl.mcmcxmp[slot];
    if (!page) continue;
    const unsigned first = slot * MCM_MAP_ENTRIES < cl.mcmcxlow ? cl.mcmcxlow % MCM_MAP_ENTRIES : 0;
    for (unsigned e = first; e < MCM_MAP_ENTRIES; ++e) {
      if (page[e] != MCMONINV) continue;
      cl.mcmcxlow = slot * MCM_MAP_ENTRIES + e;
      return static_cast<mcmon>(cl.mcmcxlow);
    }
  }
  cl.mcmcxlow = std::uint32_t{cl.mcmcxmsz} * MCM_MAP_ENTRIES;
  for (unsigned slot = 0; slot < cl.mcmcxmsz; ++slot)
    if (!cl.mcmcxmp[slot]) return static_cast<mcmon>(slot * MCM_MAP_ENTRIES);
  fail(*cl.mcmcxgl, MCM_ERR_MAPPING_FULL);
}

void unlock_gl(mcmcx& cx, mcmon g) {
  mcmodef& o = hdr(cx, g);
  if (!(o.mcmoflg & MCMO_LOCKED)) return;
  if (--o.mcmolcnt) return;
  o.mcmoflg &= static_cast<std::uint16_t>(~MCMO_LOCKED);
  if (cx.mcmcxmru != g) mcm_lru_make_newest(cx, g, o);
}

// Brings object `g` (client number `n`, or MCMONINV) into memory, locked once.
std::uint8_t* load(mcmcl& cl, mcmon g, mcmon n) {
  mcmcx& cx = *cl.mcmcxgl;
  mcmon t = alloc_gl(cx, hdr(cx, g).mcmosiz);
  if (t == MCMONINV) fail(cx, MCM_ERR_NO_MEMORY);
  mcmodef& o = hdr(cx, g);  // read after allocating: a swap compaction may renumber it
  mcmodef& tmp = hdr(cx, t);
  try {
    if (o.mcmoflg & SWAPPED)
      mcs_swap_in(cx.mcmcxswc, static_cast<mcsseg>(o.mcmoldp & 0xFFFF), tmp.mcmoptr, tmp.mcmosiz);
    else if (cl.mcmcxldf)
      cl.mcmcxldf(cl.mcmcxldc, o.mcmoldp, tmp.mcmoptr, tmp.mcmosiz);
    else
      fail(cx, MCM_ERR_NOT_FOUND);
  } catch (...) {
    drop_temp(cx, t);
    throw;
  }
  o.mcmoptr = tmp.mcmoptr;
  o.mcmosiz = tmp.mcmosiz;
  set_prefix(o.mcmoptr, g);
  give_header(cx, t);
  o.mcmoflg = static_cast<std::uint16_t>((o.mcmoflg & ~(MCMO_DIRTY | MCMO_CHECKED)) | MCMO_PRESENT |
                                         MCMO_LOCKED | MCMO_LOADED);
  renew(cx, o);
  o.mcmolcnt = 1;
  if (o.mcmoflg & MCMO_REVERT) {
    if (cl.mcmcxrvf) {
      try {
        cl.mcmcxrvf(cl.mcmcxrvc, n);
      } catch (...) {
        unlock_gl(cx, g);
        throw;
      }
    }
    o.mcmoflg &= static_cast<std::uint16_t>(~MCMO_REVERT);
  }
  return o.mcmoptr;
}

std::uint8_t* lock_gl(mcmcl& cl, mcmon g, mcmon n) {
  mcmodef& o = hdr(*cl.mcmcxgl, g);
  if (o.mcmoflg & MCMO_PRESENT) {
    o.mcmoflg |= MCMO_LOCKED;
    ++o.mcmolcnt;
    return o.mcmoptr;
  }
  return load(cl, g, n);
}

// Resizes locked object `g` to `size` bytes.
std::uint8_t* resize_gl(mcmcx& cx, mcmon g, std::size_t size) {
  mcmodef& o = hdr(cx, g);
  o.mcmoflg &= static_cast<std::uint16_t>(~MCMO_CHECKED);  // the size is part of what was checked
  renew(cx, o);
  if (size <= MCM_MAX_BLOCK) {
    std::uint16_t s = round4(size);
    if (s <= o.mcmosiz) {
      trim(cx, g, s);
      return o.mcmoptr;
    }
    std::uint8_t* after = o.mcmoptr + o.mcmosiz;
    mcmon ng = ld_u16(after);
    if (ng != END_MARK) {
      mcmodef& nx = hdr(cx, ng);
      check(nx.mcmoptr == after + MCM_PREFIX,
            "nxto->mcmoptr == p + o->mcmosiz + osrndsz(sizeof(mcmon))");
      if ((nx.mcmoflg & MCMO_FREE) && nx.mcmosiz >= s - o.mcmosiz) {
        free_unlink(cx, ng);
        o.mcmosiz = static_cast<std::uint16_t>(o.mcmosiz + MCM_PREFIX + nx.mcmosiz);
        give_header(cx, ng);
        trim(cx, g, s);
        return o.mcmoptr;
      }
    }
  }
  if (o.mcmolcnt != 1) fail(cx, MCM_ERR_REALLOC_LOCKED);
  mcmon t = alloc_gl(cx, size);
  if (t == MCMONINV) fail(cx, MCM_ERR_NO_MEMORY_RESIZE);
  mcmodef& tmp = hdr(cx, t);
  std::memcpy(tmp.mcmoptr, o.mcmoptr, o.mcmosiz);
  std::swap(o.mcmoptr, tmp.mcmoptr);
  std::swap(o.mcmosiz, tmp.mcmosiz);
  set_prefix(o.mcmoptr, g);
  set_prefix(tmp.mcmoptr, t);
  drop_temp(cx, t);
  return o.mcmoptr;
}

void renumber_thunk(void* cache, std::uint32_t owner, mcsseg newseg, mcsseg oldseg) {
  mcm_seg_renumber(*static_cast<mcmcx*>(cache), owner, newseg, oldseg);
}

bool valid_global(const mcmcx& cx, mcmon g) { return g != MCMONINV && (g >> 8) < cx.mcmcxpgn; }

}  // namespace

// ---- contexts ----

mcmcx::~mcmcx() {
  for (mcmchunk& ch : mcmcxchk) std::free(ch.base);
  mcmcxchk.clear();
  for (mcmodef*& page : mcmcxtab) {
    mcm_free_checked(page);
    page = nullptr;
  }
}

mcmcl::~mcmcl() {
  for (mcmon*& page : mcmcxmp) {
    mcm_free_checked(page);
    page = nullptr;
  }
}

std::unique_ptr<mcmcx> mcm_create(std::int32_t cache_limit, int pages, std::int32_t swap_limit,
                                  std::FILE* swapfp, const char* swapname, errcx& ec) {
  std::unique_ptr<mcmcx> cx;
  try {
    cx.reset(new mcmcx);
  } catch (const std::bad_alloc&) {
    err_throw(ec, ERR_FAC_MORV, ERR_NO_MEMORY);
  }
  cx->mcmcxerr = &ec;
  // From here on the context's destructor releases whatever an error leaves behind.
  auto* base = static_cast<std::uint8_t*>(mcm_alloc_checked(ec, MCM_CHUNK_SIZE, "mcmini"));
  try {
    cx->mcmcxchk.push_back({base, static_cast<std::uint32_t>(MCM_CHUNK_SIZE), CHUNK0_AREA});
  } catch (const std::bad_alloc&) {
    mcm_free_checked(base);
    err_throw(ec, ERR_FAC_MORV, ERR_NO_MEMORY);
  }
  std::memset(base, 0, MCM_CHUNK_SIZE);
  cx->mcmcxpgmx = static_cast<std::uint16_t>(pages < 1               ? 1
                                             : pages > MCM_MAX_PAGES ? MCM_MAX_PAGES
                                                                     : pages);
  ensure_header(*cx);

  mcmon g0 = take_header(*cx);
  mcmodef& page0 = hdr(*cx, g0);
  page0.mcmoptr = base + CHUNK0_AREA + MCM_PREFIX;
  page0.mcmosiz = MCM_HDRPAGE_BYTES;
  page0.mcmoflg = MCMO_PRESENT | MCMO_LOADED | MCMO_PIN | MCMO_PIN2;
  page0.mcmoldp = MCM_LOC_NONE;
  set_prefix(page0.mcmoptr, g0);

  mcmon g1 = take_header(*cx);
  mcmodef& rest = hdr(*cx, g1);
  rest.mcmoptr = base + CHUNK0_FREE + MCM_PREFIX;
  rest.mcmosiz = CHUNK0_FREE_SIZE;
  rest.mcmoflg = MCMO_FREE;
  set_prefix(rest.mcmoptr, g1);
  st_u16(rest.mcmoptr + CHUNK0_FREE_SIZE, END_MARK);
  free_push(*cx, g1);

  if (cache_limit == -1)
    cx->mcmcxmax = std::numeric_limits<std::int64_t>::max();
  else if (cache_limit < static_cast<std::int32_t>(MCM_CHUNK_SIZE))
    cx->mcmcxmax = 0;
  else
    cx->mcmcxmax =
        static_cast<std::int64_t>(cache_limit) - static_cast<std::int64_t>(MCM_CHUNK_SIZE);

  mcs_create(cx->mcmcxswc, cx.get(), renumber_thunk, swap_limit, swapfp, swapname, ec);
  return cx;
}

std::unique_ptr<mcmcl> mcm_client_create(mcmcx& gl, int maps, mcm_load_fn loader, void* ldctx,
                                         mcm_revert_fn revert, void* rvctx) {
  std::unique_ptr<mcmcl> cl;
  try {
    cl.reset(new mcmcl);  // tag "mcm client context"
  } catch (const std::bad_alloc&) {
    fail(gl, ERR_NO_MEMORY);
  }
  cl->mcmcxgl = &gl;
  cl->mcmcxmsz = static_cast<std::uint16_t>(maps < 0              ? 0
                                            : maps > MCM_MAX_MAPS ? MCM_MAX_MAPS
                                                                  : maps);
  cl->mcmcxldf = loader;
  cl->mcmcxldc = ldctx;
  cl->mcmcxrvf = revert;
  cl->mcmcxrvc = rvctx;
  return cl;
}

// ---- objects by client number ----

std::uint8_t* mcm_alloc(mcmcl& cl, std::size_t size, mcmon* objn, mcmon want) {
  mcmcx& cx = *cl.mcmcxgl;
  mcmon g = alloc_gl(cx, size);
  if (g == MCMONINV) fail(cx, MCM_ERR_NO_MEMORY);
  try {
    mcmon n = want == MCMONINV ? choose_number(cl) : want;
    map_install(cl, n, g);
    if (objn) *objn = n;
  } catch (...) {
    drop_temp(cx, g);
    throw;
  }
  return hdr(cx, g).mcmoptr;
}

void mcm_reserve(mcmcl& cl, std::uint16_t size, mcmon objn, std::uint32_t loc) {
  mcmcx& cx = *cl.mcmcxgl;
  if (!ensure_header(cx)) fail(cx, MCM_ERR_NO_HEADER);
  mcmon g = take_header(cx);
  mcmodef& o = hdr(cx, g);
  o.mcmoldp = loc;
  o.mcmosiz = size;
  try {
    map_install(cl, objn, g);
  } catch (...) {
    give_header(cx, g);
    throw;
  }
}

std::uint8_t* mcm_lock_slow(mcmcl& cl, mcmon objn) {
  mcmon g = mcm_global(cl, objn);
  if (g == MCMONINV) fail(*cl.mcmcxgl, MCM_ERR_NOT_FOUND);
  return lock_gl(cl, g, objn);
}

void mcm_touch(mcmcl& cl, mcmon objn) noexcept {
  mcmon g = mcm_global(cl, objn);
  if (g != MCMONINV && (hdr(*cl.mcmcxgl, g).mcmoflg & MCMO_PRESENT)) {
    hdr(*cl.mcmcxgl, g).mcmolay = mcm_gl_touch(cl, g);  // anything may have moved inside
  }
}

std::uint8_t* mcm_resize(mcmcl& cl, mcmon objn, std::size_t size) {
  mcmcx& cx = *cl.mcmcxgl;
  mcmon g = mcm_global(cl, objn);
  if (g == MCMONINV) fail(cx, MCM_ERR_NOT_FOUND);
  bool took = false;
  if (!(hdr(cx, g).mcmoflg & MCMO_LOCKED)) {
    lock_gl(cl, g, objn);
    took = true;
  }
  try {
    return resize_gl(cx, g, size);
  } catch (...) {
    if (took) unlock_gl(cx, g);
    throw;
  }
}

void mcm_free(mcmcl& cl, mcmon objn) {
  mcmcx& cx = *cl.mcmcxgl;
  mcmon g = mcm_global(cl, objn);
  if (g == MCMONINV) return;
  if (hdr(cx, g).mcmolcnt > 0) fail(cx, MCM_ERR_FREE_LOCKED);
  free_gl(cx, g);
  cl.mcmcxmp[objn >> 8][objn & 0xFF] = MCMONINV;
  cl.mcmcxlow = std::min<std::uint32_t>(cl.mcmcxlow, objn);
}

void mcm_revert(mcmcl& cl, mcmon objn) {
  mcmon g = mcm_global(cl, objn);
  if (g == MCMONINV) return;
  mcmodef& o = hdr(*cl.mcmcxgl, g);
  if (!(o.mcmoflg & MCMO_PRESENT)) {
    o.mcmoflg |= MCMO_REVERT;
    return;
  }
  if (cl.mcmcxrvf) cl.mcmcxrvf(cl.mcmcxrvc, objn);
}

void mcm_set_revert(mcmcl& cl, mcmon objn) noexcept {
  mcmon g = mcm_global(cl, objn);
  if (g != MCMONINV) hdr(*cl.mcmcxgl, g).mcmoflg |= MCMO_REVERT;
}

bool mcm_in_use(const mcmcl& cl, mcmon objn) noexcept { return mcm_global(cl, objn) != MCMONINV; }

std::uint16_t mcm_objsiz(const mcmcl& cl, mcmon objn) noexcept {
  mcmon g = mcm_global(cl, objn);
  return g == MCMONINV ? 0 : hdr(*cl.mcmcxgl, g).mcmosiz;
}

std::uint16_t mcm_objflg(const mcmcl& cl, mcmon objn) noexcept {
  mcmon g = mcm_global(cl, objn);
  return g == MCMONINV ? 0 : hdr(*cl.mcmcxgl, g).mcmoflg;
}

mcmon mcm_next_in_use(const mcmcl& cl, std::uint32_t from) noexcept {
  for (std::uint32_t n = from; n < std::uint32_t{cl.mcmcxmsz} * MCM_MAP_ENTRIES; ++n) {
    const mcmon* page = cl.mcmcxmp[n >> 8];
    if (!page) {
      n |= 0xFF;  // skip the rest of the slot
      continue;
    }
    if (page[n & 0xFF] != MCMONINV) return static_cast<mcmon>(n);
  }
  return MCMONINV;
}

// ---- blocks by global number ----

void mcm_gl_unlock(mcmcl& cl, mcmon glob) noexcept {
  if (valid_global(*cl.mcmcxgl, glob)) unlock_gl(*cl.mcmcxgl, glob);
}

// ---- swap file ----

void mcm_seg_renumber(mcmcx& cx, std::uint32_t owner, mcsseg newseg, mcsseg oldseg) noexcept {
  if (owner >= std::uint32_t{cx.mcmcxpgn} * MCM_PAGE_HDRS) return;
  mcmodef& o = hdr(cx, static_cast<mcmon>(owner));
  bool refers = (o.mcmoflg & SWAPPED) && (o.mcmoldp & 0xFFFF) == oldseg;
  if (refers || (o.mcmoflg & MCMO_PRESENT)) o.mcmoldp = newseg;
}

// ---- ordinary memory ----

void* mcm_alloc_checked(errcx& ec, std::size_t size, const char* tag) {
  (void)tag;
  void* p = size <= 0xFFFF ? std::malloc(size ? size : 1) : nullptr;
  if (!p) err_throw(ec, ERR_FAC_MORV, ERR_NO_MEMORY);
  return p;
}

void mcm_free_checked(void* p) noexcept { std::free(p); }

}  // namespace lumo
