// mk_diag: formatting and collecting messages.
#include "mk_diag.h"

#include <algorithm>
#include <tuple>

namespace lumo {

// Keeps the builder's messages against registered file names and turns each into one printable
// line. Positions carry an index that add_file hands out; an index it never gave is shown as
// "mkgame". Errors are counted and warnings are not, so warnings alone leave the run successful.
std::string mk_diag::text() const {
  std::string s = file;
  if (line > 0) (((s += ':') += std::to_string(line)) += ':') += std::to_string(col);
  (s += warning ? ": warning: " : ": error: ") += msg;
  return s;
}

std::uint32_t mk_diags::add_file(const std::string& name) {
  files_.push_back(name);
  return static_cast<std::uint32_t>(files_.size() - 1);
}

void mk_diags::error(mk_pos pos, const std::string& msg) {
  const std::string name = pos.file < files_.size() ? files_[pos.file] : "mkgame";
  list_.push_back(mk_diag{name, pos.line, pos.col, msg, pos.file});
  ++errors_;
}

void mk_diags::warning(mk_pos pos, const std::string& msg) {
  const std::string name = pos.file < files_.size() ? files_[pos.file] : "mkgame";
  list_.push_back(mk_diag{name, pos.line, pos.col, msg, pos.file, true});
}

std::vector<mk_diag> mk_diags::sorted() const {
  std::vector<mk_diag> v = list_;
  // The first key is false for messages without a line, so they lead; stable_sort keeps the
  // reporting order among equal places.
  std::stable_sort(v.begin(), v.end(), [](const mk_diag& a, const mk_diag& b) {
    return std::make_tuple(a.line > 0, a.file_index, a.line, a.col) <
           std::make_tuple(b.line > 0, b.file_index, b.line, b.col);
  });
  return v;
}

void mk_diags::error_here(const std::string& msg) {
  list_.push_back(mk_diag{"mkgame", 0, 0, msg});
  ++errors_;
}

}  // namespace lumo
