// fuzz: one entry function per reader of outside data, each taking one input of arbitrary
// bytes. The libFuzzer executables call them (main_libfuzzer.cpp, built once per target), and
// so do the regression tests of the ordinary build, so a crash found by fuzzing stays caught
// without clang.
//
// An entry may end in any of the program's numbered errors, which it catches; anything else
// (a signal, a sanitizer report, an exception of another kind, a failed fuzz_check) is a fault.
// Each returns whether the reader took the input as sound, so that the tests can tell that the
// seeds still reach past the first check of their format.
// Entries touch no file but an in-memory one of their own and write nothing anywhere, except
// those that play a game, which work in a scratch directory they remove (play_env.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace lumo {

struct txtcx;
namespace fiotest {
struct game_env;
}

// ---- the targets ----

bool fuzz_fio(bytes in);     // the game file: read as a file, preloaded and appended to an
                             // executable, then every object loaded
bool fuzz_dump(bytes in);    // the game dumper over the file's bytes
bool fuzz_chmap(bytes in);   // a character-map file, then text printed through it
bool fuzz_args(bytes in);    // argument-file tokens and the executable's stored blocks
bool fuzz_rex(bytes in);     // pattern, a NUL byte, subject
bool fuzz_txt(bytes in);     // an options byte, a width byte, then text for the formatter
bool fuzz_lst(bytes in);     // a type byte, a split byte, then list and value bytes
bool fuzz_save(bytes in);    // a saved game restored into the seed game
bool fuzz_run(bytes in);     // byte code run as a function body and as a method of the seed game
bool fuzz_diff(bytes in);    // the same byte code through the interpreter and the plain stepper
bool fuzz_bif(bytes in);     // a file read by the file built-ins, then keys for the keyboard's
bool fuzz_play(bytes in);    // a game's number, then typed commands, played to the end of input
bool fuzz_script(bytes in);  // a game's number, then a command script, played to its end

using fuzz_entry_fn = bool (*)(bytes in);

struct fuzz_target {
  const char* name;  // the executable is fuzz_<name>; seeds and regressions sit in <name>/
  fuzz_entry_fn entry;
};

// Every target, in one table (the regression tests walk it).
std::span<const fuzz_target> fuzz_targets();

// The seed inputs of a target, built from the writer and tables of cases, so that they follow
// the formats as they change. Empty for an unknown name.
std::vector<std::vector<std::uint8_t>> fuzz_seeds(std::string_view target);

// The dictionary of a target: tokens the fuzzer may insert whole (libFuzzer's -dict). Empty
// for a target without one.
std::vector<std::vector<std::uint8_t>> fuzz_dictionary(std::string_view target);

// The game file the seeds of the game readers start from; also the game in play for the
// saved-game and interpreter targets. Built once.
const std::vector<std::uint8_t>& fuzz_game();

// ---- helpers for the entries ----

// The input as a file that readers taking a name can open: an anonymous in-memory file
// reached through /proc/self/fd, so no directory is touched and nothing is left behind.
class fuzz_file {
 public:
  explicit fuzz_file(bytes content);
  ~fuzz_file();
  fuzz_file(const fuzz_file&) = delete;
  fuzz_file& operator=(const fuzz_file&) = delete;
  const char* path() const { return path_.c_str(); }
  // A new descriptor of the file, for reading from its start; the caller closes it.
  int open_for_reading() const;

 private:
  int fd_ = -1;
  std::string path_;
};

// A stream that accepts and discards everything (no system calls). The caller closes it.
std::FILE* fuzz_null_stream();

// Locks every object of the game read into `e` (loading its body); false when any fails to.
bool fuzz_load_every_object(fiotest::game_env& e);

// Sets up a formatter whose console discards everything: no highlighting, nobody to answer
// "[More]", end of input for every key.
void fuzz_quiet_formatter(txtcx& cx);

// Aborts with `what` when `ok` is false: a broken promise of a reader's contract.
void fuzz_check(bool ok, const char* what);

}  // namespace lumo
