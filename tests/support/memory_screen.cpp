/*
 * Keeps the console's picture as a row-major grid of cells that put, fill and scroll change in
 * place, dropping whatever falls outside it. Streamed text goes to a string of its own and leaves
 * the grid alone. Input is a string read by position, so bytes can be queued while others are
 * being consumed. The console wrapper sets the device's mode before initialising the console on
 * it.
 */
#include "support/memory_screen.h"

#include <algorithm>

namespace lumo::test {

memory_screen::memory_screen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

void memory_screen::write_stream(const char* text, std::size_t len) {
  stream_text_.append(text, len);
}

void memory_screen::put(int row, int col, const std::uint8_t* text, std::size_t len, int attr) {
  for (std::size_t i = 0; i < len; ++i) {
    int c = col + static_cast<int>(i);
    if (inside(row, c)) at(row, c) = {text[i], attr};
  }
}

void memory_screen::fill(const con_rect& r, int attr) {
  for (int y = r.top; y <= r.bottom; ++y)
    for (int x = r.left; x <= r.right; ++x)
      if (inside(y, x)) at(y, x) = {' ', attr};
}

void memory_screen::scroll(const con_rect& r, int lines, int attr) {
  const int height = r.bottom - r.top + 1;
  if (lines == 0 || height <= 0) return;
  // A positive count moves text up: with rows 2 to 5 and `lines` 1, row 2 takes row 3 and row 5
  // turns blank. A negative count moves down, where reading from the grid itself would pick up
  // rows already overwritten.
  std::vector<memory_cell> old(cells_);
  for (int y = r.top; y <= r.bottom; ++y) {
    const int from = y + lines;
    for (int x = r.left; x <= r.right; ++x) {
      if (!inside(y, x)) continue;
      at(y, x) = from >= r.top && from <= r.bottom && inside(from, x) ? old[from * columns_ + x]
                                                                      : memory_cell{' ', attr};
    }
  }
}

void memory_screen::cursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
}

int memory_screen::read_byte(int wait_ms) {
  // The cast keeps bytes from 0x80 up positive, as 128 to 255.
  if (pos_ < input_.size()) return static_cast<std::uint8_t>(input_[pos_++]);
  if (wait_ms < 0) return CON_IN_END;
  clock_ms_ += static_cast<std::uint32_t>(wait_ms);
  return CON_IN_TIMEOUT;
}

void memory_screen::set_size(int columns, int rows) {
  std::vector<memory_cell> old(cells_);
  const int old_columns = columns_, old_rows = rows_;
  columns_ = columns;
  rows_ = rows;
  cells_.assign(static_cast<std::size_t>(columns * rows), memory_cell{});
  // The saved cells are laid out by the old width, so they are indexed with it.
  for (int y = 0; y < std::min(rows, old_rows); ++y)
    for (int x = 0; x < std::min(columns, old_columns); ++x) at(y, x) = old[y * old_columns + x];
}

std::string memory_screen::row(int r) const {
  std::string s;
  for (int c = 0; c < columns_; ++c) s += static_cast<char>(cell(r, c).ch);
  return s;
}

std::string memory_screen::row_text(int r) const {
  std::string s = row(r);
  // On a blank row the search gives npos; adding 1 wraps to 0, which erases the whole string.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

memory_console::memory_console(int columns, int rows, bool plain) : screen(columns, rows) {
  if (plain) screen.make_stream();
  con_init(cx, screen, plain, nullptr);
}

}  // namespace lumo::test
