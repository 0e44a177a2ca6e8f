// Helpers for the built-in tests: an interpreter over a game written with the writer, wired to
// a built-in context, the contents builder and (optionally) an undo log as the driver wires
// them; calling a built-in with values given first argument first; a readable dump of the
// stack; and the warnings the error context reported.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "builtins/bif.h"
#include "objects/undo.h"
#include "vm/sup.h"
#include "vm/vm_support.h"
#include "vocab/voc_undo.h"

namespace lumo::biftest {

using vmtest::err_of;

// One error reported without unwinding: number and first string argument.
struct warning {
  int number;
  std::string arg;
};

struct bif_env : vmtest::vm_env {
  bifcx bcx;
  supcx scx;
  std::unique_ptr<objucx> undo;
  obj_undo hooks;
  std::vector<warning> warnings;

  // Writes and reads the game, then wires the built-ins, the contents builder and, with
  // `with_undo`, an undo log for properties and parser records.
  void begin(bool with_undo = false) {
    start();
    wire(with_undo);
  }
  void wire(bool with_undo) {
    ec.errcxlog = [](void* ctx, const char*, int number, const err_frame& args) {
      static_cast<bif_env*>(ctx)->warnings.push_back({number, args.arg_str(0)});
    };
    ec.errcxlgc = this;
    bif_init(bcx, ec, *rcx);
    bif_install(*rcx);
    sup_init(scx, ec, *cl, vcx, *rcx);
    if (with_undo) {
      undo = obj_undo_create(*cl, OBJU_DEFAULT_SIZE, voc_undo_apply, voc_undo_size, &vcx);
      hooks = obj_undo_hooks(*undo);
      rcx->runcxundo = &hooks;
      vcx.voccxundo = voc_undo_hooks(*undo);
      bcx.bifcxundo = undo.get();
    }
  }

  // Pushes a value (a string or list is copied into the heap).
  void push(const wr_val& v) {
    switch (v.type) {
      case DAT_STRING:
      case DAT_LIST: {
        const wr_bytes blk = wr_data(v);
        run_push(*rcx, val_block(v.type, bytes(blk.data(), blk.size())));
        return;
      }
      case DAT_NUMBER: run_push_number(*rcx, v.num); return;
      case DAT_OBJECT:
      case DAT_FNPTR:
      case DAT_PROPPTR:
        run_push_element(*rcx, run_typed(v.type, static_cast<std::uint16_t>(v.num)));
        return;
      default: run_push_element(*rcx, {v.type, 0}); return;
    }
  }

  // Every element on the stack, bottom first, joined by " | "; "-" for an empty stack.
  std::string stack() {
    std::string s;
    for (run_val* e = rcx->runcxstk; e < rcx->runcxsp; ++e)
      s += (s.empty() ? "" : " | ") + show(*e);
    return s.empty() ? "-" : s;
  }

  // Calls built-in `fn` on an empty stack with `args` (first argument first, so pushed last
  // first) and returns the stack it leaves, or "error N".
  std::string call(run_bif_fn bif, const std::vector<wr_val>& args) {
    reset();
    for (auto it = args.rbegin(); it != args.rend(); ++it) push(*it);
    const int err = err_of([&] { bif(bcx, static_cast<int>(args.size())); });
    return err ? "error " + std::to_string(err) : stack();
  }
  // The same for built-in number `n` of the table.
  std::string call(int n, const std::vector<wr_val>& args) { return call(BIF_TABLE[n].fn, args); }

  // The string argument of the error `f` signals ("" when it has none or returns).
  template <class F>
  std::string err_arg(F&& f) {
    try {
      f();
    } catch (const err_signal& e) {
      return e.frame.arg_str(0);
    }
    return "";
  }
};

// A property value's type as stored (DAT_*), or 0 when the object has no entry of its own.
inline std::uint8_t own_type(mcmcl& cl, mcmon obj, std::uint16_t prop) {
  std::uint8_t t = 0;
  return obj_find_own_prop(cl, obj, prop, &t) ? t : 0;
}

}  // namespace lumo::biftest
