// os_console: the plain back end (standard input and output).
#include "console/os_console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumo {

namespace {

// The console: one per process, as the terminal it stands for.
struct console_state {
  bool plain_requested = false;
  int status_mode = 0;
  std::FILE* out = nullptr;   // none: standard output
};
console_state con;

constexpr long COLUMNS_LIMIT = 100000;   // any larger count is as good as this one

std::FILE* out_file() { return con.out ? con.out : stdout; }

// Code page 437 as UTF-8. Tab, newline and carriage return keep their effect; the other
// control bytes show as the code page's pictures; NUL and the highlight codes give nothing.
constexpr const char* CP437_UTF8[256] = {
    "", "", "", "\xE2\x99\xA5", "\xE2\x99\xA6", "\xE2\x99\xA3", "\xE2\x99\xA0", "\xE2\x80\xA2",
    "\xE2\x97\x98", "\x09", "\x0A", "\xE2\x99\x82",
    "\xE2\x99\x80", "\x0D", "\xE2\x99\xAB", "\xE2\x98\xBC",
    "\xE2\x96\xBA", "\xE2\x97\x84", "\xE2\x86\x95", "\xE2\x80\xBC",
    "\xC2\xB6", "\xC2\xA7", "\xE2\x96\xAC", "\xE2\x86\xA8",
    "\xE2\x86\x91", "\xE2\x86\x93", "\xE2\x86\x92", "\xE2\x86\x90",
    "\xE2\x88\x9F", "\xE2\x86\x94", "\xE2\x96\xB2", "\xE2\x96\xBC",
    " ", "!", "\"", "#", "$", "%", "&", "'",
    "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~", "\xE2\x8C\x82",
    "\xC3\x87", "\xC3\xBC", "\xC3\xA9", "\xC3\xA2", "\xC3\xA4", "\xC3\xA0", "\xC3\xA5", "\xC3\xA7",
    "\xC3\xAA", "\xC3\xAB", "\xC3\xA8", "\xC3\xAF", "\xC3\xAE", "\xC3\xAC", "\xC3\x84", "\xC3\x85",
    "\xC3\x89", "\xC3\xA6", "\xC3\x86", "\xC3\xB4", "\xC3\xB6", "\xC3\xB2", "\xC3\xBB", "\xC3\xB9",
    "\xC3\xBF", "\xC3\x96", "\xC3\x9C", "\xC2\xA2",
    "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA7", "\xC6\x92",
    "\xC3\xA1", "\xC3\xAD", "\xC3\xB3", "\xC3\xBA", "\xC3\xB1", "\xC3\x91", "\xC2\xAA", "\xC2\xBA",
    "\xC2\xBF", "\xE2\x8C\x90", "\xC2\xAC", "\xC2\xBD",
    "\xC2\xBC", "\xC2\xA1", "\xC2\xAB", "\xC2\xBB",
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82",
    "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2", "\xE2\x95\x96",
    "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97",
    "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90",
    "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C",
    "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6",
    "\xE2\x95\xA0", "\xE2\x95\x90", "\xE2\x95\xAC", "\xE2\x95\xA7",
    "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99",
    "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB",
    "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88",
    "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",
    "\xCE\xB1", "\xC3\x9F", "\xCE\x93", "\xCF\x80", "\xCE\xA3", "\xCF\x83", "\xC2\xB5", "\xCF\x84",
    "\xCE\xA6", "\xCE\x98", "\xCE\xA9", "\xCE\xB4",
    "\xE2\x88\x9E", "\xCF\x86", "\xCE\xB5", "\xE2\x88\xA9",
    "\xE2\x89\xA1", "\xC2\xB1", "\xE2\x89\xA5", "\xE2\x89\xA4",
    "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7", "\xE2\x89\x88",
    "\xC2\xB0", "\xE2\x88\x99", "\xC2\xB7", "\xE2\x88\x9A",
    "\xE2\x81\xBF", "\xC2\xB2", "\xE2\x96\xA0", "\xC2\xA0",
};

bool is_console_option(const char* arg) {
  return (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'b' || arg[1] == 'B');
}

}  // namespace

void os_set_plain() { con.plain_requested = true; }
bool os_is_plain() { return true; }

void os_console_init(int& argc, char** argv) {
  while (argc > 1 && is_console_option(argv[argc - 1])) argv[--argc] = nullptr;
  con.status_mode = 0;
}

void os_console_term() { std::fflush(out_file()); }

void os_write_text(const char* text) { os_write_len(text, std::strlen(text)); }

void os_write_len(const char* text, std::size_t len) {
  if (con.status_mode != 0) return;   // no status line in plain mode
  char buf[512];
  std::size_t n = 0;
  std::FILE* fp = out_file();
  for (std::size_t i = 0; i < len; ++i) {
    const char* u = CP437_UTF8[static_cast<unsigned char>(text[i])];
    std::size_t ulen = std::strlen(u);
    if (n + ulen > sizeof buf) {
      std::fwrite(buf, 1, n, fp);
      n = 0;
    }
    std::memcpy(buf + n, u, ulen);
    n += ulen;
  }
  std::fwrite(buf, 1, n, fp);
}

void os_flush() { std::fflush(out_file()); }

int os_wait_key() {
  std::fflush(out_file());
  int c = std::getchar();
  return c == EOF ? -1 : c;
}

bool os_keys_interactive() { return ::isatty(STDIN_FILENO) == 1; }

int os_highlight_code(int which) { return os_is_plain() ? 0 : which; }

int os_screen_columns() {
  const char* v = std::getenv("COLUMNS");
  if (!v || !*v) return OS_COLUMNS_DEFAULT;
  long n = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return OS_COLUMNS_DEFAULT;
    n = std::min(n * 10 + (*p - '0'), COLUMNS_LIMIT);
  }
  return n > 0 ? static_cast<int>(n) : OS_COLUMNS_DEFAULT;
}

int os_code_page() { return OS_CODE_PAGE; }

void os_set_status_mode(int mode) { con.status_mode = mode; }
int os_status_mode() { return con.status_mode; }

void os_set_window_title(const char*) {}

void os_charmap_system_info(const std::uint8_t*, std::size_t) {}

void os_set_output(std::FILE* fp) {
  std::fflush(out_file());
  con.out = fp;
}

}  // namespace lumo
