// run_stack: the interpreter context, the value stack with its typed pushes and pops, and the
// heap with its bump allocation and compaction.
#include <sys/resource.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "errors/err.h"
#include "vm/run.h"
#include "vm/run_heap.h"
#include "vm/run_impl.h"

namespace lumo {

namespace {

constexpr const char* TAG_STACK = "runtime stack";
constexpr const char* TAG_HEAP = "runtime heap";
constexpr std::size_t BLOCK_MAX = LST_MAX_BLOCK;  // a counted block's length is 16-bit

// Nesting allowed beyond one level per stack element: a call made by code that has no frame
// (damaged code, or a redirect followed) uses no element, and the parser's calls into game
// code and back come on top of the game's own calls.
constexpr std::uint32_t DEPTH_MARGIN = 64;

// The native stack nested invocations may use: half the process's stack limit (8 MB when it
// has none), leaving the rest to the code outside the interpreter and to what a level below
// the last check still needs.
std::size_t native_stack_budget() {
  constexpr std::size_t fallback = std::size_t{8} << 20;
  rlimit rl{};
  std::size_t limit = fallback;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = rl.rlim_cur;
  return limit / 2;
}

// ---- the marks of well-formed lists (run_heap.h) ----

heap_marks& marks_of(const runcx& rcx) { return *rcx.runcxmarks; }

bool marked(const heap_marks& m, std::uint32_t off) {
  return off < m.high && ((m.bits[off >> 6] >> (off & 63)) & 1);
}

void set_mark(heap_marks& m, std::uint32_t off) {
  m.bits[off >> 6] |= std::uint64_t{1} << (off & 63);
  if (off >= m.high) m.high = off + 1;
}

// Clears the bits of offsets [from, to).
void clear_bits(std::uint64_t* bits, std::size_t from, std::size_t to) {
  if (from >= to) return;
  const std::size_t w0 = from >> 6, w1 = (to - 1) >> 6;
  const std::uint64_t lo = ~std::uint64_t{0} << (from & 63);
  const std::uint64_t hi = ~std::uint64_t{0} >> (63 - ((to - 1) & 63));
  if (w0 == w1) {
    bits[w0] &= ~(lo & hi);
    return;
  }
  bits[w0] &= ~lo;
  for (std::size_t w = w0 + 1; w < w1; ++w) bits[w] = 0;
  bits[w1] &= ~hi;
}

// Forgets the marks of offsets [from, to), which are about to be written. Kept out of the
// commits and reservations, which test the bound first: strings never meet a mark.
[[gnu::noinline]] void unmark_slow(heap_marks& m, std::size_t from, std::size_t to) {
  if (to >= m.high) {
    to = m.high;
    m.high = static_cast<std::uint32_t>(from);
  }
  if (m.found && m.found_blk >= from && m.found_blk < to) m.found = false;
  clear_bits(m.bits, from, to);
}

inline void unmark(heap_marks& m, std::size_t from, std::size_t to) {
  if (from < m.high) unmark_slow(m, from, to);
}

// How a committed block is marked: never (strings), after a walk that finds it well formed, or
// at once (a list well formed by construction).
enum class mark_how { none, check, formed };

// The rest of commit_block for a block of `len` bytes at `at` that is a list or that covers
// marks: its marks updated, its element returned.
[[gnu::noinline]] run_val commit_marks(runcx& rcx, std::uint8_t type, std::uint32_t at,
                                       std::uint16_t len, mark_how how) {
  heap_marks& m = marks_of(rcx);
  unmark(m, at, at + len);
  if (type == DAT_LIST &&
      (how == mark_how::formed ||
       (how == mark_how::check && lst_well_formed(bytes(rcx.runcxheap + at, len)))))
    set_mark(m, at);
  return run_val{type, at};
}

run_val commit_block(runcx& rcx, std::uint8_t type, mark_how how) {
  const std::size_t avail = run_heap_free(rcx);
  std::uint16_t len = 0;
  if (avail < 2 || (len = ld_u16(rcx.runcxheap + rcx.runcxhp)) < 2 || len > avail)
    run_signal(rcx, ERR_HEAP_OVERFLOW);
  const std::uint32_t at = rcx.runcxhp;
  rcx.runcxhp += len;
  if (type == DAT_LIST || at < marks_of(rcx).high) return commit_marks(rcx, type, at, len, how);
  return run_val{type, at};
}

// Whether `p` points into the heap's used part (a source that moves when the heap compacts).
bool in_heap(const runcx& rcx, const std::uint8_t* p) {
  return p >= rcx.runcxheap && p < rcx.runcxheap + rcx.runcxhp;
}

// Pops an element and checks its type; the element is gone also when the check fails.
run_val pop_typed(runcx& rcx, std::uint32_t type, int error) {
  run_val e = run_pop_el(rcx);
  if (e.type != type) run_signal(rcx, error);
  return e;
}

// The length of `text` once run_push_escaped_string has expanded it.
std::size_t escaped_length(bytes text) {
  std::size_t n = 0;
  for (std::uint8_t c : text) n += (c == '\t' || c == '\n' || c == '\r' || c == '\\') ? 2 : 1;
  return n;
}

}  // namespace

// ---- the context ----

runcx::~runcx() {
  mcm_free_checked(runcxstk);
  mcm_free_checked(runcxheap);
}

std::unique_ptr<runcx> run_create(errcx& ec, mcmcl& cl, std::int32_t stack_elems,
                                  std::uint32_t heap_size) {
  if (stack_elems < 0 || static_cast<std::uint64_t>(stack_elems) * sizeof(run_val) > 0xFFFF ||
      heap_size > BLOCK_MAX)
    err_throw(ec, ERR_FAC_MORV, ERR_NO_MEMORY);
  auto rcx = std::make_unique<runcx>();
  rcx->runcxerr = &ec;
  rcx->runcxmem = &cl;
  const std::size_t n = static_cast<std::size_t>(stack_elems);
  // At least one element's worth is allocated so that the base is a real pointer.
  void* stk = mcm_alloc_checked(ec, std::max<std::size_t>(n, 1) * sizeof(run_val), TAG_STACK);
  std::memset(stk, 0, std::max<std::size_t>(n, 1) * sizeof(run_val));
  rcx->runcxstk = static_cast<run_val*>(stk);
  rcx->runcxstop = rcx->runcxstk + n;
  rcx->runcxsp = rcx->runcxbp = rcx->runcxstk;
  rcx->runcxheap = static_cast<std::uint8_t*>(
      mcm_alloc_checked(ec, std::max<std::uint32_t>(heap_size, 1), TAG_HEAP));
  rcx->runcxhsz = heap_size;
  rcx->runcxmarks = std::make_unique<heap_marks>();
  rcx->runcxroots = std::make_unique<run_val*[]>(n + 4);
  rcx->runcxdmx = static_cast<std::uint32_t>(n) + DEPTH_MARGIN;
  rcx->runcxvcap = rcx->runcxdmx;
  rcx->runcxvf = std::make_unique<run_vframe[]>(rcx->runcxvcap);
  rcx->runcxnsl = native_stack_budget();
  // Computed goto where the compiler offers it: one jump per handler predicts better than the
  // switch's single one.
  rcx->runcxgoto = run_has_goto_dispatch();
  rcx->runcxxlat = run_xlat_create();
  return rcx;
}

void run_signal(runcx& rcx, int number) {
  // The debugger would be told here; in this program it is inert.
  err_throw(*rcx.runcxerr, ERR_FAC_MORV, number);
}

void run_overflow(runcx& rcx) { run_signal(rcx, RUN_ERR_STACK_OVERFLOW); }
void run_underflow(runcx& rcx) { run_signal(rcx, RUN_ERR_UNDERFLOW); }

// ---- pushing ----

void run_push_element(runcx& rcx, const run_val& e) { run_push_el(rcx, e); }
void run_push_number(runcx& rcx, std::int32_t n) { run_push_el(rcx, run_number_val(n)); }
void run_push_nil(runcx& rcx) { run_push_el(rcx, {DAT_NIL, 0}); }
void run_push_true(runcx& rcx) { run_push_el(rcx, {DAT_TRUE, 0}); }
void run_push_logical(runcx& rcx, bool b) { run_push_el(rcx, {b ? DAT_TRUE : DAT_NIL, 0}); }

void run_push_object(runcx& rcx, mcmon obj) {
  run_push_el(rcx, obj == MCMONINV ? run_val{DAT_NIL, 0} : run_val{DAT_OBJECT, obj});
}

void run_push(runcx& rcx, const val& v) {
  switch (v.type) {
    case DAT_STRING:
    case DAT_LIST:
      if (rcx.runcxsp >= rcx.runcxstop) run_overflow(rcx);
      run_push_el(rcx, run_heap_copy(rcx, v.type, v.blk));
      return;
    case DAT_NUMBER: run_push_el(rcx, run_number_val(v.num)); return;
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR:
      run_push_el(rcx, run_typed(v.type, static_cast<std::uint16_t>(v.num)));
      return;
    default: run_push_el(rcx, {v.type, 0}); return;
  }
}

void run_push_data(runcx& rcx, std::uint8_t type, bytes data) {
  run_push(rcx, val_from_data(*rcx.runcxerr, type, data));
}

namespace {

// `text` itself, or a copy of it set aside when it lies in the heap and a compaction is due
// before `total` bytes can be had (the compaction would move or drop it).
bytes stable_source(runcx& rcx, bytes text, std::size_t total) {
  if (!in_heap(rcx, text.data()) || total < run_heap_free(rcx)) return text;
  if (!rcx.runcxcopy) rcx.runcxcopy = std::make_unique<std::uint8_t[]>(BLOCK_MAX);
  std::memcpy(rcx.runcxcopy.get(), text.data(), text.size());
  return bytes(rcx.runcxcopy.get(), text.size());
}

// Pushes a string of `total` bytes (length field included) whose content `fill` writes.
template <typename Fill>
void push_new_string(runcx& rcx, std::size_t total, int live, Fill fill) {
  if (rcx.runcxsp >= rcx.runcxstop) run_overflow(rcx);
  if (total >= run_heap_free(rcx)) run_heap_compact(rcx, total, live);
  std::uint8_t* dst = rcx.runcxheap + rcx.runcxhp;
  st_u16(dst, static_cast<std::uint16_t>(total));
  fill(dst + 2);
  run_push_el(rcx, run_heap_commit(rcx, DAT_STRING));
}

}  // namespace

void run_push_string(runcx& rcx, bytes text, int live) {
  const std::size_t total = text.size() + 2;
  if (total > BLOCK_MAX) run_signal(rcx, ERR_HEAP_OVERFLOW);
  text = stable_source(rcx, text, total);
  push_new_string(rcx, total, live, [&](std::uint8_t* out) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
  });
}

void run_push_escaped_string(runcx& rcx, bytes text, int live) {
  const std::size_t total = escaped_length(text) + 2;
  if (total > BLOCK_MAX) run_signal(rcx, ERR_HEAP_OVERFLOW);
  text = stable_source(rcx, text, total);
  push_new_string(rcx, total, live, [&](std::uint8_t* out) {
    for (std::uint8_t c : text) {
      switch (c) {
        case '\t':
          *out++ = '\\';
          *out++ = '\t';
          break;
        case '\n':
        case '\r':
          *out++ = '\\';
          *out++ = 'n';
          break;
        case '\\':
          *out++ = '\\';
          *out++ = '\\';
          break;
        default: *out++ = c; break;
      }
    }
  });
}

// ---- popping ----

run_val run_pop(runcx& rcx) { return run_pop_el(rcx); }
std::int32_t run_pop_number(runcx& rcx) {
  return run_num(pop_typed(rcx, DAT_NUMBER, RUN_ERR_NUMBER));
}
run_val run_pop_string(runcx& rcx) { return pop_typed(rcx, DAT_STRING, LST_ERR_BAD_STRING); }
mcmon run_pop_object(runcx& rcx) {
  return static_cast<mcmon>(pop_typed(rcx, DAT_OBJECT, RUN_ERR_OBJECT).v);
}
mcmon run_pop_function(runcx& rcx) {
  return static_cast<mcmon>(pop_typed(rcx, DAT_FNPTR, RUN_ERR_FUNCTION).v);
}
std::uint16_t run_pop_property(runcx& rcx) {
  return static_cast<std::uint16_t>(pop_typed(rcx, DAT_PROPPTR, RUN_ERR_PROPERTY).v);
}
run_val run_pop_list(runcx& rcx) { return pop_typed(rcx, DAT_LIST, LST_ERR_BAD_LIST); }

bool run_pop_logical(runcx& rcx) {
  run_val e = run_pop_el(rcx);
  if (e.type == DAT_TRUE) return true;
  if (e.type != DAT_NIL) run_signal(rcx, RUN_ERR_LOGICAL);
  return false;
}

std::uint8_t run_top_type(runcx& rcx) {
  if (rcx.runcxsp <= rcx.runcxstk) run_underflow(rcx);
  return static_cast<std::uint8_t>(rcx.runcxsp[-1].type);
}

// ---- the heap ----

bytes run_block(const runcx& rcx, const run_val& e) {
  const std::uint32_t off = e.v;
  // An element only ever refers to a block it was made for; one read from outside the
  // current frame may be stale, so the reference is checked rather than trusted.
  if (!bytes_fit(rcx.runcxhp, off, 2)) run_signal(const_cast<runcx&>(rcx), RUN_ERR_INVALID);
  const std::uint16_t len = ld_u16(rcx.runcxheap + off);
  if (len < 2 || !bytes_fit(rcx.runcxhp, off, len))
    run_signal(const_cast<runcx&>(rcx), RUN_ERR_INVALID);
  return bytes(rcx.runcxheap + off, len);
}

val run_value(const runcx& rcx, const run_val& e) {
  switch (e.type) {
    case DAT_NUMBER: return val_number(run_num(e));
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR:
      return val{static_cast<std::uint8_t>(e.type), static_cast<std::uint16_t>(e.v), {}};
    case DAT_STRING:
    case DAT_LIST: return val{static_cast<std::uint8_t>(e.type), 0, run_block(rcx, e)};
    default: return val{static_cast<std::uint8_t>(e.type), 0, {}};
  }
}

bytes run_store_bytes(const runcx& rcx, const run_val& e, std::uint8_t (&buf)[4]) {
  switch (e.type) {
    case DAT_NUMBER: st_u32(buf, e.v); return bytes(buf, 4);
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR: st_u16(buf, static_cast<std::uint16_t>(e.v)); return bytes(buf, 2);
    case DAT_STRING:
    case DAT_LIST: return run_block(rcx, e);
    default: return {};
  }
}

void run_heap_compact(runcx& rcx, std::size_t needed, int live, run_val* v1, run_val* v2,
                      run_val* v3) {
  // The roots: string and list elements of the stack, the `live` elements just above it,
  // and the caller's values.
  run_val** roots = rcx.runcxroots.get();
  std::size_t n = 0;
  run_val* end = rcx.runcxsp + std::max(live, 0);
  if (end > rcx.runcxstop) end = rcx.runcxstop;
  for (run_val* e = rcx.runcxstk; e < end; ++e)
    if (run_is_block(e->type)) roots[n++] = e;
  for (run_val* v : {v1, v2, v3})
    if (v && run_is_block(v->type)) roots[n++] = v;
  std::sort(roots, roots + n, [](const run_val* a, const run_val* b) { return a->v < b->v; });

  // Walk the blocks in address order; a block that a root names moves down to the write
  // cursor and its roots follow it, any other is dropped. A reference that names no block's
  // start (a stale one) is left as it is. A kept block's mark moves with it; the bits of the
  // bytes it now covers are cleared first (they lie below the next block to be read, so no
  // mark still to be moved is lost), and everything above the new top is cleared at the end.
  heap_marks& m = marks_of(rcx);
  const bool had_found = m.found;
  m.found = false;
  std::uint8_t* heap = rcx.runcxheap;
  std::uint32_t rd = 0, wr = 0;
  std::size_t ri = 0;
  while (rd < rcx.runcxhp) {
    const std::uint32_t len = ld_u16(heap + rd);
    assert(len >= 2 && rd + len <= rcx.runcxhp);
    if (len < 2 || rd + len > rcx.runcxhp) break;
    while (ri < n && roots[ri]->v < rd) ++ri;
    bool keep = false;
    while (ri < n && roots[ri]->v == rd) {
      roots[ri++]->v = wr;
      keep = true;
    }
    if (keep) {
      const bool formed = marked(m, rd);
      if (wr != rd) std::memmove(heap + wr, heap + rd, len);
      clear_bits(m.bits, wr, wr + len);
      if (formed) {
        set_mark(m, wr);
        if (had_found && m.found_blk == rd) {
          m.found = true;
          m.found_blk = wr;
        }
      }
      wr += len;
    }
    rd += len;
  }
  if (wr < m.high) {
    clear_bits(m.bits, wr, m.high);
    m.high = wr;
  }
  rcx.runcxhp = wr;
  if (run_heap_free(rcx) < needed) run_signal(rcx, ERR_HEAP_OVERFLOW);
}

namespace {

// run_heap_reserve when the heap must be compacted or marks lie at or above its top.
[[gnu::noinline]] std::uint8_t* reserve_slow(runcx& rcx, std::size_t len, int live, run_val* v1,
                                             run_val* v2, run_val* v3) {
  if (run_heap_free(rcx) <= len) run_heap_compact(rcx, len, live, v1, v2, v3);
  unmark(marks_of(rcx), rcx.runcxhp, rcx.runcxhp + len);
  return rcx.runcxheap + rcx.runcxhp;
}

}  // namespace

std::uint8_t* run_heap_reserve(runcx& rcx, std::size_t len, int live, run_val* v1, run_val* v2,
                               run_val* v3) {
  // The caller writes there next, perhaps without a commit (an external function's string):
  // the marks of the bytes it may write go now.
  if (run_heap_free(rcx) <= len || rcx.runcxhp < marks_of(rcx).high)
    return reserve_slow(rcx, len, live, v1, v2, v3);
  return rcx.runcxheap + rcx.runcxhp;
}

run_val run_heap_commit(runcx& rcx, std::uint8_t type) {
  return commit_block(rcx, type, mark_how::check);
}

run_val run_heap_commit_list(runcx& rcx, bool formed) {
  return commit_block(rcx, DAT_LIST, formed ? mark_how::formed : mark_how::check);
}

bool run_list_append_in_place(runcx& rcx, run_val* slot, const run_val& v) {
  // Stacks deeper than this are not searched: the search would cost more than the copy saved.
  constexpr std::size_t SEARCH_MAX = 1024;
  if (!run_list_checked(rcx, *slot) || (v.type == DAT_LIST && !run_list_checked(rcx, v)))
    return false;
  const std::uint32_t at = slot->v;
  const std::size_t len = ld_u16(rcx.runcxheap + at);
  // The list must end at the heap top, with room above it that needs no compaction and holds
  // no marks, and no other element of the stack (the only place references live) may hold it.
  if (at + len != rcx.runcxhp || rcx.runcxhp < marks_of(rcx).high || run_depth(rcx) > SEARCH_MAX)
    return false;
  for (const run_val* e = rcx.runcxstk; e < rcx.runcxsp; ++e)
    if (e != slot && e->v == at && run_is_block(e->type)) return false;
  const std::size_t room = run_heap_free(rcx);
  const std::size_t grown = lst_append_in_place(
      mbytes(rcx.runcxheap + at, len + (room ? room - 1 : 0)), run_value(rcx, v));
  if (!grown) return false;
  rcx.runcxhp = static_cast<std::uint32_t>(at + grown);
  // Its mark still holds when the new element steps as it is stored; else the list is checked
  // again when next used.
  if (!val_element_sound(static_cast<std::uint8_t>(v.type))) unmark(marks_of(rcx), at, at + 1);
  return true;
}

bool run_list_checked(const runcx& rcx, const run_val& e) {
  return e.type == DAT_LIST && e.v < rcx.runcxhp && marked(marks_of(rcx), e.v);
}

std::size_t run_list_offset(runcx& rcx, const run_val& list, bytes blk, std::int32_t index) {
  if (index < 1 || !run_list_checked(rcx, list))
    return lst_element_offset(*rcx.runcxerr, blk, index);
  assert(blk.data() == rcx.runcxheap + list.v);
  heap_marks& m = marks_of(rcx);
  std::int32_t from = 1;
  std::size_t at = 2;
  if (m.found && m.found_blk == list.v && m.found_index <= index) {
    from = m.found_index;
    at = m.found_at;
  }
  at = lst_seek(blk, index, from, at);
  if (!at) run_signal(rcx, LST_ERR_INDEX_HIGH);
  m.found = true;
  m.found_blk = list.v;
  m.found_index = index;
  m.found_at = static_cast<std::uint32_t>(at);
  return at;
}

void run_push_reserved(runcx& rcx, std::uint8_t type) {
  if (rcx.runcxsp >= rcx.runcxstop) run_overflow(rcx);
  run_push_el(rcx, run_heap_commit(rcx, type));
}

run_val run_heap_copy(runcx& rcx, std::uint8_t type, bytes blk, int live, run_val* h1, run_val* h2,
                      run_val* h3) {
  const std::size_t len = blk.size();
  assert(len >= 2 && len <= BLOCK_MAX);
  if (run_heap_free(rcx) <= len) {
    blk = stable_source(rcx, blk, len);
    run_heap_compact(rcx, len, live, h1, h2, h3);
  }
  std::memmove(rcx.runcxheap + rcx.runcxhp, blk.data(), len);
  return run_heap_commit(rcx, type);
}

}  // namespace lumo
