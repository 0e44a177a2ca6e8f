// con: the console screen: geometry, colours, the status line and its right-hand text, and the
// text window written on its bottom row.
#include "console/con.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/con_cp437.h"

namespace lumo {

namespace {

constexpr int COLOR_LINE_SIZE = 128;  // bytes of one line of the colour file

// A colour file line's number: leading blanks, an optional sign, digits; anything else ends
// it, and no digits give 0.
int color_number(const char* line) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), 1 << 20);
  return (negative ? -v : v) & 0xFF;
}

bool is_hilite(std::uint8_t b) { return b == CON_HILITE_OFF || b == CON_HILITE_ON; }

// The status text without the line ends before and after it.
void trim_status(const std::uint8_t*& text, std::size_t& len) {
  while (len > 0 && *text == '\n') ++text, --len;
  if (len > 0 && text[len - 1] == '\n') --len;
}

// The status line's left part, from column 1 in the status attribute, padded with blanks to
// end just before the right-hand text; the highlight codes take no column.
void write_status(concx& cx, const std::uint8_t* text, std::size_t len) {
  trim_status(text, len);
  const std::uint8_t blank = ' ';
  con_put(cx, cx.con_status_row, 0, &blank, 1, cx.con_attr_status);
  int col = 1;
  std::size_t run = 0;
  for (std::size_t i = 0; i <= len; ++i) {
    if (i < len && !is_hilite(text[i]) && text[i] != 0) continue;
    con_put(cx, cx.con_status_row, col, text + run, i - run, cx.con_attr_status);
    col += static_cast<int>(i - run);
    run = i + 1;
  }
  if (col < cx.con_score_col) {
    const con_rect pad{cx.con_status_row, col, cx.con_status_row, cx.con_score_col - 1};
    con_fill(cx, pad, cx.con_attr_status);
  }
}

// Writes text to the window on the bottom row, scrolling at each newline; a carriage return
// goes back to the row's start.
void write_window(concx& cx, const std::uint8_t* text, std::size_t len) {
  rev_record(cx, reinterpret_cast<const char*>(text), len);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= len; ++i) {
    if (i < len && text[i] != '\n' && text[i] != '\r') continue;
    int width = 0;
    cx.con_attr = con_put_marked(cx, cx.con_bottom_row, cx.con_out_col, text + start, i - start,
                                 cx.con_attr, &width);
    if (i < len) {
      if (text[i] == '\n') con_scroll_up(cx);
      cx.con_out_col = cx.con_left_col;
    } else {
      cx.con_out_col = std::min(cx.con_out_col + width, cx.con_right_col + 1);
    }
    con_cursor(cx, cx.con_bottom_row, std::min(cx.con_out_col, cx.con_right_col));
    start = i + 1;
  }
}

// Window text for a page: the runs between the highlight codes, each in its attribute. The
// runs go out through a buffer of fixed size, as the formatter writes its lines often.
void write_page(concx& cx, const std::uint8_t* text, std::size_t len) {
  char run[256];
  std::size_t n = 0;
  const auto send = [&] {
    if (n > 0) cx.con_page->page_text({run, n}, cx.con_attr);
    n = 0;
  };
  for (std::size_t i = 0; i < len; ++i) {
    if (is_hilite(text[i])) {
      send();
      cx.con_attr = text[i] == CON_HILITE_ON ? cx.con_attr_highlight : cx.con_attr_normal;
      continue;
    }
    const char* u = cp437_utf8(text[i]);
    const std::size_t ulen = std::strlen(u);
    if (n + ulen > sizeof run) send();
    std::memcpy(run + n, u, ulen);
    n += ulen;
  }
  send();
}

// Takes the device's size into the geometry and tells the formatter.
void take_geometry(concx& cx) {
  const con_size sz = cx.dev->size();
  cx.con_right_col = cx.con_left_col + std::max(sz.columns, 1) - 1;
  if (cx.con_plain)
    cx.con_plain_rows = sz.rows;
  else
    cx.con_bottom_row = std::max(sz.rows - 1, cx.con_top_row);
  cx.con_out_col = std::min(cx.con_out_col, cx.con_right_col);
  con_tell_geometry(cx);
}

}  // namespace

void con_tell_geometry(const concx& cx) {
  if (!cx.con_geometry) return;
  // A page and the "[More]" line fill the window; a stream's page fills the terminal.
  const int page_lines =
      cx.con_plain ? cx.con_plain_rows - 2 : std::max(cx.con_bottom_row - cx.con_top_row - 1, 1);
  cx.con_geometry(cx.con_geometry_ctx, cx.con_right_col - cx.con_left_col + 1, page_lines);
}

void con_read_colors(concx& cx, const char* file_name) {
  std::FILE* fp = std::fopen(file_name, "r");
  if (!fp) return;
  int* attrs[3] = {&cx.con_attr_normal, &cx.con_attr_highlight, &cx.con_attr_status};
  char line[COLOR_LINE_SIZE];
  for (int* attr : attrs) {
    if (!std::fgets(line, sizeof line, fp)) break;
    *attr = color_number(line);
    // The rest of an overlong line is not the next line.
    while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, fp)) {
    }
  }
  std::fclose(fp);
}

void con_init(concx& cx, con_device& dev, bool plain, const char* color_file) {
  cx.dev = &dev;
  cx.con_plain = plain || !dev.is_screen();
  cx.con_page = plain ? nullptr : dev.page();
  if (color_file) con_read_colors(cx, color_file);
  cx.con_attr = cx.con_attr_normal;
  cx.con_out_col = cx.con_left_col;
  cx.con_status_mode = 0;
  take_geometry(cx);
  if (cx.con_page) {  // the bar in its colours, empty until the game writes to it
    cx.con_page->page_status("", cx.con_attr_status);
    cx.con_page->page_score("");
  }
  if (cx.con_plain) return;
  con_fill(cx, {0, 0, cx.con_bottom_row, cx.con_right_col}, cx.con_attr);
  con_fill(cx, con_window(cx), cx.con_attr);
  cx.con_score_col = cx.con_right_col;
  con_show_score_text(cx, "");
  cx.con_status_mode = 1;
  con_write(cx, "", 0);
  cx.con_status_mode = 0;
  rev_create(cx, REV_SIZE);
  con_cursor(cx, cx.con_bottom_row, cx.con_out_col);
}

void con_repaint(concx& cx) {
  if (cx.con_plain) return;
  con_fill(cx, {0, 0, cx.con_bottom_row, cx.con_right_col}, cx.con_attr_normal);
  cx.con_score_col = cx.con_right_col;
  con_redraw_status(cx);
  if (cx.con_rev.rev_viewing)
    rev_paint(cx, cx.con_rev.rev_view);
  else
    rev_paint_live(cx);
  if (cx.con_edit.active)
    con_edit_redraw(cx);
  else
    con_cursor(cx, cx.con_bottom_row, std::min(cx.con_out_col, cx.con_right_col));
  con_flush(cx);
}

void con_resize(concx& cx) {
  take_geometry(cx);
  con_repaint(cx);
}

// ---- output ----

void con_write(concx& cx, const char* text, std::size_t len) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  switch (cx.con_status_mode) {
    case 0:
      if (cx.con_page)
        write_page(cx, bytes, len);
      else if (cx.con_plain)
        cx.dev->write_stream(text, len);
      else
        write_window(cx, bytes, len);
      return;
    case 1:
      if (cx.con_page) {
        trim_status(bytes, len);
        cx.con_page->page_status(cp437_to_utf8({reinterpret_cast<const char*>(bytes), len}),
                                 cx.con_attr_status);
      } else if (cx.con_plain) {
        return;
      } else {
        write_status(cx, bytes, len);
      }
      cx.con_status_mode = 2;
      return;
    default: return;
  }
}

void con_show_score_text(concx& cx, const char* text) {
  if (text) {
    std::strncpy(cx.con_score_text, text, CON_SCORE_SIZE - 1);
    cx.con_score_text[CON_SCORE_SIZE - 1] = 0;
  }
  if (cx.con_page) {
    cx.con_page->page_score(cp437_to_utf8(cx.con_score_text));
    return;
  }
  if (cx.con_plain) return;
  const auto* score = reinterpret_cast<const std::uint8_t*>(cx.con_score_text);
  const int len = static_cast<int>(std::strlen(cx.con_score_text));
  // Blank what the old text held left of the new one.
  const int from = std::max(cx.con_score_col, 0);
  const int to = cx.con_right_col - len - 1;
  if (from <= to)
    con_fill(cx, {cx.con_status_row, from, cx.con_status_row, to}, cx.con_attr_status);
  cx.con_score_col = std::max(cx.con_right_col - len, 0);
  con_put(cx, cx.con_status_row, cx.con_score_col, score, static_cast<std::size_t>(len),
          cx.con_attr_status);
  const std::uint8_t blank = ' ';
  con_put(cx, cx.con_status_row, cx.con_right_col, &blank, 1, cx.con_attr_status);
}

void con_set_status_mode(concx& cx, int mode) { cx.con_status_mode = mode; }

void con_redraw_status(concx& cx) {
  if (cx.con_plain && !cx.con_page) return;
  // The game's part replaces the whole left part; without one the bar is left empty.
  if (cx.con_page)
    cx.con_page->page_status("", cx.con_attr_status);
  else
    con_fill(cx, {cx.con_status_row, 0, cx.con_status_row, std::max(cx.con_score_col - 1, 0)},
             cx.con_attr_status);
  if (cx.con_status) cx.con_status(cx.con_status_ctx);
  cx.con_status_mode = 0;
  con_show_score_text(cx, nullptr);
}

void con_clear_window(concx& cx) {
  if (cx.con_page) {
    cx.con_attr = cx.con_attr_normal;
    cx.con_page->page_clear();
    return;
  }
  if (cx.con_plain) return;
  rev_clear(cx);
  cx.con_attr = cx.con_attr_normal;
  cx.con_out_col = cx.con_left_col;
  rev_paint_live(cx);
  con_cursor(cx, cx.con_bottom_row, cx.con_out_col);
}

void con_redraw_window(concx& cx) {
  if (cx.con_plain) return;
  rev_paint_live(cx);
  con_cursor(cx, cx.con_bottom_row, std::min(cx.con_out_col, cx.con_right_col));
}

// ---- screen primitives ----

void con_put(concx& cx, int row, int col, const std::uint8_t* text, std::size_t len, int attr) {
  if (cx.con_plain || len == 0) return;
  cx.dev->put(row, col, text, len, attr);
}

int con_put_marked(concx& cx, int row, int col, const std::uint8_t* text, std::size_t len, int attr,
                   int* width) {
  int x = col;
  std::size_t run = 0;
  for (std::size_t i = 0; i <= len; ++i) {
    if (i < len && !is_hilite(text[i]) && text[i] != 0) continue;
    con_put(cx, row, x, text + run, i - run, attr);
    x += static_cast<int>(i - run);
    if (i < len && text[i] == CON_HILITE_ON) attr = cx.con_attr_highlight;
    if (i < len && text[i] == CON_HILITE_OFF) attr = cx.con_attr_normal;
    run = i + 1;
  }
  if (width) *width = x - col;
  return attr;
}

void con_fill(concx& cx, const con_rect& r, int attr) {
  if (cx.con_plain || r.bottom < r.top || r.right < r.left) return;
  cx.dev->fill(r, attr);
}

con_rect con_window(const concx& cx) {
  return {cx.con_top_row, cx.con_left_col, cx.con_bottom_row, cx.con_right_col};
}

void con_scroll_up(concx& cx) {
  if (!cx.con_plain) cx.dev->scroll(con_window(cx), 1, cx.con_attr);
}

void con_scroll_down(concx& cx) {
  if (!cx.con_plain) cx.dev->scroll(con_window(cx), -1, cx.con_attr);
}

void con_cursor(concx& cx, int row, int col) {
  if (!cx.con_plain) cx.dev->cursor(row, col);
}

void con_flush(concx& cx) { cx.dev->flush(); }

}  // namespace lumo
