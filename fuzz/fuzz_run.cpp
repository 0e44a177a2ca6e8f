// Fuzz target: the interpreter. The input is byte code, run once as the body of a new function
// and once as a method of an object of the seed game (so that self, properties, objects,
// vocabulary and calls into the game's own code are all within reach). The last byte chooses
// the dispatch form. Built-ins are left out (their slots signal an invalid opcode), external
// functions never load, and the run is cancelled after a fixed number of instructions, so that
// a loop ends. Afterwards no object may be left locked.
#include <cstring>
#include <memory>

#include "files/fio_env.h"
#include "fuzz.h"
#include "vm/run.h"

namespace lumo {

namespace {

constexpr std::int32_t STACK_ELEMS = 512;  // the driver's defaults
constexpr std::uint32_t HEAP_SIZE = 65535;
constexpr int BREAK_CHECKS = 50;            // break checks (1000 instructions each) per run
constexpr mcmon SELF = 2;                   // the seed game's indexed object
constexpr std::uint16_t P_FUZZ_CODE = 200;  // a property the seed game does not use

struct break_budget {
  int left = BREAK_CHECKS;
};

// Runs `body` from an empty stack with a full budget; false when it ends in a numbered error.
template <class F>
bool run_fresh(runcx& rcx, break_budget& budget, F&& body) {
  budget.left = BREAK_CHECKS;
  rcx.runcxsp = rcx.runcxbp = rcx.runcxstk;
  try {
    body();
    return true;
  } catch (const err_signal&) {
    return false;
  }
}

}  // namespace

bool fuzz_run(bytes in) {
  if (in.empty() || in.size() > MCM_MAX_BLOCK) return false;
  const fuzz_file game(fuzz_game());
  fiotest::game_env e;
  e.load(game.path());
  std::unique_ptr<runcx> rcx = run_create(e.ec, *e.cl, STACK_ELEMS, HEAP_SIZE);
  rcx->runcxvoc = &e.vcx;
  e.vcx.voccxrun = rcx.get();
  rcx->runcxext = e.ld.fiolcxxfn;
  rcx->runcxxld = [](void*, const char*) -> os_xfn { return nullptr; };
  break_budget budget;
  rcx->runcxbrc = &budget;
  rcx->runcxbrk = [](void* c) { return --static_cast<break_budget*>(c)->left < 0; };
  rcx->runcxgoto = (in.back() & 1) && run_has_goto_dispatch();

  mcmon fn = MCMONINV;
  {
    std::uint8_t* p = mcm_alloc(*e.cl, in.size(), &fn);
    mcm_lock_guard g(*e.cl, fn, p, mcm_adopt_lock);
    std::memset(p, 0, g.size());  // the size is rounded up: the rest reads as zeros
    std::memcpy(p, in.data(), in.size());
    g.touch();
  }
  const bool completed = run_fresh(*rcx, budget, [&] { run_call_function(*rcx, fn, 0); });
  // The same code as a method; storing it may fail when the object has no room.
  run_fresh(*rcx, budget, [&] {
    obj_set_prop(*e.cl, SELF, P_FUZZ_CODE, DAT_CODE, in, nullptr);
    run_eval_prop(*rcx, nullptr, SELF, P_FUZZ_CODE, false, 0, SELF);
  });
  for (mcmon n : e.objects())
    fuzz_check(!(mcm_objflg(*e.cl, n) & MCMO_LOCKED), "an object left locked after a run");
  return completed;
}

}  // namespace lumo
