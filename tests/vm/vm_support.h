// Helpers for the interpreter's tests: a game written with the writer and read as the driver
// reads it, an interpreter context over it with its output captured, and a readable form of
// stack values so that tables of programs can state what they leave behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/cache_support.h"
#include "files/fio_env.h"
#include "objects/lst.h"
#include "support/shell_files.h"
#include "vm/run.h"
#include "wr_asm.h"
#include "wr_game.h"

namespace lumo::vmtest {

using cachetest::err_of;
using body_fn = std::function<void(wr_asm&)>;

// The error that `f` signals (its number, arguments and strings), or none.
template <class F>
std::optional<err_frame> signal_of(F&& f) {
  try {
    f();
  } catch (const err_signal& e) {
    return e.frame;
  }
  return std::nullopt;
}

// A value in a readable form: 5, nil, true, 'text', [1 'a' nil], #3 (object), &f3 (function
// pointer), &p3 (property pointer), frame.
inline std::string show(errcx& ec, const val& v) {
  switch (v.type) {
    case DAT_NUMBER: return std::to_string(v.num);
    case DAT_NIL: return "nil";
    case DAT_TRUE: return "true";
    case DAT_OBJECT: return "#" + std::to_string(v.num);
    case DAT_FNPTR: return "&f" + std::to_string(v.num);
    case DAT_PROPPTR: return "&p" + std::to_string(v.num);
    case DAT_FRAME: return "frame";
    case DAT_STRING: return "'" + std::string(v.blk.begin() + 2, v.blk.end()) + "'";
    case DAT_LIST: {
      std::string s = "[";
      for (bytes rest = lst_content(ec, v.blk); !rest.empty();) {
        bytes el = rest;
        lst_skip_element(ec, rest);
        if (s.size() > 1) s += " ";
        s += show(ec, val_from_data(ec, el[0], el.subspan(1, el.size() - rest.size() - 1)));
      }
      return s + "]";
    }
    default: return "type" + std::to_string(v.type);
  }
}

// A game being built, then read into a fresh runtime with an interpreter context.
struct vm_env : fiotest::game_env {
  test::temp_dir dir;
  wr_game g;
  std::unique_ptr<runcx> rcx;
  std::string out;  // everything printed

  vm_env() { g.set_timestamp("Mon Jan  1 00:00:00 2024\n"); }
  ~vm_env() {
    // Every invocation gives back the locks it took, also when an error passes through it.
    for (mcmon n : objects())
      EXPECT_FALSE(mcm_objflg(*cl, n) & MCMO_LOCKED) << "object " << n << " left locked";
  }

  // A function whose body `body` assembles; returns its number.
  mcmon fn(const body_fn& body) {
    mcmon n = g.new_number();
    wr_asm a;
    body(a);
    g.add_function(n, a.finish());
    return n;
  }
  // A function for the raw byte code of each of `rows` (their `code`), in order; their numbers.
  template <class Rows>
  std::vector<mcmon> raw_functions(const Rows& rows) {
    std::vector<mcmon> fns;
    for (const auto& row : rows) {
      fns.push_back(g.new_number());
      g.add_function(fns.back(), row.code);
    }
    return fns;
  }
  // The byte code of a method.
  static wr_val code(const body_fn& body) {
    wr_asm a;
    body(a);
    return wr_code(a.finish());
  }

  // Writes the game, reads it and creates the interpreter context.
  void start(std::int32_t stack = 512, std::uint32_t heap = 65535) {
    const std::string path = dir.file("t.gam");
    g.write_file(path);
    load(path);
    bare(stack, heap);
  }
  // The interpreter context alone, over an empty cache.
  void bare(std::int32_t stack = 512, std::uint32_t heap = 65535) {
    rcx = run_create(ec, *cl, stack, heap);
    rcx->runcxprt = [](void* ctx, const char* text, std::size_t len) {
      static_cast<vm_env*>(ctx)->out.append(text, len);
    };
    rcx->runcxprc = this;
    rcx->runcxvoc = &vcx;
    vcx.voccxrun = rcx.get();
  }

  // Empties the stack (after an error left it as it was).
  void reset() { rcx->runcxsp = rcx->runcxbp = rcx->runcxstk; }

  std::string show(const run_val& e) { return vmtest::show(ec, run_value(*rcx, e)); }
  std::string top() {
    if (run_depth(*rcx) == 0) return "(empty)";
    return show(rcx->runcxsp[-1]);
  }
  // Calls `f` and shows what it left on top, or "error N".
  std::string result(mcmon f, int argc = 0) {
    const int err = err_of([&] { run_call_function(*rcx, f, argc); });
    return err ? "error " + std::to_string(err) : top();
  }
};

// The prologue and epilogue of a function of `nargs` arguments and `nlocals` locals that
// returns the value its body leaves on top.
inline body_fn returning(const body_fn& body, int nargs = 0, int nlocals = 0) {
  return [=](wr_asm& a) {
    a.op(OPC_CHECK_ARGC, {wr_argc_exact(nargs)});
    a.op(OPC_ENTER, {nlocals});
    body(a);
    a.op(OPC_RETURN_VALUE);
  };
}

// Runs a test once with each dispatch form.
// `var x = 0; while (x < 5)` as the builder compiles it, in a body without arguments: local 1
// set to 0, then at `top` (offset 0x0e) the test that leaves for `out`.
inline void loop_head(wr_asm& x, wr_label top, wr_label out) {
  x.op(OPC_CHECK_ARGC, {wr_argc_exact(0)});
  x.op(OPC_ENTER, {1});
  x.op(OPC_PUSH_NUMBER, {0});
  x.assign_local(wr_asg::store, 1);
  x.op(OPC_DISCARD);
  x.bind(top);
  x.op(OPC_GET_LOCAL, {1});
  x.op(OPC_PUSH_NUMBER, {5});
  x.op(OPC_JUMP_GREATER_EQUAL, {out});
}

class dispatch : public ::testing::TestWithParam<bool> {
 protected:
  void use(vm_env& e) const { e.rcx->runcxgoto = GetParam() && run_has_goto_dispatch(); }
};

inline std::string dispatch_name(const ::testing::TestParamInfo<bool>& i) {
  return i.param ? "goto" : "switch";
}

}  // namespace lumo::vmtest
