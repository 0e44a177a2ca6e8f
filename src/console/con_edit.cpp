// con_edit: the line editor on the bottom row of the text window and the command history.
//
// The line is drawn from where the output stood when editing began; a line longer than the
// window's width continues at the left column of the next row, and when that row would lie
// below the window the window scrolls up and the line's start row moves up with it. The
// screen position of every index follows from the start position and the present width, so
// a resize needs only a new start row to draw the line again.
#include "console/con_edit.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "console/con.h"
#include "console/os_console.h"

namespace lumo {

namespace {

// ---- the history ring ----

std::size_t ring_next(std::size_t p) { return (p + 1) % HIST_SIZE; }
std::size_t ring_prev(std::size_t p) { return (p + HIST_SIZE - 1) % HIST_SIZE; }

// The start of the entry before position `p` (an entry's start or hist_head), or `p` itself
// when `p` is the oldest entry.
std::size_t hist_older(const con_history& h, std::size_t p) {
  if (p == h.hist_tail) return p;
  std::size_t q = ring_prev(p);  // the NUL that ends the older entry
  while (q != h.hist_tail && h.hist_buf[ring_prev(q)] != 0) q = ring_prev(q);
  return q;
}

// The start of the entry after the one at `p` (hist_head after the newest).
std::size_t hist_newer(const con_history& h, std::size_t p) {
  while (p != h.hist_head && h.hist_buf[p] != 0) p = ring_next(p);
  return p == h.hist_head ? p : ring_next(p);
}

// True when the newest entry is `line`.
bool hist_is_newest(const con_history& h, const char* line) {
  std::size_t p = hist_older(h, h.hist_head);
  if (p == h.hist_head) return false;  // the ring is empty
  for (const char* c = line;; ++c, p = ring_next(p)) {
    if (h.hist_buf[p] != static_cast<std::uint8_t>(*c)) return false;
    if (*c == 0) return true;
  }
}

// ---- drawing the line ----

int window_width(const concx& cx) { return cx.con_right_col - cx.con_left_col + 1; }

struct screen_pos {
  int row, col;
};

// Where index `i` of the line stands on the screen (it may lie outside the window).
screen_pos pos_of(const concx& cx, std::size_t i) {
  const con_edit_line& e = cx.con_edit;
  const int w = window_width(cx);
  const std::size_t off = static_cast<std::size_t>(e.start_col - cx.con_left_col) + i;
  return {e.start_row + static_cast<int>(off / static_cast<std::size_t>(w)),
          cx.con_left_col + static_cast<int>(off % static_cast<std::size_t>(w))};
}

// Scrolls the window up until index `i` (at most the line's end, where the cursor may stand)
// lies on the bottom row or above it.
void keep_visible(concx& cx, std::size_t i) {
  while (pos_of(cx, i).row > cx.con_bottom_row) {
    con_scroll_up(cx);
    --cx.con_edit.start_row;
  }
}

// Draws the positions `from` to `to` (exclusive): the line's characters, and blanks past its
// end where characters stood before. Rows outside the window are left alone: a line longer
// than the whole window shows only its last part.
void paint(concx& cx, std::size_t from, std::size_t to) {
  const con_edit_line& e = cx.con_edit;
  const int w = window_width(cx);
  while (from < to) {
    const screen_pos p = pos_of(cx, from);
    const std::size_t run =
        std::min(to - from, static_cast<std::size_t>(cx.con_left_col + w - p.col));
    if (p.row >= cx.con_top_row && p.row <= cx.con_bottom_row) {
      const std::size_t chars = from < e.len ? std::min(run, e.len - from) : 0;
      if (chars > 0)
        con_put(cx, p.row, p.col, reinterpret_cast<const std::uint8_t*>(e.buf + from), chars,
                cx.con_attr_normal);
      if (chars < run)
        con_fill(cx,
                 {p.row, p.col + static_cast<int>(chars), p.row, p.col + static_cast<int>(run) - 1},
                 cx.con_attr_normal);
    }
    from += run;
  }
}

void place_cursor(concx& cx) {
  const screen_pos p = pos_of(cx, cx.con_edit.cursor);
  con_cursor(cx, std::clamp(p.row, cx.con_top_row, cx.con_bottom_row), p.col);
}

// ---- editing ----

std::size_t capacity(const con_edit_line& e) { return e.size - 1; }

void insert_char(concx& cx, char c) {
  con_edit_line& e = cx.con_edit;
  if (e.len >= capacity(e)) return;
  std::memmove(e.buf + e.cursor + 1, e.buf + e.cursor, e.len - e.cursor);
  e.buf[e.cursor] = c;
  e.buf[++e.len] = 0;
  keep_visible(cx, e.len);
  paint(cx, e.cursor, e.len);
  ++e.cursor;
}

// Removes the character at index `i` and draws the rest of the line, blanking its old end.
void remove_char(concx& cx, std::size_t i) {
  con_edit_line& e = cx.con_edit;
  std::memmove(e.buf + i, e.buf + i + 1, e.len - i);  // the NUL moves along
  --e.len;
  paint(cx, i, e.len + 1);
}

// Cuts the line at the cursor, blanking what stood after it.
void cut_to_end(concx& cx) {
  con_edit_line& e = cx.con_edit;
  const std::size_t old_len = e.len;
  e.len = e.cursor;
  e.buf[e.len] = 0;
  paint(cx, e.cursor, old_len);
}

// Shows `text` (at most `n` bytes of it, cut to the buffer) instead of the line, the cursor
// at its end.
void replace_line(concx& cx, const char* text, std::size_t n) {
  con_edit_line& e = cx.con_edit;
  const std::size_t old_len = e.len;
  e.len = std::min(n, capacity(e));
  std::memcpy(e.buf, text, e.len);
  e.buf[e.len] = 0;
  e.cursor = e.len;
  keep_visible(cx, e.len);
  paint(cx, 0, std::max(old_len, e.len));
}

// Shows the history entry starting at `p`.
void show_entry(concx& cx, std::size_t p) {
  const con_history& h = cx.con_hist;
  std::string entry;
  for (; p != h.hist_head && h.hist_buf[p] != 0; p = ring_next(p))
    entry += static_cast<char>(h.hist_buf[p]);
  replace_line(cx, entry.data(), entry.size());
}

void word_left(con_edit_line& e) {
  if (e.cursor == 0) return;
  --e.cursor;
  while (e.cursor > 0 && e.buf[e.cursor] == ' ') --e.cursor;
  while (e.cursor > 0 && e.buf[e.cursor - 1] != ' ') --e.cursor;
}

void word_right(con_edit_line& e) {
  while (e.cursor < e.len && e.buf[e.cursor] != ' ') ++e.cursor;
  while (e.cursor < e.len && e.buf[e.cursor] == ' ') ++e.cursor;
}

// Review mode over the window. While it lasts the record holds what the window shows: the
// partly typed line, and a line end for each row left blank below it (a wrapped line that
// was shortened again), so that leaving review mode paints the window as it was. Afterwards
// the line is drawn again where it stood, or laid out again when the window was resized.
void review(concx& cx) {
  con_edit_line& e = cx.con_edit;
  const con_rect window = con_window(cx);
  const std::size_t mark = rev_mark(cx);
  rev_record(cx, e.buf, e.len);
  for (int row = pos_of(cx, e.len).row; row < cx.con_bottom_row; ++row) rev_record(cx, "\n", 1);
  if (rev_enter_leave(cx, true) == 0) rev_loop(cx);
  rev_truncate(cx, mark);
  const con_rect now = con_window(cx);
  if (now.bottom != window.bottom || now.right != window.right) {
    con_redraw_window(cx);
    con_edit_redraw(cx);
  } else {
    paint(cx, 0, e.len);
  }
}

// Ends the line on the screen: the output goes on from the left column of the row below it
// (the window scrolled up when the line ends on the bottom row). The line as shown goes into
// the review record.
void finish_line(concx& cx) {
  con_edit_line& e = cx.con_edit;
  e.cursor = e.len;
  if (pos_of(cx, e.len).row >= cx.con_bottom_row) con_scroll_up(cx);
  cx.con_out_col = cx.con_left_col;
  con_cursor(cx, cx.con_bottom_row, cx.con_out_col);
  rev_record(cx, e.buf, e.len);
  rev_record(cx, "\n", 1);
  e.active = false;
}

}  // namespace

void hist_store(con_history& h, const char* line) {
  const std::size_t n = std::strlen(line) + 1;  // with its NUL
  // An empty line is not kept, nor one that would overwrite itself in the ring (the ring
  // tells an empty ring from a full one by hist_head == hist_tail, so it holds one byte less).
  if (n == 1 || n >= HIST_SIZE || hist_is_newest(h, line)) return;
  bool overwrote = false;
  bool tail_at_start = false;  // the last byte dropped was a NUL: hist_tail starts a line
  for (std::size_t i = 0; i < n; ++i) {
    h.hist_buf[h.hist_head] = static_cast<std::uint8_t>(line[i]);
    h.hist_head = ring_next(h.hist_head);
    if (h.hist_head == h.hist_tail) {
      tail_at_start = h.hist_buf[h.hist_tail] == 0;
      h.hist_tail = ring_next(h.hist_tail);
      overwrote = true;
    }
  }
  // The oldest line kept lost its beginning: drop the rest of it, so that lines go whole.
  if (overwrote && !tail_at_start) {
    while (h.hist_tail != h.hist_head && h.hist_buf[h.hist_tail] != 0)
      h.hist_tail = ring_next(h.hist_tail);
    if (h.hist_tail != h.hist_head) h.hist_tail = ring_next(h.hist_tail);
  }
}

char* con_edit_read_line(concx& cx, char* buf, std::size_t size) {
  assert(size > 0);
  // The status line's drawer may put the output column back; the line goes on after the
  // text that stood before it.
  const int out_col = cx.con_out_col;
  con_redraw_status(cx);
  buf[0] = 0;
  cx.con_edit = {true, buf, size, 0, 0, cx.con_bottom_row, out_col, out_col};
  con_edit_line& e = cx.con_edit;
  keep_visible(cx, 0);  // text that filled the bottom row puts the line on a new one
  place_cursor(cx);

  con_history& h = cx.con_hist;
  std::size_t hist_pos = h.hist_head;
  std::string typed;  // the line being typed, put aside while the history is walked

  for (;;) {
    int key = con_get_key(cx);
    if (key == 0) {
      key = con_get_key(cx);
      if (key != CON_KEY_END) key += 256;  // key codes numbered after the ordinary bytes
    }
    if (key == CON_KEY_END) {
      finish_line(cx);
      return nullptr;
    }
    if (key >= 32 && key < 256) {
      insert_char(cx, static_cast<char>(key));
    } else if (key == 8) {
      if (e.cursor > 0) remove_char(cx, --e.cursor);
    } else if (key == 13) {
      finish_line(cx);
      hist_store(h, buf);
      return buf;
    } else if (key >= 256) {
      switch (key - 256) {
        case OS_CMD_RIGHT:
          if (e.cursor < e.len) ++e.cursor;
          break;
        case OS_CMD_LEFT:
          if (e.cursor > 0) --e.cursor;
          break;
        case OS_CMD_END: e.cursor = e.len; break;
        case OS_CMD_HOME: e.cursor = 0; break;
        case OS_CMD_DEL:
          if (e.cursor < e.len) remove_char(cx, e.cursor);
          break;
        case OS_CMD_DEL_LINE:
          e.cursor = 0;
          cut_to_end(cx);
          break;
        case OS_CMD_DEL_EOL: cut_to_end(cx); break;
        case OS_CMD_WORD_LEFT: word_left(e); break;
        case OS_CMD_WORD_RIGHT: word_right(e); break;
        case OS_CMD_F1: review(cx); break;
        case OS_CMD_UP: {
          const std::size_t older = hist_older(h, hist_pos);
          if (older == hist_pos) break;
          if (hist_pos == h.hist_head) typed.assign(buf, e.len);
          hist_pos = older;
          show_entry(cx, hist_pos);
          break;
        }
        case OS_CMD_DOWN:
          if (hist_pos == h.hist_head) break;
          hist_pos = hist_newer(h, hist_pos);
          if (hist_pos == h.hist_head)
            replace_line(cx, typed.data(), typed.size());
          else
            show_entry(cx, hist_pos);
          break;
        default: break;  // keys without a meaning in the editor
      }
    }
    place_cursor(cx);
  }
}

void con_edit_redraw(concx& cx) {
  con_edit_line& e = cx.con_edit;
  // While reviewing, the window shows the record; the line is drawn when review mode ends.
  if (!e.active || cx.con_rev.rev_viewing) return;
  e.start_row = cx.con_bottom_row;
  e.start_col = std::clamp(e.out_col, cx.con_left_col, cx.con_right_col + 1);
  keep_visible(cx, e.len);
  paint(cx, 0, e.len);
  place_cursor(cx);
}

}  // namespace lumo
