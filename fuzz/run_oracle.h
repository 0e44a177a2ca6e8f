// run_oracle: a plain byte-at-a-time stepper of game code, for tests and fuzzing only. It reads
// every instruction straight from the locked object's bytes, with no translation and no lookup
// cache, so that what the interpreter's fast path does can be compared with what the bytes say.
// It shares the value stack, the heap and the object model with the interpreter (those are not
// what it checks), and calls the same built-ins, external functions and `new`/`delete`.
//
// It keeps the interpreter's contract on break checks: a turn is a move to the same or an
// earlier byte of the body, or a call of code that the calling opcode reaches directly (a
// function, or a method found by an evaluating opcode); every RUN_BREAK_TURNS turns of one
// invocation ask the break hook. Code run on behalf of an operation (a redirect's target, a
// property read by a compound assignment, `pass`) is an invocation of its own with its own
// count. An error records where it happened in the runcx as the interpreter does.
//
// A slot of the stack above the stack pointer may be named as a local (code without a frame
// does), and `discard` or `enter` may move the stack pointer up past slots that code popped
// before; what such a slot holds is whatever its last use left, which differs between the two,
// so `stale` is set when that happens and a comparison of the runs means nothing.
#pragma once

#include <cstdint>

#include "vm/run.h"

namespace lumo {

// Calls function `fn` with `argc` arguments already pushed, as run_call_function does.
void oracle_call_function(runcx& rcx, mcmon fn, int argc, bool& stale);

// Evaluates property `prop` of `target`, as run_eval_prop does.
void oracle_eval_prop(runcx& rcx, mcmon target, std::uint16_t prop, bool skip_own, int argc,
                      mcmon self, bool& stale);

}  // namespace lumo
