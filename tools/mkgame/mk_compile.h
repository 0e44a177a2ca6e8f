// mk_compile: the game builder as a library: reads the sources with their includes, checks
// them, generates the game and writes the game file. The `mkgame` command line and the tests
// both call it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mk_diag.h"
#include "wr_base.h"

namespace lumo {

// How to scramble, when the command line says so.
struct mk_scramble {
  enum class mode : std::uint8_t { random, given, reader_default };
  mode how = mode::random;
  std::uint8_t seed = 0, inc = 0;  // for `given`
};

struct mk_options {
  std::vector<std::string> sources;       // read in this order
  std::vector<std::string> include_dirs;  // searched after the including file's directory
  std::string output;                     // the game file (mk_build)
  std::string depfile;                    // a make rule naming every source read (mk_build)
  // The file's form; each one given here overrides the source's `option`.
  std::optional<std::string> version;
  std::optional<std::string> timestamp;
  std::optional<mk_scramble> scramble;
  bool directory = false;
  // Also write the symbol table ("SYMTAB"): the source's names of objects, classes, functions
  // and properties, for the dumper. The run-time skips it.
  bool symbols = false;
  // Refuse a program that does not set the game-interface slots every game needs. Off for
  // building parts of games (the builder's own tests).
  bool require_slots = true;
  // Warn about properties that objects set but nothing uses.
  bool warn_unused = true;
};

// Reads a source file: its text, or nothing when it cannot be read. Tests pass one that serves
// text held in memory; the default reads files.
using mk_reader = std::function<std::optional<std::string>(const std::string& path)>;

struct mk_result {
  bool ok = false;
  std::vector<mk_diag> diags;
  wr_bytes image;                  // the game file, when ok
  std::vector<std::string> files;  // every source read, includes too, in reading order
  // The numbers the builder chose: objects, classes and functions; properties (the fixed
  // ones included); external functions by index.
  std::map<std::string, std::uint16_t> objects, props, externals;
  // Each message as "file:line:col: error: ..." (or "warning:"), one per line.
  std::string messages() const;
};

// Compiles the sources into a game file image in memory; `ok` unless an error was reported
// (warnings alone leave it true).
mk_result mk_compile(const mk_options& opt, const mk_reader& reader = {});

// Compiles and writes `opt.output` (and `opt.depfile` when given). The file is written under a
// temporary name in the same directory and renamed when complete, so that a failed build
// leaves no file, and an earlier file of that name untouched.
mk_result mk_build(const mk_options& opt);

// Writes `bytes` to `path` through a temporary file in the same directory renamed over it;
// returns an error text, empty on success.
std::string mk_write_atomic(const std::string& path, const wr_bytes& bytes);

}  // namespace lumo
