// run: the interpreter: the value stack and the string heap, the byte-code loop, calls of
// functions and methods, property evaluation, objects created and deleted at run time, and the
// interface offered to external functions.
//
// A stack element is a type code (objects/lst.h) and a 32-bit payload: a number, an object,
// function or property number, the offset of a counted block in the heap, or (frame markers)
// the stack index of the caller's frame. The heap is one fixed block with a bump pointer; it
// is compacted when a request does not fit, keeping the blocks that stack elements (and the
// values a caller names) still refer to and moving their references with them. Because
// elements hold offsets, never host pointers, nothing but the heap's own content moves.
//
// Game code runs with its object locked in the cache and unlocked around every call out of
// it, so that the cache may move or reload it; every read of byte code is checked against the
// body it belongs to. Errors are err_signal exceptions; an invocation unlocks what it holds
// as one passes through, but leaves the stack and frame pointers where they were.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "errors/err.h"
#include "errors/errnum.h"
#include "files/fio_ext.h"
#include "objects/lst.h"
#include "objects/obj.h"

namespace lumo {

struct bifcx;
struct voccx;
struct run_vframe;
struct heap_marks;
struct fio_xfn;     // files/fio.h
struct run_xcache;  // vm/run_xlat.h
struct run_xin;
struct run_xbody;

// The name every function and method has for want of a symbol table.
inline constexpr const char* RUN_NO_SYMBOLS = "<NO SYMBOL TABLE>";

// ---- fixed numbers ----

constexpr std::uint16_t PN_ON_NEW = 39;         // evaluated on an object `new` has just made
constexpr std::uint16_t PN_ON_DELETE = 40;      // evaluated on an object about to be deleted
constexpr std::size_t RUN_NEW_PROP_SPACE = 64;  // property room of an object made by `new`
constexpr int RUN_BREAK_TURNS = 1000;           // loop turns and calls between two break checks
constexpr std::size_t RUN_BIF_SLOTS = 100;      // entries of the built-in array

// ---- values ----

// A stack element. Both fields are 32-bit so that stores to elements can never be taken for
// stores to the context's pointers (a one-byte field would alias everything).
struct run_val {
  std::uint32_t type = DAT_NIL;  // DAT_*
  std::uint32_t v = 0;           // number bits, 16-bit number, heap offset or frame index
};
static_assert(sizeof(run_val) == 8, "the stack's byte size is elements x 8");

inline std::int32_t run_num(const run_val& e) { return static_cast<std::int32_t>(e.v); }

// Writes `e` to `dst` as one 8-byte store where the host's byte order allows it. Elements are
// copied whole (8-byte loads); a load right after a store of two 4-byte halves must wait for
// both, where one whole store is forwarded at once.
inline void run_store(run_val& dst, run_val e) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t bits = e.type | (static_cast<std::uint64_t>(e.v) << 32);
    std::memcpy(static_cast<void*>(&dst), &bits, sizeof bits);
  } else {
    dst = e;
  }
}
inline run_val run_number_val(std::int32_t n) {
  return {DAT_NUMBER, static_cast<std::uint32_t>(n)};
}
inline run_val run_typed(std::uint8_t type, std::uint16_t n) { return {type, n}; }
inline bool run_is_block(std::uint32_t type) { return type == DAT_STRING || type == DAT_LIST; }

// ---- hooks the driver (or a test) fills in ----

// Prints text for the player (display strings, `say`): the bytes as stored, escapes included.
using run_print_fn = void (*)(void* ctx, const char* text, std::size_t len);
// Produces the value of a property whose type is demand: must store a real value for it.
using run_demand_fn = void (*)(void* ctx, mcmon obj, std::uint16_t prop);
// A built-in: receives the built-in context and the argument count (first argument on top).
using run_bif_fn = void (*)(bifcx& ctx, int argc);
// Asked every RUN_BREAK_TURNS loop turns and calls whether the user wants to cancel.
using run_break_fn = bool (*)(void* ctx);
// Gives a new object with a superclass its inherited location and vocabulary.
using run_inherit_fn = void (*)(void* ctx, mcmon obj);
// Loads an external function by name; none when it cannot be loaded.
using run_xfn_load_fn = os_xfn (*)(void* ctx, const char* name);

// Where code was: the code object, the property of the method (0 for a function) and the
// offset of an instruction within the body.
struct run_pos {
  mcmon obj = MCMONINV;
  std::uint16_t prop = 0;
  std::uint32_t ofs = 0;
};

// ---- the context ----

struct runcx {
  errcx* runcxerr = nullptr;
  mcmcl* runcxmem = nullptr;  // the cache client

  // The stack: base, one past the last element, next free element, current frame (just above
  // its frame marker; the base before any call).
  run_val* runcxstk = nullptr;
  run_val* runcxstop = nullptr;
  run_val* runcxsp = nullptr;
  run_val* runcxbp = nullptr;

  // The heap: base, first free byte (an offset), size.
  std::uint8_t* runcxheap = nullptr;
  std::uint32_t runcxhp = 0;
  std::uint32_t runcxhsz = 0;

  obj_lookups runcxpch;                 // property lookups of this client, while they hold
  const obj_undo* runcxundo = nullptr;  // property changes are logged here; none: undo off
  run_print_fn runcxprt = nullptr;      // output; none: printing is dropped
  void* runcxprc = nullptr;
  bifcx* runcxbcx = nullptr;
  run_bif_fn runcxbi[RUN_BIF_SLOTS] = {};  // an empty slot signals RUN_ERR_INVALID
  voccx* runcxvoc = nullptr;               // the parser context (object records, pronouns, undo)
  run_demand_fn runcxdmd = nullptr;
  void* runcxdmc = nullptr;
  run_inherit_fn runcxinh = nullptr;  // none: `new` inherits nothing from its class
  void* runcxinc = nullptr;
  run_break_fn runcxbrk = nullptr;  // none: the platform never asks to cancel
  void* runcxbrc = nullptr;

  // External functions: the table the game file declares, the directory their libraries are
  // looked for in first, and a loader to use instead of os_load_external (for tests).
  std::span<fio_xfn> runcxext;
  const char* runcxxdir = nullptr;
  run_xfn_load_fn runcxxld = nullptr;
  void* runcxxlc = nullptr;
  std::unique_ptr<err_frame> runcxxerr;  // the first error a callback met during a call

  run_pos runcxlin;  // the last line marker executed
  run_pos runcxflt;  // where the latest error passed through game code
  bool runcxfltset = false;

  // Nesting of invocations, bounded so that code without frames (which the stack cannot
  // bound) cannot exhaust the native stack: by count, and by the native stack's bytes used
  // since the outermost invocation began (at most `runcxnsl`).
  std::uint32_t runcxdep = 0;
  std::uint32_t runcxdmx = 0;
  // The argument count of the running call (-1 outside every call), for `getarg`.
  std::int32_t runcxargc = -1;
  std::uintptr_t runcxnsb = 0;
  std::size_t runcxnsl = 0;

  // Dispatch of the byte-code loop: a switch, or (where the compiler offers it) a table of
  // computed gotos.
  bool runcxgoto = false;
  // The translations the loop runs (run_xlat).
  std::unique_ptr<run_xcache, void (*)(run_xcache*)> runcxxlat{nullptr, nullptr};
  // Frame records of the calls the loop runs without nesting natively: `runcxvcap` of them,
  // the first `runcxvn` in use (one per level of such nesting, so at most runcxdmx).
  std::unique_ptr<run_vframe[]> runcxvf;
  std::uint32_t runcxvn = 0;
  std::uint32_t runcxvcap = 0;

  // Compaction's working set: one slot per stack element, three caller values and one more.
  std::unique_ptr<run_val*[]> runcxroots;
  std::unique_ptr<std::uint8_t[]> runcxcopy;  // a block being copied while the heap moves
  std::unique_ptr<heap_marks> runcxmarks;     // the heap's well-formed lists (run_heap.h)

  runcx() = default;
  runcx(const runcx&) = delete;
  runcx& operator=(const runcx&) = delete;
  ~runcx();
};

// Creates the context with a stack of `stack_elems` elements (tag "runtime stack") and a heap
// of `heap_size` bytes (tag "runtime heap"), both empty. Errors: 1 (a stack of more than 65535
// bytes, a heap of more than 65535, or no memory).
std::unique_ptr<runcx> run_create(errcx& ec, mcmcl& cl, std::int32_t stack_elems,
                                  std::uint32_t heap_size);

// True when computed-goto dispatch was compiled in (runcxgoto selects it then).
bool run_has_goto_dispatch();

// ---- pushing (each signals 1001 when the stack is full) ----

// Pushes a value; a string's or list's block is copied into the heap first (from anywhere,
// the heap included).
void run_push(runcx& rcx, const val& v);
// Pushes an element as it is, its block not copied.
void run_push_element(runcx& rcx, const run_val& e);
void run_push_number(runcx& rcx, std::int32_t n);
void run_push_nil(runcx& rcx);
void run_push_true(runcx& rcx);
// A logical: true or nil.
void run_push_logical(runcx& rcx, bool b);
// An object, or nil for MCMONINV.
void run_push_object(runcx& rcx, mcmon obj);
// Stored data of `type` (a property value or a list element's data): numbers 4 bytes; objects,
// function and property pointers 2; strings and lists their block, copied into the heap.
void run_push_data(runcx& rcx, std::uint8_t type, bytes data);
// A string of `text`: `live` elements just popped are kept through a compaction.
void run_push_string(runcx& rcx, bytes text, int live = 0);
// The same with every tab turned into a backslash and the tab, every newline or carriage
// return into backslash and "n", and every backslash doubled, so that it prints as typed.
void run_push_escaped_string(runcx& rcx, bytes text, int live = 0);

// ---- popping (each signals 1004 at the base, then checks the removed element's type) ----

run_val run_pop(runcx& rcx);
std::int32_t run_pop_number(runcx& rcx);     // 1003
run_val run_pop_string(runcx& rcx);          // 1007
mcmon run_pop_object(runcx& rcx);            // 1010
mcmon run_pop_function(runcx& rcx);          // 1011
std::uint16_t run_pop_property(runcx& rcx);  // 1012
run_val run_pop_list(runcx& rcx);            // 1020
bool run_pop_logical(runcx& rcx);            // 1005
// The type of the top element, which stays. Errors: 1004.
std::uint8_t run_top_type(runcx& rcx);
// Elements on the stack.
inline std::size_t run_depth(const runcx& rcx) {
  return static_cast<std::size_t>(rcx.runcxsp - rcx.runcxstk);
}

// ---- the heap ----

// The counted block (length field included) that a string or list element refers to. A
// reference that does not lead to a block inside the heap's used part signals 1039.
bytes run_block(const runcx& rcx, const run_val& e);
// The element as a value for the list operations (its block a span of the heap, valid until
// the next compaction).
val run_value(const runcx& rcx, const run_val& e);

// Makes sure that more than `len` bytes are free at the heap top, compacting when they are not
// with `live` elements above the stack pointer and the values `v1` to `v3` (string and list
// elements; any may be null) kept and their references moved. Returns the heap top, where the
// caller writes a block before pushing it with run_push_reserved. Errors: 1002.
std::uint8_t* run_heap_reserve(runcx& rcx, std::size_t len, int live = 0, run_val* v1 = nullptr,
                               run_val* v2 = nullptr, run_val* v3 = nullptr);
// Pushes a `type` element for the block written at the heap top and moves the top past it.
// Errors: 1001; 1002 when the block's length field passes the free space.
void run_push_reserved(runcx& rcx, std::uint8_t type);
// Compacts the heap (see run_heap_reserve); signals 1002 when fewer than `needed` bytes are
// free afterwards (the heap is compacted and intact then).
void run_heap_compact(runcx& rcx, std::size_t needed, int live = 0, run_val* v1 = nullptr,
                      run_val* v2 = nullptr, run_val* v3 = nullptr);
inline std::size_t run_heap_used(const runcx& rcx) { return rcx.runcxhp; }
inline std::size_t run_heap_free(const runcx& rcx) { return rcx.runcxhsz - rcx.runcxhp; }

// ---- running code ----

// A lock on the object that holds running code, which can be given up around a call and
// taken again; released when it goes out of scope, also when an error passes.
class run_lock {
 public:
  // Names no object until retargeted.
  run_lock() = default;
  run_lock(mcmcl& cl, mcmon obj)
      : cl_(&cl), obj_(obj), ptr_(mcm_lock_global(cl, obj, glob_)), held_(true) {}
  // Names the object without locking it yet (code whose translation may be known already,
  // run_xlat): relock takes the lock when the contents must be read. An object number not in
  // use signals as locking it would.
  struct deferred_t {};
  static constexpr deferred_t deferred{};
  run_lock(mcmcl& cl, mcmon obj, deferred_t)
      : cl_(&cl), obj_(obj), glob_(mcm_global(cl, obj)), ptr_(nullptr), held_(false) {
    if (glob_ == MCMONINV) relock();
  }
  // Gives up what it holds and names `obj` instead, as the deferred constructor does.
  void retarget(mcmcl& cl, mcmon obj) {
    unlock();
    cl_ = &cl;
    obj_ = obj;
    glob_ = mcm_global(cl, obj);
    ptr_ = nullptr;
    if (glob_ == MCMONINV) relock();
  }
  // The same for an object in use whose global number the caller knows.
  void retarget(mcmcl& cl, mcmon obj, mcmon glob) {
    unlock();
    cl_ = &cl;
    obj_ = obj;
    glob_ = glob;
    ptr_ = nullptr;
  }
  run_lock(const run_lock&) = delete;
  run_lock& operator=(const run_lock&) = delete;
  ~run_lock() { unlock(); }

  void unlock() noexcept {
    if (held_) mcm_unlock_global(*cl_, glob_);
    held_ = false;
  }
  void relock() {
    if (!held_) {
      ptr_ = mcm_lock_global(*cl_, obj_, glob_);
      held_ = true;
    }
  }
  bool held() const { return held_; }
  mcmon obj() const { return obj_; }
  // The object's global number in the cache (its change serial is read through it).
  mcmon glob() const { return glob_; }
  // The contents, while the lock is held.
  std::uint8_t* get() const { return ptr_; }
  // The size of the locked object, read from its header through the global number the lock
  // found (the client mapping need not be searched again).
  std::size_t size() const { return cl_->mcmcxgl->mcmcxtab[glob_ >> 8][glob_ & 0xFF].mcmosiz; }

 private:
  mcmcl* cl_ = nullptr;
  mcmon obj_ = MCMONINV;
  mcmon glob_ = MCMONINV;
  std::uint8_t* ptr_ = nullptr;
  bool held_ = false;
};

// A caller suspended while the loop runs a function it called (see run_loop): where it goes
// on, its body, lock, frame bases and identity; and the lock of the callee's code.
struct run_vframe {
  const run_xin* x = nullptr;
  run_xbody* body = nullptr;
  run_lock* lk = nullptr;
  run_val* entry_sp = nullptr;
  run_val* ebase = nullptr;
  mcmon cobj = MCMONINV;
  mcmon self = MCMONINV;
  std::uint16_t prop = 0;
  std::int32_t argc = 0;
  run_lock lock;
};

// Runs the body of `len` bytes at offset `ofs` of the code object that `code` names, with
// `self` (MCMONINV in a function), the method's property (0 for a function) and `argc`
// arguments on the stack, until a return opcode or `halt`. The body runs from its translation
// (run_xlat), which keeps its own copy of the bytes: the object is locked only while they are
// read or checked, and never while the code calls out. The lock may be held or not when this
// returns (the run_lock releases what it holds).
void run_execute(runcx& rcx, run_lock& code, std::size_t ofs, std::size_t len, mcmon self,
                 std::uint16_t prop, int argc);

// The interpreter's error entry: signals `number` (facility MORV, no arguments).
[[noreturn]] void run_signal(runcx& rcx, int number);

// Calls function object `fn` with `argc` arguments already pushed (last first). The result,
// if the function returns one, is on top of the stack.
void run_call_function(runcx& rcx, mcmon fn, int argc);

// Evaluates property `prop` of `target` with `argc` arguments already pushed: code runs with
// `self`; a display string prints; a redirect evaluates the same property of its object; a
// demand value is produced by the demand callback first; any other value is pushed. Nothing
// found pushes nil. `caller`, when given, is the lock of the running code that asks: it is
// given up while code or the demand callback runs. `skip_own` starts at the superclasses.
void run_eval_prop(runcx& rcx, run_lock* caller, mcmon target, std::uint16_t prop, bool skip_own,
                   int argc, mcmon self);

// Pushes the value of a lookup that the property cache answered (`entry` from
// obj_find_prop_cached) when it is plain data, and returns true; false, doing nothing, for
// no entry or a value that must be evaluated (code, a display string, a redirect, a demand).
bool run_push_cached(runcx& rcx, const obj_hit& hit, const std::uint8_t* entry);

// The check before a data-only read: 1010 for a nil object; 2020 when the property found is
// code or a display string.
void run_eval_data(runcx& rcx, mcmon obj, std::uint16_t prop);

// `new`: creates an object whose superclass is the object on top of the stack (none when the
// top is nil, which stays), runs its PN_ON_NEW and pushes it. Errors: 1010, 1046.
void run_new_object(runcx& rcx, run_lock* caller);
// `delete`: the object on top of the stack, which must have been made by `new` (1045). Runs
// its PN_ON_DELETE, logs it for undo, removes its words and record, frees it and makes the
// parser forget it.
void run_delete_object(runcx& rcx, run_lock* caller);

// ---- external functions ----

// What an external function receives, and the callbacks it works the stack with (this order
// is the interface). A callback that fails returns a harmless value; the error is signalled
// when the external function has returned.
struct run_xcb {
  int (*top_type)(runcx* rcx);
  std::int32_t (*pop_number)(runcx* rcx);
  const std::uint8_t* (*pop_string)(runcx* rcx);  // the counted block
  void (*pop)(runcx* rcx);
  void (*push_number)(runcx* rcx, std::int32_t n);
  void (*push_string)(runcx* rcx, const std::uint8_t* text);  // text from reserve_string
  void (*push_text)(runcx* rcx, const char* text);            // zero-terminated
  std::uint8_t* (*reserve_string)(runcx* rcx, std::size_t len);
  void (*push_logical)(runcx* rcx, int type);  // DAT_NIL or DAT_TRUE
};
extern const run_xcb RUN_XCB;

struct run_xcx {
  runcx* rcx;
  const run_xcb* cb;
  int argc;
};

// Calls external function `index` of the table with `argc` arguments, loading it first when
// it has not been called before. Errors: 1041 (cannot load, or no such index), 1042 (it
// reported failure), and any error a callback met.
void run_call_external(runcx& rcx, std::uint16_t index, int argc);

}  // namespace lumo
