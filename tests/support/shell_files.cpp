// shell_files: scratch directories, file helpers and appended blocks.
#include "support/shell_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumo::test {

namespace fs = std::filesystem;

// mkdtemp replaces the six X's in place, so the pattern is a writable string and path_ takes it
// only after the call.
temp_dir::temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "lumo-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // The error_code form does not throw, as a destructor must not; a directory that cannot be
  // removed stays behind without failing the test.
  fs::remove_all(path_, ec);
}

std::string temp_dir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

scoped_cwd::scoped_cwd(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}

scoped_cwd::~scoped_cwd() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

stdout_capture::stdout_capture() {
  // Output still buffered from before the capture goes to the old destination here; later it would
  // land in the file.
  std::fflush(stdout);
  file_ = std::tmpfile();
  saved_ = ::dup(1);
  if (!file_ || saved_ < 0 || ::dup2(::fileno(file_), 1) < 0) ADD_FAILURE() << "cannot capture";
}

stdout_capture::~stdout_capture() { text(); }

std::string stdout_capture::text() {
  // A negative saved_ means that the capture is over, so the destructor and repeated calls change
  // no descriptor and return the stored text.
  if (saved_ < 0) return text_;
  // The flush must come before descriptor 1 is restored, or the last buffered output would miss
  // the file.
  std::fflush(stdout);
  ::dup2(saved_, 1);
  ::close(saved_);
  saved_ = -1;
  if (file_) {
    // Descriptor 1 was a duplicate sharing the file's offset, which now stands at the end of what
    // was written.
    std::rewind(file_);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
    std::fclose(file_);
    file_ = nullptr;
  }
  return text_;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) ADD_FAILURE() << "cannot write " << path;
}

void append_file(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) ADD_FAILURE() << "cannot append to " << path;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void copy_executable(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) ADD_FAILURE() << "cannot copy " << from << ": " << ec.message();
  // Adds the owner's read, write and execute bits and leaves the others as they are.
  fs::permissions(to, fs::perms::owner_all, fs::perm_options::add, ec);
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

std::string le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The low half goes first: 0x12345678 gives the bytes 78 56 34 12.
std::string le32(std::uint32_t v) {
  return le16(static_cast<std::uint16_t>(v & 0xFFFF)) + le16(static_cast<std::uint16_t>(v >> 16));
}

std::string exe_block(std::uint32_t offset, std::string_view tag, std::string_view payload) {
  std::string b = le32(~offset) + std::string(tag) + std::string(payload);
  // The trailer's offset counts from the start of the file. With offset 100, a 4-byte tag and 6
  // bytes of payload, b is 14 bytes long and the trailer begins at 114.
  std::uint32_t trailer = offset + static_cast<std::uint32_t>(b.size());
  return b + le32(~trailer) + std::string(tag) + le32(offset);
}

std::uint32_t append_block(const std::string& path, std::string_view tag,
                           std::string_view payload) {
  // The size is read before the append, because the block encodes the place where it will begin.
  auto offset = static_cast<std::uint32_t>(fs::file_size(path));
  append_file(path, exe_block(offset, tag, payload));
  return offset;
}

std::string config_payload(std::string_view text) {
  return le32(static_cast<std::uint32_t>(text.size())) + std::string(text);
}

std::string save_ext_payload(std::string_view ext) {
  return le16(static_cast<std::uint16_t>(ext.size())) + std::string(ext);
}

}  // namespace lumo::test
