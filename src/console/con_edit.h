// con_edit: the line editor that reads the player's commands on the bottom row of the text
// window, and its command history.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

struct concx;

constexpr std::size_t HIST_SIZE = 4096;  // bytes of the history ring

// The history: the entered lines one after another in a ring, each followed by a NUL byte.
struct con_history {
  std::uint8_t hist_buf[HIST_SIZE] = {};
  std::size_t hist_head = 0;  // where the next line is stored
  std::size_t hist_tail = 0;  // the start of the oldest line kept
};

// The line being edited, while the editor runs: kept in the console so that a resize can draw
// it again.
struct con_edit_line {
  bool active = false;
  char* buf = nullptr;  // the line (NUL-terminated), `size` bytes of room
  std::size_t size = 0;
  std::size_t len = 0;     // characters in the line
  std::size_t cursor = 0;  // the cursor's index in the line
  int start_row = 0;       // where the line's first character stands on the screen
  int start_col = 0;
  int out_col = 0;  // the output column when editing began, kept through a resize
};

// Stores a line in the history (not an empty one, nor one equal to the newest entry, nor one
// too long for the ring). The oldest lines that the new one overwrites are dropped whole.
void hist_store(con_history& h, const char* line);

// Reads one edited line into `buf` (at most `size` - 1 characters and a NUL) on the full
// screen and returns `buf`; none when the input ended.
char* con_edit_read_line(concx& cx, char* buf, std::size_t size);

// Draws the line being edited again (after a resize repainted the window): from the bottom
// row at the column editing began in, wrapped at the window's present width.
void con_edit_redraw(concx& cx);

}  // namespace lumo
