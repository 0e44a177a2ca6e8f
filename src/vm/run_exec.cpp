// run_exec: the byte-code loop (run_loop.inc, compiled once with a switch and once with a
// computed-goto table) and the operations it hands off: arithmetic on blocks, comparisons,
// switch tables, compound assignment, returns.
#include <cstdio>
#include <cstring>

#include "errors/err.h"
#include "vm/opc.h"
#include "vm/opc_read.h"
#include "vm/run.h"
#include "vm/run_heap.h"
#include "vm/run_impl.h"

namespace lumo {

namespace {

// ---- the handler order ----

// Every opcode with a table row, in ORDER OPC: the computed-goto table is filled from this
// list, so a row without a handler fails to compile there.
// clang-format off
#define RUN_OPCODES(X)                                                                        \
  X(OPC_PUSH_NUMBER) X(OPC_PUSH_OBJECT) X(OPC_NEGATE) X(OPC_LOGICAL_NOT) X(OPC_ADD)            \
  X(OPC_SUBTRACT) X(OPC_MULTIPLY) X(OPC_DIVIDE) X(OPC_EQUAL) X(OPC_NOT_EQUAL) X(OPC_GREATER)   \
  X(OPC_GREATER_EQUAL) X(OPC_LESS) X(OPC_LESS_EQUAL) X(OPC_CALL_FUNCTION) X(OPC_GET_PROP)      \
  X(OPC_GET_PROP_DATA) X(OPC_GET_LOCAL) X(OPC_GET_PROP_PTR_DATA) X(OPC_RETURN)                 \
  X(OPC_RETURN_VALUE) X(OPC_ENTER) X(OPC_DISCARD) X(OPC_JUMP) X(OPC_JUMP_FALSE)                \
  X(OPC_PUSH_SELF) X(OPC_SAY) X(OPC_CALL_BUILTIN) X(OPC_PUSH_STRING) X(OPC_PUSH_LIST)          \
  X(OPC_PUSH_NIL) X(OPC_PUSH_TRUE) X(OPC_PUSH_FUNCTION) X(OPC_GET_SELF_DATA)                   \
  X(OPC_CALL_FUNCTION_PTR) X(OPC_INHERIT_PTR) X(OPC_GET_PROP_PTR) X(OPC_PASS) X(OPC_EXIT)      \
  X(OPC_ABORT) X(OPC_ASK_DO) X(OPC_ASK_IO) X(OPC_CALL_NAMED) X(OPC_CALL_NAMED_PTR)             \
  X(OPC_JUMP_EQUAL) X(OPC_JUMP_NOT_EQUAL) X(OPC_JUMP_GREATER) X(OPC_JUMP_GREATER_EQUAL)        \
  X(OPC_JUMP_LESS) X(OPC_JUMP_LESS_EQUAL) X(OPC_JUMP_UNLESS_BOTH) X(OPC_JUMP_UNLESS_EITHER)    \
  X(OPC_JUMP_TRUE) X(OPC_GET_SELF_PROP) X(OPC_GET_OBJECT_PROP) X(OPC_INDEX)                    \
  X(OPC_PUSH_PROPERTY) X(OPC_JUMP_IF_TRUE_KEEP) X(OPC_JUMP_IF_FALSE_KEEP) X(OPC_INHERIT)       \
  X(OPC_CALL_EXTERNAL) X(OPC_HALT) X(OPC_BUILD_LIST) X(OPC_SWITCH) X(OPC_PUSH_ARGC)            \
  X(OPC_CHECK_ARGC) X(OPC_LINE_MARKER) X(OPC_SKIP_BLOCK) X(OPC_LINE_MARKER2)                   \
  X(OPC_GET_FRAME_LOCAL) X(OPC_GET_SELF_PROP_PTR) X(OPC_MODULO) X(OPC_BIT_AND) X(OPC_BIT_OR)   \
  X(OPC_XOR) X(OPC_BIT_NOT) X(OPC_SHIFT_LEFT) X(OPC_SHIFT_RIGHT) X(OPC_NEW_OBJECT)             \
  X(OPC_DELETE_OBJECT) X(OPC_ASSIGN_LOCAL) X(OPC_ASSIGN_PROP) X(OPC_ASSIGN_PROP_PTR)
// clang-format on

#define RUN_ORDER_ENTRY(c) c,
constexpr std::uint8_t RUN_ORDER[] = {RUN_OPCODES(RUN_ORDER_ENTRY)};
#undef RUN_ORDER_ENTRY

constexpr bool handlers_in_table_order() {
  if (std::size(RUN_ORDER) != OPC_COUNT) return false;
  for (std::size_t i = 0; i < OPC_COUNT; ++i)
    if (RUN_ORDER[i] != OPC_TABLE[i].code) return false;
  return true;
}
static_assert(handlers_in_table_order(), "RUN_OPCODES must list OPC_TABLE's codes in its order");

// ---- reading the body ----

[[noreturn]] void bad_code(runcx& r) { run_signal(r, RUN_ERR_INVALID); }

// The target of a jump whose i16 offset field starts at `field`: inside the body or 1039.
inline std::size_t jump_to(runcx& r, std::size_t field, std::int16_t off, std::size_t len) {
  std::int64_t t = static_cast<std::int64_t>(field) + off;
  if (t < 0 || static_cast<std::uint64_t>(t) >= len) bad_code(r);
  return static_cast<std::size_t>(t);
}

// ---- the stack ----

// Local i (i >= 1) or argument -i (i < 0) of the current frame; index 0 is the frame marker.
// Any slot of the stack array may be named; one outside it is damaged code.
inline run_val* local_at(runcx& r, std::int16_t i) {
  std::int64_t pos = (r.runcxbp - r.runcxstk) + static_cast<std::int64_t>(i) - 1;
  if (pos < 0 || pos >= r.runcxstop - r.runcxstk) bad_code(r);
  return r.runcxstk + pos;
}

inline std::int32_t num_of(runcx& r, const run_val& e) {
  if (e.type != DAT_NUMBER) run_signal(r, RUN_ERR_NUMBER);
  return run_num(e);
}

// 32-bit wrap-around arithmetic, without the undefined cases of signed overflow.
inline std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
inline std::int32_t add32(std::int32_t a, std::int32_t b) {
  return wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t sub32(std::int32_t a, std::int32_t b) {
  return wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t mul32(std::int32_t a, std::int32_t b) {
  return wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// The quotient and remainder of the only overflowing division (the lowest number by -1)
// wrap as the multiplication does: the lowest number, remainder 0.
inline std::int32_t div32(std::int32_t a, std::int32_t b) {
  return (b == -1) ? wrap(0u - static_cast<std::uint32_t>(a)) : a / b;
}
inline std::int32_t mod32(std::int32_t a, std::int32_t b) { return (b == -1) ? 0 : a % b; }
inline std::int32_t shl32(std::int32_t a, std::int32_t b) {
  return wrap(static_cast<std::uint32_t>(a) << (b & 31));
}
inline std::int32_t shr32(std::int32_t a, std::int32_t b) { return a >> (b & 31); }

// ---- values made in the heap ----

// Reserves `size` bytes at the heap top for a block made from `a` and `b` (kept, with `extra`,
// through a compaction); returns the heap top. The operands' blocks `ab` and `bb` are found
// again when a compaction moved them: the heap top stays where it was only when a compaction
// dropped nothing, and then nothing moved.
std::uint8_t* reserve_for(runcx& r, std::size_t size, run_val* a, run_val* b, run_val* extra,
                          bytes& ab, bytes& bb) {
  const std::uint32_t top = r.runcxhp;
  std::uint8_t* dst = run_heap_reserve(r, size, 0, a, b, extra);
  if (r.runcxhp != top) {
    ab = run_block(r, *a);
    if (run_is_block(b->type)) bb = run_block(r, *b);
  }
  return dst;
}

// a + b: a list gains b (a list's elements one by one); two strings join; two numbers add.
// `a`, `b` and `extra` are kept through a compaction. Errors: 1008, 1002.
run_val value_add(runcx& r, run_val* a, run_val* b, run_val* extra) {
  errcx& ec = *r.runcxerr;
  if (a->type == DAT_NUMBER && b->type == DAT_NUMBER)
    return run_number_val(add32(run_num(*a), run_num(*b)));
  if (a->type == DAT_LIST) {
    // Marked operands need no walk; once they have stepped (marked or walked), the result is
    // well formed unless the new element is of a kind that does not step as it is stored.
    bytes ab = run_block(r, *a);
    val bv = run_value(r, *b);
    const bool formed = run_list_checked(r, *a) && (bv.type != DAT_LIST || run_list_checked(r, *b));
    std::size_t size = lst_append_size(ec, ab, bv, formed);
    std::uint8_t* dst = reserve_for(r, size, a, b, extra, ab, bv.blk);
    lst_append(ec, mbytes(dst, size), ab, bv, true);
    return run_heap_commit_list(r, val_element_sound(bv.type));
  }
  if (a->type == DAT_STRING && b->type == DAT_STRING) {
    bytes ab = run_block(r, *a), bb = run_block(r, *b);
    std::size_t size = lst_concat_size(ec, ab, bb);
    std::uint8_t* dst = reserve_for(r, size, a, b, extra, ab, bb);
    lst_concat(ec, mbytes(dst, size), ab, bb);
    return run_heap_commit(r, DAT_STRING);
  }
  run_signal(r, RUN_ERR_ADD);
}

// a - b: a list loses b (every element of a list b, else the first element equal to b); two
// numbers subtract. `*unchanged` tells that a list lost nothing (the result is `a` itself).
// Errors: 1009, 1002.
run_val value_sub(runcx& r, run_val* a, run_val* b, run_val* extra, bool* unchanged) {
  errcx& ec = *r.runcxerr;
  *unchanged = false;
  if (a->type == DAT_NUMBER && b->type == DAT_NUMBER)
    return run_number_val(sub32(run_num(*a), run_num(*b)));
  if (a->type == DAT_LIST) {
    // Removing whole elements keeps a marked list well formed; removing a list's elements
    // steps every element of `a` first.
    const bool formed = run_list_checked(r, *a) || b->type == DAT_LIST;
    std::size_t size = run_block(r, *a).size();
    std::uint8_t* dst = run_heap_reserve(r, size, 0, a, b, extra);
    std::size_t got = lst_remove(ec, mbytes(dst, size), run_block(r, *a), run_value(r, *b));
    if (got == size) {
      *unchanged = true;
      return *a;
    }
    return run_heap_commit_list(r, formed);
  }
  run_signal(r, RUN_ERR_SUBTRACT);
}

// The opcodes `add` and `subtract` for operands that are not two numbers.
void op_add(runcx& r) {
  run_val b = run_pop_el(r);
  run_val a = run_pop_el(r);
  run_push_el(r, value_add(r, &a, &b, nullptr));
}
void op_subtract(runcx& r) {
  run_val b = run_pop_el(r);
  run_val a = run_pop_el(r);
  bool unchanged;
  run_push_el(r, value_sub(r, &a, &b, nullptr, &unchanged));
}

// ---- comparisons ----

// Pops b and a and compares them for the relational opcode `op` (equal to less-equal, or the
// jumps of the same order).
bool compare(runcx& r, std::uint8_t op) {
  run_val b = run_pop_el(r);
  run_val a = run_pop_el(r);
  switch (op) {
    case OPC_EQUAL:
    case OPC_JUMP_EQUAL: return val_equal(run_value(r, a), run_value(r, b));
    case OPC_NOT_EQUAL:
    case OPC_JUMP_NOT_EQUAL: return !val_equal(run_value(r, a), run_value(r, b));
    default: break;
  }
  int c = val_compare(*r.runcxerr, run_value(r, a), run_value(r, b));
  switch (op) {
    case OPC_GREATER:
    case OPC_JUMP_GREATER: return c > 0;
    case OPC_GREATER_EQUAL:
    case OPC_JUMP_GREATER_EQUAL: return c >= 0;
    case OPC_LESS:
    case OPC_JUMP_LESS: return c < 0;
    default: return c <= 0;
  }
}

// The same comparison of two numbers.
[[gnu::always_inline]] inline bool compare_numbers(std::uint8_t op, std::int32_t a,
                                                   std::int32_t b) {
  switch (op) {
    case OPC_EQUAL:
    case OPC_JUMP_EQUAL: return a == b;
    case OPC_NOT_EQUAL:
    case OPC_JUMP_NOT_EQUAL: return a != b;
    case OPC_GREATER:
    case OPC_JUMP_GREATER: return a > b;
    case OPC_GREATER_EQUAL:
    case OPC_JUMP_GREATER_EQUAL: return a >= b;
    case OPC_LESS:
    case OPC_JUMP_LESS: return a < b;
    default: return a <= b;
  }
}

// A binary operation of the loop's fast path on two numbers: `a` becomes the result. False
// (nothing changed) for a division by zero, which the general path reports.
[[gnu::always_inline]] inline bool binary_numbers(std::uint8_t op, run_val& a, const run_val& b) {
  const std::int32_t x = run_num(a), y = run_num(b);
  std::int32_t v;
  switch (op) {
    case OPC_ADD: v = add32(x, y); break;
    case OPC_SUBTRACT: v = sub32(x, y); break;
    case OPC_MULTIPLY: v = mul32(x, y); break;
    case OPC_DIVIDE:
      if (y == 0) return false;
      v = div32(x, y);
      break;
    case OPC_MODULO:
      if (y == 0) return false;
      v = mod32(x, y);
      break;
    case OPC_BIT_AND: v = x & y; break;
    case OPC_BIT_OR: v = x | y; break;
    case OPC_SHIFT_LEFT: v = shl32(x, y); break;
    case OPC_SHIFT_RIGHT: v = shr32(x, y); break;
    default: run_store(a, run_val{compare_numbers(op, x, y) ? DAT_TRUE : DAT_NIL, 0}); return true;
  }
  run_store(a, run_number_val(v));
  return true;
}

// The same operation on the top two elements of the stack, for any operands: strings and
// lists add and subtract, any two values compare, and everything else must be numbers (the
// divisor is checked before the dividend is popped).
void binary_on_stack(runcx& r, std::uint8_t op) {
  switch (op) {
    case OPC_ADD: op_add(r); return;
    case OPC_SUBTRACT: op_subtract(r); return;
    case OPC_MULTIPLY:
    case OPC_DIVIDE:
    case OPC_MODULO:
    case OPC_BIT_AND:
    case OPC_BIT_OR:
    case OPC_SHIFT_LEFT:
    case OPC_SHIFT_RIGHT: {
      run_val b = run_number_val(run_pop_number(r));
      if ((op == OPC_DIVIDE || op == OPC_MODULO) && run_num(b) == 0) run_signal(r, RUN_ERR_DIVIDE);
      run_val a = run_number_val(run_pop_number(r));
      binary_numbers(op, a, b);
      run_push_el(r, a);
      return;
    }
    default: run_push_logical(r, compare(r, op)); return;
  }
}

// ---- lists ----

// `build_list`: pops `count` elements, the first popped first in the list, and pushes the list.
void op_build_list(runcx& r, std::uint16_t count) {
  if (r.runcxsp - r.runcxstk < count) run_underflow(r);
  run_val* top = r.runcxsp;
  std::size_t size = 2;
  bool formed = true;
  for (run_val* e = top - count; e < top; ++e) {
    const val v = run_value(r, *e);
    size += 1 + val_element_size(v);
    formed = formed && val_element_sound(v.type);
  }
  if (size > LST_MAX_BLOCK) run_signal(r, ERR_HEAP_OVERFLOW);
  r.runcxsp -= count;
  std::uint8_t* dst = run_heap_reserve(r, size, count);
  st_u16(dst, static_cast<std::uint16_t>(size));
  std::size_t at = 2;
  for (run_val* e = top; e > top - count;) {
    --e;
    at += val_store_element(mbytes(dst + at, size - at), run_value(r, *e));
  }
  if (r.runcxsp >= r.runcxstop) run_overflow(r);
  run_push_el(r, run_heap_commit_list(r, formed));
}

// `index`: pops a number and a list and pushes that element.
void op_index(runcx& r) {
  const run_val n = run_pop_el(r);
  if (n.type != DAT_NUMBER) run_signal(r, RUN_ERR_NUMBER);
  const std::int32_t i = run_num(n);
  const run_val list = run_pop_el(r);
  if (list.type != DAT_LIST) run_signal(r, LST_ERR_BAD_LIST);
  bytes blk = run_block(r, list);
  std::size_t at = run_list_offset(r, list, blk, i);
  // A number that fits is pushed as it is; anything else as stored data, which checks it.
  if (blk[at] == DAT_NUMBER && blk.size() - at > 4) {
    run_push_el(r, run_number_val(ld_i32(blk.data() + at + 1)));
    return;
  }
  run_push(r, val_from_data(*r.runcxerr, blk[at], blk.subspan(at + 1)));
}

// ---- switch tables ----

// The case kind of a value's type; 0 for a type that no case matches.
std::uint8_t case_kind(std::uint32_t type) {
  switch (type) {
    case DAT_NUMBER: return OPC_CASE_NUMBER;
    case DAT_OBJECT: return OPC_CASE_OBJECT;
    case DAT_STRING: return OPC_CASE_STRING;
    case DAT_NIL: return OPC_CASE_NIL;
    case DAT_LIST: return OPC_CASE_LIST;
    case DAT_TRUE: return OPC_CASE_TRUE;
    case DAT_FNPTR: return OPC_CASE_FUNCTION;
    case DAT_PROPPTR: return OPC_CASE_PROPERTY;
    default: return 0;
  }
}

// `switch`: pops a value and returns where control goes. The table (at the offset given by the
// field at `field`) is read with every bound checked: a table that runs off the body is 1039.
// Each case is read whole before it is tried.
std::size_t op_switch(runcx& r, const std::uint8_t* p, std::size_t len, std::size_t field,
                      std::int16_t off, mcmon self) {
  const std::size_t tab = jump_to(r, field, off, len);
  run_val v = run_pop_el(r);
  const std::uint8_t kind = case_kind(v.type);
  const bytes vblk = run_is_block(v.type) ? run_block(r, v) : bytes();
  opc_switch_reader table(p, len, tab);
  for (opc_switch_entry e; table.next(e);) {
    bool match = e.kind == OPC_CASE_DEFAULT;
    switch (e.kind) {
      case OPC_CASE_NUMBER: match = kind == e.kind && ld_i32(p + e.value) == run_num(v); break;
      case OPC_CASE_OBJECT:
      case OPC_CASE_FUNCTION:
      case OPC_CASE_PROPERTY:
        match = kind == e.kind && ld_u16(p + e.value) == static_cast<std::uint16_t>(v.v);
        break;
      case OPC_CASE_STRING:
      case OPC_CASE_LIST:
        match = kind == e.kind && e.value_size == vblk.size() &&
                std::memcmp(p + e.value, vblk.data(), e.value_size) == 0;
        break;
      case OPC_CASE_NIL:
      case OPC_CASE_TRUE: match = kind == e.kind; break;
      case OPC_CASE_SELF: match = v.type == DAT_OBJECT && static_cast<mcmon>(v.v) == self; break;
      default: break;
    }
    if (match) return jump_to(r, e.field, e.jump, len);
  }
  bad_code(r);
}

// ---- calls ----

[[noreturn]] void argc_mismatch(runcx& r, std::uint16_t prop) {
  errcx& ec = *r.runcxerr;
  // A method is named object.property, a function by its own name; there is no symbol table.
  char name[64];
  std::snprintf(name, sizeof name, prop ? "%s.%s" : "%s", RUN_NO_SYMBOLS, RUN_NO_SYMBOLS);
  err_throw_args(ec, RUN_ERR_ARGC, ERR_FAC_MORV, {err_save_string(ec, name)});
}

[[noreturn]] void ask_io(runcx& r, std::uint16_t obj) {
  err_throw_args(*r.runcxerr, RUN_ERR_ASKIO, ERR_FAC_MORV, {err_num(obj)});
}

// Removes the current frame of a stack whose base is `stk` (`nstk` elements), the stack
// pointer `sp` and the frame pointer's index `bpi`: the stack back to the frame pointer, the
// frame marker gone and the caller's frame pointer back; the arguments stay. Returns 0, or
// the error when there is no frame (1004) or its marker is damaged (1039).
[[gnu::always_inline]] inline int frame_leave(run_val* stk, std::size_t nstk, run_val*& sp,
                                              std::ptrdiff_t& bpi) {
  if (bpi <= 0) return RUN_ERR_UNDERFLOW;
  const run_val marker = stk[bpi - 1];
  if (marker.type != DAT_FRAME || marker.v > nstk) return RUN_ERR_INVALID;
  sp = stk + bpi - 1;
  bpi = marker.v;
  return 0;
}

// The same on the context's stack.
void leave_frame(runcx& r) {
  std::ptrdiff_t bpi = r.runcxbp - r.runcxstk;
  run_val* sp = r.runcxsp;
  if (const int err =
          frame_leave(r.runcxstk, static_cast<std::size_t>(r.runcxstop - r.runcxstk), sp, bpi))
    run_signal(r, err);
  r.runcxsp = sp;
  r.runcxbp = r.runcxstk + bpi;
}

// `return`: the frame and then the call's arguments go.
void op_return(runcx& r, int argc) {
  leave_frame(r);
  if (r.runcxsp - r.runcxstk < argc) run_underflow(r);
  r.runcxsp -= argc;
}

// A data-only read: the value must not be code or a display string (1010 for nil, 2020).
void data_read(runcx& r, run_lock* caller, mcmon obj, std::uint16_t prop) {
  if (obj == MCMONINV) run_signal(r, RUN_ERR_OBJECT);
  const std::uint8_t* entry;
  obj_hit hit = obj_find_prop_cached(*r.runcxmem, r.runcxpch, obj, prop, false, &entry);
  if (hit.ofs && (hit.type == DAT_CODE || hit.type == DAT_DSTRING))
    run_signal(r, RUN_ERR_SPECULATIVE);
  if (!run_push_cached(r, hit, entry)) run_eval_hit(r, caller, obj, prop, false, 0, obj, hit);
}

void call_builtin(runcx& r, run_lock& code, std::uint16_t n, int argc) {
  if (n >= RUN_BIF_SLOTS || !r.runcxbi[n] || !r.runcxbcx) bad_code(r);
  code.unlock();
  r.runcxbi[n](*r.runcxbcx, argc);
}

inline void print(runcx& r, bytes text) {
  if (r.runcxprt && !text.empty())
    r.runcxprt(r.runcxprc, reinterpret_cast<const char*>(text.data()), text.size());
}

void check_break(runcx& r) {
  if (r.runcxbrk && r.runcxbrk(r.runcxbrc)) run_signal(r, RUN_ERR_CANCEL);
}

// ---- compound assignment ----

// Extended operations are told apart from the others as this base plus their byte.
constexpr std::uint8_t ASG_EXT_BASE = 0x80;

// The operation of the assignment of code `code` and extended byte `ext` (ASG_EXT_BASE plus
// the byte for an extended one); false for an extended byte no operation has.
bool asg_operation(std::uint8_t code, std::uint8_t ext, std::uint8_t* op) {
  *op = opc_asg_op(code);
  if (*op != OPC_ASG_EXT) return true;
  if (ext < OPC_ASGX_MOD || ext > OPC_ASGX_LAST) return false;
  *op = static_cast<std::uint8_t>(ASG_EXT_BASE + ext);
  return true;
}

// The element at `at` of list block `blk` as an element of its own (a string or list copied
// into the heap, `list` kept through that).
run_val element_value(runcx& r, run_val* list, std::size_t at) {
  bytes blk = run_block(r, *list);
  const std::uint8_t type = blk[at];
  val v = val_from_data(*r.runcxerr, type, blk.subspan(at + 1));
  switch (type) {
    case DAT_STRING:
    case DAT_LIST: return run_heap_copy(r, type, v.blk, 0, list);
    case DAT_NUMBER: return run_number_val(v.num);
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR: return run_typed(type, static_cast<std::uint16_t>(v.num));
    default: return {type, 0};
  }
}

// The new value of an update of `cur` with `rhs`. `extra` is kept through a compaction;
// `*skip` tells that a list lost nothing, so nothing is stored.
run_val asg_compute(runcx& r, std::uint8_t op, run_val* cur, run_val* rhs, run_val* extra,
                    bool* skip) {
  *skip = false;
  switch (op) {
    case OPC_ASG_STORE: return *rhs;
    case OPC_ASG_ADD: return value_add(r, cur, rhs, extra);
    case OPC_ASG_SUB: return value_sub(r, cur, rhs, extra, skip);
    case OPC_ASG_INC: return run_number_val(add32(num_of(r, *cur), 1));
    case OPC_ASG_DEC: return run_number_val(sub32(num_of(r, *cur), 1));
    case OPC_ASG_MUL: return run_number_val(mul32(num_of(r, *cur), num_of(r, *rhs)));
    case OPC_ASG_DIV:
    case ASG_EXT_BASE + OPC_ASGX_MOD: {
      std::int32_t a = num_of(r, *cur), b = num_of(r, *rhs);
      if (b == 0) run_signal(r, RUN_ERR_DIVIDE);
      return run_number_val(op == OPC_ASG_DIV ? div32(a, b) : mod32(a, b));
    }
    case ASG_EXT_BASE + OPC_ASGX_SHL:
      return run_number_val(shl32(num_of(r, *cur), num_of(r, *rhs)));
    case ASG_EXT_BASE + OPC_ASGX_SHR:
      return run_number_val(shr32(num_of(r, *cur), num_of(r, *rhs)));
    default: break;
  }
  // and, or, xor: two logicals or two numbers.
  const bool logical = (cur->type == DAT_TRUE || cur->type == DAT_NIL) &&
                       (rhs->type == DAT_TRUE || rhs->type == DAT_NIL);
  if (logical) {
    const bool a = cur->type == DAT_TRUE, b = rhs->type == DAT_TRUE;
    const bool v = op == ASG_EXT_BASE + OPC_ASGX_AND  ? (a && b)
                   : op == ASG_EXT_BASE + OPC_ASGX_OR ? (a || b)
                                                      : (a != b);
    return {v ? DAT_TRUE : DAT_NIL, 0};
  }
  const std::uint32_t a = static_cast<std::uint32_t>(num_of(r, *cur));
  const std::uint32_t b = static_cast<std::uint32_t>(num_of(r, *rhs));
  return run_number_val(wrap(op == ASG_EXT_BASE + OPC_ASGX_AND  ? (a & b)
                             : op == ASG_EXT_BASE + OPC_ASGX_OR ? (a | b)
                                                                : (a ^ b)));
}

// A copy of list `list` with the element at `at` replaced by `v`, in the heap.
run_val list_replace(runcx& r, run_val* list, std::size_t at, run_val* v) {
  errcx& ec = *r.runcxerr;
  bytes blk = run_block(r, *list);
  bytes rest = blk.subspan(at);
  lst_skip_element(ec, rest);
  const std::size_t old_el = blk.size() - at - rest.size();
  const std::size_t size = blk.size() - old_el + 1 + val_element_size(run_value(r, *v));
  if (size > LST_MAX_BLOCK) run_signal(r, ERR_HEAP_OVERFLOW);
  std::uint8_t* dst = run_heap_reserve(r, size, 0, list, v);
  blk = run_block(r, *list);
  st_u16(dst, static_cast<std::uint16_t>(size));
  std::memcpy(dst + 2, blk.data() + 2, at - 2);
  std::size_t w = at + val_store_element(mbytes(dst + at, size - at), run_value(r, *v));
  std::memcpy(dst + w, blk.data() + at + old_el, blk.size() - at - old_el);
  return run_heap_commit(r, DAT_LIST);
}

// A compound assignment (code `code`, extended byte `ext`, local index or property
// `operand`). Returns the expression's result; the caller pushes it unless `discard`
// follows. Calls out of the code (property evaluation, the store) give up `lock`.
run_val op_assign(runcx& r, run_lock& lock, std::uint8_t code, std::uint8_t ext,
                  std::uint16_t operand) {
  std::uint8_t op;
  if (!asg_operation(code, ext, &op)) bad_code(r);
  const std::uint8_t dest = opc_asg_dest(code);

  // The destination's operands.
  run_val* slot = nullptr;
  mcmon obj = MCMONINV;
  std::uint16_t prop = operand;
  run_val list{}, index{};
  std::size_t at = 0;
  switch (dest) {
    case OPC_ASG_LOCAL: slot = local_at(r, static_cast<std::int16_t>(operand)); break;
    case OPC_ASG_PROP: obj = run_pop_object(r); break;
    case OPC_ASG_LIST:
      index = run_number_val(run_pop_number(r));
      list = run_pop_list(r);
      at = lst_element_offset(*r.runcxerr, run_block(r, list), run_num(index));
      break;
    default:
      prop = run_pop_property(r);
      obj = run_pop_object(r);
      break;
  }

  // The current value, and the value before the update as the result when bit 5 is clear.
  run_val cur{};
  if (op != OPC_ASG_STORE) {
    switch (dest) {
      case OPC_ASG_LOCAL: cur = *slot; break;
      case OPC_ASG_LIST: cur = element_value(r, &list, at); break;
      default:
        run_eval_prop(r, &lock, obj, prop, false, 0, obj);
        cur = run_pop_el(r);
        break;
    }
  }
  run_val old = cur;
  run_val rhs{};
  if (op != OPC_ASG_INC && op != OPC_ASG_DEC) rhs = run_pop_el(r);

  // A local's list that gains an element and nothing else holds grows where it lies.
  if (dest == OPC_ASG_LOCAL && op == OPC_ASG_ADD && (code & OPC_ASG_RESULT_NEW) &&
      run_list_append_in_place(r, slot, rhs))
    return *slot;
  bool skip = false;
  run_val* extra = dest == OPC_ASG_LIST ? &list : &old;
  run_val nv = asg_compute(r, op, &cur, &rhs, extra, &skip);

  switch (dest) {
    case OPC_ASG_LOCAL:
      if (!skip) *slot = nv;
      break;
    case OPC_ASG_LIST:
      // The new list is the result whatever bit 5 says; the compiler stores it back.
      return skip ? list : list_replace(r, &list, at, &nv);
    default:
      if (!skip) {
        std::uint8_t buf[4];
        bytes data;
        if (nv.type == DAT_NUMBER) {
          st_u32(buf, nv.v);
          data = bytes(buf, 4);
        } else {
          data = run_store_bytes(r, nv, buf);
        }
        const std::uint8_t type = static_cast<std::uint8_t>(nv.type);
        // A store in place moves nothing, so the code may stay locked through it; any other
        // store may grow the object, which must not be held then.
        if (!obj_set_prop_in_place(*r.runcxmem, r.runcxpch, obj, prop, type, data, r.runcxundo)) {
          lock.unlock();
          obj_set_prop(*r.runcxmem, obj, prop, type, data, r.runcxundo, &r.runcxpch);
        }
      }
      break;
  }
  if (op == OPC_ASG_STORE || (code & OPC_ASG_RESULT_NEW)) return nv;
  return old;
}

}  // namespace

// ---- the loop, twice ----

#define RUN_LOOP_NAME exec_switch
#define RUN_LOOP_GOTO 0
#include "vm/run_loop.inc"
#undef RUN_LOOP_NAME
#undef RUN_LOOP_GOTO

#if defined(__GNUC__)
#define RUN_LOOP_NAME exec_goto
#define RUN_LOOP_GOTO 1
#include "vm/run_loop.inc"
#undef RUN_LOOP_NAME
#undef RUN_LOOP_GOTO
#endif

bool run_has_goto_dispatch() {
#if defined(__GNUC__)
  return true;
#else
  return false;
#endif
}

void run_execute(runcx& rcx, run_lock& code, std::size_t ofs, std::size_t len, mcmon self,
                 std::uint16_t prop, int argc) {
  run_depth_guard depth(rcx);
  run_argc_guard args(rcx, argc);
  rcx.runcxfltset = false;
#if defined(__GNUC__)
  if (rcx.runcxgoto) {
    exec_goto(rcx, code, ofs, len, self, prop, argc);
    return;
  }
#endif
  exec_switch(rcx, code, ofs, len, self, prop, argc);
}

}  // namespace lumo
