// ply: the play loop.
#include "shell/ply.h"

#include "vm/run.h"

namespace lumo {

void ply_run_function(runcx& rcx, mcmon fn) {
  if (fn == MCMONINV) return;
  // A game function starts from nothing: whatever earlier code left is dropped.
  rcx.runcxsp = rcx.runcxstk;
  rcx.runcxbp = rcx.runcxstk;
  rcx.runcxhp = 0;
  run_call_function(rcx, fn, 0);
}

}  // namespace lumo
