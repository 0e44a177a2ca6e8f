// memory_screen: a console device in memory for tests: a grid of cells with their attributes,
// a scripted queue of input bytes and a clock that only moves when a wait runs out, so that
// the console's screen rules, keys and time limits are tested in the process and exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/con.h"
#include "console/con_device.h"

namespace lumo::test {

struct memory_cell {
  std::uint8_t ch = ' ';
  int attr = 0;
};

class memory_screen : public con_device {
 public:
  explicit memory_screen(int columns = 80, int rows = 25);

  // The device.
  bool is_screen() const override { return !stream_; }
  con_size size() override { return {columns_, rows_}; }
  void write_stream(const char* text, std::size_t len) override;
  void put(int row, int col, const std::uint8_t* text, std::size_t len, int attr) override;
  void fill(const con_rect& r, int attr) override;
  void scroll(const con_rect& r, int lines, int attr) override;
  void cursor(int row, int col) override;
  void flush() override {}
  // The next scripted byte; with none left, the wait runs out at once (the clock moving on
  // by the wait) or, without a limit, the input ends.
  int read_byte(int wait_ms) override;
  bool interactive() override { return true; }
  std::uint32_t now_ms() override { return clock_ms_; }

  // Acts as a stream (plain mode) instead of a screen.
  void make_stream() { stream_ = true; }
  // Queues input bytes (terminal sequences and UTF-8 as a terminal sends them).
  void type(std::string_view bytes) { input_.append(bytes); }
  bool input_left() const { return pos_ < input_.size(); }
  // A new size, as a resize of the terminal would give (the grid keeps its top-left part).
  void set_size(int columns, int rows);

  // What the screen shows: one row's characters (code page 437, trailing blanks kept).
  std::string row(int r) const;
  // A row without its trailing blanks.
  std::string row_text(int r) const;
  int attr_at(int r, int c) const { return cell(r, c).attr; }
  const memory_cell& cell(int r, int c) const { return cells_[r * columns_ + c]; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  std::uint32_t clock() const { return clock_ms_; }
  void advance(std::uint32_t ms) { clock_ms_ += ms; }
  // What a stream got.
  const std::string& stream_text() const { return stream_text_; }

 private:
  memory_cell& at(int r, int c) { return cells_[r * columns_ + c]; }
  bool inside(int r, int c) const { return r >= 0 && r < rows_ && c >= 0 && c < columns_; }

  int columns_, rows_;
  std::vector<memory_cell> cells_;
  int cursor_row_ = 0, cursor_col_ = 0;
  std::string input_;
  std::size_t pos_ = 0;
  std::uint32_t clock_ms_ = 0;
  bool stream_ = false;
  std::string stream_text_;
};

// A console over a memory screen, initialised as the full screen (or plain), with no colour
// file and no hooks.
struct memory_console {
  explicit memory_console(int columns = 80, int rows = 25, bool plain = false);
  memory_screen screen;
  concx cx;
};

}  // namespace lumo::test
