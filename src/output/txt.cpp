// txt: the formatter core: the character loop, escapes, format strings, character output with
// capitalisation, blank collapsing and double spacing, wrapping, flushing, device writes and
// paging.
#include "output/txt.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "charmap/chmap.h"
#include "console/os_console.h"
#include "output/txt_markup.h"

namespace lumo {

namespace {

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::uint8_t to_upper(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}
std::uint8_t to_lower(std::uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

// Characters that may stand between a sentence end and the blank after it.
bool is_closing(const txt_stream& s, std::uint8_t c) {
  if (c == '"' || c == '\'' || c == ')' || c == ']' || c == '}') return true;
  return !s.is_log && (c == TXT_HILITE_OFF || c == TXT_HILITE_ON);
}

void console_device(txt_stream& s, const char* text, std::size_t len) {
  auto& cx = *static_cast<txtcx*>(s.device_ctx);
  if (cx.txt_console.write) cx.txt_console.write(cx.txt_console.ctx, text, len);
}

void console_write(txtcx& cx, const char* text) {
  if (cx.txt_console.write) cx.txt_console.write(cx.txt_console.ctx, text, std::strlen(text));
}

void os_write(void*, const char* text, std::size_t len) { os_write_len(text, len); }
int os_key(void*) { return os_wait_key(); }
int os_hilite(void*, int which) { return os_highlight_code(which); }
bool os_prompt(void*) { return os_keys_interactive(); }
void os_title(void*, const char* title) { os_set_window_title(title); }

// Marks a stream busy for one run of the character loop, however it ends, so that an error
// in game code called from a format string cannot leave the other stream blocked.
struct busy_guard {
  txtcx& cx;
  explicit busy_guard(txtcx& c, txt_stream& s) : cx(c) {
    cx.txt_busy_stream = &s;
    ++cx.txt_busy_depth;
  }
  ~busy_guard() { --cx.txt_busy_depth; }
  busy_guard(const busy_guard&) = delete;
  busy_guard& operator=(const busy_guard&) = delete;
};

// Puts `all_caps` back and drops pending capitalisation after a format string's property,
// also when the property signals an error.
struct caps_guard {
  txt_stream& s;
  bool saved;
  explicit caps_guard(txt_stream& st) : s(st), saved(st.all_caps) {}
  ~caps_guard() {
    s.all_caps = saved;
    s.caps_next = false;
    s.lower_next = false;
  }
  caps_guard(const caps_guard&) = delete;
  caps_guard& operator=(const caps_guard&) = delete;
};

// Looks a format-string name (already in lower case) up in the game's table; returns the
// property number, or -1. A table whose entry runs past its end is searched up to there.
std::int32_t find_format(const txtcx& cx, const char* name, std::size_t len) {
  const std::vector<std::uint8_t>& t = cx.txt_format_table;
  std::size_t off = 0;
  while (bytes_fit(t.size(), off, 4)) {
    std::uint16_t prop = ld_u16(t.data() + off);
    std::uint16_t entry_len = ld_u16(t.data() + off + 2);
    if (entry_len < 2 || !bytes_fit(t.size(), off + 4, entry_len - 2u)) break;
    std::size_t name_len = entry_len - 2u;
    if (name_len == len && std::memcmp(t.data() + off + 4, name, len) == 0) return prop;
    off += 4 + name_len;
  }
  return -1;
}

// A complete format-string name: evaluate its property on the actor, capitalised as the name
// is written, or print the name as written when the table lacks it.
void run_format(txtcx& cx, txt_stream& s, const char* name, std::size_t len) {
  char lower[TXT_NAME_SIZE];
  for (std::size_t i = 0; i < len; ++i) lower[i] = static_cast<char>(to_lower(name[i]));
  std::int32_t prop = find_format(cx, lower, len);
  if (prop < 0) {
    txt_put_char(cx, s, '%');
    for (std::size_t i = 0; i < len; ++i) txt_put_char(cx, s, name[i]);
    txt_put_char(cx, s, '%');
    return;
  }
  auto up = [&](std::size_t i) { return i < len && name[i] >= 'A' && name[i] <= 'Z'; };
  caps_guard guard(s);
  if (up(0) && up(1)) {
    s.all_caps = true;
    s.caps_next = s.lower_next = false;
  } else if (up(0)) {
    s.caps_next = true;
    s.lower_next = s.all_caps = false;
  }
  if (cx.txt_eval) cx.txt_eval(cx.txt_eval_ctx, cx.txt_actor, static_cast<std::uint16_t>(prop));
}

// Performs the escape whose letter is `e` (the backslash is already read). Returns false when
// processing of the text ends.
bool escape(txtcx& cx, txt_stream& s, txt_cursor& cur) {
  std::uint8_t e = cur.get();
  if (e == 0) return false;
  if (e == '^') {
    s.caps_next = true;
    s.lower_next = false;
    return true;
  }
  if (e == 'v') {
    s.lower_next = true;
    s.caps_next = false;
    return true;
  }
  // While capturing, the escape is stored as written, so that the captured text printed later
  // has its effect. The bytes bypass capitalisation: an escape letter is not text.
  if (s.capturing) {
    txt_capture_byte(cx, s, '\\');
    txt_capture_byte(cx, s, e);
    if (e == '-')
      for (int i = 0; i < 2; ++i)
        if (std::uint8_t b = cur.get()) txt_capture_byte(cx, s, b);
    return true;
  }
  switch (e) {
    case 'n': txt_end_line(cx, s, 1); break;
    case 'b': txt_blank_action(cx, s); break;
    case 't': txt_tab_action(s); break;
    case ' ': txt_put_char(cx, s, TXT_QUOTED_SPACE); break;
    case '(': txt_highlight(cx, s, TXT_HILITE_ON); break;
    case ')': txt_highlight(cx, s, TXT_HILITE_OFF); break;
    case '-':
      for (int i = 0; i < 2; ++i)
        if (std::uint8_t b = cur.get()) txt_put_char(cx, s, b);
      break;
    case 'H': {
      std::uint8_t b = cur.get();
      if (b == '-') {
        s.markup = false;
      } else {
        s.markup = true;
        if (b != '+' && b != 0) txt_put_char(cx, s, b);
      }
      break;
    }
    default: txt_put_char(cx, s, e); break;
  }
  return true;
}

// Breaks a full line for the non-blank `c` and appends `c`. The break point is the last blank
// or hyphen; a dash that does not fit takes the word before it along.
void wrap(txtcx& cx, txt_stream& s, std::uint8_t c) {
  int j = s.line_len - 1;
  if (c == '-') {
    while (j >= 0 && s.line[j] == '-') --j;
    while (j >= 0 && txt_is_blank(static_cast<std::uint8_t>(s.line[j]))) --j;
  }
  while (j >= 0 && !txt_is_blank(static_cast<std::uint8_t>(s.line[j])) && s.line[j] != '-') --j;
  // Carried text must leave room for `c` and a blank; a run of bytes that take no column
  // can make it too long, and then the line is ended whole.
  if (j < 0 || s.line_len - (j + 1) >= TXT_LINE_SIZE - 1) {
    txt_end_line(cx, s, 1);
  } else {
    char carried[TXT_LINE_SIZE];
    std::size_t n = s.line_len - (j + 1);
    std::memcpy(carried, s.line + j + 1, n);
    s.line_len = static_cast<std::uint8_t>(s.line[j] == '-' ? j + 1 : j);
    txt_end_line(cx, s, 1);
    std::memcpy(s.line, carried, n);
    s.line_len = static_cast<std::uint8_t>(n);
    s.column = static_cast<std::uint8_t>(std::count_if(
        carried, carried + n, [](char b) { return static_cast<std::uint8_t>(b) >= 26; }));
  }
  s.line[s.line_len++] = static_cast<char>(c);
  ++s.column;
}

}  // namespace

bool txt_is_blank(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

txt_console_ops txt_console_os() {
  txt_console_ops ops;
  ops.write = os_write;
  ops.wait_key = os_key;
  ops.highlight_code = os_hilite;
  ops.can_prompt = os_prompt;
  ops.set_window_title = os_title;
  return ops;
}

void txt_stream_reset(txt_stream& s, txt_device_fn device, void* device_ctx) {
  s = txt_stream{};
  s.device = device;
  s.device_ctx = device_ctx;
}

void txt_init(txtcx& cx) {
  txt_stream_reset(cx.txt_screen, console_device, &cx);
  cx.txt_screen.pages = true;
  txt_stream_reset(cx.txt_log, txt_log_device, &cx);
  cx.txt_log.is_log = true;
  cx.txt_shown = true;
  cx.txt_seen = false;
  cx.txt_console = txt_console_os();
  txt_set_width(cx, os_screen_columns());
}

void txt_set_width(txtcx& cx, std::int32_t width) {
  cx.txt_width = std::clamp(width, 1, TXT_WIDTH_MAX);
}

void txt_set_format_table(txtcx& cx, std::span<const std::uint8_t> table) {
  cx.txt_format_table.assign(table.begin(), table.end());
}

void txt_set_evaluator(txtcx& cx, txt_eval_fn eval, void* ctx) {
  cx.txt_eval = eval;
  cx.txt_eval_ctx = ctx;
}

void txt_set_actor(txtcx& cx, mcmon actor) { cx.txt_actor = actor; }

void txt_set_script(txtcx& cx, bool reading, bool quiet) {
  cx.txt_script_reading = reading;
  cx.txt_script_quiet = reading && quiet;
}

int txt_print_len(txtcx& cx, const char* text, std::size_t len) {
  if (len > 0 && text[0] != 0) cx.txt_seen = true;
  if (!cx.txt_shown) return 0;
  txt_format(cx, cx.txt_screen, text, len);
  if (cx.txt_log_file) txt_format(cx, cx.txt_log, text, len);
  return 0;
}

int txt_print(txtcx& cx, const char* text) { return txt_print_len(cx, text, std::strlen(text)); }

void txt_flush(txtcx& cx, int mode) {
  txt_end_line(cx, cx.txt_screen, mode);
  if (cx.txt_log_file) txt_end_line(cx, cx.txt_log, mode);
}

void txt_newline(txtcx& cx) { txt_flush(cx, 1); }

void txt_blank_line(txtcx& cx) {
  cx.txt_seen = true;
  if (!cx.txt_shown) return;
  txt_blank_action(cx, cx.txt_screen);
  if (cx.txt_log_file) txt_blank_action(cx, cx.txt_log);
}

void txt_caps(txtcx& cx) {
  for (txt_stream* s : {&cx.txt_screen, &cx.txt_log}) {
    s->caps_next = true;
    s->lower_next = s->all_caps = false;
  }
}

void txt_nocaps(txtcx& cx) {
  for (txt_stream* s : {&cx.txt_screen, &cx.txt_log}) {
    s->lower_next = true;
    s->caps_next = s->all_caps = false;
  }
}

bool txt_set_live(txtcx& cx, bool live) {
  bool old = cx.txt_live;
  cx.txt_live = live;
  return old;
}

void txt_reset_line_count(txtcx& cx) { cx.txt_screen.lines = 0; }

void txt_more_prompt(txtcx& cx) {
  const txt_console_ops& con = cx.txt_console;
  if (!con.can_prompt || !con.can_prompt(con.ctx) || !con.wait_key) return;
  console_write(cx, "[More]");
  int key;
  for (;;) {
    key = con.wait_key(con.ctx);
    if (key < 0 || key == '\r' || key == '\n' || key == ' ') break;
    if (key == 0) con.wait_key(con.ctx);  // an extended key's second code is not an answer
  }
  console_write(cx, "\r      \r");
  // Space, or the end of input (nobody is left to answer), gives a whole new page.
  if (key == ' ' || key < 0) cx.txt_screen.lines = 0;
}

bool txt_markup_mode(const txtcx& cx) { return cx.txt_screen.markup; }

void txt_format(txtcx& cx, txt_stream& s, const char* text, std::size_t len) {
  if (cx.txt_busy_depth != 0 && cx.txt_busy_stream != &s) return;
  busy_guard busy(cx, s);
  txt_cursor cur{text, len, 0};
  char name[TXT_NAME_SIZE];
  std::size_t name_len = 0;
  bool collecting = false;
  std::uint8_t c = 0;
  bool again = false;
  for (;;) {
    if (!again) c = cur.get();
    again = false;
    if (c == 0) break;
    if (collecting) {
      if (c == '\\' || name_len == TXT_NAME_SIZE || (s.markup && (c == '<' || c == '&'))) {
        txt_put_char(cx, s, '%');
        for (std::size_t i = 0; i < name_len; ++i) txt_put_char(cx, s, name[i]);
        collecting = false;
        again = true;
      } else if (c == '%' && name_len == 0) {
        txt_put_char(cx, s, '%');
        collecting = false;
      } else if (c == '%') {
        collecting = false;
        run_format(cx, s, name, name_len);
      } else {
        name[name_len++] = static_cast<char>(c);
      }
      continue;
    }
    if (s.tag_state != 0) {
      txt_tag_byte(cx, s, cur, c);
      continue;
    }
    if (s.hidden != 0 && c != '<') {
      if (s.title_depth != 0 && s.title_pos < TXT_TITLE_SIZE - 1)
        s.title[s.title_pos++] = static_cast<char>(c);
      continue;
    }
    if (c == '%') {
      collecting = true;
      name_len = 0;
    } else if (c == '\\') {
      if (!escape(cx, s, cur)) break;
    } else if (s.markup && c == '<') {
      txt_tag_start(cx, s, cur);
    } else if (s.markup && c == '&') {
      txt_entity(cx, s, cur);
    } else {
      txt_put_char(cx, s, c);
    }
  }
  if (collecting) {
    txt_put_char(cx, s, '%');
    for (std::size_t i = 0; i < name_len; ++i) txt_put_char(cx, s, name[i]);
  }
}

void txt_put_char(txtcx& cx, txt_stream& s, std::uint8_t c) {
  if (cx.txt_chmap) c = cx.txt_chmap->chmap_output[c];
  txt_put_char_raw(cx, s, c);
}

void txt_put_char_raw(txtcx& cx, txt_stream& s, std::uint8_t c) {
  bool quoted = false;
  if (c == TXT_QUOTED_SPACE) {
    c = ' ';
    quoted = true;
  } else if (txt_is_blank(c)) {
    c = ' ';
  }
  if ((s.caps_next || s.all_caps) && is_letter(c)) {
    c = to_upper(c);
    s.caps_next = false;
  } else if (s.lower_next && is_letter(c)) {
    c = to_lower(c);
    s.lower_next = false;
  }
  if (s.capturing) {
    txt_capture_byte(cx, s, c);
    return;
  }
  // Full: a line holds at most width - 1 columns; bytes that take no column (highlight codes)
  // are bounded by the buffer, which keeps room for the blank that wrapping may append.
  int width = std::min(cx.txt_width, TXT_WIDTH_MAX);
  if (width <= s.column + 1 || s.line_len >= TXT_LINE_SIZE - 1) {
    if (c != ' ') {
      wrap(cx, s, c);
    } else if (s.line_len < TXT_LINE_SIZE &&
               (s.line_len == 0 ||
                !txt_is_blank(static_cast<std::uint8_t>(s.line[s.line_len - 1])))) {
      s.line[s.line_len++] = ' ';  // the break point for the next non-blank
    }
    return;
  }
  if (c == ' ' && !quoted) {
    if (s.column == 0) return;
    if (s.line_len > 0) {
      if (txt_is_blank(static_cast<std::uint8_t>(s.line[s.line_len - 1]))) return;
      if (cx.txt_double_space) {
        int j = s.line_len - 1;
        while (j > 0 && is_closing(s, static_cast<std::uint8_t>(s.line[j]))) --j;
        char end = s.line[j];
        if (end == '.' || end == '?' || end == '!' || end == ':') {
          s.line[s.line_len++] = ' ';
          ++s.column;
        }
      }
    }
  }
  s.line[s.line_len++] = static_cast<char>(c);
  ++s.column;
}

void txt_put_text_raw(txtcx& cx, txt_stream& s, const char* text, std::size_t len) {
  for (std::size_t i = 0; i < len && text[i]; ++i)
    txt_put_char_raw(cx, s, static_cast<std::uint8_t>(text[i]));
}

void txt_end_line(txtcx& cx, txt_stream& s, int mode) {
  if (mode == 0) {
    if (s.line_len > 0) txt_device_write(cx, s, false, s.line, s.line_len);
    s.line_len = 0;
    s.line_ended = false;
    return;
  }
  while (s.line_len > 0 && txt_is_blank(static_cast<std::uint8_t>(s.line[s.line_len - 1])))
    --s.line_len;
  bool terminated = !(s.column == 0 && s.line_ended);
  if (s.line_len > 0 || (s.column != 0 && !s.line_ended)) {
    char out[TXT_LINE_SIZE + 1];
    std::memcpy(out, s.line, s.line_len);
    std::size_t n = s.line_len;
    if (terminated) out[n++] = '\n';
    txt_device_write(cx, s, terminated, out, n);
  }
  s.column = 0;
  s.line_len = 0;
  s.line_ended = true;
}

void txt_device_write(txtcx& cx, txt_stream& s, bool counts_line, const char* text,
                      std::size_t len) {
  if (&s == &cx.txt_screen && cx.txt_script_quiet) return;
  if (s.pages && !cx.txt_script_reading && cx.txt_live && counts_line) {
    if (s.lines++ >= cx.txt_page_lines) txt_more_prompt(cx);
  }
  if (s.device) s.device(s, text, len);
}

void txt_blank_action(txtcx& cx, txt_stream& s) {
  txt_end_line(cx, s, 1);
  txt_device_write(cx, s, true, "\n", 1);
}

void txt_tab_action(txt_stream& s) {
  do {
    if (s.column >= TXT_LINE_SIZE || s.line_len >= TXT_LINE_SIZE) break;
    s.line[s.line_len++] = ' ';
    ++s.column;
  } while ((s.column + 1) % 4 != 0);
}

void txt_highlight(txtcx& cx, txt_stream& s, int which) {
  if (s.is_log || !cx.txt_console.highlight_code) return;
  int code = cx.txt_console.highlight_code(cx.txt_console.ctx, which);
  if (code != 0) txt_put_char(cx, s, static_cast<std::uint8_t>(code));
}

}  // namespace lumo
