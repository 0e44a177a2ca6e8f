// dev_plain: the plain console device: text to standard output as UTF-8, bytes from standard
// input, no screen. On a terminal it takes the width and page length from the terminal's
// size (COLUMNS and LINES win when set) and reads the single keys of "[More]" without echo.
#pragma once

#include <termios.h>

#include <cstdio>

#include "console/con_device.h"

namespace lumo {

class dev_plain final : public con_device {
 public:
  dev_plain() = default;
  ~dev_plain() override;
  dev_plain(const dev_plain&) = delete;
  dev_plain& operator=(const dev_plain&) = delete;

  bool is_screen() const override { return false; }
  // Columns: COLUMNS when it holds a positive number, else the terminal's width, else 80.
  // Rows: LINES likewise, else the terminal's height, else 0 (not known).
  con_size size() override;
  void write_stream(const char* text, std::size_t len) override;
  void put(int, int, const std::uint8_t*, std::size_t, int) override {}
  void fill(const con_rect&, int) override {}
  void scroll(const con_rect&, int, int) override {}
  void cursor(int, int) override {}
  void flush() override;
  int read_byte(int wait_ms) override;
  bool interactive() override;
  std::uint32_t now_ms() override;
  void single_keys(bool on) override;
  int output_error() const override { return output_error_; }

  // Reads from `fd` instead of standard input (-1: standard input again); buffered input and
  // the end of input are forgotten.
  void set_input(int fd);
  // Writes to `fp` instead of standard output (none: standard output again).
  void set_output(std::FILE* fp);

 private:
  int input_fd() const;
  // Notes the first failed write (a full disk, a closed descriptor).
  void check_output();
  std::FILE* output() const { return out_ ? out_ : stdout; }

  int fd_ = -1;               // -1: standard input
  std::FILE* out_ = nullptr;  // none: standard output
  unsigned char buf_[4096];
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
  int output_error_ = 0;  // errno of the first write that failed
  bool keys_on_ = false;  // the terminal is in single-key mode
  termios saved_{};       // its line mode, given back when single keys end
};

}  // namespace lumo
