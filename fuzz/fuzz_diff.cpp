// Fuzz target: the interpreter against the byte-at-a-time stepper (run_oracle). The input is
// byte code, run as the body of a new function and then as a method of an object of the seed
// game, once by the interpreter (the last byte chooses its dispatch form) and once by the
// stepper, each in a fresh copy of the game. Both runs must agree on the result, the printed
// output, the error number and where it happened, every object's final memory and the number
// of break checks; any difference is a fault of the interpreter's fast path. Code that reaches
// stack slots above the stack pointer (run_oracle.h) reads leftovers, which the two leave
// differently: such runs are not compared. Every translation made is checked against its
// rules (run_xlat_verify), the input's own with further entries too.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/fio_env.h"
#include "fuzz.h"
#include "run_oracle.h"
#include "vm/run.h"
#include "vm/run_xlat.h"

namespace lumo {

namespace {

constexpr std::int32_t STACK_ELEMS = 512;
constexpr std::uint32_t HEAP_SIZE = 65535;
constexpr int BREAK_CHECKS = 20;            // break checks allowed per run
constexpr std::uint32_t NESTING = 40;       // levels: reached long before the native limit
constexpr mcmon SELF = 2;                   // the seed game's indexed object
constexpr std::uint16_t P_FUZZ_CODE = 200;  // a property the seed game does not use

// One side: the game, its interpreter context and what the runs leave.
struct side {
  fiotest::game_env e;
  std::unique_ptr<runcx> rcx;
  int checks = 0;
  std::string log;  // results, output, errors and break checks, in order

  explicit side(const fuzz_file& game, bool go) {
    e.load(game.path());
    rcx = run_create(e.ec, *e.cl, STACK_ELEMS, HEAP_SIZE);
    rcx->runcxvoc = &e.vcx;
    e.vcx.voccxrun = rcx.get();
    rcx->runcxext = e.ld.fiolcxxfn;
    rcx->runcxxld = [](void*, const char*) -> os_xfn { return nullptr; };
    rcx->runcxbrc = this;
    rcx->runcxbrk = [](void* c) { return ++static_cast<side*>(c)->checks > BREAK_CHECKS; };
    rcx->runcxprc = this;
    rcx->runcxprt = [](void* c, const char* t, std::size_t n) {
      static_cast<side*>(c)->log.append(t, n);
    };
    rcx->runcxgoto = go && run_has_goto_dispatch();
    if (rcx->runcxdmx > NESTING) rcx->runcxdmx = NESTING;
  }

  // Runs `body` from an empty stack and logs how it ended.
  template <class F>
  void run(F&& body) {
    checks = 0;
    rcx->runcxsp = rcx->runcxbp = rcx->runcxstk;
    rcx->runcxfltset = false;
    try {
      body();
      log += "\n= ";
      log += run_depth(*rcx) ? show(rcx->runcxsp[-1]) : "(empty)";
    } catch (const err_signal& s) {
      log += "\n! " + std::to_string(s.frame.number);
      if (rcx->runcxfltset)
        log += " at " + std::to_string(rcx->runcxflt.obj) + "." +
               std::to_string(rcx->runcxflt.prop) + "+" + std::to_string(rcx->runcxflt.ofs);
    }
    log += " / checks " + std::to_string(checks) + "\n";
  }

  std::string show(const run_val& v) {
    std::string s = std::to_string(v.type) + ":";
    if (run_is_block(v.type)) {
      const bytes b = run_block(*rcx, v);
      s.append(reinterpret_cast<const char*>(b.data()), b.size());
    } else if (v.type != DAT_FRAME) {
      s += std::to_string(v.v);
    }
    return s;
  }

  // Every object's memory as it is now.
  std::string objects() {
    std::string s;
    for (mcmon n : e.objects()) {
      mcm_lock_guard g(*e.cl, n);
      s += "#" + std::to_string(n) + ":";
      s.append(reinterpret_cast<const char*>(g.get()), g.size());
    }
    return s;
  }
};

// Stores the input as a new function object; returns its number.
mcmon add_function(side& s, bytes in) {
  mcmon fn = MCMONINV;
  std::uint8_t* p = mcm_alloc(*s.e.cl, in.size(), &fn);
  mcm_lock_guard g(*s.e.cl, fn, p, mcm_adopt_lock);
  std::memset(p, 0, g.size());
  std::memcpy(p, in.data(), in.size());
  g.touch();
  return fn;
}

}  // namespace

bool fuzz_diff(bytes in) {
  if (in.empty() || in.size() > MCM_MAX_BLOCK) return false;
  // The translation keeps its rules, entered where the bytes say and at offsets of their
  // choosing besides (as a switch's targets are).
  std::vector<std::uint32_t> entries;
  for (std::size_t o = 1; o < in.size(); o += 1 + in[o] % 16)
    entries.push_back(static_cast<std::uint32_t>(o));
  const std::string fault = run_xlat_verify(*run_xlat_translate(in.data(), in.size(), entries));
  if (!fault.empty()) std::fprintf(stderr, "translation: %s\n", fault.c_str());
  fuzz_check(fault.empty(), "a translation breaks its rules");
  const fuzz_file game(fuzz_game());
  side fast(game, in.back() & 1), plain(game, false);
  const mcmon fn = add_function(fast, in);
  fuzz_check(add_function(plain, in) == fn, "both sides number the function alike");

  fast.run([&] { run_call_function(*fast.rcx, fn, 0); });
  bool stale = false;
  plain.run([&] { oracle_call_function(*plain.rcx, fn, 0, stale); });
  const bool completed = fast.log.find("\n!") == std::string::npos;
  auto method = [&](side& s, bool oracle) {
    s.run([&] {
      obj_set_prop(*s.e.cl, SELF, P_FUZZ_CODE, DAT_CODE, in, nullptr);
      if (oracle)
        oracle_eval_prop(*s.rcx, SELF, P_FUZZ_CODE, false, 0, SELF, stale);
      else
        run_eval_prop(*s.rcx, nullptr, SELF, P_FUZZ_CODE, false, 0, SELF);
    });
  };
  method(fast, false);
  method(plain, true);

  // Code that reads slots above the stack pointer sees what each side left there.
  if (stale) return completed;
  if (fast.log != plain.log) {
    std::fprintf(stderr, "interpreter:\n%s\nstepper:\n%s\n", fast.log.c_str(), plain.log.c_str());
    fuzz_check(false, "the interpreter and the stepper disagree on a run");
  }
  fuzz_check(fast.objects() == plain.objects(),
             "the interpreter and the stepper leave different objects");
  for (side* s : {&fast, &plain})
    for (mcmon n : s->e.objects())
      fuzz_check(!(mcm_objflg(*s->e.cl, n) & MCMO_LOCKED), "an object left locked after a run");
  return completed;
}

}  // namespace lumo
