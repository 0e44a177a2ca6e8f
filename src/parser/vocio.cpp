// vocio: the parser's calls into the game.
#include "parser/vocio.h"

namespace lumo {

namespace {

// The element the call left above `base`, nil when none, with the stack put back at `base`.
run_val take_result(runcx& r, std::size_t base) {
  run_val res;
  res.type = DAT_NIL;
  if (run_depth(r) > base) res = r.runcxsp[-1];
  if (run_depth(r) >= base) r.runcxsp = r.runcxstk + base;
  return res;
}

std::size_t base_of(const runcx& r, int argc) {
  const std::size_t depth = run_depth(r);
  const std::size_t n = argc > 0 ? static_cast<std::size_t>(argc) : 0;
  return depth >= n ? depth - n : 0;
}

}  // namespace

void voc_run_reset(runcx& r) { r.runcxsp = r.runcxbp = r.runcxstk; }

run_val voc_call_fn(vocio& io, mcmon fn, int argc) {
  runcx& r = *io.vociorun;
  const std::size_t base = base_of(r, argc);
  run_call_function(r, fn, argc);
  return take_result(r, base);
}

run_val voc_eval_prop(vocio& io, mcmon obj, std::uint16_t prop, int argc) {
  runcx& r = *io.vociorun;
  const std::size_t base = base_of(r, argc);
  run_eval_prop(r, nullptr, obj, prop, false, argc, obj);
  return take_result(r, base);
}

}  // namespace lumo
