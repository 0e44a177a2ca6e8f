// ply: the play loop: the game's start-up code, then turn after turn.
#pragma once

#include "cache/mcm.h"

namespace lumo {

struct runcx;

// Runs a game function with no arguments on a fresh stack and heap (the stack pointer back at
// the base, the heap empty); nothing happens for MCMONINV. Errors: those of the game's code.
void ply_run_function(runcx& rcx, mcmon fn);

}  // namespace lumo
