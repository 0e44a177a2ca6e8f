// ply: the play loop: the game's start-up code once, a saved game restored when one was asked
// for, then turn after turn (read a line, carry it out) until the player quits. The loop is
// where the errors that end a turn early arrive: a cancel is taken back to the last
// savepoint, a restart starts the game again, a quit ends the loop, anything else is printed
// and play goes on. Lines that begin with "@" open a command script instead.
#pragma once

#include <cstddef>

#include "cache/mcm.h"
#include "errors/errnum.h"
#include "exec/vocsen.h"
#include "parser/vocio.h"

namespace lumo {

struct cmdcx;
struct errcx;
struct fiolcx;
struct objucx;
struct runcx;
struct txtcx;
struct voccx;

constexpr std::size_t PLY_CMD_SIZE = 128;          // a command line, terminator included
constexpr std::size_t PLY_SCRIPT_NAME_SIZE = 256;  // a script name asked for after "@"
constexpr std::size_t PLY_RESTORE_ARG_MAX = 520;   // the name handed to restore_fn, doubled
constexpr int PLY_SCRIPT_FILE_TYPE = 5;            // the file prompt's type for scripts

// Carries one command line out in place of the parser's entry (for tests): `buf` holds the
// line and has room for `size` bytes, so that a new command typed in answer to a question can
// be left there (with `redo_cmd` set) for the next turn. Errors: whatever the game's code
// signals.
using ply_exec_fn = void (*)(void* ctx, char* buf, std::size_t size);

// What the loop works on; the driver fills it. The links are not owned.
struct plycx {
  errcx* plycxerr = nullptr;
  runcx* plycxrun = nullptr;
  voccx* plycxvoc = nullptr;
  vocio* plycxio = nullptr;  // reads command lines through the parser's line reader
  txtcx* plycxtxt = nullptr;
  cmdcx* plycxcmd = nullptr;        // opens the scripts "@" lines ask for
  objucx* plycxundo = nullptr;      // none: undo is off
  const fiolcx* plycxld = nullptr;  // the game's load record, for the start-up restore
  voccmd* plycxparse = nullptr;     // the parser's entry, which carries each line out
  ply_exec_fn plycxexec = nullptr;  // none: voc_command on `plycxparse`
  void* plycxexc = nullptr;
};

// The parser's line reader and entry and the loop's context over one run's contexts, linked as
// a run links them: game text and format strings go through the formatter, lines come through
// `cmd`, "$$ABEND" throws ply_abend, and the undo log (none: undo is off) gets a savepoint
// before each command. Not copyable: the links point
// into it.
struct ply_session {
  vocio io;
  voccmd parse;
  plycx play;

  ply_session(errcx& ec, runcx& rcx, voccx& vcx, txtcx& txt, cmdcx& cmd, objucx* undo,
              const fiolcx& ld);
  ply_session(const ply_session&) = delete;
  ply_session& operator=(const ply_session&) = delete;
};

// Runs the game until the player quits: the preinit function `preinit` (MCMONINV for none)
// once, `init_fn`, the saved game `restore` (none: no restore) through the game's
// `restore_fn` or directly, then the turns. Returns normally after a quit (also at the end of
// input); every other error that escapes start-up (outside a turn) is passed on.
void ply_play(plycx& cx, mcmon preinit, const char* restore);

// One turn: the waiting command when `redo_cmd` is set, else a line read with the command
// prompt; a line beginning with "@" is a script request. Returns 0, or the number of the
// error that ended the turn (printed unless it is a quit or a restart).
int ply_turn(plycx& cx, char* buf, std::size_t size);

// A script request: `text` is what follows the "@" of the line. "@" again first switches
// "[More]" and the transcript off until the script ends, "!" makes the script quiet; then
// blanks, then the file name, or none to ask for one with "Read script file:". A script that
// cannot be opened is passed over silently.
void ply_script_request(plycx& cx, const char* text);

// Runs a game function with no arguments on a fresh stack and heap (the stack pointer back at
// the base, the heap empty); nothing happens for MCMONINV. Errors: those of the game's code.
void ply_run_function(runcx& rcx, mcmon fn);

// The "$$ABEND" line: thrown by ply_abend_hook through everything between the line reader and
// the driver, which ends the run with exit status 1 and no further output. It is no error
// signal, so that no error handler of the game or the loop takes it for one.
struct ply_abend {};
// The parser's abend hook (voc_abend_fn): throws ply_abend.
[[noreturn]] void ply_abend_hook(void* ctx);

}  // namespace lumo
