// fio_ext: external functions: native routines that game code calls like built-ins, loaded
// from dynamic libraries named after the function the first time the game calls one.
//
// A game file downloaded from anywhere names the code to load, so the name only ever selects a
// file in a few trusted places: it must be a plain file name, and the library is looked for in
// the game file's own directory and in the directories of "MORV", never on the system's
// library search path.
#pragma once

#include <string_view>

namespace lumo {

// The entry point "main" of an external function's library: called with the external call
// context; a nonzero result reports a failure.
using os_xfn = int (*)(void* call_ctx);

// The library's entry point.
inline constexpr const char* OS_XFN_ENTRY = "main";
// Added to a name without an extension.
inline constexpr const char* OS_XFN_EXT = ".so";

// True when `name` can name a library: not empty, no "/", "\" or ":", not "." or "..".
bool os_external_name_ok(std::string_view name);

// Loads the library named by the external function `name` and returns its "main", or none.
// The candidates are `game_dir` (the game file's directory; none or empty: the current one)
// and then each directory of "MORV" (";"-separated, empty elements skipped), each joined with
// the name and, when the name has no ".", ".so". The first candidate that loads and exports
// "main" wins; a library without "main" is released again. A loaded library stays loaded
// until the program ends.
os_xfn os_load_external(std::string_view name, const char* game_dir);

}  // namespace lumo
