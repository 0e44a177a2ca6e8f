// run_xlat: byte code decoded once into instructions the loop can run without decoding:
// operands read and checked, jump targets turned into instruction numbers, a `discard` after
// a store folded into it, and the commonest short sequences (a local or a constant feeding an
// arithmetic operation or a comparison, a loop's closing jump) joined into one instruction.
//
// A translation is a pure function of the body's bytes: it starts at the body's first byte,
// decodes straight on until control cannot fall through, and decodes every jump target it
// meets the same way, so that code which jumps into the middle of something (or hides data
// among its instructions) runs exactly as the bytes say. Whatever cannot be decoded (an
// operand running off the body, an unknown opcode, a jump outside it) becomes an instruction
// that signals 1039 when it is reached, at the offset where the byte loop would stop.
//
// Translations are kept per (code object, offset, length) with a copy of the bytes and the
// object's change serial (mcm_gl_serial): while the serial stays the same the translation is
// the object's code; when it moves on, the bytes are compared with the copy and the body is
// translated again only if they differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cache/mcm.h"
#include "objects/obj.h"
#include "vm/opc.h"

namespace lumo {

struct runcx;
class run_lock;

// The operations a local or a constant feeding them can be joined with (two values in, one
// out), and the jump-compares among them, each by its opcode's name without "OPC_".
// clang-format off
#define RUN_XLAT_BINARY(X)                                                                   \
  X(ADD) X(SUBTRACT) X(MULTIPLY) X(DIVIDE) X(MODULO) X(EQUAL) X(NOT_EQUAL) X(GREATER)         \
  X(GREATER_EQUAL) X(LESS) X(LESS_EQUAL) X(BIT_AND) X(BIT_OR) X(SHIFT_LEFT) X(SHIFT_RIGHT)
#define RUN_XLAT_COMPARE(X) \
  X(EQUAL) X(NOT_EQUAL) X(GREATER) X(GREATER_EQUAL) X(LESS) X(LESS_EQUAL)
// clang-format on

// Handler numbers: an opcode with a table row has its row's index (opc_handler), then come
// the translator's own instructions, every compound assignment sharing XOP_ASSIGN. A joined
// instruction has one handler per operation, so that the operation is known where it runs.
// RUN_XOPS lists the translator's own after XOP_ASSIGN, in order, as RUN_XOP_ITEM(name): the
// enumeration and the loop's dispatch table are both made from it.
constexpr std::uint16_t opc_handler(std::uint8_t code) {
  return static_cast<std::uint16_t>(opc_detail::OPC_INDEX_BY_CODE[code]);
}
// clang-format off
#define RUN_XOPS_JOINED(o) \
  RUN_XOP_ITEM(XOP_LL_##o) RUN_XOP_ITEM(XOP_LK_##o) RUN_XOP_ITEM(XOP_K_##o) RUN_XOP_ITEM(XOP_L_##o)
#define RUN_XOPS_JUMPS(o)                                                                    \
  RUN_XOP_ITEM(XOP_JLK_##o) RUN_XOP_ITEM(XOP_JLL_##o) RUN_XOP_ITEM(XOP_JLK_THEN_##o)          \
  RUN_XOP_ITEM(XOP_JLL_THEN_##o) RUN_XOP_ITEM(XOP_INC_JLK_THEN_##o) RUN_XOP_ITEM(XOP_INC_JLL_THEN_##o)
#define RUN_XOPS                                                                              \
  RUN_XOP_ITEM(XOP_FAIL) RUN_XOP_ITEM(XOP_GOTO) RUN_XOP_ITEM(XOP_STORE_LOCAL_POP)              \
  RUN_XOP_ITEM(XOP_STORE_OBJ_PROP) RUN_XLAT_BINARY(RUN_XOPS_JOINED) RUN_XLAT_COMPARE(RUN_XOPS_JUMPS)
// clang-format on

enum run_xop : std::uint16_t {
  // A compound assignment: op its code, x its extended byte, a its operand, b: + discard.
  XOP_ASSIGN = OPC_COUNT,
// XOP_FAIL: signals a (1039 or 2013) at `at`.
// XOP_GOTO: continues at instruction a (the next run of bytes); it has no bytes of its own.
// XOP_STORE_LOCAL_POP: assign_local a + discard.
// XOP_STORE_OBJ_PROP: push_object a + a plain store (code op) to property b; c: + discard;
//   d: its run_xic.
// XOP_LL_o, XOP_LK_o, XOP_K_o, XOP_L_o: get_local a + get_local b, get_local a +
//   push_number b, push_number b, or get_local a, then `o`.
// XOP_JLK_o, XOP_JLL_o: get_local a + push_number b or get_local b, then jump_`o` to c.
// XOP_JLK_THEN_o, XOP_JLL_THEN_o (in-place forms): a loop's closing jump (at `at`) back to
//   such a test, carried out in place, going on to d when the test fails (the test is
//   instruction d - 1).
// XOP_INC_JLK_THEN_o, XOP_INC_JLL_THEN_o (step forms): a loop's step, local a incremented
//   (result discarded), then the in-place form that follows it (which they leave to run when
//   the test cannot be made at once).
#define RUN_XOP_ITEM(name) name,
  RUN_XOPS
#undef RUN_XOP_ITEM
      XOP_COUNT
};
// The in-place form of a joined jump-compare is this far above it, the step form this far
// above the in-place form.
constexpr std::uint16_t XOP_IN_PLACE = XOP_JLK_THEN_EQUAL - XOP_JLK_EQUAL;
constexpr std::uint16_t XOP_STEP = XOP_INC_JLK_THEN_EQUAL - XOP_JLK_THEN_EQUAL;
static_assert(XOP_JLL_THEN_LESS - XOP_JLL_LESS == XOP_IN_PLACE);
static_assert(XOP_INC_JLL_THEN_LESS - XOP_JLL_THEN_LESS == XOP_STEP);

// The most parts a joined instruction is made of.
constexpr std::size_t RUN_XIN_PARTS = 3;

// A byte offset in a body: a body lies inside one object, so 16 bits hold every offset and
// the body's end.
using run_xofs = std::uint16_t;
static_assert(MCM_MAX_BLOCK <= 0xFFFF, "an offset in a body fits run_xofs");

// One decoded instruction, which says where its bytes are: `at` is the offset of its first
// byte in the body, `next` the offset of the byte after its last (where falling through goes
// on; `at` for an instruction with no bytes of its own), and part[k] where the k-th of the
// operations it joins begins (every entry `at` for an instruction of one part). An in-place
// or step form's parts are those of the test it carries out (its jump is at `at`, or for a step
// form at `next`). Errors and break checks are reported at these offsets, resumption after a
// call out goes on at `next`. The operands' meaning depends on the handler.
struct run_xin {
  std::uint16_t h = XOP_FAIL;
  std::uint8_t op = 0;  // the opcode byte (arithmetic, comparison or assignment kind)
  std::uint8_t x = 0;   // argument count, argument check or extended assignment byte
  run_xofs at = 0;
  run_xofs next = 0;
  run_xofs part[RUN_XIN_PARTS] = {};
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
  std::int32_t d = 0;
  // The handler's address in the computed-goto loop, once the body ran there: one load less
  // on every dispatch than the table, which the benchmarks of stores and lists show.
  const void* go = nullptr;
};

// The header an instruction cache that holds nothing names: its layout is one no header has.
inline constexpr mcmodef RUN_XIC_NONE{.mcmolay = ~std::uint64_t{0}};

// What an instruction that reads or stores a property of a named object found last: the
// object's own entry at `ofs`, in the object whose header is `hdr` (global number `glob`),
// good while the header's layout is still `layout` (mcm_gl_layout; RUN_XIC_NONE: nothing).
// The reading instruction keeps an entry that held a number; the storing one an entry that
// takes a number in place (obj_entry_takes). An entry found in a superclass is not kept: a
// change of the object itself could hide it.
struct run_xic {
  const mcmodef* hdr = &RUN_XIC_NONE;
  std::uint64_t layout = 0;
  std::uint16_t ofs = 0;
  mcmon glob = MCMONINV;

  bool holds() const { return mcm_gl_layout(*hdr) == layout; }
};

// Where a body was last seen to be its code object's code: the object's header (global number
// `glob`) and the header's change serial then. While the header still has that serial, the
// body is the object's code and the header still the object's: a freed or reused header gets
// a new serial, as does every change of the object's memory.
struct run_xseen {
  const mcmodef* hdr = nullptr;
  mcmon glob = MCMONINV;
  std::uint64_t serial = 0;
};

// The header of `glob` as it is now.
inline run_xseen run_xlat_seen(const mcmcl& cl, mcmon glob) {
  return {mcm_gl_header(cl, glob), glob, mcm_gl_serial(cl, glob)};
}

// What a body is found by: its code object, offset and length (each below 2^20).
inline std::uint64_t run_xlat_key(mcmon obj, std::size_t ofs, std::size_t len) {
  return (std::uint64_t{obj} << 40) | (std::uint64_t{ofs} << 20) | len;
}

// A translated body. `users` counts the invocations running it; a body replaced while in use
// is kept (retired) until the last of them leaves.
struct run_xbody {
  mcmon obj = MCMONINV;
  std::uint32_t ofs = 0;
  std::uint32_t len = 0;
  std::uint64_t key = 0;  // run_xlat_key of the three
  run_xseen seen;
  std::vector<std::uint8_t> code;  // the body's bytes as translated
  std::vector<run_xin> ins;
  std::int32_t start = 0;              // the instruction the body starts with
  std::vector<std::int32_t> index;     // per byte offset: the instruction starting there, or -1
  std::vector<std::uint32_t> entries;  // offsets decoded as entries besides the start
  std::vector<run_xic> ics;            // get_object_prop and joined stores: their d numbers one
  std::uint32_t users = 0;
  bool retired = false;
  bool threaded = false;  // every `go` filled in

  // Still the code it was seen to be (and its object of the same size).
  bool current() const { return seen.hdr->mcmowrt == seen.serial; }
};

// The translations of one interpreter context, by code object, offset and length, with a
// direct-mapped front for the common case of calling the same bodies again and again.
struct run_xcache {
  static constexpr std::size_t FRONT_SIZE = 1024;
  static std::size_t slot(mcmon obj, std::size_t ofs) {
    return (obj * 31u + ofs) & (FRONT_SIZE - 1);
  }

  std::unordered_map<std::uint64_t, std::unique_ptr<run_xbody>> bodies;
  run_xbody* front[FRONT_SIZE] = {};
  std::vector<std::unique_ptr<run_xbody>> retired;
  std::size_t bytes = 0;

  // Installs a new translation under its key, replacing (retiring) the one there.
  run_xbody* install(std::unique_ptr<run_xbody> body);
  // Takes `old` (if any) out of the cache; a body in use is kept until its last use ends.
  void retire(std::unique_ptr<run_xbody> old);
};

// The cache of translations of one interpreter context.
std::unique_ptr<run_xcache, void (*)(run_xcache*)> run_xlat_create();

// Translates `len` bytes of body, decoding from `entries` too (a pure function of both).
// Instruction 0 is the one that fails at the body's end; the body starts at `start`.
std::unique_ptr<run_xbody> run_xlat_translate(const std::uint8_t* body, std::size_t len,
                                              const std::vector<std::uint32_t>& entries = {});

// Checks the rules every translation keeps: each instruction is what its bytes decode to (or
// a join the translator makes of them), its successor's offset is its own plus its size and
// the instruction after a falling one begins there, its parts lie inside the body in order,
// every jump leads to the instruction at its target (or fails where the bytes would), an
// in-place test is a jump back to its test, and instruction 0 is the body's failing end.
// Returns "" when all hold, else what the first instruction that breaks one breaks.
std::string run_xlat_verify(const run_xbody& body);

// The translation of the body of `len` bytes at `ofs` of the object `code` names, made or
// checked against the object as it is now (locking it when its bytes must be read). The
// result is in use (users counted) until given to run_xlat_leave. The common case, a body
// in the front whose serial still holds, is run_xlat_enter in run_impl.h.
run_xbody* run_xlat_enter_slow(runcx& rcx, run_lock& code, std::size_t ofs, std::size_t len);

// Frees a retired body whose last use has ended (run_xlat_leave in run_impl.h).
void run_xlat_drop(runcx& rcx, run_xbody* body) noexcept;

// After something ran that may have changed the code object: `body` if it still is its code,
// else the translation of the bytes as they are now (its use moved over from `body`). The
// object is locked again when it had to be read. Errors: 1039 when the object no longer holds
// the body.
run_xbody* run_xlat_recheck(runcx& rcx, run_lock& code, run_xbody* body);

// The instruction at byte offset `ofs` of `*body`, translating anew when no instruction
// starts there yet (the body then changes as run_xlat_recheck's does).
std::int32_t run_xlat_at(runcx& rcx, run_xbody*& body, std::size_t ofs);

}  // namespace lumo
