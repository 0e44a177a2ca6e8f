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
constexpr std::size_t ARGS_SAVEXT_MAX = 255;                      // longest stored save extension
constexpr const char* ARGS_STORED_SOURCE = "the stored options";  // the "RCFG" block, by name

// Where the arguments of a merged list came from, so that a usage error can name the source
// of a bad option: the `config_count` arguments from index `config_first` came from
// `config_source` (the argument file's name, or ARGS_STORED_SOURCE); all others from the
// command line.
struct args_origin {
  int config_first = 1;
  int config_count = 0;
  const char* config_source = nullptr;

  // The source of argument `index`, or none when it came from the command line.
  const char* source_of(int index) const {
    return index >= config_first && index - config_first < config_count ? config_source : nullptr;
  }
};

// What is wrong with a malformed option.
enum class args_fault {
  unknown,       // no option is spelt so
  needs_value,   // its value is missing or empty
  needs_number,  // its value is missing or holds no digits where a number is wanted
  not_16_bit,    // its number is outside 0 to 65535
};

// What the option helpers report a malformed option to: the error context of the usage error
// and the origin of the arguments.
struct args_usage {
  errcx& ec;
  const args_origin& origin;
};

// The driver that receives the merged list: (count, vector, host record, save extension or
// none, where the arguments came from); its result is the process exit code.
using args_driver_fn = int (*)(int argc, char** argv, void* host, const char* save_ext,
                               const args_origin& origin);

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

// A toggle option argv[i]: the character after the option's last letter (index `last`)
// decides. End of argument: the opposite of `cur`; "+": on; "-": off; anything else makes it
// an unknown option, a usage error reported to `u`.
bool args_toggle(const args_usage& u, bool cur, char** argv, int i, std::size_t last);

// An option's value: the text after the option's last letter (index `last` of argv[i]), or,
// when that is empty, the next argument (`i` then advances to it). A missing or empty value is
// a usage error reported to `u` as `missing` (the option needs a value, or a number).
const char* args_value(const args_usage& u, char** argv, int& i, int argc, std::size_t last,
                       args_fault missing = args_fault::needs_value);

}  // namespace lumo
