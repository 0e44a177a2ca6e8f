// con_keys: the console's input: bytes from the device decoded into keys, the key readers
// with their time limits, plain lines, and the break check.
#include <algorithm>
#include <cstring>

#include "console/con.h"
#include "console/con_cp437.h"
#include "console/con_signals.h"
#include "console/os_console.h"

namespace lumo {

namespace {

constexpr int SEQ_WAIT_MS = 50;  // the bytes of one key's sequence arrive together; a lone
                                 // Escape is one that nothing follows within this time
constexpr std::uint8_t CTRL_C = 3;
constexpr std::uint8_t CTRL_Z = 26;

// A time limit on the device's clock: none, or a point in time.
struct deadline {
  con_device* dev;
  bool on;
  std::uint32_t at;
  deadline(con_device* d, std::uint32_t ms, bool use) : dev(d), on(use), at(d->now_ms() + ms) {}
  // Milliseconds left (0 once passed), or -1 for no limit.
  int left() const {
    if (!on) return -1;
    const auto d = static_cast<std::int32_t>(at - dev->now_ms());
    return d <= 0 ? 0 : d;
  }
};

// Acts on what signals asked for since the last look: a resize, a continue after a stop.
// True when the run is being ended (by a signal, or because output can no longer be written).
bool take_signals(concx& cx) {
  if (con_signal_ending() || cx.dev->output_error()) return true;
  if (con_signal_take_resize() || cx.dev->take_resized()) {
    cx.dev->resized();
    con_resize(cx);
  }
  if (con_signal_take_resumed()) {
    cx.dev->resume();
    con_repaint(cx);
  }
  return false;
}

// The next input byte, waiting at most `wait_ms` milliseconds (forever when negative), or
// CON_IN_TIMEOUT, or CON_IN_END (also when the run is being ended).
int next_byte(concx& cx, int wait_ms) {
  con_input& in = cx.con_in;
  if (in.nback > 0) return in.back[--in.nback];
  if (in.ahead_pos < in.ahead_len) return in.ahead[in.ahead_pos++];
  const deadline limit(cx.dev, static_cast<std::uint32_t>(std::max(wait_ms, 0)), wait_ms >= 0);
  if (wait_ms != 0) con_flush(cx);
  for (;;) {
    if (take_signals(cx)) return CON_IN_END;
    const int b = cx.dev->read_byte(limit.left());
    if (b != CON_IN_INTERRUPTED) return b;
  }
}

void give_back(concx& cx, int b) {
  con_input& in = cx.con_in;
  if (b >= 0 && in.nback < static_cast<int>(sizeof in.back))
    in.back[in.nback++] = static_cast<std::uint8_t>(b);
}

// What a character whose first UTF-8 byte `lead` (128 or above) was read stands for in the
// code page (cp437_from_typed). Bytes that do not form a UTF-8 character are code page bytes
// themselves: the lead is taken as it stands and the bytes after it are read again.
cp437_text utf8_char(concx& cx, int lead) {
  const int more = utf8_continuations(lead);
  if (more == 0) return {1, {static_cast<char>(lead)}};
  int got[3];
  char32_t code = static_cast<char32_t>(lead) & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    const int b = next_byte(cx, SEQ_WAIT_MS);
    if (b < 0 || (b & 0xC0) != 0x80) {
      give_back(cx, b);
      while (i > 0) give_back(cx, got[--i]);
      return {1, {static_cast<char>(lead)}};
    }
    got[i] = b;
    code = (code << 6) | static_cast<char32_t>(b & 0x3F);
  }
  return cp437_from_typed(code);
}

// The first code page byte of the character that begins with `lead` (128 or above); its
// further bytes are given back, to be read next as they stand (they are plain ASCII). -1 when
// the character stands for nothing.
int typed_byte(concx& cx, int lead) {
  const cp437_text t = utf8_char(cx, lead);
  for (int i = t.len - 1; i > 0; --i) give_back(cx, static_cast<std::uint8_t>(t.bytes[i]));
  return t.len == 0 ? -1 : static_cast<std::uint8_t>(t.bytes[0]);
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

constexpr int MOD_SHIFT = 1, MOD_CTRL = 4;  // the sequence's modifier number minus 1

// What an Escape byte began.
struct escape_seq {
  enum { LONE, KEY, NONE } kind;  // Escape itself; a key (`scan`); a sequence that means nothing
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
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return function_key(final - 'P' + 1, mods);
    case '~': break;
    default: return 0;
  }
  switch (num) {
    case 1:
    case 7: return edit_key(SC_HOME, SC_CTRL_HOME, mods);
    case 4:
    case 8: return edit_key(SC_END, SC_CTRL_END, mods);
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
escape_seq read_escape(concx& cx) {
  const int b = next_byte(cx, SEQ_WAIT_MS);
  if (b < 0) return {escape_seq::LONE};
  if (b == 'O') {  // SS3: one final byte
    const int f = next_byte(cx, SEQ_WAIT_MS);
    if (f < 0) return {escape_seq::KEY, SC_ALT_LETTER['O' - 'A']};
    const int sc = sequence_key(f, 0, 0);
    return sc ? escape_seq{escape_seq::KEY, sc} : escape_seq{escape_seq::NONE};
  }
  if (b == '[') {  // CSI: numbers separated by ";", then a final byte
    int nums[2] = {0, 0};
    int count = 0;
    for (int i = 0; i < 16; ++i) {
      const int c = next_byte(cx, SEQ_WAIT_MS);
      if (c < 0) return {escape_seq::NONE};
      if (c == '[' && i == 0) {  // the Linux console's F1 to F5: "[[A" to "[[E"
        const int f = next_byte(cx, SEQ_WAIT_MS);
        return f >= 'A' && f <= 'E' ? escape_seq{escape_seq::KEY, SC_F1 + f - 'A'}
                                    : escape_seq{escape_seq::NONE};
      }
      if (c >= '0' && c <= '9') {
        if (count == 0) count = 1;
        if (count <= 2) nums[count - 1] = std::min(nums[count - 1] * 10 + (c - '0'), 1000);
      } else if (c == ';') {
        count = std::max(count, 1) + 1;
      } else if (c >= 0x40 && c <= 0x7E) {
        const int mods = nums[1] > 1 ? nums[1] - 1 : 0;
        const int sc = sequence_key(c, nums[0], mods);
        return sc ? escape_seq{escape_seq::KEY, sc} : escape_seq{escape_seq::NONE};
      } else if (c < 0x20 || c > 0x3F) {
        give_back(cx, c);
        return {escape_seq::NONE};
      }
    }
    return {escape_seq::NONE};
  }
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
    return {escape_seq::KEY, SC_ALT_LETTER[(b | 0x20) - 'a']};
  give_back(cx, b);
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

// Bytes a plain line leaves out: NUL, which cannot stand in a line, a carriage return (of a
// line end written as carriage return and line feed), and the bytes that a terminal reading a
// line acts on itself, at their usual values: its editing keys (erase: Backspace and Delete;
// kill: Ctrl+U; word erase: Ctrl+W; reprint: Ctrl+R; literal next: Ctrl+V) and its control
// keys (Ctrl+C, Ctrl+D, Ctrl+Q, Ctrl+S, Ctrl+Z, Ctrl+\). Typed at a terminal these never reach
// the line, so one that arrives is a stray. Every other byte, the tab above all, is kept.
constexpr int ctrl(char key) { return key & 0x1F; }
bool terminal_byte(int b) {
  switch (b) {
    case 0:
    case '\r':
    case 8:
    case 127:
    case ctrl('U'):
    case ctrl('W'):
    case ctrl('R'):
    case ctrl('V'):
    case ctrl('C'):
    case ctrl('D'):
    case ctrl('Q'):
    case ctrl('S'):
    case ctrl('Z'):
    case ctrl('\\'): return true;
    default: return false;
  }
}

// Ctrl+Z on the full screen: the terminal is given back while the process is stopped, and
// everything is drawn again when it continues.
void suspend(concx& cx) {
  cx.dev->suspend();
  cx.dev->resume();
  con_signal_take_resumed();
  con_repaint(cx);
}

}  // namespace

int con_read_key_event(concx& cx, std::uint8_t& out, std::uint32_t ms, bool use_limit) {
  con_input& in = cx.con_in;
  if (in.held_raw >= 0) {
    out = static_cast<std::uint8_t>(in.held_raw);
    in.held_raw = -1;
    return 0;
  }
  const deadline limit(cx.dev, ms, use_limit);
  for (;;) {
    const int b = next_byte(cx, limit.left());
    if (b == CON_IN_END) return CON_KEY_END;
    if (b == CON_IN_TIMEOUT) return CON_KEY_TIMEOUT;
    switch (b) {
      case 0: {  // a scan code follows
        const int sc = next_byte(cx, SEQ_WAIT_MS);
        if (sc < 0) continue;
        in.held_raw = sc;
        out = 0;
        return 0;
      }
      case '\r': {  // Return; a line feed right after it belongs to the same line end
        const int nb = next_byte(cx, 0);
        if (nb != '\n') give_back(cx, nb);
        out = '\r';
        return 0;
      }
      case '\n': out = '\r'; return 0;
      case 127:  // what terminals send for Backspace
        out = 8;
        return 0;
      case CTRL_Z:
        if (!cx.dev->is_screen()) break;
        suspend(cx);
        continue;
      case 27: {
        const escape_seq e = read_escape(cx);
        if (e.kind == escape_seq::NONE) continue;
        if (e.kind == escape_seq::KEY) {
          in.held_raw = e.scan;
          out = 0;
        } else {
          out = 27;
        }
        return 0;
      }
      default: break;
    }
    const int c = b >= 0x80 ? typed_byte(cx, b) : b;
    if (c < 0) continue;
    out = static_cast<std::uint8_t>(c);
    return 0;
  }
}

int con_read_key(concx& cx, std::uint8_t& out, std::uint32_t ms, bool use_limit) {
  con_input& in = cx.con_in;
  if (in.held_code >= 0) {
    out = static_cast<std::uint8_t>(in.held_code);
    in.held_code = -1;
    return 0;
  }
  const deadline limit(cx.dev, ms, use_limit);
  for (;;) {
    std::uint8_t b = 0;
    const int left = limit.left();
    const int r =
        con_read_key_event(cx, b, static_cast<std::uint32_t>(std::max(left, 0)), left >= 0);
    if (r != 0) return r;
    int code;
    if (b == 0) {
      std::uint8_t sc = 0;
      con_read_key_event(cx, sc, 0, false);  // held: returns at once
      code = scan_code(sc);
    } else if (b >= 32 || b == 8 || b == 13) {
      out = b;
      return 0;
    } else {
      code = control_code(b);
    }
    if (code < 0) continue;  // a key without a meaning here: wait for another
    in.held_code = code;
    out = 0;
    return 0;
  }
}

int con_get_key(concx& cx) {
  std::uint8_t b = 0;
  return con_read_key(cx, b, 0, false) == 0 ? b : CON_KEY_END;
}

int con_read_event(concx& cx, std::uint32_t ms, bool use_limit, int key[2]) {
  std::uint8_t b = 0;
  const int r = con_read_key(cx, b, ms, use_limit);
  if (r != 0) return r;
  key[0] = b;
  key[1] = 0;
  if (b == 0) {
    std::uint8_t code = 0;
    con_read_key(cx, code, 0, false);  // held: returns at once
    key[1] = code;
  }
  return 1;
}

char* con_read_stream_line(concx& cx, char* buf, std::size_t size) {
  cx.con_in.held_raw = cx.con_in.held_code = -1;
  std::size_t n = 0;
  bool any = false;
  for (;;) {
    const int b = next_byte(cx, -1);
    if (b < 0) {
      if (!any) return nullptr;
      break;
    }
    any = true;
    if (b == '\n') break;
    if (b == 27) {  // a key's sequence typed into the line means nothing in it
      read_escape(cx);
      continue;
    }
    const int c = b >= 0x80 ? typed_byte(cx, b) : b;
    if (c < 0 || terminal_byte(c)) continue;
    if (n + 1 < size) buf[n++] = static_cast<char>(c);
  }
  if (size > 0) buf[n] = 0;
  return buf;
}

char* con_page_read_line(concx& cx, char* buf, std::size_t size) {
  con_redraw_status(cx);
  cx.con_page->page_line(true);
  char* line = con_read_stream_line(cx, buf, size);
  cx.con_page->page_line(false);
  return line;
}

void con_forget_input(concx& cx) { cx.con_in = con_input{}; }

bool con_break_requested(concx& cx) {
  if (con_signal_ending() || cx.dev->output_error()) return true;
  // Only a screen or a page reads keys one by one; a stream's bytes are left for its lines.
  if (!cx.con_page && (cx.con_plain || !cx.dev->is_screen())) return false;
  con_input& in = cx.con_in;
  bool requested = false;
  if (in.ahead_pos == in.ahead_len) in.ahead_pos = in.ahead_len = 0;
  while (in.ahead_len < sizeof in.ahead) {
    const int b = cx.dev->read_byte(0);
    if (b < 0) break;
    if (b == CTRL_C)
      requested = true;
    else
      in.ahead[in.ahead_len++] = static_cast<std::uint8_t>(b);
  }
  return requested;
}

}  // namespace lumo
