// run_xlat: the translator and the cache of translations (see run_xlat.h and
// docs/internals.md).
//
// What every translation holds (run_xlat_verify checks it):
// - Each instruction is what the bytes at its `at` decode to, or a join of the bytes from `at`
//   on that the decoder makes; `next` is `at` plus the bytes it takes, and part[k] the offsets
//   of its joined operations, in order, inside the body. An in-place test is a copy of the test
//   it jumps back to, with the jump's `at` and `next` and the test's parts; a step form is the
//   increment before such a jump, which follows it.
// - The instruction after one that can fall through begins at its `next` (an XOP_GOTO when
//   those bytes were decoded elsewhere).
// - Every jump names the instruction at its target, or one that fails where the bytes would.
// - Instruction 0 is the XOP_FAIL at the body's end; the body starts at the instruction of
//   its first byte, and the index names for each byte the instruction that begins there.
// - A translation is a pure function of the bytes and the entries it was asked for.
#include "vm/run_xlat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/bytes.h"
#include "vm/opc.h"
#include "vm/opc_read.h"
#include "vm/run.h"
#include "vm/run_impl.h"

// Translations are checked against their rules in debug builds and wherever the build asks
// for it (the sanitizer and fuzzing builds).
#if !defined(LUMO_XLAT_VERIFY) && !defined(NDEBUG)
#define LUMO_XLAT_VERIFY 1
#endif

namespace lumo {

namespace {

// ---- decoding one instruction ----

// How control leaves a decoded instruction.
enum class flow : std::uint8_t {
  falls,     // on to the next instruction
  branches,  // on to the next, or to `target`
  jumps,     // to `target` only
  ends,      // nowhere in this body (returns, errors, switch)
};

struct decoded {
  run_xin in;
  std::size_t size = 0;  // bytes taken
  flow how = flow::falls;
  std::int64_t target = -1;  // byte offset of a branch or jump
};

// Sets where the bytes of `in` are: from `at` for `size` bytes, its parts all at `at`.
void place(run_xin& in, std::size_t at, std::size_t size) {
  in.at = static_cast<run_xofs>(at);
  in.next = static_cast<run_xofs>(at + size);
  for (run_xofs& p : in.part) p = in.at;
}

// Sets where the joined parts of `in` begin: the first at `at`, then `second`, then `third`.
void parts(run_xin& in, std::size_t second, std::size_t third) {
  in.part[1] = static_cast<run_xofs>(second);
  in.part[2] = static_cast<run_xofs>(third);
}

// The instruction that signals `number` at `at` when reached.
decoded failing(std::size_t at, int number = RUN_ERR_INVALID) {
  decoded d;
  d.in.h = XOP_FAIL;
  place(d.in, at, 0);
  d.in.a = number;
  d.how = flow::ends;
  return d;
}

bool is_jump_compare(std::uint8_t op) { return op >= OPC_JUMP_EQUAL && op <= OPC_JUMP_LESS_EQUAL; }

// The forms of a joined binary operation: what feeds it.
enum class feed { two_locals, local_and_constant, constant, local };

// The joined handler of binary operation `op` fed by `form`, or 0 when `op` joins nothing.
std::uint16_t joined_binary(std::uint8_t op, feed form) {
  switch (op) {
#define RUN_XOP_CHOICE(o)                                                             \
  case OPC_##o:                                                                       \
    return static_cast<std::uint16_t>(form == feed::two_locals           ? XOP_LL_##o \
                                      : form == feed::local_and_constant ? XOP_LK_##o \
                                      : form == feed::constant           ? XOP_K_##o  \
                                                                         : XOP_L_##o);
    RUN_XLAT_BINARY(RUN_XOP_CHOICE)
#undef RUN_XOP_CHOICE
    default: return 0;
  }
}

// The joined handler of jump-compare `op`: a local with a constant (or with a local), in
// place of a jump to it or not.
std::uint16_t joined_jump(std::uint8_t op, bool constant, bool in_place) {
  switch (op) {
#define RUN_XOP_CHOICE(o)                                                                    \
  case OPC_JUMP_##o:                                                                         \
    return static_cast<std::uint16_t>(constant ? (in_place ? XOP_JLK_THEN_##o : XOP_JLK_##o) \
                                               : (in_place ? XOP_JLL_THEN_##o : XOP_JLL_##o));
    RUN_XLAT_COMPARE(RUN_XOP_CHOICE)
#undef RUN_XOP_CHOICE
    default: return 0;
  }
}

// Whether handler `h` is a joined jump-compare not carried out in place.
bool is_joined_test(std::uint16_t h) {
  switch (h) {
#define RUN_XOP_TEST(o) \
  case XOP_JLK_##o:     \
  case XOP_JLL_##o:
    RUN_XLAT_COMPARE(RUN_XOP_TEST)
#undef RUN_XOP_TEST
    return true;
    default: return false;
  }
}

// Whether handler `h` is an in-place form (a loop's closing jump doing the test).
bool is_in_place(std::uint16_t h) {
  return h >= XOP_IN_PLACE && is_joined_test(static_cast<std::uint16_t>(h - XOP_IN_PLACE));
}

// Whether handler `h` is a step form (a loop's step making the test of the jump after it).
bool is_step(std::uint16_t h) {
  return h >= XOP_STEP && is_in_place(static_cast<std::uint16_t>(h - XOP_STEP));
}

class decoder {
 public:
  decoder(const std::uint8_t* p, std::size_t len) : p_(p), len_(len) {}

  // The instruction at `o` (o < len), with the sequences it heads joined to it.
  decoded at(std::size_t o) const {
    decoded d = plain(o);
    if (d.in.h == XOP_FAIL) return d;
    fuse(o, d);
    d.in.next = static_cast<run_xofs>(o + d.size);
    return d;
  }

 private:
  bool fits(std::size_t o, std::size_t n) const { return bytes_fit(len_, o, n); }
  std::uint8_t byte(std::size_t o) const { return p_[o]; }

  // The opcode and operand of a get_local at `o`, or false.
  bool local_at(std::size_t o, std::int32_t& i) const {
    if (!fits(o, 3) || byte(o) != OPC_GET_LOCAL) return false;
    i = ld_i16(p_ + o + 1);
    return true;
  }
  bool number_at(std::size_t o, std::int32_t& n) const {
    if (!fits(o, 5) || byte(o) != OPC_PUSH_NUMBER) return false;
    n = ld_i32(p_ + o + 1);
    return true;
  }

  // Joins a local or constant with what consumes it: get_local + get_local or push_number,
  // then a binary operation or a jump-compare; push_number or get_local + binary; an object
  // pushed for a plain store to its property.
  void fuse(std::size_t o, decoded& d) const {
    const std::uint8_t op = byte(o);
    if (op == OPC_PUSH_NUMBER) {
      const std::size_t n = o + 5;
      if (fits(n, 1) && joined_binary(byte(n), feed::constant)) {
        d.in.h = joined_binary(byte(n), feed::constant);
        d.in.op = byte(n);
        d.in.b = d.in.a;
        d.size = 6;
        parts(d.in, n, n);
      }
      return;
    }
    if (op == OPC_PUSH_OBJECT) {
      const std::size_t n = o + 3;
      if (!fits(n, 1) || !opc_is_assign(byte(n))) return;
      const decoded store = plain(n);
      if (store.in.h == XOP_FAIL || opc_asg_dest(store.in.op) != OPC_ASG_PROP ||
          opc_asg_op(store.in.op) != OPC_ASG_STORE)
        return;
      d.in.h = XOP_STORE_OBJ_PROP;
      d.in.op = store.in.op;
      d.in.b = static_cast<std::uint16_t>(store.in.a);
      d.in.c = store.in.b;
      d.size = 3 + store.size;
      parts(d.in, n, n);
      return;
    }
    if (op != OPC_GET_LOCAL) return;
    std::int32_t second = 0;
    std::size_t after = 0;
    bool constant = false;
    if (local_at(o + 3, second)) {
      after = o + 6;
    } else if (number_at(o + 3, second)) {
      after = o + 8;
      constant = true;
    } else {
      if (fits(o + 3, 1) && joined_binary(byte(o + 3), feed::local)) {
        d.in.h = joined_binary(byte(o + 3), feed::local);
        d.in.op = byte(o + 3);
        d.size = 4;
        parts(d.in, o + 3, o + 3);
      }
      return;
    }
    if (!fits(after, 1)) return;
    const std::uint8_t next = byte(after);
    const feed form = constant ? feed::local_and_constant : feed::two_locals;
    if (joined_binary(next, form)) {
      d.in.h = joined_binary(next, form);
      d.in.op = next;
      d.in.b = second;
      d.size = after + 1 - o;
      parts(d.in, o + 3, after);
    } else if (is_jump_compare(next) && fits(after, 3)) {
      d.in.h = joined_jump(next, constant, false);
      d.in.op = next;
      d.in.b = second;
      d.size = after + 3 - o;
      parts(d.in, o + 3, after);
      d.how = flow::branches;
      d.target = static_cast<std::int64_t>(after + 1) + ld_i16(p_ + after + 1);
    }
  }

  // The instruction at `o` alone.
  decoded plain(std::size_t o) const {
    const std::uint8_t op = byte(o);
    decoded d;
    d.in.op = op;
    place(d.in, o, 0);
    if (opc_is_assign(op)) return assignment(o, d);
    const opc_info* row = opc_find(op);
    if (!row) return failing(o);
    d.in.h = opc_handler(op);
    std::size_t pc = o + 1;
    int word = 0;  // the next of a, b to fill with a number, a local or a 16-bit operand
    for (std::size_t k = 0; k < row->nops(); ++k) {
      const opc_operand r = opc_read_operand(p_, len_, pc, row->ops[k]);
      if (r.fault != opc_operand_fault::none) return failing(o);
      switch (r.kind) {
        case opk::argc:
        case opk::check: d.in.x = static_cast<std::uint8_t>(r.value); break;
        case opk::jump:
        case opk::swtab:
          d.in.a = static_cast<std::int32_t>(r.field);  // the field; jumps get their target later
          d.in.b = r.value;
          d.target = r.target;
          break;
        case opk::str:
        case opk::list:
        case opk::block:
          d.in.a = static_cast<std::int32_t>(r.field);
          d.in.b = r.value;
          if (r.kind == opk::block) d.target = r.target;
          break;
        case opk::line:
        case opk::none: break;
        default:  // num, local, and the u16 kinds
          if (word < 2) (word++ ? d.in.b : d.in.a) = r.value;
          break;
      }
      pc += r.size;
    }
    d.size = pc - o;
    switch (op) {
      case OPC_JUMP:
      case OPC_SKIP_BLOCK: d.how = flow::jumps; break;
      case OPC_JUMP_FALSE:
      case OPC_JUMP_TRUE:
      case OPC_JUMP_EQUAL:
      case OPC_JUMP_NOT_EQUAL:
      case OPC_JUMP_GREATER:
      case OPC_JUMP_GREATER_EQUAL:
      case OPC_JUMP_LESS:
      case OPC_JUMP_LESS_EQUAL:
      case OPC_JUMP_UNLESS_BOTH:
      case OPC_JUMP_UNLESS_EITHER:
      case OPC_JUMP_IF_TRUE_KEEP:
      case OPC_JUMP_IF_FALSE_KEEP: d.how = flow::branches; break;
      case OPC_RETURN:
      case OPC_RETURN_VALUE:
      case OPC_PASS:
      case OPC_EXIT:
      case OPC_ABORT:
      case OPC_ASK_DO:
      case OPC_ASK_IO:
      case OPC_HALT:
      case OPC_SWITCH: d.how = flow::ends; break;
      case OPC_GET_FRAME_LOCAL: return failing(o, RUN_ERR_FRAME_LOCAL);
      default: break;
    }
    return d;
  }

  // A compound assignment: the extended byte, the operand, and a `discard` right after it.
  decoded assignment(std::size_t o, decoded& d) const {
    std::size_t pc = o + 1;
    d.in.h = XOP_ASSIGN;
    if (opc_asg_has_ext(d.in.op)) {
      if (!fits(pc, 1)) return failing(o);
      d.in.x = byte(pc++);
    }
    if (opc_asg_operand(d.in.op) != opk::none) {
      const opc_operand r = opc_read_operand(p_, len_, pc, opc_asg_operand(d.in.op));
      if (r.fault != opc_operand_fault::none) return failing(o);
      d.in.a = r.value;
      pc += r.size;
    }
    if (fits(pc, 1) && byte(pc) == OPC_DISCARD) {
      d.in.b = 1;
      parts(d.in, pc, pc);
      ++pc;
      if (d.in.op == OPC_ASSIGN_LOCAL) d.in.h = XOP_STORE_LOCAL_POP;
    }
    d.size = pc - o;
    return d;
  }

  const std::uint8_t* p_;
  std::size_t len_;
};

// The byte offsets a switch table at `tab` can send control to (as far as the table reads).
void switch_targets(const std::uint8_t* p, std::size_t len, std::size_t tab,
                    std::vector<std::size_t>& out) {
  opc_switch_reader table(p, len, tab);
  for (opc_switch_entry e; table.next(e);)
    if (e.target() >= 0 && static_cast<std::uint64_t>(e.target()) < len)
      out.push_back(static_cast<std::size_t>(e.target()));
}

// ---- translating a body ----

class translator {
 public:
  translator(const std::uint8_t* p, std::size_t len, run_xbody& out)
      : p_(p), len_(len), dec_(p, len), out_(out) {}

  void run(const std::vector<std::uint32_t>& entries) {
    out_.index.assign(len_, -1);
    // The end of the body: what falls off it stops there, as an instruction read past it.
    end_ = emit(failing(len_).in);
    queue_.push_back(0);
    for (std::uint32_t e : entries) queue_.push_back(e);
    while (!queue_.empty()) {
      const std::size_t o = queue_.back();
      queue_.pop_back();
      if (o < len_ && out_.index[o] < 0) straight_from(o);
    }
    resolve();
    thread_loop_tests();
    out_.start = len_ ? out_.index[0] : end_;
  }

 private:
  std::int32_t emit(const run_xin& in) {
    out_.ins.push_back(in);
    return static_cast<std::int32_t>(out_.ins.size() - 1);
  }

  // Decodes from `o` on until control cannot fall through or reaches decoded code.
  void straight_from(std::size_t o) {
    for (;;) {
      if (o >= len_) {
        goto_index(o, end_);
        return;
      }
      if (out_.index[o] >= 0) {
        goto_index(o, out_.index[o]);
        return;
      }
      decoded d = dec_.at(o);
      if (d.in.h == opc_handler(OPC_GET_OBJECT_PROP) || d.in.h == XOP_STORE_OBJ_PROP) {
        d.in.d = static_cast<std::int32_t>(out_.ics.size());
        out_.ics.emplace_back();
      }
      const std::int32_t i = emit(d.in);
      out_.index[o] = i;
      if (d.how == flow::branches || d.how == flow::jumps) {
        pending_.push_back({i, d.target});
        if (d.target >= 0 && static_cast<std::uint64_t>(d.target) < len_)
          queue_.push_back(static_cast<std::size_t>(d.target));
      }
      if (d.in.h == opc_handler(OPC_SWITCH) && d.target >= 0) {
        std::vector<std::size_t> t;
        switch_targets(p_, len_, static_cast<std::size_t>(d.target), t);
        queue_.insert(queue_.end(), t.begin(), t.end());
      }
      if (d.how == flow::jumps || d.how == flow::ends) return;
      o += d.size;
    }
  }

  // An explicit continuation at instruction `i` (byte offset `o`, where control arrives).
  void goto_index(std::size_t o, std::int32_t i) {
    run_xin g;
    g.h = XOP_GOTO;
    place(g, o, 0);
    g.a = i;
    emit(g);
  }

  // Jump targets become instruction numbers; a target outside the body fails at the jump
  // when taken, as the byte loop would (a skip may land exactly at the end, which fails
  // there when the next instruction is read).
  void resolve() {
    for (const auto& [i, target] : pending_) {
      run_xin& in = out_.ins[static_cast<std::size_t>(i)];
      std::int32_t to;
      const bool skip = in.h == opc_handler(OPC_SKIP_BLOCK);
      if (target >= 0 && static_cast<std::uint64_t>(target) < len_) {
        to = out_.index[static_cast<std::size_t>(target)];
      } else if (skip && static_cast<std::uint64_t>(target) == len_) {
        to = end_;
      } else {
        // A joined test fails at its jump-compare's bytes, where the byte loop would.
        to = emit(failing(in.part[2]).in);
      }
      // `in` may have moved with the growth above.
      run_xin& j = out_.ins[static_cast<std::size_t>(i)];
      if (is_joined_test(j.h))
        j.c = to;
      else
        j.a = to;
    }
  }

  // A loop whose test is at its top ends each turn with a jump back to the test: the jump
  // does the test itself, going on after the test's instruction when it fails. When the
  // turn's last step before it increments the tested local, the step makes the test too.
  // The copy keeps the jump's own bytes (`at`, `next`) and the test's parts: code resumed
  // after a call out finds the jump where its bytes are (and the jump counts the turn), and
  // the test's errors are where its parts are. Only a jump back is joined so: every run of
  // an in-place form is a turn.
  void thread_loop_tests() {
    for (std::size_t i = 0; i < out_.ins.size(); ++i) {
      run_xin& in = out_.ins[i];
      if (in.h != opc_handler(OPC_JUMP)) continue;
      const run_xin& t = out_.ins[static_cast<std::size_t>(in.a)];
      if (!is_joined_test(t.h) || t.at > in.at) continue;
      const std::int32_t next = in.a + 1;
      const run_xin jump = in;
      in = t;
      in.h = static_cast<std::uint16_t>(t.h + XOP_IN_PLACE);
      in.at = jump.at;
      in.next = jump.next;
      in.d = next;
      if (i == 0) continue;
      run_xin& step = out_.ins[i - 1];
      const bool increments = step.h == XOP_ASSIGN && opc_asg_dest(step.op) == OPC_ASG_LOCAL &&
                              opc_asg_op(step.op) == OPC_ASG_INC && step.b == 1;
      if (!increments || step.a != in.a || step.next != in.at) continue;
      const run_xofs at = step.at;
      step = in;
      step.h = static_cast<std::uint16_t>(in.h + XOP_STEP);
      step.at = at;
      step.next = in.at;
    }
  }

  const std::uint8_t* p_;
  std::size_t len_;
  decoder dec_;
  run_xbody& out_;
  std::int32_t end_ = 0;
  std::vector<std::size_t> queue_;
  std::vector<std::pair<std::int32_t, std::int64_t>> pending_;
};

// ---- checking a translation ----

// What a translation must hold, checked against a fresh decoding of its bytes: see
// run_xlat_verify.
class verifier {
 public:
  explicit verifier(const run_xbody& b) : b_(b), dec_(b.code.data(), b.len) {}

  std::string run() const {
    const std::size_t n = b_.ins.size();
    if (n == 0 || b_.ins[0].h != XOP_FAIL || b_.ins[0].at != b_.len ||
        b_.ins[0].a != RUN_ERR_INVALID)
      return "instruction 0 is not the failing end of the body";
    if (b_.index.size() != b_.len) return "the index does not cover the body";
    if (b_.start < 0 || static_cast<std::size_t>(b_.start) >= n ||
        b_.start != (b_.len ? b_.index[0] : 0))
      return "the body does not start with the instruction at its first byte";
    for (std::size_t o = 0; o < b_.len; ++o) {
      const std::int32_t i = b_.index[o];
      if (i >= 0 &&
          (static_cast<std::size_t>(i) >= n || b_.ins[static_cast<std::size_t>(i)].at != o))
        return "the index of offset " + std::to_string(o) + " names an instruction elsewhere";
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::string fault = one(i);
      if (!fault.empty())
        return "instruction " + std::to_string(i) + " at " + std::to_string(b_.ins[i].at) + ": " +
               fault;
    }
    return {};
  }

 private:
  bool names(std::int32_t i) const { return i >= 0 && static_cast<std::size_t>(i) < b_.ins.size(); }
  const run_xin& ins(std::int32_t i) const { return b_.ins[static_cast<std::size_t>(i)]; }

  // Whether instruction `to` is where a jump or branch of the instruction whose jump's
  // bytes begin at `from` arrives, for the byte offset `target`.
  bool arrives(std::int32_t to, std::int64_t target, std::uint32_t from, bool skip) const {
    if (!names(to)) return false;
    const run_xin& t = ins(to);
    if (target >= 0 && static_cast<std::uint64_t>(target) < b_.len) return t.at == target;
    if (skip && target == b_.len) return to == 0;
    return t.h == XOP_FAIL && t.at == from && t.a == RUN_ERR_INVALID;
  }

  std::string one(std::size_t i) const {
    const run_xin& in = b_.ins[i];
    if (in.at > b_.len || in.next > b_.len || in.next < in.at)
      return "its bytes lie outside the body";
    if (in.h == XOP_FAIL || in.h == XOP_GOTO) {
      if (in.next != in.at) return "an instruction without bytes has a size";
      if (in.h == XOP_GOTO && (!names(in.a) || ins(in.a).at != in.at))
        return "a continuation leads elsewhere";
      return {};
    }
    if (in.at >= b_.len) return "an instruction begins at the body's end";
    for (std::size_t k = 1; k < RUN_XIN_PARTS; ++k)
      if (in.part[k] < in.part[k - 1] || in.part[k] >= b_.len)
        return "its parts are out of order or outside the body";
    if (is_in_place(in.h)) return in_place(in);
    if (is_step(in.h)) return step(i, in);

    const decoded d = dec_.at(in.at);
    if (d.in.h != in.h || d.in.op != in.op || d.in.x != in.x)
      return "it is not what its bytes decode to";
    if (in.next != in.at + d.size || d.in.next != in.next)
      return "its successor is not where its bytes end";
    for (std::size_t k = 0; k < RUN_XIN_PARTS; ++k)
      if (in.part[k] != d.in.part[k]) return "its parts are not where its bytes put them";
    const bool test = is_joined_test(in.h);
    const bool branching = d.how == flow::branches || d.how == flow::jumps;
    if (!branching && (in.a != d.in.a || in.b != d.in.b)) return "its operands are not its bytes'";
    if (test && in.b != d.in.b) return "its operands are not its bytes'";
    if (branching &&
        !arrives(test ? in.c : in.a, d.target, in.part[2], in.h == opc_handler(OPC_SKIP_BLOCK)))
      return "its jump is not resolved to the instruction at its target";
    if ((in.h == opc_handler(OPC_GET_OBJECT_PROP) || in.h == XOP_STORE_OBJ_PROP) &&
        (in.d < 0 || static_cast<std::size_t>(in.d) >= b_.ics.size()))
      return "its lookup record is missing";
    if (in.h == opc_handler(OPC_SWITCH) && d.target >= 0) {
      std::vector<std::size_t> targets;
      switch_targets(b_.code.data(), b_.len, static_cast<std::size_t>(d.target), targets);
      for (std::size_t t : targets)
        if (b_.index[t] < 0) return "a case of its table was not translated";
    }
    if ((d.how == flow::falls || d.how == flow::branches) &&
        (i + 1 >= b_.ins.size() || b_.ins[i + 1].at != in.next))
      return "what follows it is not where its bytes end";
    return {};
  }

  // A loop's closing jump doing its test: a jump back to the test that is instruction d - 1,
  // with the test's operands, target and parts.
  std::string in_place(const run_xin& in) const {
    const decoded j = dec_.at(in.at);
    if (j.in.h != opc_handler(OPC_JUMP) || in.next != j.in.next)
      return "an in-place test is not at a jump";
    if (!names(in.d - 1) || !names(in.d)) return "an in-place test names no test";
    const run_xin& t = ins(in.d - 1);
    if (t.h + XOP_IN_PLACE != in.h || t.a != in.a || t.b != in.b || t.c != in.c || t.op != in.op)
      return "an in-place test is not a copy of its test";
    for (std::size_t k = 0; k < RUN_XIN_PARTS; ++k)
      if (in.part[k] != t.part[k]) return "an in-place test's parts are not its test's";
    if (j.target != t.at || t.at > in.at) return "an in-place test is not a jump back to its test";
    if (ins(in.d).at != t.next) return "an in-place test does not go on after its test";
    return {};
  }

  // A loop's step: the increment of local a (its result discarded), then the in-place form
  // that follows it, at the step's end.
  std::string step(std::size_t i, const run_xin& in) const {
    const decoded s = dec_.at(in.at);
    if (s.in.h != XOP_ASSIGN || opc_asg_dest(s.in.op) != OPC_ASG_LOCAL ||
        opc_asg_op(s.in.op) != OPC_ASG_INC || s.in.b != 1 || s.in.a != in.a || s.in.next != in.next)
      return "a step form is not at an increment of its local";
    if (i + 1 >= b_.ins.size()) return "a step form is not followed by its jump";
    const run_xin& j = b_.ins[i + 1];
    if (j.h + XOP_STEP != in.h || j.at != in.next || j.a != in.a || j.b != in.b || j.c != in.c ||
        j.d != in.d)
      return "a step form is not followed by its jump";
    for (std::size_t k = 0; k < RUN_XIN_PARTS; ++k)
      if (in.part[k] != j.part[k]) return "a step form's parts are not its test's";
    return {};
  }

  const run_xbody& b_;
  decoder dec_;
};

// Above this many bytes of translations, the cache starts again empty.
constexpr std::size_t CACHE_LIMIT = 16u << 20;

std::size_t weight(const run_xbody& b) {
  return b.code.size() + b.ins.size() * sizeof(run_xin) + b.index.size() * sizeof(std::int32_t);
}

}  // namespace

// Takes `old` (if any) out of the cache: kept while invocations still run it.
void run_xcache::retire(std::unique_ptr<run_xbody> old) {
  if (!old) return;
  run_xbody*& f = front[slot(old->obj, old->ofs)];
  if (f == old.get()) f = nullptr;
  bytes -= weight(*old);
  if (old->users > 0) {
    old->retired = true;
    retired.push_back(std::move(old));
  }
}

run_xbody* run_xcache::install(std::unique_ptr<run_xbody> body) {
  if (bytes + weight(*body) > CACHE_LIMIT) {
    for (auto& [k, b] : bodies) retire(std::move(b));
    bodies.clear();
  }
  auto& place = bodies[body->key];
  retire(std::move(place));
  bytes += weight(*body);
  place = std::move(body);
  front[slot(place->obj, place->ofs)] = place.get();
  return place.get();
}

std::unique_ptr<run_xcache, void (*)(run_xcache*)> run_xlat_create() {
  return {new run_xcache, [](run_xcache* c) { delete c; }};
}

std::unique_ptr<run_xbody> run_xlat_translate(const std::uint8_t* body, std::size_t len,
                                              const std::vector<std::uint32_t>& entries) {
  auto out = std::make_unique<run_xbody>();
  out->len = static_cast<std::uint32_t>(len);
  out->code.assign(body, body + len);
  out->entries = entries;
  translator(out->code.data(), len, *out).run(entries);
#if LUMO_XLAT_VERIFY
  const std::string fault = run_xlat_verify(*out);
  if (!fault.empty()) {
    std::fprintf(stderr, "lumo: a translation breaks its rules: %s\n", fault.c_str());
    std::abort();
  }
#endif
  return out;
}

std::string run_xlat_verify(const run_xbody& body) { return verifier(body).run(); }

namespace {

// A translation of `len` bytes at `bytes` for the body at `ofs` of `obj`, with `entries`,
// installed under its key.
run_xbody* translate_installed(runcx& rcx, mcmon obj, std::size_t ofs, const run_xseen& seen,
                               const std::uint8_t* bytes, std::size_t len,
                               const std::vector<std::uint32_t>& entries) {
  auto body = run_xlat_translate(bytes, len, entries);
  body->obj = obj;
  body->ofs = static_cast<std::uint32_t>(ofs);
  body->key = run_xlat_key(obj, ofs, len);
  body->seen = seen;
  return rcx.runcxxlat->install(std::move(body));
}

// Moves one use from `from` to `to`.
run_xbody* move_use(runcx& rcx, run_xbody* from, run_xbody* to) {
  ++to->users;
  run_xlat_leave(rcx, from);
  return to;
}

}  // namespace

run_xbody* run_xlat_enter_slow(runcx& rcx, run_lock& code, std::size_t ofs, std::size_t len) {
  run_xcache& c = *rcx.runcxxlat;
  run_xbody*& f = c.front[run_xcache::slot(code.obj(), ofs)];
  run_xbody* b = f;
  if (!b || b->key != run_xlat_key(code.obj(), ofs, len)) {
    auto it = c.bodies.find(run_xlat_key(code.obj(), ofs, len));
    b = it == c.bodies.end() ? nullptr : it->second.get();
    if (b) f = b;
  }
  if (!b || b->seen.glob != code.glob() || !b->current()) {
    // The bytes must be read: loading them gives the object a new serial.
    code.relock();
    const run_xseen seen = run_xlat_seen(*rcx.runcxmem, code.glob());
    if (b && std::memcmp(b->code.data(), code.get() + ofs, len) == 0)
      b->seen = seen;
    else
      b = translate_installed(rcx, code.obj(), ofs, seen, code.get() + ofs, len, {});
  }
  ++b->users;
  return b;
}

void run_xlat_drop(runcx& rcx, run_xbody* body) noexcept {
  auto& r = rcx.runcxxlat->retired;
  for (auto it = r.begin(); it != r.end(); ++it) {
    if (it->get() == body) {
      r.erase(it);
      return;
    }
  }
}

run_xbody* run_xlat_recheck(runcx& rcx, run_lock& code, run_xbody* body) {
  code.relock();
  const run_xseen seen = run_xlat_seen(*rcx.runcxmem, code.glob());
  if (seen.hdr == body->seen.hdr && seen.serial == body->seen.serial) return body;
  if (!bytes_fit(code.size(), body->ofs, body->len)) run_signal(rcx, RUN_ERR_INVALID);
  const std::uint8_t* now = code.get() + body->ofs;
  if (std::memcmp(body->code.data(), now, body->len) == 0) {
    body->seen = seen;
    return body;
  }
  return move_use(
      rcx, body,
      translate_installed(rcx, body->obj, body->ofs, seen, now, body->len, body->entries));
}

std::int32_t run_xlat_at(runcx& rcx, run_xbody*& body, std::size_t ofs) {
  if (ofs >= body->len) return 0;  // the body's end: the instruction that fails there
  if (body->index[ofs] >= 0) return body->index[ofs];
  std::vector<std::uint32_t> entries = body->entries;
  entries.push_back(static_cast<std::uint32_t>(ofs));
  body = move_use(rcx, body,
                  translate_installed(rcx, body->obj, body->ofs, body->seen, body->code.data(),
                                      body->len, entries));
  return body->index[ofs];
}

}  // namespace lumo
