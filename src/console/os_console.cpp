// os_console: the os_ interface over the process's console, and the choice of its back end.
#include "console/os_console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/con.h"
#include "console/con_cp437.h"
#include "console/con_signals.h"
#include "console/dev_plain.h"
#ifdef __EMSCRIPTEN__
#include "console/dev_web.h"
#else
#include "console/dev_curses.h"
#endif
#include "console/os_sys.h"

namespace lumo {

namespace {

// The terminal the process runs on: the full screen while it runs, else the plain stream.
struct process_console {
  bool plain_requested = false;
  bool ready = false;
  dev_plain plain;
  std::unique_ptr<con_device> screen;
  concx cx;
};

process_console& proc() {
  static process_console p;
  return p;
}

// The process's console; until os_console_init runs (tests of the modules above) it is the
// plain stream.
concx& console() {
  process_console& p = proc();
  if (!p.ready) {
    con_init(p.cx, p.plain, true, nullptr);
    p.ready = true;
  }
  return p.cx;
}

bool is_console_option(const char* arg) {
  return (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'b' || arg[1] == 'B');
}

// The lines the window showed last, so that they stay readable in the terminal once the full
// screen has been given back (the last words of the game, an error line).
std::string window_text(const concx& cx) {
  const con_review& r = cx.con_rev;
  if (r.rev_buf.empty()) return {};
  const std::size_t size = r.rev_buf.size();
  const int rows = cx.con_bottom_row - cx.con_top_row + 1;
  // Walk back over `rows` line ends (the line being recorded counts as one).
  std::size_t start = r.rev_head;
  int lines = 0;
  for (std::size_t n = 0; n < size; ++n) {
    const std::size_t at = (start + size - 1) % size;
    const std::uint8_t b = r.rev_buf[at];
    if (b == 0 || (b == '\n' && ++lines == rows)) break;
    start = at;
  }
  std::string text;
  for (std::size_t at = start; at != r.rev_head; at = (at + 1) % size)
    text += cp437_utf8(r.rev_buf[at]);
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

}  // namespace

void os_set_plain() { proc().plain_requested = true; }
bool os_is_plain() {
  const concx& cx = console();
  return cx.con_plain && !cx.con_page;
}

void os_console_init(int& argc, char** argv) {
  while (argc > 1 && is_console_option(argv[argc - 1])) argv[--argc] = nullptr;
  process_console& p = proc();
#ifdef __EMSCRIPTEN__
  // In a browser the page is the screen; it has no terminal to give back.
  if (!p.plain_requested) p.screen = dev_web_open();
  con_signals_install(nullptr);
#else
  if (!p.plain_requested) p.screen = dev_curses_open();
  con_signals_install(p.screen ? dev_curses_restore_now : nullptr);
#endif
  char colors[OS_MAXPATH];
  const std::string exe = os_exe_path(argc > 0 ? argv[0] : nullptr);
  const bool found = os_locate_file(CON_COLOR_FILE, std::strlen(CON_COLOR_FILE), exe.c_str(),
                                    colors, sizeof colors);
  p.cx = concx{};
  con_init(p.cx, p.screen ? *p.screen : static_cast<con_device&>(p.plain), !p.screen,
           found ? colors : nullptr);
  p.ready = true;
}

void os_console_term() {
  process_console& p = proc();
  if (p.screen) {
    const std::string last = window_text(p.cx);
    p.screen.reset();
    p.cx = concx{};
    p.ready = false;
    std::fwrite(last.data(), 1, last.size(), stdout);
  }
  p.plain.flush();
}

void os_end_by_signal() { con_signal_reraise(); }

bool os_output_failed() {
  const int err = proc().plain.output_error();
  if (err == 0) return false;
  std::fprintf(stderr, "lumo: cannot write the output: %s\n", std::strerror(err));
  return true;
}

void os_write_text(const char* text) { os_write_len(text, std::strlen(text)); }

void os_write_len(const char* text, std::size_t len) {
  concx& cx = console();
  // Text with a NUL byte in it is written without that byte.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= len; ++i) {
    if (i < len && text[i] != 0) continue;
    if (i > start || cx.con_status_mode == 1) con_write(cx, text + start, i - start);
    start = i + 1;
  }
}

void os_flush() { con_flush(console()); }

void os_set_input(int fd) {
  proc().plain.set_input(fd);
  con_forget_input(console());
}

int os_read_key_event(std::uint8_t& out, std::uint32_t ms, bool use_limit) {
  return con_read_key_event(console(), out, ms, use_limit);
}

int os_read_key(std::uint8_t& out, std::uint32_t ms, bool use_limit) {
  return con_read_key(console(), out, ms, use_limit);
}

int os_get_key() { return con_get_key(console()); }

int os_read_event(std::uint32_t ms, bool use_limit, int key[2]) {
  return con_read_event(console(), ms, use_limit, key);
}

int os_wait_key() {
  concx& cx = console();
  cx.dev->single_keys(true);
  const int key = con_get_key(cx);
  cx.dev->single_keys(false);
  return key;
}

char* os_read_line(char* buf, std::size_t size) {
  concx& cx = console();
  if (cx.con_page) return con_page_read_line(cx, buf, size);
  if (cx.con_plain) {
    con_flush(cx);
    return con_read_stream_line(cx, buf, size);
  }
  return con_edit_read_line(cx, buf, size);
}

bool os_keys_interactive() { return console().dev->interactive(); }

bool os_break_requested() { return con_break_requested(console()); }

void os_show_score_text(const char* text) { con_show_score_text(console(), text); }

void os_show_score(std::int32_t score, std::int32_t turns) {
  if (turns == -1) {
    con_show_score_text(console(), nullptr);
    return;
  }
  char text[CON_SCORE_SIZE];
  std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(score), static_cast<int>(turns));
  con_show_score_text(console(), text);
}

const char* os_score_text() { return console().con_score_text; }

void os_clear_window() { con_clear_window(console()); }
void os_redraw_window() { con_redraw_window(console()); }

int os_prompt_file(const char* prompt, char* buf, std::size_t size, int prompt_type,
                   int file_type) {
  concx& cx = console();
  if (cx.con_page) return con_prompt_page(cx, prompt, buf, size, prompt_type, file_type);
  // A screen too small for the box asks on a line, as plain mode does.
  if (!cx.con_plain && con_prompt_fits(cx, prompt_type))
    return con_prompt_file(cx, prompt, buf, size, prompt_type, file_type);
  os_write_text(prompt);
  os_write_text(" >");
  std::vector<char> answer(std::max<std::size_t>(size, 1));
  if (!os_read_line(answer.data(), answer.size())) return 1;
  if (size > 0) std::memcpy(buf, answer.data(), std::strlen(answer.data()) + 1);
  return 0;
}

int os_highlight_code(int which) { return os_is_plain() ? 0 : which; }

int os_screen_columns() { return console().dev->size().columns; }

int os_code_page() { return OS_CODE_PAGE; }

void os_set_status_mode(int mode) { con_set_status_mode(console(), mode); }
int os_status_mode() { return console().con_status_mode; }

void os_set_status_hook(void (*draw)(void* ctx), void* ctx) {
  concx& cx = console();
  cx.con_status = draw;
  cx.con_status_ctx = ctx;
}

void os_set_geometry_hook(void (*take)(void* ctx, int width, int page_lines), void* ctx) {
  concx& cx = console();
  cx.con_geometry = take;
  cx.con_geometry_ctx = ctx;
  con_tell_geometry(cx);
}

void os_set_window_title(const char*) {}

void os_charmap_system_info(const std::uint8_t*, std::size_t) {}

void os_set_output(std::FILE* fp) { proc().plain.set_output(fp); }

}  // namespace lumo
