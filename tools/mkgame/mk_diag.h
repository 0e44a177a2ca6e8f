// mk_diag: source positions and the builder's error messages.
//
// Every message names a place in a source file ("file:line:col: error: text", or "warning:"
// for what is allowed but probably a mistake). A syntax error ends the reading of the sources
// at once (`mk_error` is thrown); errors found later, while names and code are checked, are
// collected so that one run reports as many as it can. Warnings never fail a build.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumo {

// A place in a source: the file's index in the source list, line and column from 1.
struct mk_pos {
  std::uint32_t file = 0;
  std::uint32_t line = 0;
  std::uint32_t col = 0;
};

struct mk_diag {
  std::string file;  // the file's name as it was opened
  std::uint32_t line = 0, col = 0;
  std::string msg;
  std::uint32_t file_index = 0;  // order of the file in reading; messages sort by it
  bool warning = false;

  // "file:line:col: error: msg" or "...: warning: msg" (without a line end).
  std::string text() const;
};

// A fatal error at a position: thrown by the lexer and the parser.
class mk_error : public std::runtime_error {
 public:
  mk_error(mk_pos at, const std::string& msg) : std::runtime_error(msg), pos(at) {}
  mk_pos pos;
};

// The list of files read so far and the messages reported against them.
class mk_diags {
 public:
  // Registers a file name; returns its index for positions.
  std::uint32_t add_file(const std::string& name);
  const std::string& file_name(std::uint32_t index) const { return files_.at(index); }

  void error(mk_pos pos, const std::string& msg);
  // A message without a source place (a missing input file, an option); file is "mkgame".
  void error_here(const std::string& msg);
  void warning(mk_pos pos, const std::string& msg);

  // An error was reported (warnings do not count).
  bool failed() const { return errors_ > 0; }
  std::size_t errors() const { return errors_; }
  // The messages in the order of the sources: those without a place first, then by file,
  // line and column (a check may find mistakes out of order).
  std::vector<mk_diag> sorted() const;
  // Past this many errors the rest are not worth reading.
  bool too_many() const { return errors_ >= MAX_ERRORS; }
  static constexpr std::size_t MAX_ERRORS = 50;

 private:
  std::vector<std::string> files_;
  std::vector<mk_diag> list_;
  std::size_t errors_ = 0;
};

}  // namespace lumo
