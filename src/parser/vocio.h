// vocio: the command parser's links beyond the vocabulary: the parser context, the interpreter
// that runs the game's hooks, the output formatter that every message and prompt goes through,
// the line reader that every command and answer comes from, and what ends the program at once.
// Beside it, the two ways the parser calls into the game.
//
// The driver fills one `vocio` per run next to the parser context; a test fills its own with a
// reader that feeds lines from a list. Every parser operation that prints, reads or calls game
// code takes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cache/mcm.h"
#include "vm/run.h"

namespace lumo {

struct voccx;
struct txtcx;

// Reads one line for the parser: shows `prompt` first (an empty text shows nothing), then
// stores at most `size` - 1 bytes of the line in `buf`, terminated. Returns 0 with a line, 1
// when no line can be read (end of input). The command-script reader has this form.
using voc_read_fn = int (*)(void* ctx, const char* prompt, char* buf, std::size_t size);

// Ends the program at once with exit status 1, the console given back and nothing more
// printed. Must not return (a test's hook may throw instead).
using voc_abend_fn = void (*)(void* ctx);

struct vocio {
  voccx* vociovoc = nullptr;        // the parser context
  runcx* vociorun = nullptr;        // runs the game's functions and methods
  txtcx* vociotxt = nullptr;        // prints messages, prompts and trace lines
  voc_read_fn vocioread = nullptr;  // none: every read meets end of input
  void* vociordc = nullptr;
  voc_abend_fn vocioabd = nullptr;  // none: restore the console and exit with status 1
  void* vocioabc = nullptr;
};

// Empties the interpreter's stack, for the calls that start from nothing.
void voc_run_reset(runcx& r);

// Calls game function `fn` with the `argc` arguments just pushed (last first) and returns what
// it left on top, nil when it left nothing; the stack is back where it was before the
// arguments. A string or list result refers to the heap and stays valid until the next push.
run_val voc_call_fn(vocio& io, mcmon fn, int argc);

// Evaluates property `prop` of `obj` (which is self) with the `argc` arguments just pushed, as
// voc_call_fn does: code runs, a display string prints, data is the result.
run_val voc_eval_prop(vocio& io, mcmon obj, std::uint16_t prop, int argc);

}  // namespace lumo
