// exe: the timed events: daemons (a function called at the end of every turn), fuses (a
// function called once when its count of turns runs out) and notifiers (a property of an
// object evaluated every turn, or once after a count of turns), kept in the three slot tables
// of the parser context (vocab/exe_tab.h). Turn counts move only when the game advances them
// (incturn, skipturn); every change to a slot is recorded in the undo log first, so undo restores
// the tables as they were.
//
// Running code goes through `exe_calls`, so that the tables can be worked without an
// interpreter; exe_run_calls gives the interpreter's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cache/mcm.h"
#include "errors/errnum.h"
#include "vm/run.h"
#include "vocab/exe_tab.h"
#include "vocab/voccx.h"

namespace lumo {

constexpr std::int32_t EXE_EVERY_TURN = 65535;  // notifier turns: runs at every daemon run

// How entries run. `call_fn` pushes the argument and calls function `fn` with it (one
// argument); `eval_prop` evaluates property `prop` of `obj` with no arguments and self = `obj`.
// Either may signal; values they leave on the stack stay there.
struct exe_calls {
  void* ctx = nullptr;
  void (*call_fn)(void* ctx, mcmon fn, const run_val& arg) = nullptr;
  void (*eval_prop)(void* ctx, mcmon obj, std::uint16_t prop) = nullptr;
};

// Entries run by the interpreter: the function called with run_call_function, the property
// evaluated with run_eval_prop.
exe_calls exe_run_calls(runcx& rcx);

// The argument a slot holds, as a stack element.
inline run_val exe_slot_arg(const voc_slot& s) {
  return {s.argtyp, static_cast<std::uint32_t>(s.argval)};
}

// Takes the first free slot of `table` and fills it with `owner`, `prop`, `turns` and, when
// given, the argument. Errors: 1029, 1030, 1031 when the table is full; 1028 for a table that
// is none of the three; the undo log's. Nothing changes on an error.
void exe_set_slot(voccx& cx, int table, mcmon owner, std::uint16_t prop, std::int32_t turns,
                  const run_val* arg);

// The first slot in use with `owner` and `prop` and, when `arg` is given, an argument of the
// same type and data; null when none matches (or the table is none of the three).
voc_slot* exe_find_slot(voccx& cx, int table, mcmon owner, std::uint16_t prop, const run_val* arg);

// Frees the slot exe_find_slot finds; nothing happens when none matches. Errors: 1035 for a
// table that is none of the three; the undo log's.
void exe_remove_slot(voccx& cx, int table, mcmon owner, std::uint16_t prop, const run_val* arg);

// Advances `turns` turns (none when below 1): each turn counts every fuse and every notifier
// with a count down by one; entries that reach 0 are run with `run` set (except after the
// last turn: they wait, at 0, for the end-of-turn run), and removed unrun with it clear.
void exe_advance_turns(voccx& cx, const exe_calls& calls, std::int32_t turns, bool run);

// Frees every fuse, then every notifier, whose count is 0, running each just after freeing it
// when `run` is set. True when any had expired. An entry that signals 1013 ends only itself;
// any other error ends the run and passes on.
bool exe_run_fuses(voccx& cx, const exe_calls& calls, bool run);

// Calls every daemon, then evaluates every notifier that runs every turn. Errors as
// exe_run_fuses.
void exe_run_daemons(voccx& cx, const exe_calls& calls);

// Frees every slot of the three tables (restart).
void exe_clear(voccx& cx);

}  // namespace lumo
