// run_impl: what the interpreter's own files share and nobody else uses: the inline stack
// primitives of the hot paths, heap blocks made without pushing them, the guard that bounds
// native nesting, and property evaluation from a lookup already made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/obj.h"
#include "vm/run.h"
#include "vm/run_xlat.h"

namespace lumo {

// Cold error paths, kept out of line so that the loop stays small.
[[noreturn]] void run_overflow(runcx& rcx);
[[noreturn]] void run_underflow(runcx& rcx);

inline void run_push_el(runcx& rcx, run_val e) {
  if (rcx.runcxsp >= rcx.runcxstop) run_overflow(rcx);
  *rcx.runcxsp++ = e;
}
inline run_val run_pop_el(runcx& rcx) {
  if (rcx.runcxsp <= rcx.runcxstk) run_underflow(rcx);
  return *--rcx.runcxsp;
}

// A new heap block holding a copy of the counted block `blk` (which may lie in the heap
// itself), returned as a `type` element without pushing it. `live` and `h1` to `h3` are kept
// through a compaction as for run_heap_reserve. Errors: 1002.
run_val run_heap_copy(runcx& rcx, std::uint8_t type, bytes blk, int live = 0, run_val* h1 = nullptr,
                      run_val* h2 = nullptr, run_val* h3 = nullptr);
// The block written at the heap top, as a `type` element; the top moves past it. Errors: 1002
// when its length field passes the free space.
run_val run_heap_commit(runcx& rcx, std::uint8_t type);

// The stored data of an element, as obj_set_prop takes it: numbers in `buf` (4 bytes),
// objects and pointers in `buf` (2 bytes), strings and lists their heap block, else nothing.
bytes run_store_bytes(const runcx& rcx, const run_val& e, std::uint8_t (&buf)[4]);

// Enters one more level of native nesting, or signals 1001 (as the stack would for code that
// builds frames) when the count or the native stack used since the outermost level would pass
// the context's limits. The native stack grows down on every platform this program runs on.
inline void run_enter_level(runcx& rcx) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (rcx.runcxdep == 0) rcx.runcxnsb = here;
  if (rcx.runcxdep >= rcx.runcxdmx || (here < rcx.runcxnsb && rcx.runcxnsb - here > rcx.runcxnsl))
    run_overflow(rcx);
  ++rcx.runcxdep;
}

// One level of native nesting for as long as it lives.
class run_depth_guard {
 public:
  explicit run_depth_guard(runcx& rcx) : rcx_(rcx) { run_enter_level(rcx); }
  ~run_depth_guard() { --rcx_.runcxdep; }
  run_depth_guard(const run_depth_guard&) = delete;
  run_depth_guard& operator=(const run_depth_guard&) = delete;

 private:
  runcx& rcx_;
};

// Makes `argc` the running call's argument count for as long as the call runs; the caller's
// comes back when it returns or an error passes.
class run_argc_guard {
 public:
  run_argc_guard(runcx& rcx, int argc) : rcx_(rcx), saved_(rcx.runcxargc) { rcx.runcxargc = argc; }
  ~run_argc_guard() { rcx_.runcxargc = saved_; }
  run_argc_guard(const run_argc_guard&) = delete;
  run_argc_guard& operator=(const run_argc_guard&) = delete;

 private:
  runcx& rcx_;
  std::int32_t saved_;
};

// The translation of a body (run_xlat_enter_slow), at once when the front holds it unchanged.
inline run_xbody* run_xlat_enter(runcx& rcx, run_lock& code, std::size_t ofs, std::size_t len) {
  run_xbody* b = rcx.runcxxlat->front[run_xcache::slot(code.obj(), ofs)];
  if (b && b->key == run_xlat_key(code.obj(), ofs, len) && b->seen.glob == code.glob() &&
      b->current()) {
    ++b->users;
    return b;
  }
  return run_xlat_enter_slow(rcx, code, ofs, len);
}

// Ends one use of `body`; a retired body goes with its last use.
inline void run_xlat_leave(runcx& rcx, run_xbody* body) noexcept {
  if (--body->users == 0 && body->retired) run_xlat_drop(rcx, body);
}

// Property evaluation (run_eval_prop) from step 4 on, for a property that `hit` found.
void run_eval_hit(runcx& rcx, run_lock* caller, mcmon target, std::uint16_t prop, bool skip_own,
                  int argc, mcmon self, obj_hit hit);

}  // namespace lumo
