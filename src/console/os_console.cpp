// os_console: the plain back end (standard input and output).
#include "console/os_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumo {

namespace {

constexpr std::size_t SCORE_TEXT_SIZE = 81;   // the right-hand status text and its NUL

// Keyboard input: the bytes of standard input (or of the descriptor a test chose), read here
// in blocks so that a time limit can be kept by waiting on the descriptor itself.
struct input_state {
  int fd = -1;                          // -1: standard input
  std::uint8_t buf[4096];
  std::size_t pos = 0;                  // next unread byte of `buf`
  std::size_t len = 0;                  // bytes in `buf`
  std::uint8_t back[8];                 // bytes given back; the last one is read first
  int nback = 0;
  bool ended = false;                   // the input has ended (for good)
  int held_raw = -1;                    // an extended key's scan code, returned next
  int held_code = -1;                   // an extended key's code, returned next
};

// The console: one per process, as the terminal it stands for.
struct console_state {
  bool plain_requested = false;
  int status_mode = 0;
  std::FILE* out = nullptr;   // none: standard output
  input_state in;
  char score_text[SCORE_TEXT_SIZE] = {};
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

// ---- code page 437 from UTF-8 ----

// The code point of the UTF-8 text `u` (one character).
constexpr char32_t utf8_code(const char* u) {
  const auto b = [u](int i) { return static_cast<char32_t>(static_cast<unsigned char>(u[i])); };
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// The code points of the bytes 128 to 255.
constexpr std::array<char32_t, 128> cp437_high() {
  std::array<char32_t, 128> t{};
  for (int i = 0; i < 128; ++i) t[i] = utf8_code(CP437_UTF8[128 + i]);
  return t;
}
constexpr std::array<char32_t, 128> CP437_HIGH = cp437_high();

// The code page byte of a code point at or above 128, "?" when the code page has none.
std::uint8_t cp437_of(char32_t code) {
  for (int i = 0; i < 128; ++i)
    if (CP437_HIGH[i] == code) return static_cast<std::uint8_t>(128 + i);
  return '?';
}

// ---- input bytes ----

constexpr int IN_END = -1;
constexpr int IN_TIMEOUT = -2;
constexpr int SEQ_WAIT_MS = 50;   // the bytes of one key's sequence arrive together; a lone
                                  // Escape is one that nothing follows within this time

using clock_type = std::chrono::steady_clock;

// A time limit: none, or a point in time.
struct deadline {
  bool on = false;
  clock_type::time_point at;
  deadline(std::uint32_t ms, bool use)
      : on(use), at(clock_type::now() + std::chrono::milliseconds(ms)) {}
  // Milliseconds left (0 once passed), or -1 for no limit.
  int left() const {
    if (!on) return -1;
    auto d = std::chrono::ceil<std::chrono::milliseconds>(at - clock_type::now()).count();
    return d <= 0 ? 0 : static_cast<int>(std::min<long long>(d, 1 << 30));
  }
};

int input_fd() { return con.in.fd < 0 ? STDIN_FILENO : con.in.fd; }

// The next input byte, waiting at most `wait_ms` milliseconds (forever when negative), or
// IN_TIMEOUT, or IN_END.
int next_byte(int wait_ms) {
  input_state& in = con.in;
  if (in.nback > 0) return in.back[--in.nback];
  if (in.pos < in.len) return in.buf[in.pos++];
  if (in.ended) return IN_END;
  const deadline limit(static_cast<std::uint32_t>(std::max(wait_ms, 0)), wait_ms >= 0);
  for (;;) {
    pollfd p{input_fd(), POLLIN, 0};
    int r = ::poll(&p, 1, limit.left());
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return IN_TIMEOUT;
    ssize_t n = r < 0 ? -1 : ::read(p.fd, in.buf, sizeof in.buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      in.ended = true;
      return IN_END;
    }
    in.pos = 0;
    in.len = static_cast<std::size_t>(n);
    return in.buf[in.pos++];
  }
}

void give_back(int b) {
  if (b >= 0 && con.in.nback < static_cast<int>(sizeof con.in.back))
    con.in.back[con.in.nback++] = static_cast<std::uint8_t>(b);
}

// The code page byte of a character whose first UTF-8 byte `lead` (128 or above) was read.
// Bytes that do not form a UTF-8 character are code page bytes themselves: the lead is
// returned and the bytes after it are read again.
std::uint8_t utf8_char(int lead) {
  int more = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
           : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
  if (more == 0) return static_cast<std::uint8_t>(lead);
  int got[3];
  char32_t code = static_cast<char32_t>(lead) & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    int b = next_byte(SEQ_WAIT_MS);
    if (b < 0 || (b & 0xC0) != 0x80) {
      give_back(b);
      while (i > 0) give_back(got[--i]);
      return static_cast<std::uint8_t>(lead);
    }
    got[i] = b;
    code = (code << 6) | static_cast<char32_t>(b & 0x3F);
  }
  return code < 0x80 ? static_cast<std::uint8_t>('?') : cp437_of(code);
}

// ---- terminal sequences ----

// PC scan codes of the keys that sequences name.
constexpr int SC_F1 = 59, SC_F11 = 87, SC_SHIFT_F1 = 84;
constexpr int SC_HOME = 71, SC_UP = 72, SC_PAGE_UP = 73, SC_LEFT = 75, SC_RIGHT = 77;
constexpr int SC_END = 79, SC_DOWN = 80, SC_PAGE_DOWN = 81, SC_DELETE = 83;
constexpr int SC_CTRL_LEFT = 115, SC_CTRL_RIGHT = 116, SC_CTRL_END = 117;
constexpr int SC_CTRL_PAGE_DOWN = 118, SC_CTRL_HOME = 119, SC_CTRL_PAGE_UP = 132;
// Alt with A to Z.
constexpr int SC_ALT_LETTER[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                   49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;   // the sequence modifier minus 1

// What an Escape byte began.
struct escape_seq {
  enum { LONE, KEY, NONE } kind;   // Escape itself; a key (`scan`); a sequence that means nothing
  int scan = 0;
};

// The scan code of function key `n` (1 to 12) with `mods`, or 0 when it means nothing.
int function_key(int n, int mods) {
  if (mods == MOD_SHIFT) return SC_SHIFT_F1 + n - 1;
  if (mods != 0) return 0;
  return n <= 10 ? SC_F1 + n - 1 : SC_F11 + n - 11;
}

// The scan code of a cursor or editing key `plain` (its Ctrl form `ctrl`, 0 for none).
int edit_key(int plain, int ctrl, int mods) {
  return mods == 0 ? plain : mods == MOD_CTRL ? ctrl : 0;
}

// A key named by the final byte of a sequence (and, for "~", its first number).
int sequence_key(int final, int num, int mods) {
  switch (final) {
    case 'A': return edit_key(SC_UP, 0, mods);
    case 'B': return edit_key(SC_DOWN, 0, mods);
    case 'C': return edit_key(SC_RIGHT, SC_CTRL_RIGHT, mods);
    case 'D': return edit_key(SC_LEFT, SC_CTRL_LEFT, mods);
    case 'H': return edit_key(SC_HOME, SC_CTRL_HOME, mods);
    case 'F': return edit_key(SC_END, SC_CTRL_END, mods);
    case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1, mods);
    case '~': break;
    default: return 0;
  }
  switch (num) {
    case 1: case 7: return edit_key(SC_HOME, SC_CTRL_HOME, mods);
    case 4: case 8: return edit_key(SC_END, SC_CTRL_END, mods);
    case 3: return edit_key(SC_DELETE, 0, mods);
    case 5: return edit_key(SC_PAGE_UP, SC_CTRL_PAGE_UP, mods);
    case 6: return edit_key(SC_PAGE_DOWN, SC_CTRL_PAGE_DOWN, mods);
    default: break;
  }
  // Function keys F1 to F12: 11-15, 17-21, 23, 24 (the gaps are the terminals').
  static constexpr int FN[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i)
    if (FN[i] == num) return function_key(i + 1, mods);
  return 0;
}

// Reads what follows an Escape byte.
escape_seq read_escape() {
  int b = next_byte(SEQ_WAIT_MS);
  if (b < 0) return {escape_seq::LONE};
  if (b == 'O') {   // SS3: one final byte
    int f = next_byte(SEQ_WAIT_MS);
    if (f < 0) return {escape_seq::KEY, SC_ALT_LETTER['O' - 'A']};
    int sc = sequence_key(f, 0, 0);
    return sc ? escape_seq{escape_seq::KEY, sc} : escape_seq{escape_seq::NONE};
  }
  if (b == '[') {   // CSI: numbers separated by ";", then a final byte
    int nums[2] = {0, 0};
    int count = 0;
    for (int i = 0; i < 16; ++i) {
      int c = next_byte(SEQ_WAIT_MS);
      if (c < 0) return {escape_seq::NONE};
      if (c == '[' && i == 0) {   // the Linux console's F1 to F5: "[[A" to "[[E"
        int f = next_byte(SEQ_WAIT_MS);
        return f >= 'A' && f <= 'E' ? escape_seq{escape_seq::KEY, SC_F1 + f - 'A'}
                                    : escape_seq{escape_seq::NONE};
      }
      if (c >= '0' && c <= '9') {
        if (count == 0) count = 1;
        if (count <= 2) nums[count - 1] = std::min(nums[count - 1] * 10 + (c - '0'), 1000);
      } else if (c == ';') {
        count = std::max(count, 1) + 1;
      } else if (c >= 0x40 && c <= 0x7E) {
        int mods = nums[1] > 1 ? nums[1] - 1 : 0;
        int sc = sequence_key(c, nums[0], mods);
        return sc ? escape_seq{escape_seq::KEY, sc} : escape_seq{escape_seq::NONE};
      } else if (c < 0x20 || c > 0x3F) {
        give_back(c);
        return {escape_seq::NONE};
      }
    }
    return {escape_seq::NONE};
  }
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
    return {escape_seq::KEY, SC_ALT_LETTER[(b | 0x20) - 'a']};
  give_back(b);
  return {escape_seq::LONE};
}

// ---- key translation ----

// The key code of a control byte with an editing meaning, or -1.
int control_code(std::uint8_t b) {
  switch (b) {
    case 1: return OS_CMD_HOME;
    case 2: return OS_CMD_LEFT;
    case 4: return OS_CMD_DEL;
    case 5: return OS_CMD_END;
    case 6: return OS_CMD_RIGHT;
    case 9: return OS_CMD_TAB;
    case 11: return OS_CMD_DEL_EOL;
    case 14: return OS_CMD_DOWN;
    case 16: return OS_CMD_UP;
    case 21: return OS_CMD_DEL_LINE;
    case 27: return OS_CMD_DEL_LINE;
    default: return -1;
  }
}

// The key code of an extended key's scan code, or -1.
int scan_code(std::uint8_t sc) {
  for (int i = 0; i < 26; ++i)
    if (SC_ALT_LETTER[i] == sc) return OS_CMD_ALT_A + i;
  if (sc >= SC_F1 + 1 && sc <= SC_F1 + 9) return OS_CMD_F2 + (sc - SC_F1 - 1);
  switch (sc) {
    case SC_F1: return OS_CMD_F1;
    case SC_HOME: return OS_CMD_HOME;
    case SC_UP: return OS_CMD_UP;
    case SC_PAGE_UP: return OS_CMD_PAGE_UP;
    case SC_LEFT: return OS_CMD_LEFT;
    case SC_RIGHT: return OS_CMD_RIGHT;
    case SC_END: return OS_CMD_END;
    case SC_DOWN: return OS_CMD_DOWN;
    case SC_PAGE_DOWN: return OS_CMD_PAGE_DOWN;
    case SC_DELETE: return OS_CMD_DEL;
    case SC_SHIFT_F1 + 1: return OS_CMD_SHIFT_F2;
    case SC_CTRL_LEFT: return OS_CMD_WORD_LEFT;
    case SC_CTRL_RIGHT: return OS_CMD_WORD_RIGHT;
    case SC_CTRL_END: return OS_CMD_DEL_EOL;
    case SC_CTRL_PAGE_DOWN: return OS_CMD_BOTTOM;
    case SC_CTRL_HOME: return OS_CMD_CTRL_HOME;
    case SC_CTRL_PAGE_UP: return OS_CMD_TOP;
    default: return -1;
  }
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

void os_set_input(int fd) {
  con.in = input_state{};
  con.in.fd = fd;
}

int os_read_key_event(std::uint8_t& out, std::uint32_t ms, bool use_limit) {
  input_state& in = con.in;
  if (in.held_raw >= 0) {
    out = static_cast<std::uint8_t>(in.held_raw);
    in.held_raw = -1;
    return 0;
  }
  os_flush();
  const deadline limit(ms, use_limit);
  for (;;) {
    int b = next_byte(limit.left());
    if (b == IN_END) return OS_KEY_END;
    if (b == IN_TIMEOUT) return OS_KEY_TIMEOUT;
    switch (b) {
      case 0: {   // a scan code follows
        int sc = next_byte(SEQ_WAIT_MS);
        if (sc < 0) continue;
        in.held_raw = sc;
        out = 0;
        return 0;
      }
      case '\r': {   // Return; a line feed right after it belongs to the same line end
        int nb = next_byte(0);
        if (nb != '\n') give_back(nb);
        out = '\r';
        return 0;
      }
      case '\n':
        out = '\r';
        return 0;
      case 127:   // what terminals send for Backspace
        out = 8;
        return 0;
      case 27: {
        escape_seq e = read_escape();
        if (e.kind == escape_seq::NONE) continue;
        if (e.kind == escape_seq::KEY) {
          in.held_raw = e.scan;
          out = 0;
        } else {
          out = 27;
        }
        return 0;
      }
      default:
        out = b >= 0x80 ? utf8_char(b) : static_cast<std::uint8_t>(b);
        return 0;
    }
  }
}

int os_read_key(std::uint8_t& out, std::uint32_t ms, bool use_limit) {
  input_state& in = con.in;
  if (in.held_code >= 0) {
    out = static_cast<std::uint8_t>(in.held_code);
    in.held_code = -1;
    return 0;
  }
  const deadline limit(ms, use_limit);
  for (;;) {
    std::uint8_t b = 0;
    int left = limit.left();
    int r = os_read_key_event(b, static_cast<std::uint32_t>(std::max(left, 0)), left >= 0);
    if (r != 0) return r;
    int code;
    if (b == 0) {
      std::uint8_t sc = 0;
      os_read_key_event(sc, 0, false);   // held: returns at once
      code = scan_code(sc);
    } else if (b >= 32 || b == 8 || b == 13) {
      out = b;
      return 0;
    } else {
      code = control_code(b);
    }
    if (code < 0) continue;   // a key without a meaning here: wait for another
    in.held_code = code;
    out = 0;
    return 0;
  }
}

int os_get_key() {
  std::uint8_t b = 0;
  return os_read_key(b, 0, false) == 0 ? b : OS_KEY_END;
}

int os_read_event(std::uint32_t ms, bool use_limit, int key[2]) {
  std::uint8_t b = 0;
  int r = os_read_key(b, ms, use_limit);
  if (r != 0) return r;
  key[0] = b;
  key[1] = 0;
  if (b == 0) {
    std::uint8_t code = 0;
    os_read_key(code, 0, false);   // held: returns at once
    key[1] = code;
  }
  return OS_EVENT_KEY;
}

int os_wait_key() { return os_get_key(); }

char* os_read_line(char* buf, std::size_t size) {
  os_flush();
  con.in.held_raw = con.in.held_code = -1;
  std::size_t n = 0;
  bool any = false;
  for (;;) {
    int b = next_byte(-1);
    if (b == IN_END) {
      if (!any) return nullptr;
      break;
    }
    any = true;
    if (b == '\n') break;
    if (b == 27) {   // a key's sequence typed into the line means nothing in it
      read_escape();
      continue;
    }
    int c = b >= 0x80 ? utf8_char(b) : b;
    if (c < 32 || c == 127) continue;
    if (n + 1 < size) buf[n++] = static_cast<char>(c);
  }
  if (size > 0) buf[n] = 0;
  return buf;
}

bool os_keys_interactive() { return ::isatty(input_fd()) == 1; }

void os_show_score_text(const char* text) {
  if (!text) return;
  std::strncpy(con.score_text, text, SCORE_TEXT_SIZE - 1);
  con.score_text[SCORE_TEXT_SIZE - 1] = 0;
}

void os_show_score(std::int32_t score, std::int32_t turns) {
  if (turns == -1) return;
  char text[SCORE_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(score), static_cast<int>(turns));
  os_show_score_text(text);
}

const char* os_score_text() { return con.score_text; }

void os_clear_window() {}
void os_redraw_window() {}

int os_prompt_file(const char* prompt, char* buf, std::size_t size, int, int) {
  os_write_text(prompt);
  os_write_text(" >");
  std::vector<char> answer(std::max<std::size_t>(size, 1));
  if (!os_read_line(answer.data(), answer.size())) return 1;
  if (size > 0) std::memcpy(buf, answer.data(), std::strlen(answer.data()) + 1);
  return 0;
}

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
