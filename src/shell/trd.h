// trd: the runtime driver. Prints the banner, parses the options, chooses the game file,
// creates the run-time contexts in their fixed order, plays and tears everything down. Its
// wrapper owns the outermost error handler and turns the run's outcome into the exit code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "errors/errnum.h"
#include "shell/args.h"

namespace lumo {

struct errcx;
struct fio_refusal;

constexpr const char* TRD_PROGRAM = "LUMO";
constexpr const char* TRD_KIND = "text-only";
constexpr const char* TRD_LUMO_VERSION = "0.1";       // lumo's own: the CMake project's
constexpr const char* TRD_GAME_FORMAT = "MORV2 bin";  // the game files it plays
constexpr const char* TRD_GAME_EXT = "gam";
constexpr std::int32_t TRD_STACK_MAX = 8191;   // elements of 8 bytes within 16 bits
constexpr std::int32_t TRD_STACK_ELEMENT = 8;  // bytes per stack element
constexpr std::int32_t TRD_HEAP_MAX = 65535;   // the heap size is a 16-bit quantity
constexpr int TRD_HEADER_PAGES = 128;          // cache header-page slots
constexpr int TRD_MAPPING_PAGES = 128;         // cache client mapping pages

// Closes a file that an option opened.
struct trd_file_closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using trd_file = std::unique_ptr<std::FILE, trd_file_closer>;

// "--help" (or "-h") and "--version": print to standard output and end the run.
enum class trd_info { none, help, version };

// The settings of one run, as the options leave them. Names point into the argument vector.
struct trd_options {
  trd_info info = trd_info::none;  // "--help", "-h", "--version": nothing else is done
  const char* ctab = nullptr;      // "-ctab": character-map file
  bool ctab_none = false;          // "-ctab-": no character map; wins over "-ctab"
  trd_file script;                 // "-i": command script (read quietly)
  bool script_quiet = true;
  trd_file cmd_out;                 // "-o": command output file
  const char* log_name = nullptr;   // "-l": transcript of the log stream, opened by the
                                    //   formatter once it exists
  std::int32_t cache_size = -1;     // "-m": bytes, -1 for no limit
  std::uint16_t heap_size = 65535;  // "-mh": bytes
  std::int32_t stack_size = 512;    // "-ms": elements
  bool pause = false;               // "-p": wait for a key after play
  bool plain = false;               // "-plain": plain console (already switched on)
  const char* restore = nullptr;    // "-r": saved game to restore at start
  std::int32_t safety = 0;          // "-s": file I/O safety level of the game's built-ins
  const char* swap_name = nullptr;  // "-tf": swap file name
  std::int32_t swap_size = -1;      // "-ts": bytes, -1 for no limit
  bool preload = false;             // "-tp": load every object at start
  bool swap = true;                 // "-t": swapping
  std::uint16_t undo_size = 60000;  // "-u": bytes, 0 for no undo
  bool double_space = true;         // "-double": two blanks after a sentence end
};

// Converts an option's number: optional blanks, an optional sign, decimal digits; whatever
// follows is ignored and no digits give 0. The result saturates instead of overflowing.
// `digits` (when given) tells whether there was a digit.
std::int64_t trd_number(const char* text, bool* digits = nullptr);

// Parses the options from argv[1] up to the first argument that does not begin with "-" and
// returns that argument's index; "--help", "-h" and "--version" end the parse at once with
// `opt.info` set. Malformed options are usage errors (the line that says what is wrong, the
// usage text, then 1500); `origin` tells which arguments came from the configuration.
int trd_parse_options(errcx& ec, int argc, char** argv, trd_options& opt,
                      const args_origin& origin = args_origin{});

// The game to play: a named file, or the game appended to the executable.
struct trd_game {
  bool appended = false;
  std::string name;     // when not appended
  std::string restore;  // the "-r" saved game as it will be opened; empty without "-r"
};

// Chooses the game from the arguments left after the options (from index `first`): one name
// (with ".gam" added when no such file exists and the name has no extension), the game named
// by the "-r" saved game, or an appended game; anything else is a usage error. The "-r" name
// gets the save extension (`save_ext`, else "SAV") when no such file exists and the name has
// no extension. A "-r" saved game that is needed to find the game and cannot name it is
// refused (trd_refuse_saved_game).
trd_game trd_choose_game(errcx& ec, int argc, char** argv, int first, const trd_options& opt,
                         const char* save_ext = nullptr, const args_origin& origin = args_origin{});

// Which of "--help", "-h" and "--version" the command line holds first (the program entry
// then keeps the console plain and prints it with trd_print_info instead of running the game).
trd_info trd_info_request(int argc, char** argv);

// Prints the usage text or the version lines to standard output (giving the terminal back
// first when the full screen has it); returns the exit code, 0.
int trd_print_info(trd_info what);

// The driver wrapper: creates the error context, opens the message file, prints the banner and
// runs trd_play. Returns 0 after a normal end and 1 after an error, which it prints unless it
// is the usage error or a quit.
int trd_run(int argc, char** argv, void* host, const char* save_ext, const args_origin& origin);

// The driver body, run inside the wrapper's handler.
void trd_play(errcx& ec, int argc, char** argv, void* host, const char* save_ext,
              const args_origin& origin);

// Prints the usage text and signals 1500.
[[noreturn]] void trd_usage(errcx& ec);

// A usage error: gives the terminal back (the usage text is longer than some screens), prints
// "lumo: ", `what` and a line end, then the usage text; signals 1500.
[[noreturn]] void trd_usage_error(errcx& ec, std::string_view what);

// The usage error of the malformed option argv[index], shown as `name`: the line says what is
// wrong with it and, for an option from the configuration, where it came from.
[[noreturn]] void trd_bad_option(const args_usage& u, int index, args_fault fault,
                                 std::string_view name);

// Refuses the saved game `name` for `why`: prints "lumo: " and the one line that says why, and
// signals 1500 (the run ends with exit code 1 and no error line).
[[noreturn]] void trd_refuse_saved_game(errcx& ec, const std::string& name, const fio_refusal& why);

// Prints the help of "-s" and signals 1500.
[[noreturn]] void trd_safety_help(errcx& ec);

}  // namespace lumo
