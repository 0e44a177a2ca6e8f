// bif: the built-in functions that game code calls by number: the context they share, the
// numbered table the driver copies into the interpreter, the argument checks and conversions
// every built-in uses, and the entry points of the value, object, file, pattern and timed-event
// built-ins.
//
// Calling convention: an entry point receives the context and the argument count; the
// arguments are on the value stack with the first on top. A built-in checks the count first
// (1025), pops its arguments in order with their type checks, and pushes exactly one result
// (none for those documented as returning nothing). Nothing changes before the checks have
// passed, except that arguments already popped stay popped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "base/bytes.h"
#include "errors/errnum.h"
#include "regex/rex.h"
#include "vm/run.h"

namespace lumo {

struct errcx;
struct objucx;
struct txtcx;
struct fiolcx;

// ---- sizes ----

constexpr std::size_t BIF_COUNT = 84;      // built-ins game code knows
constexpr int BIF_FILES = 10;              // open files the game may hold; handles 0 to 9
constexpr std::size_t BIF_NAME_MAX = 260;  // buffer for a file name (fopen, save, logging)

// File safety levels ("-s"): what the file built-ins may open.
constexpr std::int32_t BIF_SAFE_WRITE_LOCAL = 1;  // reads anywhere, writes in the directory
constexpr std::int32_t BIF_SAFE_READ_ONLY = 2;    // reads anywhere, no writes
constexpr std::int32_t BIF_SAFE_READ_LOCAL = 3;   // reads in the directory, no writes
constexpr std::int32_t BIF_SAFE_NONE = 4;         // nothing at all (and every level above)

// One file slot: the open file (none: free), whether it holds typed binary records, and the
// direction of the last transfer (0 none, 1 read, 2 write), so that a change of direction on a
// file open for update can be separated by a positioning call as the stream requires.
struct bif_file {
  std::FILE* fp = nullptr;
  bool binary = false;
  std::uint8_t dir = 0;
};

// The interpreter version the game sees (systemInfo 2), also shown in the driver's banner.
constexpr const char* BIF_VERSION = "2.3.0";

// ---- the context ----

// The line reader the built-ins read answers through (yorn, input, askfile): the driver links
// its command reader, so that a script answers them and a recording keeps the answers. Each
// returns 0 with a line (a name, possibly empty, for read_file_name, whose prompt and file
// types are those of os_prompt_file), 1 when none can be read (or the player cancelled).
struct bif_reader {
  void* ctx = nullptr;
  int (*read_line)(void* ctx, const char* prompt, char* buf, std::size_t size) = nullptr;
  int (*read_file_name)(void* ctx, const char* prompt, char* buf, std::size_t size, int prompt_type,
                        int file_type) = nullptr;
};

// One per run; the driver fills the links, the interpreter receives it in `runcxbcx`.
struct bifcx {
  errcx* bifcxerr = nullptr;
  runcx* bifcxrun = nullptr;
  void* bifcxhost = nullptr;        // the host record; none in this program
  std::int32_t bifcxsafe = 0;       // file safety level
  std::string bifcxsavx;            // save extension (save and restore)
  objucx* bifcxundo = nullptr;      // the undo log; none: undo is off
  txtcx* bifcxtxt = nullptr;        // the formatter (caps, nocaps); none: those do nothing
  const fiolcx* bifcxld = nullptr;  // the game's load record (save, restore); none: no game
  const char* bifcxgame = nullptr;  // the game file's name as given; none for an appended game
  bif_reader bifcxread;             // the line reader; none linked: no input at all

  // Random numbers: the seed (0 at the start of a run) and whether `randomize` has switched
  // to the second generator, which it does for good.
  std::uint32_t bifcxseed = 0;
  bool bifcxrnd = false;

  bif_file bifcxfile[BIF_FILES];  // slot number = handle
  rex_context bifcxrex;           // patterns, subject and groups of the last search

  bifcx() = default;
  bifcx(const bifcx&) = delete;
  bifcx& operator=(const bifcx&) = delete;
  ~bifcx();  // closes every file still open
};

// Links the context to the error context and the interpreter (both ways), with default
// settings, no files open and an empty pattern context.
void bif_init(bifcx& cx, errcx& ec, runcx& rcx);

// ---- the table ----

// One entry: the name the compiler knows and the entry point (none: a slot not built yet,
// which the interpreter reports as invalid code). A null name ends a table.
struct bif_entry {
  const char* name;
  run_bif_fn fn;
};

// The built-ins in number order, BIF_COUNT entries followed by the ending entry.
extern const bif_entry BIF_TABLE[BIF_COUNT + 1];

// Copies the entry points of `table` (up to its ending entry) into the interpreter's array,
// in order; the remaining slots are emptied. Errors: 505 for more entries than the array holds
// (nothing is copied then).
void bif_install(runcx& rcx, const bif_entry* table = BIF_TABLE);

// ---- shared by the built-ins ----

// 1025 unless `argc` is `n` (or lies in `lo` to `hi`).
void bif_argc(bifcx& cx, int argc, int n);
void bif_argc(bifcx& cx, int argc, int lo, int hi);
// 1023 and 1024, each with the built-in's name as the error's argument.
[[noreturn]] void bif_type_error(bifcx& cx, const char* name);
[[noreturn]] void bif_value_error(bifcx& cx, const char* name);

// Converts the game string `str` (a counted block) into a terminated platform text in `buf`
// of `size` bytes: backslash-n a newline, backslash-t a tab, backslash with "(" or ")"
// nothing, a backslash before any other character that character, a final backslash itself.
// Errors: 1038 when the text and its terminator do not fit; 1007 for a damaged block.
void bif_to_text(errcx& ec, char* buf, std::size_t size, bytes str);

// Room for a new `total`-byte block (length field included) at the heap top, with `live`
// popped arguments and the values `h1`, `h2` (string or list elements, either may be null)
// kept and moved by a compaction. Writes the length field and returns the block; the caller
// fills the content and pushes it with run_push_reserved. Errors: 1002 (also for a total past
// 65535 bytes).
std::uint8_t* bif_reserve(runcx& rcx, std::size_t total, int live = 0, run_val* h1 = nullptr,
                          run_val* h2 = nullptr);

// ---- value built-ins ----

void bif_say(bifcx& cx, int argc);
void bif_car(bifcx& cx, int argc);
void bif_cdr(bifcx& cx, int argc);
void bif_length(bifcx& cx, int argc);
void bif_randomize(bifcx& cx, int argc);
void bif_rand(bifcx& cx, int argc);
void bif_substr(bifcx& cx, int argc);
void bif_cvtstr(bifcx& cx, int argc);
void bif_cvtnum(bifcx& cx, int argc);
void bif_upper(bifcx& cx, int argc);
void bif_lower(bifcx& cx, int argc);
void bif_caps(bifcx& cx, int argc);
void bif_nocaps(bifcx& cx, int argc);
void bif_find(bifcx& cx, int argc);
void bif_getarg(bifcx& cx, int argc);
void bif_datatype(bifcx& cx, int argc);
void bif_setversion(bifcx& cx, int argc);
void bif_debugTrace(bifcx& cx, int argc);
void bif_intersect(bifcx& cx, int argc);
// Built-ins of the graphical run-times, which do nothing here: no count check, nothing popped
// or pushed.
void bif_ignore(bifcx& cx, int argc);

// ---- object built-ins ----

void bif_firstobj(bifcx& cx, int argc);
void bif_nextobj(bifcx& cx, int argc);
void bif_isclass(bifcx& cx, int argc);
void bif_undo(bifcx& cx, int argc);
void bif_defined(bifcx& cx, int argc);
void bif_proptype(bifcx& cx, int argc);
void bif_firstsc(bifcx& cx, int argc);

// ---- file built-ins ----

void bif_fopen(bifcx& cx, int argc);
void bif_fclose(bifcx& cx, int argc);
void bif_fwrite(bifcx& cx, int argc);
void bif_fread(bifcx& cx, int argc);
void bif_fseek(bifcx& cx, int argc);
void bif_fseekeof(bifcx& cx, int argc);
void bif_ftell(bifcx& cx, int argc);

// ---- pattern built-ins ----

void bif_reSearch(bifcx& cx, int argc);
void bif_reGetGroup(bifcx& cx, int argc);

// ---- the console built-ins (builtins/bif_con.cpp) ----
//
// Each checks its argument count (1025) and pops its arguments first argument first. The
// formatter is the built-in context's; without one, flushing, hiding, capture and the
// transcript do nothing. The end of input, met by any of them that waits for the player,
// ends the game as `quit` does (1017).

constexpr int BIF_ANSWER_SIZE = 128;  // bytes of an answer read by yorn and input

// yorn: reads an answer through the line reader `bifcxread`; pushes 1 for one that starts with Y
// (blanks skipped first), 0 for N, -1 otherwise.
void bif_yorn(bifcx& cx, int argc);
// input: reads a line through `bifcxread`; pushes it as a string that prints as typed.
void bif_input(bifcx& cx, int argc);
// inputkey: waits for a key; pushes its name: "[up]" and the like for a key code, backslash and
// "n" for Return, "[bksp]" for Backspace, the character itself for any other.
void bif_inputkey(bifcx& cx, int argc);
// inputevent([ms]): waits for a key, at most `ms` milliseconds when given; pushes [1, name] for
// a key, [2] when the time ran out.
void bif_inputevent(bifcx& cx, int argc);
// timeDelay(ms): waits.
void bif_timeDelay(bifcx& cx, int argc);
// askfile(prompt [, prompt type, file type]): asks for a file name; pushes it, or nil.
void bif_askfile(bifcx& cx, int argc);
// setscore(score, turns) or setscore(text): the status line's right-hand text.
void bif_setscore(bifcx& cx, int argc);
// clearscreen: clears the text window.
void bif_clearscreen(bifcx& cx, int argc);
// morePrompt: ends the line and shows "[More]" at once.
void bif_morePrompt(bifcx& cx, int argc);
// logging(name or nil): opens a transcript on `name` (closing any open one), or closes it;
// pushes true, or nil when the file could not be created.
void bif_logging(bifcx& cx, int argc);
// outhide(true, nil, 0, 1 or 2): hides output and reports whether output was attempted.
void bif_outhide(bifcx& cx, int argc);
// outcapture(true or handle): starts a capture (pushes its handle) or takes its text.
void bif_outcapture(bifcx& cx, int argc);
// systemInfo(code, ...): what this run-time is and can do.
void bif_systemInfo(bifcx& cx, int argc);
// gettime([1 or 2]): the local date and time as a list of nine numbers, or the milliseconds
// since the system started.
void bif_gettime(bifcx& cx, int argc);

// ---- saving and restoring (builtins/bif_save.cpp) ----

void bif_save(bifcx& cx, int argc);
void bif_restore(bifcx& cx, int argc);

// ---- timed-event built-ins (builtins/bif_exe.cpp) ----

void bif_setdaemon(bifcx& cx, int argc);
void bif_setfuse(bifcx& cx, int argc);
void bif_notify(bifcx& cx, int argc);
void bif_unnotify(bifcx& cx, int argc);
void bif_remfuse(bifcx& cx, int argc);
void bif_remdaemon(bifcx& cx, int argc);
void bif_incturn(bifcx& cx, int argc);
void bif_runfuses(bifcx& cx, int argc);
void bif_rundaemons(bifcx& cx, int argc);
void bif_getfuse(bifcx& cx, int argc);
void bif_skipturn(bifcx& cx, int argc);

// ---- the built-ins that end the game or start it again (builtins/bif_ply.cpp) ----

// quit(): flushes the output and signals 1017. Errors: 1025 for any argument.
void bif_quit(bifcx& cx, int argc);
// restart() or restart(fn, arg): empties the undo log, returns every object and word to its
// state in the game file, empties the timed-event tables, makes the game file's player the
// player again, runs the preinit function and then `fn` with `arg`, and signals 1018.
// Errors: 1025 for another argument count, 1011 when `fn` is no function pointer.
void bif_restart(bifcx& cx, int argc);

}  // namespace lumo
