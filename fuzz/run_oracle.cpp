// run_oracle: the byte-at-a-time stepper (see run_oracle.h).
#include "run_oracle.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "vm/opc.h"
#include "vm/run_impl.h"

namespace lumo {

namespace {

// Extended assignment operations are told apart from the others as this base plus their byte.
constexpr int EXT = 0x100;

// Sums, products and negations are worked out unsigned and brought back through here, because
// signed overflow is undefined in C++ while unsigned wraps: 0x7FFFFFFF + 1 gives 0x80000000, which
// comes back as INT32_MIN.
std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// One invocation: a body of `len` bytes at `ofs` of the object `code` locks.
struct inv {
  runcx& r;
  // Locks the object that defines the body, which for an inherited method is not `self`.
  // Operations that call out unlock it, and p() takes it again at the next fetch.
  run_lock& code;
  std::size_t ofs, len;
  mcmon self;
  std::uint16_t prop;
  int argc;
  int& brk;            // turns left before the next break check
  bool& stale;         // set when a local above the stack pointer was named
  std::size_t at = 0;  // where the running instruction began
  // Offset of the next byte to read, counted from the start of the body, not of the object.
  std::size_t pc = 0;
  // `entry` is the depth at which the body began, just above its arguments. `ebase` is the bottom
  // of the working stack: the same as `entry` until OPC_ENTER moves it above the locals, and the
  // level OPC_DISCARD returns to.
  std::ptrdiff_t entry = 0, ebase = 0;  // stack indexes

  // Locks the object again and checks the body's bounds on every fetch, since a call out may have
  // moved or resized it. The pointer holds only until the next unlock, so callers use it at once
  // and keep offsets instead.
  const std::uint8_t* p() {
    code.relock();
    if (!bytes_fit(code.size(), ofs, len)) run_signal(r, RUN_ERR_INVALID);
    return code.get() + ofs;
  }
  std::uint8_t u8() {
    if (len - pc < 1) run_signal(r, RUN_ERR_INVALID);
    return p()[pc++];
  }
  std::uint16_t u16() {
    if (pc > len || len - pc < 2) run_signal(r, RUN_ERR_INVALID);
    const std::uint16_t v = ld_u16(p() + pc);
    pc += 2;
    return v;
  }
  std::int32_t i32() {
    if (pc > len || len - pc < 4) run_signal(r, RUN_ERR_INVALID);
    const std::int32_t v = ld_i32(p() + pc);
    pc += 4;
    return v;
  }
  // A counted block operand, length field included (a copy: calls out may move the object).
  std::vector<std::uint8_t> block() {
    // The length field counts its own two bytes, so {4, 0, 'a', 'b'} has n = 4 and two bytes of
    // text, and a length below 2 cannot be right. u16 has already moved pc by 2, so pc is set from
    // `start`.
    const std::size_t start = pc;
    const std::uint16_t n = u16();
    if (n < 2 || len - start < n) run_signal(r, RUN_ERR_INVALID);
    pc = start + n;
    const std::uint8_t* b = p() + start;
    return {b, b + n};
  }
  // The target of the jump whose field starts at pc (which moves past it).
  std::size_t jump_target() {
    // The offset counts from the field itself, not from the opcode or the next instruction: a
    // field at 10 holding -8 leads to 2, one holding 5 leads to 15. A target equal to `len` is
    // refused, as there is no instruction there.
    const std::size_t field = pc;
    const std::int16_t off = static_cast<std::int16_t>(u16());
    const std::int64_t t = static_cast<std::int64_t>(field) + off;
    if (t < 0 || static_cast<std::uint64_t>(t) >= len) run_signal(r, RUN_ERR_INVALID);
    return static_cast<std::size_t>(t);
  }
  // Charges one turn. The count is refilled before the callback is asked, so the callback is
  // consulted once in RUN_BREAK_TURNS turns; when it answers true the run ends with
  // RUN_ERR_CANCEL.
  void turn() {
    if (--brk <= 0) {
      brk = RUN_BREAK_TURNS;
      if (r.runcxbrk && r.runcxbrk(r.runcxbrc)) run_signal(r, RUN_ERR_CANCEL);
    }
  }
  // Only a jump to the running instruction or an earlier one costs a turn. Outside this method pc
  // moves forward within an instruction or is handed back here (do_switch), so no loop inside a
  // body can avoid being charged.
  void go(std::size_t to) {
    if (to <= at) turn();
    pc = to;
  }
  // Sets the stack pointer to index `to`; a move up makes slots live again that hold leftovers.
  void reset_sp(std::ptrdiff_t to) {
    if (to > r.runcxsp - r.runcxstk) stale = true;
    r.runcxsp = r.runcxstk + to;
  }
  // Local 1 is the slot at the base pointer, 0 is the frame marker below it and -1 the argument
  // under that: with the base at index 11 these are 11, 10 and 9. Any slot of the whole stack may
  // be named; one at or above the stack pointer is allowed but sets `stale`, because its content
  // is left over from earlier use.
  run_val* local(std::int16_t i) {
    const std::int64_t pos = (r.runcxbp - r.runcxstk) + static_cast<std::int64_t>(i) - 1;
    if (pos < 0 || pos >= r.runcxstop - r.runcxstk) run_signal(r, RUN_ERR_INVALID);
    if (pos >= r.runcxsp - r.runcxstk) stale = true;
    return r.runcxstk + pos;
  }
};

// Declared ahead because the two recurse into each other: a body evaluates properties through
// eval, and eval runs the code it finds through run_body.
void run_body(runcx& r, run_lock& code, std::size_t ofs, std::size_t len, mcmon self,
              std::uint16_t prop, int argc, int& brk, bool& stale);

// A new invocation with a count of its own.
void run_fresh(runcx& r, run_lock& code, std::size_t ofs, std::size_t len, mcmon self,
               std::uint16_t prop, int argc, bool& stale) {
  // The count starts full and dies with this call, so the code run here neither spends nor refills
  // the turns of whoever asked for it.
  int brk = RUN_BREAK_TURNS;
  run_body(r, code, ofs, len, self, prop, argc, brk, stale);
}

// Property evaluation; `brk` is the caller's count when its opcode reaches code directly,
// none when the evaluation runs on behalf of an operation. `caller` is unlocked around code.
void eval(runcx& r, bool& stale, run_lock* caller, int* brk, mcmon target, std::uint16_t prop,
          bool skip, int argc, mcmon self) {
  if (target == MCMONINV) run_signal(r, RUN_ERR_NO_OBJECT);
  mcmcl& cl = *r.runcxmem;
  std::uint32_t hops = 0;
  // Each redirect followed enters a nesting level that no body of its own will leave. The
  // destructor gives them all back at once, on a return as well as on an error.
  struct hop_guard {
    runcx& r;
    std::uint32_t& n;
    ~hop_guard() { r.runcxdep -= n; }
  } hg{r, hops};
  // The demand callback gets one chance per evaluation, redirects included. If the property still
  // reads as DAT_DEMAND after it, the evaluation fails instead of asking forever.
  bool demanded = false;
  obj_hit hit = obj_find_prop(cl, target, prop, skip);
  for (;;) {
    // A property found nowhere evaluates to nil. `argc` is passed on only to code bodies; the
    // other outcomes here are not handed it and take no arguments off the stack.
    if (!hit.ofs) {
      run_push_nil(r);
      return;
    }
    if (hit.type == DAT_DEMAND) {
      if (demanded || !r.runcxdmd) run_signal(r, RUN_ERR_DEMAND_LOOP);
      demanded = true;
      if (caller) caller->unlock();
      r.runcxdmd(r.runcxdmc, target, prop);
      // The callback may have changed the object, so the earlier hit is worthless and the search
      // is made again.
      hit = obj_find_prop(cl, target, prop, skip);
      continue;
    }
    // Locks the object where the property was found, which may be an ancestor of `target`. It
    // becomes the `code` of the body that runs, and OPC_INHERIT later continues the search from
    // it.
    run_lock def(cl, hit.obj);
    bytes rec(def.get(), def.size());
    // The header must lie inside the object before the value's size can be read from it; rd_span
    // then checks the value against the object by that size.
    if (!bytes_fit(rec.size(), hit.ofs, PROP_HEADER_SIZE))
      err_throw(*r.runcxerr, ERR_FAC_MORV, OBJ_ERR_BAD_RECORD);
    const bytes value = rd_span(*r.runcxerr, OBJ_ERR_BAD_RECORD, rec, hit.ofs + PROP_HEADER_SIZE,
                                prop_size(rec.data() + hit.ofs));
    switch (hit.type) {
      case DAT_CODE: {
        // Kept as an offset because run_body locks the object anew at each fetch and adds the
        // offset to whatever address it then has.
        const std::size_t vofs = static_cast<std::size_t>(value.data() - def.get());
        if (caller) caller->unlock();
        // With a count, the call is charged like a backward jump, so methods that only call each
        // other still reach the break check.
        if (brk) {
          // Reached directly: a turn of the caller, and a level of nesting.
          if (--*brk <= 0) {
            *brk = RUN_BREAK_TURNS;
            if (r.runcxbrk && r.runcxbrk(r.runcxbrc)) run_signal(r, RUN_ERR_CANCEL);
          }
          run_body(r, def, vofs, value.size(), self, prop, argc, *brk, stale);
        } else {
          run_fresh(r, def, vofs, value.size(), self, prop, argc, stale);
        }
        return;
      }
      // A self-printing string goes straight to the output callback, without its two length bytes,
      // and leaves nothing on the stack.
      case DAT_DSTRING: {
        const bytes text = blk_checked(*r.runcxerr, LST_ERR_BAD_STRING, value).subspan(2);
        if (r.runcxprt && !text.empty())
          r.runcxprt(r.runcxprc, reinterpret_cast<const char*>(text.data()), text.size());
        return;
      }
      // The evaluation starts over on the object named by the value, which also becomes `self`: a
      // property of object 5 redirected to 7 runs as if 7 had been asked. The search includes that
      // object's own properties, and code reached this way gets a count of its own since `brk` is
      // dropped.
      case DAT_REDIRECT: {
        const mcmon next = rd_u16(*r.runcxerr, OBJ_ERR_BAD_RECORD, value, 0);
        def.unlock();
        run_enter_level(r);
        ++hops;
        if (next == MCMONINV) run_signal(r, RUN_ERR_NO_OBJECT);
        target = self = next;
        skip = false;
        brk = nullptr;
        hit = obj_find_prop(cl, target, prop, false);
        continue;
      }
      default: run_push_data(r, hit.type, value); return;
    }
  }
}

// ---- values ----

void push_block(runcx& r, std::uint8_t type, bytes blk, run_val* keep1 = nullptr,
                run_val* keep2 = nullptr) {
  // `blk` must stay where it is while room is reserved, as it is read only afterwards; the stepper
  // passes a private copy of the operand.
  std::uint8_t* dst = run_heap_reserve(r, blk.size(), 0, keep1, keep2);
  std::memmove(dst, blk.data(), blk.size());
  run_push_reserved(r, type);
}

// a + b (list append, string join, number sum), made without using the stack; `keep` is
// kept through a compaction. Errors: 1008.
run_val add_values(runcx& r, run_val a, run_val b, run_val* keep = nullptr) {
  // The left operand decides: a list takes any value on its right, while numbers and strings need
  // their own kind on both sides. The blocks are looked up again after the reservation because a
  // compaction may have moved them.
  errcx& ec = *r.runcxerr;
  if (a.type == DAT_NUMBER && b.type == DAT_NUMBER)
    return run_number_val(
        wrap(static_cast<std::uint32_t>(run_num(a)) + static_cast<std::uint32_t>(run_num(b))));
  if (a.type == DAT_LIST) {
    const std::size_t size = lst_append_size(ec, run_block(r, a), run_value(r, b));
    std::uint8_t* dst = run_heap_reserve(r, size, 0, &a, &b, keep);
    lst_append(ec, mbytes(dst, size), run_block(r, a), run_value(r, b));
    return run_heap_commit(r, DAT_LIST);
  }
  if (a.type == DAT_STRING && b.type == DAT_STRING) {
    const std::size_t size = lst_concat_size(ec, run_block(r, a), run_block(r, b));
    std::uint8_t* dst = run_heap_reserve(r, size, 0, &a, &b, keep);
    lst_concat(ec, mbytes(dst, size), run_block(r, a), run_block(r, b));
    return run_heap_commit(r, DAT_STRING);
  }
  run_signal(r, RUN_ERR_ADD);
}

// a - b (list removal, number difference) into `out`, made as add_values makes a sum; false
// when a list lost nothing (`out` is a itself then). Errors: 1009.
bool sub_values(runcx& r, run_val a, run_val b, run_val& out, run_val* keep = nullptr) {
  if (a.type == DAT_NUMBER && b.type == DAT_NUMBER) {
    out = run_number_val(
        wrap(static_cast<std::uint32_t>(run_num(a)) - static_cast<std::uint32_t>(run_num(b))));
    return true;
  }
  if (a.type != DAT_LIST) run_signal(r, RUN_ERR_SUBTRACT);
  // A removal cannot make the list longer, so room for the whole of `a` is enough. When nothing
  // was removed the reservation is not committed and takes no heap.
  const std::size_t size = run_block(r, a).size();
  std::uint8_t* dst = run_heap_reserve(r, size, 0, &a, &b, keep);
  const std::size_t got =
      lst_remove(*r.runcxerr, mbytes(dst, size), run_block(r, a), run_value(r, b));
  if (got == size) {
    out = a;
    return false;
  }
  out = run_heap_commit(r, DAT_LIST);
  return true;
}

// The number operations on a and b (b checked for division first).
std::int32_t number_op(runcx& r, int op, std::int32_t a, std::int32_t b) {
  const std::uint32_t ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
  switch (op) {
    case OPC_MULTIPLY: return wrap(ua * ub);
    case OPC_DIVIDE:
      if (b == 0) run_signal(r, RUN_ERR_DIVIDE);
      // INT32_MIN / -1 does not fit in 32 bits and is undefined in C++, so division by -1 is done
      // as a wrapping negation, which gives INT32_MIN again. Other quotients are cut toward zero:
      // -7 / 2 is -3.
      return b == -1 ? wrap(0u - ua) : a / b;
    case OPC_MODULO:
      if (b == 0) run_signal(r, RUN_ERR_DIVIDE);
      // Any remainder by -1 is 0; it is answered without dividing because INT32_MIN % -1 is
      // undefined too. Otherwise the sign follows the dividend: -7 % 2 is -1.
      return b == -1 ? 0 : a % b;
    case OPC_BIT_AND: return a & b;
    case OPC_BIT_OR: return a | b;
    case OPC_XOR: return a ^ b;
    // C++ leaves a shift by 32 or more undefined, so only the low five bits of the count are used:
    // a shift by 33 is a shift by 1.
    case OPC_SHIFT_LEFT: return wrap(ua << (b & 31));
    // The right shift keeps the sign: -8 >> 1 is -4.
    default: return a >> (b & 31);
  }
}

// Serves both the comparison opcodes, which push the answer, and the comparing jumps. The right
// operand is on top, so it comes off first. Equality is settled before val_compare, which can
// signal an error for values it cannot put in order.
bool compare_values(runcx& r, std::uint8_t op) {
  const run_val b = run_pop(r), a = run_pop(r);
  if (op == OPC_EQUAL || op == OPC_JUMP_EQUAL) return val_equal(run_value(r, a), run_value(r, b));
  if (op == OPC_NOT_EQUAL || op == OPC_JUMP_NOT_EQUAL)
    return !val_equal(run_value(r, a), run_value(r, b));
  const int c = val_compare(*r.runcxerr, run_value(r, a), run_value(r, b));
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

// A value that is neither logical nor a number is neither false nor true here, so a string makes
// OPC_JUMP_FALSE and OPC_JUMP_TRUE alike fall through.
bool is_false(const run_val& t) { return t.type == DAT_NIL || (t.type == DAT_NUMBER && t.v == 0); }
bool is_true(const run_val& t) { return t.type == DAT_TRUE || (t.type == DAT_NUMBER && t.v != 0); }

// ---- compound assignment ----

void assign(inv& f, std::uint8_t code) {
  // The steps follow the stack from the top: the destination's parts come off first, then the
  // current value is fetched (unless this is a plain store), then the right-hand side is popped
  // from beneath. While a property's code runs to give the current value, the right-hand side is
  // therefore still on the stack.
  runcx& r = f.r;
  int op = opc_asg_op(code);
  if (op == OPC_ASG_EXT) {
    const std::uint8_t ext = f.u8();
    if (ext < OPC_ASGX_MOD || ext > OPC_ASGX_LAST) run_signal(r, RUN_ERR_INVALID);
    op = EXT + ext;
  }
  const std::uint8_t dest = opc_asg_dest(code);
  run_val* slot = nullptr;
  mcmon obj = MCMONINV;
  std::uint16_t prop = 0;
  run_val list{}, index{};
  std::size_t el = 0;
  if (dest == OPC_ASG_LOCAL) slot = f.local(static_cast<std::int16_t>(f.u16()));
  if (dest == OPC_ASG_PROP) prop = f.u16();
  const std::size_t after = f.pc;
  switch (dest) {
    case OPC_ASG_LOCAL: break;
    case OPC_ASG_PROP: obj = run_pop_object(r); break;
    case OPC_ASG_LIST:
      // The index was pushed after the list. `el` is the offset of the element's type byte within
      // the block, which stays right even if the block moves.
      index = run_number_val(run_pop_number(r));
      list = run_pop_list(r);
      el = lst_element_offset(*r.runcxerr, run_block(r, list), run_num(index));
      break;
    default:
      prop = run_pop_property(r);
      obj = run_pop_object(r);
      break;
  }
  run_val cur{};
  if (op != OPC_ASG_STORE) {
    if (dest == OPC_ASG_LOCAL) {
      cur = *slot;
    } else if (dest == OPC_ASG_LIST) {
      bytes blk = run_block(r, list);
      run_push_element(r, list);  // kept through the copy
      run_push(r, val_from_data(*r.runcxerr, blk[el], blk.subspan(el + 1)));
      cur = run_pop(r);
      list = run_pop(r);
    } else {
      // Reading the current value may run a method. It gets a turn count of its own and no
      // arguments, with the object itself as `self`.
      eval(r, f.stale, &f.code, nullptr, obj, prop, false, 0, obj);
      cur = run_pop(r);
    }
  }
  run_val old = cur;
  run_val rhs{};
  if (op != OPC_ASG_INC && op != OPC_ASG_DEC) rhs = run_pop(r);
  // The new value, made without room on the stack (the rule needs none before its result),
  // with what the store still needs kept through a compaction: the list, or the old value.
  run_val* keep = dest == OPC_ASG_LIST ? &list : &old;
  // Set when a subtraction took nothing from a list. The store is then left out altogether, so the
  // property is not rewritten and no undo record is asked for.
  bool skip = false;
  run_val nv{};
  auto num = [&](const run_val& v) {
    if (v.type != DAT_NUMBER) run_signal(r, RUN_ERR_NUMBER);
    return run_num(v);
  };
  switch (op) {
    case OPC_ASG_STORE: nv = rhs; break;
    case OPC_ASG_ADD: nv = add_values(r, cur, rhs, keep); break;
    case OPC_ASG_SUB: skip = !sub_values(r, cur, rhs, nv, keep); break;
    case OPC_ASG_INC: nv = run_number_val(wrap(static_cast<std::uint32_t>(num(cur)) + 1u)); break;
    case OPC_ASG_DEC: nv = run_number_val(wrap(static_cast<std::uint32_t>(num(cur)) - 1u)); break;
    case OPC_ASG_MUL: nv = run_number_val(number_op(r, OPC_MULTIPLY, num(cur), num(rhs))); break;
    case OPC_ASG_DIV: {
      const std::int32_t a = num(cur), b = num(rhs);
      nv = run_number_val(number_op(r, OPC_DIVIDE, a, b));
      break;
    }
    case EXT + OPC_ASGX_MOD: {
      const std::int32_t a = num(cur), b = num(rhs);
      nv = run_number_val(number_op(r, OPC_MODULO, a, b));
      break;
    }
    case EXT + OPC_ASGX_SHL:
    case EXT + OPC_ASGX_SHR: {
      const std::int32_t a = num(cur), b = num(rhs);
      nv = run_number_val(
          number_op(r, op == EXT + OPC_ASGX_SHL ? OPC_SHIFT_LEFT : OPC_SHIFT_RIGHT, a, b));
      break;
    }
    // And, or, xor work on two logicals or on two numbers: true and nil give nil, 6 and 3 give 2.
    // A mixed pair ends in the number error raised by `num`.
    default: {
      const bool logical = (cur.type == DAT_TRUE || cur.type == DAT_NIL) &&
                           (rhs.type == DAT_TRUE || rhs.type == DAT_NIL);
      if (logical) {
        const bool a = cur.type == DAT_TRUE, b = rhs.type == DAT_TRUE;
        const bool v = op == EXT + OPC_ASGX_AND  ? (a && b)
                       : op == EXT + OPC_ASGX_OR ? (a || b)
                                                 : (a != b);
        nv = run_val{v ? DAT_TRUE : DAT_NIL, 0};
      } else {
        const std::int32_t a = num(cur), b = num(rhs);
        nv = run_number_val(number_op(r,
                                      op == EXT + OPC_ASGX_AND  ? OPC_BIT_AND
                                      : op == EXT + OPC_ASGX_OR ? OPC_BIT_OR
                                                                : OPC_XOR,
                                      a, b));
      }
      break;
    }
  }
  run_val result;
  // Lists are values: the instruction builds a changed copy and yields that whole list, not the
  // element, leaving it to later code to store it somewhere. OPC_ASG_RESULT_NEW plays no part
  // here.
  if (dest == OPC_ASG_LIST) {
    if (skip) {
      result = list;
    } else {
      // The old list's prefix, the new element, its suffix.
      errcx& ec = *r.runcxerr;
      bytes blk = run_block(r, list);
      bytes rest = blk.subspan(el);
      lst_skip_element(ec, rest);
      // lst_skip_element leaves in `rest` what follows the element. For two numbers the block is 2
      // + 5 + 5 = 12 bytes; replacing the first (el = 2) leaves 5 in `rest`, so old_el = 12 - 2 -
      // 5 = 5, and another number gives size = 12 - 5 + 1 + 4 = 12.
      const std::size_t old_el = blk.size() - el - rest.size();
      const std::size_t size = blk.size() - old_el + 1 + val_element_size(run_value(r, nv));
      // Must come before the size is narrowed to the 16-bit length field, where a larger one would
      // be cut.
      if (size > LST_MAX_BLOCK) run_signal(r, ERR_HEAP_OVERFLOW);
      std::uint8_t* dst = run_heap_reserve(r, size, 0, &list, &nv);
      // The reservation may have moved the list, so the view taken before it is replaced; `el` and
      // `old_el` are offsets and still hold.
      blk = run_block(r, list);
      st_u16(dst, static_cast<std::uint16_t>(size));
      std::memcpy(dst + 2, blk.data() + 2, el - 2);
      const std::size_t w = el + val_store_element(mbytes(dst + el, size - el), run_value(r, nv));
      std::memcpy(dst + w, blk.data() + el + old_el, blk.size() - el - old_el);
      result = run_heap_commit(r, DAT_LIST);
    }
  } else {
    if (dest == OPC_ASG_LOCAL) {
      if (!skip) *slot = nv;
    } else if (!skip) {
      std::uint8_t buf[4];
      bytes data;
      if (nv.type == DAT_NUMBER) {
        st_u32(buf, nv.v);
        data = bytes(buf, 4);
      } else {
        data = run_store_bytes(r, nv, buf);
      }
      // In place where the entry takes it, else anew, as the interpreter stores: the two
      // leave the object's memory laid out differently, and code may read it (its own body).
      const std::uint8_t type = static_cast<std::uint8_t>(nv.type);
      // The object written to may be the very one whose code is running, so its lock is given up
      // first. The next fetch through p() locks it again and checks the bounds.
      f.code.unlock();
      if (!obj_set_prop_in_place(*r.runcxmem, r.runcxpch, obj, prop, type, data, r.runcxundo))
        obj_set_prop(*r.runcxmem, obj, prop, type, data, r.runcxundo);
    }
    // The flag tells the prefix from the postfix form: incrementing 5 yields 6 with it and 5
    // without. A plain store yields the stored value either way.
    result = (op == OPC_ASG_STORE || (code & OPC_ASG_RESULT_NEW)) ? nv : old;
  }
  // A following discard is taken with the store.
  if (after < f.len && f.p()[after] == OPC_DISCARD) {
    f.pc = after + 1;
    f.reset_sp(f.ebase);
  } else {
    run_push_element(r, result);
  }
}

// ---- the stepper ----

void frame_leave(runcx& r) {
  // The slot below the base pointer holds the marker with the caller's base index. With the base
  // at 11 and a marker of 4 at index 10, the stack pointer becomes 10 and the base 4, which leaves
  // the arguments on top. The marker is checked because byte code can overwrite it, for instance
  // as local 0.
  const std::ptrdiff_t bpi = r.runcxbp - r.runcxstk;
  if (bpi <= 0) run_signal(r, RUN_ERR_UNDERFLOW);
  const run_val marker = r.runcxstk[bpi - 1];
  if (marker.type != DAT_FRAME || marker.v > static_cast<std::size_t>(r.runcxstop - r.runcxstk))
    run_signal(r, RUN_ERR_INVALID);
  r.runcxsp = r.runcxstk + bpi - 1;
  r.runcxbp = r.runcxstk + marker.v;
}

// The arguments lie directly below the marker, so once the frame is gone they are dropped by
// lowering the stack pointer; too few elements is an underflow.
void do_return(runcx& r, int argc) {
  frame_leave(r);
  if (run_depth(r) < static_cast<std::size_t>(argc)) run_signal(r, RUN_ERR_UNDERFLOW);
  r.runcxsp -= argc;
}

// Reads a switch table and returns where control goes.
std::size_t do_switch(inv& f) {
  runcx& r = f.r;
  // The table lies elsewhere in the body: a 16-bit count, then for each case a kind byte, its
  // operand and a jump field, and last the default's jump field. The first matching case wins.
  f.pc = f.jump_target();
  const run_val v = run_pop(r);
  const bytes vblk = run_is_block(v.type) ? run_block(r, v) : bytes();
  std::uint8_t kind = 0;
  switch (v.type) {
    case DAT_NUMBER: kind = OPC_CASE_NUMBER; break;
    case DAT_OBJECT: kind = OPC_CASE_OBJECT; break;
    case DAT_STRING: kind = OPC_CASE_STRING; break;
    case DAT_NIL: kind = OPC_CASE_NIL; break;
    case DAT_LIST: kind = OPC_CASE_LIST; break;
    case DAT_TRUE: kind = OPC_CASE_TRUE; break;
    case DAT_FNPTR: kind = OPC_CASE_FUNCTION; break;
    case DAT_PROPPTR: kind = OPC_CASE_PROPERTY; break;
    default: break;
  }
  const std::uint16_t count = f.u16();
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t k = f.u8();
    bool match = false;
    switch (k) {
      // The operand is read before the kinds are compared, here and in the cases below, because pc
      // has to pass it even when the value is of another type.
      case OPC_CASE_NUMBER: match = f.i32() == run_num(v) && kind == k; break;
      case OPC_CASE_OBJECT:
      case OPC_CASE_FUNCTION:
      case OPC_CASE_PROPERTY:
        match = f.u16() == static_cast<std::uint16_t>(v.v) && kind == k;
        break;
      case OPC_CASE_STRING:
      case OPC_CASE_LIST: {
        const std::vector<std::uint8_t> c = f.block();
        match = kind == k && c.size() == vblk.size() &&
                std::memcmp(c.data(), vblk.data(), c.size()) == 0;
        break;
      }
      case OPC_CASE_NIL:
      case OPC_CASE_TRUE: match = kind == k; break;
      // Compares with the running method's object, so the case carries no operand.
      case OPC_CASE_SELF: match = v.type == DAT_OBJECT && static_cast<mcmon>(v.v) == f.self; break;
      default: run_signal(r, RUN_ERR_INVALID);
    }
    // Only the case taken must lead inside the body.
    const std::size_t field = f.pc;
    f.u16();
    if (match) {
      f.pc = field;
      return f.jump_target();
    }
  }
  return f.jump_target();
}

// A call of function `fn` that the caller's opcode makes: a turn of the caller's count.
void call_function(inv& f, mcmon fn, int argc) {
  // The turn is charged before anything else, so endless recursion meets the break check too. The
  // callee shares the caller's count, runs without a `self`, and its body is the entire object.
  f.turn();
  f.code.unlock();
  run_lock callee(*f.r.runcxmem, fn);
  run_body(f.r, callee, 0, callee.size(), MCMONINV, 0, argc, f.brk, f.stale);
}

// Runs one instruction that does not end the body; run_body deals with those that do. Whatever
// calls out either unlocks `f.code` first or passes it along to be unlocked.
void step(inv& f) {
  runcx& r = f.r;
  f.at = f.pc;
  const std::uint8_t op = f.u8();
  if (opc_is_assign(op)) return assign(f, op);
  switch (op) {
    case OPC_PUSH_NUMBER: run_push_number(r, f.i32()); return;
    case OPC_PUSH_OBJECT: run_push_element(r, run_typed(DAT_OBJECT, f.u16())); return;
    case OPC_NEGATE:
      run_push_number(r, wrap(0u - static_cast<std::uint32_t>(run_pop_number(r))));
      return;
    case OPC_LOGICAL_NOT: {
      const std::uint8_t t = run_top_type(r);
      if (t == DAT_TRUE || t == DAT_NIL) {
        run_pop(r);
        run_push_logical(r, t == DAT_NIL);
      } else {
        run_push_logical(r, run_pop_number(r) == 0);
      }
      return;
    }
    case OPC_ADD: {
      const run_val b = run_pop(r), a = run_pop(r);
      run_push_element(r, add_values(r, a, b));
      return;
    }
    case OPC_SUBTRACT: {
      const run_val b = run_pop(r), a = run_pop(r);
      run_val d;
      // The return value is not needed: when nothing was removed, `d` is the left list itself.
      sub_values(r, a, b, d);
      run_push_element(r, d);
      return;
    }
    case OPC_MULTIPLY:
    case OPC_DIVIDE:
    case OPC_MODULO:
    case OPC_BIT_AND:
    case OPC_BIT_OR:
    case OPC_SHIFT_LEFT:
    case OPC_SHIFT_RIGHT: {
      const std::int32_t b = run_pop_number(r);
      // Tested before the left operand is popped, so a zero divisor is reported as such even when
      // the left operand is no number.
      if ((op == OPC_DIVIDE || op == OPC_MODULO) && b == 0) run_signal(r, RUN_ERR_DIVIDE);
      const std::int32_t a = run_pop_number(r);
      run_push_number(r, number_op(r, op, a, b));
      return;
    }
    case OPC_XOR: {
      const std::uint8_t t = run_top_type(r);
      if (t == DAT_TRUE || t == DAT_NIL) {
        const bool b = run_pop_logical(r), a = run_pop_logical(r);
        run_push_logical(r, a != b);
      } else {
        const std::int32_t b = run_pop_number(r), a = run_pop_number(r);
        run_push_number(r, a ^ b);
      }
      return;
    }
    case OPC_BIT_NOT: run_push_number(r, ~run_pop_number(r)); return;
    case OPC_EQUAL:
    case OPC_NOT_EQUAL:
    case OPC_GREATER:
    case OPC_GREATER_EQUAL:
    case OPC_LESS:
    case OPC_LESS_EQUAL: run_push_logical(r, compare_values(r, op)); return;
    case OPC_CALL_FUNCTION: {
      // Operands are read in statements of their own wherever two come from the byte code, since
      // C++ does not fix the order in which a call's arguments are evaluated.
      const int argc = f.u8();
      call_function(f, f.u16(), argc);
      return;
    }
    case OPC_CALL_FUNCTION_PTR: {
      const int argc = f.u8();
      call_function(f, run_pop_function(r), argc);
      return;
    }
    case OPC_GET_PROP: {
      const int argc = f.u8();
      const std::uint16_t pr = f.u16();
      const mcmon obj = run_pop_object(r);
      eval(r, f.stale, &f.code, &f.brk, obj, pr, false, argc, obj);
      return;
    }
    case OPC_GET_PROP_PTR: {
      const int argc = f.u8();
      const std::uint16_t pr = run_pop_property(r);
      const mcmon obj = run_pop_object(r);
      eval(r, f.stale, &f.code, &f.brk, obj, pr, false, argc, obj);
      return;
    }
    case OPC_GET_SELF_PROP: {
      const int argc = f.u8();
      eval(r, f.stale, &f.code, &f.brk, f.self, f.u16(), false, argc, f.self);
      return;
    }
    case OPC_GET_SELF_PROP_PTR: {
      const int argc = f.u8();
      eval(r, f.stale, &f.code, &f.brk, f.self, run_pop_property(r), false, argc, f.self);
      return;
    }
    case OPC_GET_OBJECT_PROP: {
      const int argc = f.u8();
      const mcmon obj = f.u16();
      eval(r, f.stale, &f.code, &f.brk, obj, f.u16(), false, argc, obj);
      return;
    }
    case OPC_CALL_NAMED: {
      const int argc = f.u8();
      const std::uint16_t pr = f.u16();
      // Evaluates the named object's property but keeps the current `self`, unlike
      // OPC_GET_OBJECT_PROP, where the named object becomes `self`.
      eval(r, f.stale, &f.code, &f.brk, f.u16(), pr, false, argc, f.self);
      return;
    }
    case OPC_CALL_NAMED_PTR: {
      const int argc = f.u8();
      const mcmon obj = f.u16();
      eval(r, f.stale, &f.code, &f.brk, obj, run_pop_property(r), false, argc, f.self);
      return;
    }
    case OPC_INHERIT: {
      const int argc = f.u8();
      // The search starts at the object that defines the running code and skips its own
      // definition. If a method of object 3 runs for object 5, starting at 5 would find the same
      // method again and never get past it.
      eval(r, f.stale, &f.code, &f.brk, f.code.obj(), f.u16(), true, argc, f.self);
      return;
    }
    case OPC_INHERIT_PTR: {
      const int argc = f.u8();
      eval(r, f.stale, &f.code, &f.brk, f.code.obj(), run_pop_property(r), true, argc, f.self);
      return;
    }
    case OPC_GET_PROP_DATA:
    case OPC_GET_PROP_PTR_DATA:
    case OPC_GET_SELF_DATA: {
      std::uint16_t pr;
      mcmon obj;
      if (op == OPC_GET_PROP_PTR_DATA) {
        pr = run_pop_property(r);
        obj = run_pop_object(r);
      } else {
        pr = f.u16();
        obj = op == OPC_GET_SELF_DATA ? f.self : run_pop_object(r);
      }
      run_eval_data(r, obj, pr);
      eval(r, f.stale, &f.code, nullptr, obj, pr, false, 0, obj);
      return;
    }
    case OPC_GET_LOCAL: {
      // Copied before the push, because the local may be the slot at the stack pointer, which the
      // push overwrites.
      const run_val v = *f.local(static_cast<std::int16_t>(f.u16()));
      run_push_element(r, v);
      return;
    }
    case OPC_ENTER: {
      const std::uint16_t n = f.u16();
      // Anything the body pushed before this is dropped. With the stack pointer at 10, the base at
      // 4 and n = 2, the marker 4 goes to index 10, the base becomes 11, the locals at 11 and 12
      // start as nil, and `ebase` is 13. The marker is why n + 1 slots are needed.
      f.reset_sp(f.entry);
      if (r.runcxstop - r.runcxsp < n + 1) run_signal(r, RUN_ERR_STACK_OVERFLOW);
      *r.runcxsp++ = run_val{DAT_FRAME, static_cast<std::uint32_t>(r.runcxbp - r.runcxstk)};
      r.runcxbp = r.runcxsp;
      for (std::uint16_t i = 0; i < n; ++i) *r.runcxsp++ = run_val{DAT_NIL, 0};
      f.ebase = r.runcxsp - r.runcxstk;
      return;
    }
    case OPC_DISCARD: f.reset_sp(f.ebase); return;
    case OPC_JUMP: f.go(f.jump_target()); return;
    case OPC_SKIP_BLOCK: {
      const std::uint16_t n = f.u16();
      // The length counts its own field, which starts one byte after the opcode: at 20 with n = 6,
      // control goes to 27. The target is always ahead, so no turn is charged; it may be the very
      // end of the body, which run_body then refuses.
      if (n < 2 || f.len - f.at - 1 < n) run_signal(r, RUN_ERR_INVALID);
      f.go(f.at + 1 + n);
      return;
    }
    case OPC_JUMP_FALSE:
    case OPC_JUMP_TRUE: {
      // A target outside the body fails only when the jump is taken.
      const std::size_t field = f.pc;
      f.u16();
      const run_val t = run_pop(r);
      if (op == OPC_JUMP_FALSE ? is_false(t) : is_true(t)) {
        f.pc = field;
        f.go(f.jump_target());
      }
      return;
    }
    case OPC_JUMP_EQUAL:
    case OPC_JUMP_NOT_EQUAL:
    case OPC_JUMP_GREATER:
    case OPC_JUMP_GREATER_EQUAL:
    case OPC_JUMP_LESS:
    case OPC_JUMP_LESS_EQUAL: {
      const std::size_t field = f.pc;
      f.u16();
      if (compare_values(r, op)) {
        f.pc = field;
        f.go(f.jump_target());
      }
      return;
    }
    case OPC_JUMP_UNLESS_BOTH:
    case OPC_JUMP_UNLESS_EITHER: {
      const std::size_t field = f.pc;
      f.u16();
      const bool a = run_pop_logical(r);
      bool b = true;
      // The second operand is popped only when the first does not settle the matter. For
      // OPC_JUMP_UNLESS_BOTH a nil first operand jumps at once, for OPC_JUMP_UNLESS_EITHER a true
      // one falls through at once, and in both cases the second stays on the stack.
      if (op == OPC_JUMP_UNLESS_BOTH ? a : !a) b = run_pop_logical(r);
      const bool jump = op == OPC_JUMP_UNLESS_BOTH ? (!a || !b) : (!a && !b);
      if (jump) {
        f.pc = field;
        f.go(f.jump_target());
      }
      return;
    }
    case OPC_JUMP_IF_TRUE_KEEP: {
      const std::size_t field = f.pc;
      f.u16();
      const std::uint8_t t = run_top_type(r);
      if (t != DAT_TRUE) {
        // On a jump the true value stays as the result of the whole expression; otherwise it is
        // removed to make way for the next operand. Only true and nil are accepted.
        if (run_pop(r).type != DAT_NIL) run_signal(r, RUN_ERR_LOGICAL);
        return;
      }
      f.pc = field;
      f.go(f.jump_target());
      return;
    }
    case OPC_JUMP_IF_FALSE_KEEP: {
      const std::size_t field = f.pc;
      f.u16();
      // The top is looked at directly rather than popped, so an empty stack has to be caught here.
      // The number 0 counts as false and is kept like nil; any other value is dropped without a
      // type check.
      if (run_depth(r) == 0) run_signal(r, RUN_ERR_UNDERFLOW);
      if (!is_false(r.runcxsp[-1])) {
        run_pop(r);
        return;
      }
      f.pc = field;
      f.go(f.jump_target());
      return;
    }
    case OPC_PUSH_SELF: run_push_element(r, run_typed(DAT_OBJECT, f.self)); return;
    case OPC_SAY: {
      const std::vector<std::uint8_t> b = f.block();
      // The text was copied by block(), so the lock can go before the callback runs.
      f.code.unlock();
      if (r.runcxprt && b.size() > 2)
        r.runcxprt(r.runcxprc, reinterpret_cast<const char*>(b.data() + 2), b.size() - 2);
      return;
    }
    case OPC_CALL_BUILTIN: {
      const int argc = f.u8();
      const std::uint16_t n = f.u16();
      if (n >= RUN_BIF_SLOTS || !r.runcxbi[n] || !r.runcxbcx) run_signal(r, RUN_ERR_INVALID);
      f.code.unlock();
      r.runcxbi[n](*r.runcxbcx, argc);
      return;
    }
    case OPC_PUSH_STRING:
    case OPC_PUSH_LIST: {
      const std::vector<std::uint8_t> b = f.block();
      // Checked ahead of the heap reservation, so that a full stack is the error reported even if
      // the heap is full too.
      if (r.runcxsp >= r.runcxstop) run_signal(r, RUN_ERR_STACK_OVERFLOW);
      push_block(r, op == OPC_PUSH_STRING ? DAT_STRING : DAT_LIST, b);
      return;
    }
    case OPC_PUSH_NIL: run_push_nil(r); return;
    case OPC_PUSH_TRUE: run_push_true(r); return;
    case OPC_PUSH_FUNCTION: run_push_element(r, run_typed(DAT_FNPTR, f.u16())); return;
    case OPC_PUSH_PROPERTY: run_push_element(r, run_typed(DAT_PROPPTR, f.u16())); return;
    case OPC_PUSH_ARGC: run_push_number(r, f.argc); return;
    case OPC_EXIT: run_signal(r, RUN_ERR_EXIT);
    case OPC_ABORT: run_signal(r, RUN_ERR_ABORT);
    case OPC_ASK_DO: run_signal(r, RUN_ERR_ASKDO);
    case OPC_ASK_IO: {
      const std::uint16_t obj = f.u16();
      err_throw_args(*r.runcxerr, RUN_ERR_ASKIO, ERR_FAC_MORV, {err_num(obj)});
    }
    case OPC_INDEX: {
      const run_val n = run_pop(r);
      if (n.type != DAT_NUMBER) run_signal(r, RUN_ERR_NUMBER);
      const run_val list = run_pop(r);
      if (list.type != DAT_LIST) run_signal(r, LST_ERR_BAD_LIST);
      const bytes blk = run_block(r, list);
      const std::size_t el = lst_element_offset(*r.runcxerr, blk, run_num(n));
      run_push(r, val_from_data(*r.runcxerr, blk[el], blk.subspan(el + 1)));
      return;
    }
    case OPC_BUILD_LIST: {
      const std::uint16_t count = f.u16();
      if (run_depth(r) < count) run_signal(r, RUN_ERR_UNDERFLOW);
      run_val* top = r.runcxsp;
      std::size_t size = 2;
      // Each element takes a type byte plus its data: three numbers make 2 + 3 * 5 = 17 bytes.
      for (run_val* e = top - count; e < top; ++e) size += 1 + val_element_size(run_value(r, *e));
      if (size > LST_MAX_BLOCK) run_signal(r, ERR_HEAP_OVERFLOW);
      // The elements now lie above the stack pointer but are still read after the reservation, so
      // their count goes along with it.
      r.runcxsp -= count;
      std::uint8_t* dst = run_heap_reserve(r, size, count);
      st_u16(dst, static_cast<std::uint16_t>(size));
      std::size_t w = 2;
      // Taken from the top down: the value pushed last becomes the first element of the list.
      for (run_val* e = top; e > top - count;) {
        --e;
        w += val_store_element(mbytes(dst + w, size - w), run_value(r, *e));
      }
      run_push_reserved(r, DAT_LIST);
      return;
    }
    case OPC_SWITCH: f.go(do_switch(f)); return;
    case OPC_CHECK_ARGC: {
      const std::uint8_t c = f.u8();
      // With the flag the rest of the byte is a minimum: OPC_ARGC_AT_LEAST + 2 accepts two
      // arguments or more, a plain 2 exactly two.
      const bool ok = (c & OPC_ARGC_AT_LEAST) ? f.argc >= c - OPC_ARGC_AT_LEAST : f.argc == c;
      if (!ok) {
        char name[64];
        std::snprintf(name, sizeof name, f.prop ? "%s.%s" : "%s", RUN_NO_SYMBOLS, RUN_NO_SYMBOLS);
        err_throw_args(*r.runcxerr, RUN_ERR_ARGC, ERR_FAC_MORV,
                       {err_save_string(*r.runcxerr, name)});
      }
      return;
    }
    case OPC_LINE_MARKER:
    case OPC_LINE_MARKER2: {
      const std::uint8_t n = f.u8();
      // The length byte counts itself, so n - 1 bytes remain to be passed and zero is invalid.
      if (n < 1 || f.len - f.pc < n - 1u) run_signal(r, RUN_ERR_INVALID);
      f.pc += n - 1u;
      r.runcxlin = run_pos{f.code.obj(), f.prop, static_cast<std::uint32_t>(f.at)};
      return;
    }
    case OPC_GET_FRAME_LOCAL: {
      // The operands are read although nothing uses them, so an instruction cut short by the end
      // of the body is reported as invalid instead.
      f.u16();
      f.u16();
      f.u16();
      run_signal(r, RUN_ERR_FRAME_LOCAL);
    }
    case OPC_NEW_OBJECT: run_new_object(r, &f.code); return;
    case OPC_DELETE_OBJECT: run_delete_object(r, &f.code); return;
    case OPC_CALL_EXTERNAL: {
      const int argc = f.u8();
      const std::uint16_t n = f.u16();
      f.code.unlock();
      run_call_external(r, n, argc);
      return;
    }
    default: run_signal(r, RUN_ERR_INVALID);
  }
}

// Runs one body until it returns; the opcodes that end it are handled here.
void run_body(runcx& r, run_lock& code, std::size_t ofs, std::size_t len, mcmon self,
              std::uint16_t prop, int argc, int& brk, bool& stale) {
  run_depth_guard depth(r);
  run_argc_guard args(r, argc);
  r.runcxfltset = false;
  inv f{r, code, ofs, len, self, prop, argc, brk, stale};
  // The arguments are already on the stack below this point. OPC_ENTER and OPC_DISCARD return to
  // these levels.
  f.entry = f.ebase = r.runcxsp - r.runcxstk;
  try {
    if (!bytes_fit(code.size(), ofs, len)) run_signal(r, RUN_ERR_INVALID);
    for (;;) {
      if (f.pc >= f.len) {
        // Set so that the position recorded below is where the code ran out, not the start of the
        // last instruction.
        f.at = f.pc;
        run_signal(r, RUN_ERR_INVALID);
      }
      const std::uint8_t op = f.p()[f.pc];
      if (op == OPC_RETURN) {
        f.at = f.pc;
        do_return(r, argc);
        return;
      }
      if (op == OPC_RETURN_VALUE) {
        f.at = f.pc;
        if (run_depth(r) == 0) run_signal(r, RUN_ERR_UNDERFLOW);
        run_val result{DAT_NIL, 0};
        // A frame marker on top means that the body left no value; nil is returned, and the marker
        // stays for do_return to find.
        if (r.runcxsp[-1].type != DAT_FRAME) result = run_pop(r);
        do_return(r, argc);
        // The result takes the place of the arguments: with two at 8 and 9 and the marker at 10,
        // the stack pointer falls to 10, then to 8, and the result lands at 8.
        run_push_element(r, result);
        return;
      }
      // Ends the body with the stack as it stands: no frame is undone and no arguments are
      // dropped.
      if (op == OPC_HALT) return;
      if (op == OPC_PASS) {
        f.at = f.pc++;
        const std::uint16_t pr = f.u16();
        // Only the frame goes. The arguments stay for the inherited method, which gets the same
        // `argc` and `self` and drops them on its own return.
        frame_leave(r);
        eval(r, stale, &code, nullptr, code.obj(), pr, true, argc, self);
        return;
      }
      step(f);
    }
  } catch (const err_signal&) {
    // The error passes through the innermost body first; the flag keeps the outer ones from
    // replacing its position with that of their call.
    if (!r.runcxfltset) {
      r.runcxflt = run_pos{code.obj(), prop, static_cast<std::uint32_t>(f.at)};
      r.runcxfltset = true;
    }
    throw;
  }
}

}  // namespace

// The arguments must already be on the stack. `stale` is only ever set here, never cleared, so the
// caller starts it as false.
void oracle_call_function(runcx& rcx, mcmon fn, int argc, bool& stale) {
  run_lock code(*rcx.runcxmem, fn);
  run_fresh(rcx, code, 0, code.size(), MCMONINV, 0, argc, stale);
}

// With no calling body there is no lock to release and no count to share, so any code found starts
// with a full one.
void oracle_eval_prop(runcx& rcx, mcmon target, std::uint16_t prop, bool skip_own, int argc,
                      mcmon self, bool& stale) {
  eval(rcx, stale, nullptr, nullptr, target, prop, skip_own, argc, self);
}

}  // namespace lumo
