// con_rev: the review record and review mode. The record is a ring of lines ended by newline
// bytes; the free part of the ring is 0 bytes, and the head always stands on a 0 byte between
// records, so the line being recorded ends at a 0 and the oldest kept line starts after one.
#include "console/con_rev.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "console/con.h"
#include "console/os_console.h"

namespace lumo {

namespace {

constexpr std::size_t NO_LINE = static_cast<std::size_t>(-1);
constexpr char NO_MEMORY[] = "\nSorry, there is no memory for review mode.\n\n";
constexpr char REVIEW_TITLE[] = "(Review Mode)";

bool ends_line(std::uint8_t b) { return b == '\n' || b == 0; }

std::size_t ring_next(const con_review& r, std::size_t p) {
  return p + 1 == r.rev_buf.size() ? 0 : p + 1;
}

std::size_t ring_prev(const con_review& r, std::size_t p) {
  return p == 0 ? r.rev_buf.size() - 1 : p - 1;
}

int window_rows(const concx& cx) { return cx.con_bottom_row - cx.con_top_row + 1; }
int window_columns(const concx& cx) { return cx.con_right_col - cx.con_left_col + 1; }

// The start of the line holding position `p`: just after the newline or 0 byte before it. The
// walk never goes round the ring more than once.
std::size_t line_start(const con_review& r, std::size_t p) {
  for (std::size_t n = 0; n < r.rev_buf.size(); ++n) {
    const std::size_t q = ring_prev(r, p);
    if (ends_line(r.rev_buf[q])) break;
    p = q;
  }
  return p;
}

// The start of the line before the one starting at `start`, or NO_LINE at the oldest.
std::size_t older_line(const con_review& r, std::size_t start) {
  const std::size_t end = ring_prev(r, start);
  return r.rev_buf[end] == '\n' ? line_start(r, end) : NO_LINE;
}

// The start of the line after the one starting at `start`, or NO_LINE when that is the line
// being recorded (it ends at the free space, not at a newline).
std::size_t newer_line(const con_review& r, std::size_t start) {
  std::size_t p = start;
  for (std::size_t n = 0; n < r.rev_buf.size(); ++n, p = ring_next(r, p)) {
    if (r.rev_buf[p] == '\n') return ring_next(r, p);
    if (r.rev_buf[p] == 0) break;
  }
  return NO_LINE;
}

// Clears the oldest line, which starts at `p`, up to and including its newline.
void drop_oldest(con_review& r, std::size_t p) {
  for (std::size_t n = 0; n < r.rev_buf.size() && r.rev_buf[p] != 0; ++n) {
    const std::uint8_t b = r.rev_buf[p];
    r.rev_buf[p] = 0;
    p = ring_next(r, p);
    if (b == '\n') {
      --r.rev_lines;
      break;
    }
  }
}

// Stores one byte at the head. Reaching the oldest line drops it whole at once, so that the
// ring never holds a fragment of a line, whatever happens to the line being recorded later.
void store(con_review& r, std::uint8_t b) {
  if (r.rev_buf[r.rev_head] != 0) drop_oldest(r, r.rev_head);
  r.rev_buf[r.rev_head] = b;
  r.rev_head = ring_next(r, r.rev_head);
}

// Ends the line being recorded. A highlight in force goes on over the line end on the screen,
// so the next line starts with the code that switches it on.
void end_line(con_review& r, bool highlighted) {
  store(r, '\n');
  ++r.rev_lines;
  r.rev_column = 0;
  if (highlighted) store(r, CON_HILITE_ON);
}

// Columns taken by the line being recorded, from its start to the head.
int count_columns(const con_review& r) {
  int columns = 0;
  for (std::size_t p = line_start(r, r.rev_head); p != r.rev_head; p = ring_next(r, p))
    if (r.rev_buf[p] > 9) ++columns;
  return columns;
}

// Draws the line starting at `start` on `row` from the window's left column, beginning in the
// normal attribute. A line may run over the ring's end and go on at its start.
void draw_line(concx& cx, int row, std::size_t start) {
  const con_review& r = cx.con_rev;
  const std::size_t size = r.rev_buf.size();
  int attr = cx.con_attr_normal;
  int col = cx.con_left_col;
  std::size_t p = start;
  std::size_t left = size;
  while (left > 0) {
    const std::size_t room = std::min(left, size - p);
    std::size_t n = 0;
    while (n < room && !ends_line(r.rev_buf[p + n])) ++n;
    int width = 0;
    attr = con_put_marked(cx, row, col, &r.rev_buf[p], n, attr, &width);
    col += width;
    if (n < room) break;
    left -= n;
    p = 0;
  }
}

// Draws the lines from the one starting at `start`, one per row from `row` to the bottom row.
void paint_from(concx& cx, int row, std::size_t start) {
  for (std::size_t p = start; p != NO_LINE && row <= cx.con_bottom_row; ++row) {
    draw_line(cx, row, p);
    p = newer_line(cx.con_rev, p);
  }
}

// The line at the window's top when the line being recorded stands on the bottom row of a
// window of `rows` rows, and in `complete` the number of complete lines it shows above that
// one (fewer than rows - 1 when the record holds fewer).
std::size_t live_top(const con_review& r, int rows, int& complete) {
  std::size_t top = line_start(r, r.rev_head);
  for (complete = 0; complete < rows - 1; ++complete) {
    const std::size_t older = older_line(r, top);
    if (older == NO_LINE) break;
    top = older;
  }
  return top;
}

void clear_window(concx& cx) { con_fill(cx, con_window(cx), cx.con_attr); }

// The status line while reviewing: the title padded with blanks to the last column.
void show_review_status(concx& cx) {
  std::string text(REVIEW_TITLE);
  text.resize(std::max(text.size(), static_cast<std::size_t>(std::max(cx.con_right_col, 0))), ' ');
  con_put(cx, cx.con_status_row, 1, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
          cx.con_attr_status);
}

// The view's moves: up to `count` lines back or forward (never past the position at which
// review began); the number of lines moved.
int move_back(con_review& r, int count) {
  int moved = 0;
  for (; moved < count; ++moved) {
    const std::size_t older = older_line(r, r.rev_view);
    if (older == NO_LINE) break;
    r.rev_view = older;
    r.rev_view_bottom = older_line(r, r.rev_view_bottom);
  }
  r.rev_view_line -= moved;
  if (moved > 0) r.rev_moved = true;
  return moved;
}

int move_forward(con_review& r, int count) {
  int moved = 0;
  for (; moved < count && r.rev_view != r.rev_live_top; ++moved) {
    r.rev_view = newer_line(r, r.rev_view);
    r.rev_view_bottom = newer_line(r, r.rev_view_bottom);
  }
  r.rev_view_line += moved;
  if (moved > 0) r.rev_moved = true;
  return moved;
}

// The window was resized while reviewing: the live position is laid out again for the new
// height, the view keeps its top line unless that is now newer than the live top, and the
// window is painted again (over whatever the resize drew).
void fit_view(concx& cx) {
  con_review& r = cx.con_rev;
  r.rev_rows = window_rows(cx);
  r.rev_columns = window_columns(cx);
  int complete = 0;
  r.rev_live_top = live_top(r, r.rev_rows, complete);
  if (r.rev_view_line >= r.rev_lines - complete) {
    r.rev_view = r.rev_live_top;
    r.rev_view_line = r.rev_lines - complete;
  }
  r.rev_view_bottom = r.rev_view;
  for (int i = 1; i < r.rev_rows; ++i) {
    const std::size_t newer = newer_line(r, r.rev_view_bottom);
    if (newer == NO_LINE) break;
    r.rev_view_bottom = newer;
  }
  r.rev_moved = true;
  rev_paint(cx, r.rev_view);
  if (r.rev_titled) show_review_status(cx);
}

}  // namespace

bool rev_create(concx& cx, std::size_t size) {
  con_review& r = cx.con_rev;
  r = con_review{};
  // Without the memory the console goes on without review mode, and says so.
  try {
    r.rev_buf.assign(size, 0);
    if (size > 0) return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  con_write(cx, NO_MEMORY, sizeof NO_MEMORY - 1);
  return false;
}

void rev_release(concx& cx) { cx.con_rev = con_review{}; }

void rev_clear(concx& cx) {
  con_review& r = cx.con_rev;
  std::fill(r.rev_buf.begin(), r.rev_buf.end(), 0);
  r.rev_head = 0;
  r.rev_column = 0;
  r.rev_lines = 0;
  r.rev_viewing = false;
  r.rev_moved = false;
}

void rev_record(concx& cx, const char* text, std::size_t len) {
  con_review& r = cx.con_rev;
  if (r.rev_buf.empty()) return;
  const int width = window_columns(cx);
  int attr = cx.con_attr;
  for (std::size_t i = 0; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    switch (b) {
      case 0:  // 0 bytes are the ring's free space
        continue;
      case '\n': end_line(r, attr != cx.con_attr_normal); continue;
      case '\r': {
        // The row is written again from its start: the line recorded so far is dropped, and
        // a highlight in force carries on into what replaces it.
        const std::size_t start = line_start(r, r.rev_head);
        for (std::size_t p = start; p != r.rev_head; p = ring_next(r, p)) r.rev_buf[p] = 0;
        r.rev_head = start;
        r.rev_column = 0;
        if (attr != cx.con_attr_normal) store(r, CON_HILITE_ON);
        continue;
      }
      case CON_HILITE_OFF: attr = cx.con_attr_normal; break;
      case CON_HILITE_ON: attr = cx.con_attr_highlight; break;
      default: break;
    }
    store(r, b);
    // Bytes below 10 are codes that take no column; a line never outgrows the window.
    if (b > 9 && ++r.rev_column >= width) end_line(r, attr != cx.con_attr_normal);
  }
  // The head stays on free space: a line the head has reached is dropped whole.
  if (r.rev_buf[r.rev_head] != 0) drop_oldest(r, r.rev_head);
}

std::size_t rev_mark(const concx& cx) { return cx.con_rev.rev_head; }

void rev_truncate(concx& cx, std::size_t mark) {
  con_review& r = cx.con_rev;
  if (mark >= r.rev_buf.size()) return;
  std::size_t p = mark;
  for (std::size_t n = 0; n < r.rev_buf.size() && p != r.rev_head; ++n, p = ring_next(r, p)) {
    if (r.rev_buf[p] == '\n') --r.rev_lines;
    r.rev_buf[p] = 0;
  }
  r.rev_head = mark;
  r.rev_column = count_columns(r);
}

int rev_enter_leave(concx& cx, bool redraw_status) {
  con_review& r = cx.con_rev;
  if (r.rev_viewing) {
    if (r.rev_moved) rev_paint(cx, r.rev_live_top);
    r.rev_viewing = false;
    r.rev_moved = false;
    if (redraw_status) con_redraw_status(cx);
    return 0;
  }
  const int rows = window_rows(cx);
  if (r.rev_buf.empty() || rows < 1) return 1;
  // The window shows the line being recorded on its bottom row and complete lines above it;
  // review needs at least one older line beyond them.
  int complete = 0;
  const std::size_t top = live_top(r, rows, complete);
  if (complete < rows - 1 || older_line(r, top) == NO_LINE) return 1;
  r.rev_viewing = true;
  r.rev_moved = false;
  r.rev_view = r.rev_live_top = top;
  r.rev_view_bottom = line_start(r, r.rev_head);
  r.rev_view_line = r.rev_lines - complete;
  r.rev_rows = rows;
  r.rev_columns = window_columns(cx);
  r.rev_titled = redraw_status;
  if (redraw_status) show_review_status(cx);
  return 0;
}

void rev_loop(concx& cx) {
  con_review& r = cx.con_rev;
  while (r.rev_viewing) {
    const int byte = con_get_key(cx);
    const int key = byte == 0 ? con_get_key(cx) : byte;
    // Reading a key is where a resize is taken.
    if (window_rows(cx) != r.rev_rows || window_columns(cx) != r.rev_columns) fit_view(cx);
    if (byte > 0) continue;  // ordinary characters mean nothing here
    const int page = std::max(r.rev_rows - 1, 1);
    switch (key) {
      case OS_CMD_UP:
        if (move_back(r, 1) > 0) {
          con_scroll_down(cx);
          draw_line(cx, cx.con_top_row, r.rev_view);
        }
        break;
      case OS_CMD_DOWN:
        if (move_forward(r, 1) > 0) {
          con_scroll_up(cx);
          draw_line(cx, cx.con_bottom_row, r.rev_view_bottom);
        }
        break;
      case OS_CMD_PAGE_UP:
        if (move_back(r, page) > 0) rev_paint(cx, r.rev_view);
        break;
      case OS_CMD_PAGE_DOWN:
        if (move_forward(r, page) > 0) rev_paint(cx, r.rev_view);
        break;
      case OS_CMD_DEL_LINE:  // Escape
      case OS_CMD_F1:
      case CON_KEY_END:  // the input ended: leave the screen as the editor left it
        rev_enter_leave(cx, true);
        break;
      default: break;
    }
  }
}

void rev_paint(concx& cx, std::size_t line) {
  clear_window(cx);
  if (line < cx.con_rev.rev_buf.size()) paint_from(cx, cx.con_top_row, line);
}

void rev_paint_live(concx& cx) {
  clear_window(cx);
  const con_review& r = cx.con_rev;
  if (r.rev_buf.empty()) return;
  int complete = 0;
  const std::size_t top = live_top(r, window_rows(cx), complete);
  const int row = cx.con_bottom_row - complete;
  paint_from(cx, row, top);
}

}  // namespace lumo
