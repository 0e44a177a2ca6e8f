// shell_files: scratch directories, whole-file reads and writes, and executables with blocks
// appended in the trailer-chain format (for tests of stored options and appended games).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::test {

// A fresh directory under the system's temporary directory, removed with its contents when the
// object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

// Changes the working directory for a scope and restores it afterwards.
class scoped_cwd {
 public:
  explicit scoped_cwd(const std::string& dir);
  ~scoped_cwd();
  scoped_cwd(const scoped_cwd&) = delete;
  scoped_cwd& operator=(const scoped_cwd&) = delete;

 private:
  std::string old_;
};

// Sets (or, with none, removes) an environment variable for a scope.
class scoped_env {
 public:
  scoped_env(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~scoped_env() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Sends the process's standard output to a file for a scope; `text` returns what was written.
class stdout_capture {
 public:
  stdout_capture();
  ~stdout_capture();
  stdout_capture(const stdout_capture&) = delete;
  stdout_capture& operator=(const stdout_capture&) = delete;
  // Ends the capture (once) and returns everything written while it lasted.
  std::string text();

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  std::string text_;
};

void write_file(const std::string& path, std::string_view bytes);
void append_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
// Copies `from` to `to`, keeping it executable.
void copy_executable(const std::string& from, const std::string& to);

// An argument vector over `args` (which must outlive it), ended by a null pointer.
std::vector<char*> argv_of(std::vector<std::string>& args);

// Little-endian encodings.
std::string le16(std::uint16_t v);
std::string le32(std::uint32_t v);

// One appended block for a file now `offset` bytes long: header (complement of the offset,
// tag), payload, trailer (complement of the trailer's offset, tag, block start).
std::string exe_block(std::uint32_t offset, std::string_view tag, std::string_view payload);

// Appends a block with `tag` and `payload` to the file at `path`; returns the block's offset.
std::uint32_t append_block(const std::string& path, std::string_view tag, std::string_view payload);

// Payloads of the stored blocks: configuration text behind a 4-byte length; a save extension
// behind a 2-byte length.
std::string config_payload(std::string_view text);
std::string save_ext_payload(std::string_view ext);

}  // namespace lumo::test
