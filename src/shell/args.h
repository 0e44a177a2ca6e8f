// args: the merged argument list (stored "RCFG" block or "config.lm", then the command line),
// the stored save extension ("SAVX"), and the helpers that read toggles and option values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

struct errcx;

constexpr const char* ARGS_FILE_NAME = "config.lm";
constexpr const char* ARGS_TAG_CONFIG = "RCFG";   // payload: 4-byte length, configuration text
constexpr const char* ARGS_TAG_SAVEXT = "SAVX";   // payload: 2-byte length, save extension
constexpr std::size_t ARGS_SAVEXT_MAX = 255;      // longest stored save extension

// The driver that receives the merged list: (count, vector, host record, save extension or
// none); its result is the process exit code.
using args_driver_fn = int (*)(int argc, char** argv, void* host, const char* save_ext);

// Splits configuration text into arguments. Tokens are separated by white space; a token that
// begins with a double quote runs to the next double quote, newline or the end of the text,
// without its quotes ("" is an empty argument). There is no comment or escape syntax.
std::vector<std::string> args_tokens(std::string_view text);

// Builds the merged list and calls `driver` with it: the program path; the command-line
// options whose letter is in `value_letters`, each with its separate value; the configuration
// tokens (the executable's "RCFG" block or, without one, the argument file `argfile` located
// through os_locate_file); then the remaining command-line arguments. Returns the driver's
// result. Every failure to read a stored block or the argument file only leaves it out.
int args_merge(int argc, char** argv, const char* value_letters, const char* argfile,
               args_driver_fn driver);

// args_merge with the stored blocks read from the executable file `exe` instead of the running
// one (which os_exe_path finds).
int args_merge_from(const char* exe, int argc, char** argv, const char* value_letters,
                    const char* argfile, args_driver_fn driver);

// A toggle option: the character after the option's last letter (index `last` of `arg`)
// decides. End of argument: the opposite of `cur`; "+": on; "-": off; anything else is a usage
// error (the usage text and error 1500 on `ec`).
bool args_toggle(errcx& ec, bool cur, const char* arg, std::size_t last);

// An option's value: the text after the option's last letter (index `last` of argv[i]), or,
// when that is empty, the next argument (`i` then advances to it). A missing or empty value is
// a usage error (the usage text and error 1500 on `ec`).
const char* args_value(errcx& ec, char** argv, int& i, int argc, std::size_t last);

}  // namespace lumo
