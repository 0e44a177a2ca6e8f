// dev_curses: the full-screen device over the curses library with wide characters. Cells are
// written as code points (code page 437 converted at this edge) with the terminal's own
// line-drawing characters for the single-line box bytes; PC attributes become colour pairs
// made on demand. Input is not curses's: the device reads raw bytes from standard input and
// the console decodes keys from them.
#include "console/dev_curses.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <utility>
#include <vector>

// The wide-character interface (cchar_t, WACS_*), and functions instead of the library's
// function-like macros (one of them is named `scroll`). The terminfo header defines
// capability names such as `lines` as macros: this file avoids them as identifiers.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

#include "console/con_cp437.h"
#include "console/con_signals.h"

namespace lumo {

namespace {

// ---- the terminal as found, for giving it back from a signal handler ----

struct found_terminal {
  volatile std::sig_atomic_t open = 0;        // a device has the terminal
  volatile std::sig_atomic_t given_back = 0;  // dev_curses_restore_now ran behind curses
  termios modes{};                            // standard output's modes before we started
  char leave[256] = {};                       // the sequences that leave full-screen mode
  std::size_t leave_len = 0;
};
found_terminal g_found;

// Collects a capability's output (padding expanded) into g_found.leave; an overflow is
// noted and the capability dropped whole, never sent cut short.
std::size_t g_leave_mark = 0;
bool g_leave_full = false;
int leave_byte(int c) {
  if (g_found.leave_len >= sizeof g_found.leave) {
    g_leave_full = true;
  } else {
    g_found.leave[g_found.leave_len++] = static_cast<char>(c);
  }
  return c;
}

// Records the colours off, the cursor visible and the normal screen back, in that order.
void record_leave_sequences() {
  g_found.leave_len = 0;
  for (const char* name : {"sgr0", "cnorm", "rmcup"}) {
    char* cap = tigetstr(name);
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) continue;
    g_leave_mark = g_found.leave_len;
    g_leave_full = false;
    tputs(cap, 1, leave_byte);
    if (g_leave_full) g_found.leave_len = g_leave_mark;
  }
}

// True when the terminal `term` names is known and can address its cursor, checked before
// curses takes the terminal (starting curses already switches the screen).
bool terminal_can_address(const char* term) {
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) return false;
  char* cup = tigetstr("cup");
  bool ok = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return ok;
}

// ---- colours ----

// PC palette order to curses colours (brown shows as the terminal's yellow).
constexpr short PC_COLOURS[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The terminal's line-drawing character for a single-line box byte, or none.
const cchar_t* box_glyph(std::uint8_t b) {
  switch (b) {
    case 0xDA: return WACS_ULCORNER;
    case 0xBF: return WACS_URCORNER;
    case 0xC0: return WACS_LLCORNER;
    case 0xD9: return WACS_LRCORNER;
    case 0xC4: return WACS_HLINE;
    case 0xB3: return WACS_VLINE;
    case 0xC3: return WACS_LTEE;
    case 0xB4: return WACS_RTEE;
    case 0xC2: return WACS_TTEE;
    case 0xC1: return WACS_BTEE;
    case 0xC5: return WACS_PLUS;
    default: return nullptr;
  }
}

class curses_device final : public con_device {
 public:
  curses_device(SCREEN* screen, bool colours, bool default_colours)
      : screen_(screen),
        colours_(colours),
        default_fg_(default_colours ? -1 : COLOR_WHITE),
        default_bg_(default_colours ? -1 : COLOR_BLACK) {
    wchar_t space[] = {L' ', 0};
    setcchar(&plain_blank_, space, A_NORMAL, 0, nullptr);
    // A character the locale cannot show in one column would be dropped or would shift the
    // rest of its row: it shows as "?" instead.
    for (int b = 0; b < 256; ++b) {
      wchar_t wc = static_cast<wchar_t>(cp437_code(static_cast<std::uint8_t>(b)));
      glyphs_[static_cast<std::size_t>(b)] = wcwidth(wc) == 1 ? wc : L'?';
    }
  }

  ~curses_device() override {
    endwin();
    g_found.open = 0;
    tcsetattr(STDOUT_FILENO, TCSADRAIN, &g_found.modes);
    delscreen(screen_);
  }

  bool is_screen() const override { return true; }
  con_size size() override { return {COLS, LINES}; }
  void write_stream(const char*, std::size_t) override {}  // a screen has no stream

  void put(int row, int col, const std::uint8_t* text, std::size_t len, int attr) override {
    if (row < 0 || row >= LINES || col >= COLS) return;
    if (col < 0) {  // the part left of the screen is not shown
      std::size_t skip = static_cast<std::size_t>(-static_cast<long>(col));
      if (skip >= len) return;
      text += skip;
      len -= skip;
      col = 0;
    }
    std::size_t room = static_cast<std::size_t>(COLS - col);
    int n = static_cast<int>(len < room ? len : room);
    if (n <= 0) return;
    cchar_t* cells = row_buffer(n);
    look l = look_of(attr);
    for (int i = 0; i < n; ++i) cells[i] = cell(text[i], l);
    // Copies the cells in place: no wrap, no cursor movement, and no scroll even in the
    // bottom-right cell.
    mvwadd_wchnstr(stdscr, row, col, cells, n);
  }

  void fill(const con_rect& r, int attr) override {
    con_rect c;
    if (!clip(r, c)) return;
    fill_rows(c.top, c.bottom, c.left, c.right, attr);
  }

  void scroll(const con_rect& r, int count, int attr) override {
    con_rect c;
    if (!clip(r, c) || count == 0) return;
    int height = c.bottom - c.top + 1;
    if (count >= height || count <= -height) {
      fill_rows(c.top, c.bottom, c.left, c.right, attr);
      return;
    }
    if (c.left == 0 && c.right == COLS - 1) {
      // Whole rows: the window scrolls its region, the freed rows taking the background.
      cchar_t blank = cell(' ', look_of(attr));
      wbkgrndset(stdscr, &blank);
      wsetscrreg(stdscr, c.top, c.bottom);
      scrollok(stdscr, TRUE);
      wscrl(stdscr, count);
      scrollok(stdscr, FALSE);
      wsetscrreg(stdscr, 0, LINES - 1);
      wbkgrndset(stdscr, &plain_blank_);  // later cells keep exactly their own colours
      return;
    }
    // Part of the width: the cells move row by row, in the order that reads each row
    // before it is overwritten.
    int width = c.right - c.left + 1;
    if (count > 0) {
      for (int row = c.top; row + count <= c.bottom; ++row) {
        move_row(row + count, row, c.left, width);
      }
      fill_rows(c.bottom - count + 1, c.bottom, c.left, c.right, attr);
    } else {
      int down = -count;
      for (int row = c.bottom; row - down >= c.top; --row) move_row(row - down, row, c.left, width);
      fill_rows(c.top, c.top + down - 1, c.left, c.right, attr);
    }
  }

  void cursor(int row, int col) override {
    cursor_row_ = row < 0 ? 0 : (row >= LINES ? LINES - 1 : row);
    cursor_col_ = col < 0 ? 0 : (col >= COLS ? COLS - 1 : col);
  }

  void flush() override {
    // Writing cells moves curses's cursor; the console's cursor is placed last.
    wmove(stdscr, cursor_row_, cursor_col_);
    wrefresh(stdscr);
  }

  int read_byte(int wait_ms) override {
    if (in_pos_ < in_len_) return in_[in_pos_++];
    std::uint32_t start = now_ms();
    int left = wait_ms;
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int r = ::poll(&p, 1, left < 0 ? -1 : left);
      if (r < 0) return errno == EINTR ? CON_IN_INTERRUPTED : CON_IN_END;
      if (r == 0) return CON_IN_TIMEOUT;
      ssize_t n = ::read(STDIN_FILENO, in_, sizeof in_);
      if (n > 0) {
        in_len_ = static_cast<std::size_t>(n);
        in_pos_ = 1;
        return in_[0];
      }
      if (n == 0) return CON_IN_END;
      if (errno == EINTR) return CON_IN_INTERRUPTED;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return CON_IN_END;
      // Ready but nothing to read (the input was made non-blocking): wait out the rest.
      if (wait_ms >= 0) {
        std::uint32_t spent = now_ms() - start;
        if (spent >= static_cast<std::uint32_t>(wait_ms)) return CON_IN_TIMEOUT;
        left = wait_ms - static_cast<int>(spent);
      }
    }
  }

  bool interactive() override { return true; }

  std::uint32_t now_ms() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  void resized() override {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      resizeterm(ws.ws_row, ws.ws_col);
    }
    cursor(cursor_row_, cursor_col_);
  }

  void suspend() override {
    endwin();
    con_signal_stop();
    // The resume that follows takes the terminal back; the continue needs no second one.
    con_signal_take_resumed();
  }

  void resume() override {
    // After a stop from outside the terminal was given back behind curses's back: its
    // modes and the full-screen mode are set again here (leaving it once more first would
    // move the cursor on the normal screen, where the shell has written since).
    if (!isendwin() && g_found.given_back != 0) {
      reset_prog_mode();
      char* enter = tigetstr("smcup");
      if (enter != nullptr && enter != reinterpret_cast<char*>(-1)) {
        putp(enter);
        std::fflush(stdout);  // putp writes through the stream, curses through its own buffer
      }
    }
    g_found.given_back = 0;
    clearok(curscr, TRUE);  // the screen may show anything now: draw every cell
    flush();
  }

 private:
  // A PC attribute's form on this terminal.
  struct look {
    attr_t attrs = A_NORMAL;
    short pair = 0;
  };

  bool clip(const con_rect& r, con_rect& out) const {
    out.top = r.top < 0 ? 0 : r.top;
    out.left = r.left < 0 ? 0 : r.left;
    out.bottom = r.bottom >= LINES ? LINES - 1 : r.bottom;
    out.right = r.right >= COLS ? COLS - 1 : r.right;
    return out.top <= out.bottom && out.left <= out.right;
  }

  void fill_rows(int top, int bottom, int left, int right, int attr) {
    cchar_t blank = cell(' ', look_of(attr));
    for (int row = top; row <= bottom; ++row) {
      mvwhline_set(stdscr, row, left, &blank, right - left + 1);
    }
  }

  void move_row(int from, int to, int left, int width) {
    cchar_t* cells = row_buffer(width);
    mvwin_wchnstr(stdscr, from, left, cells, width);
    mvwadd_wchnstr(stdscr, to, left, cells, width);
  }

  // Room for `n` cells and the terminating cell that reading a row writes after them.
  cchar_t* row_buffer(int n) {
    std::size_t need = static_cast<std::size_t>(n) + 1;
    if (cells_.size() < need) cells_.resize(need);
    return cells_.data();
  }

  cchar_t cell(std::uint8_t b, const look& l) const {
    wchar_t text[CCHARW_MAX + 1] = {};
    attr_t attrs = l.attrs;
    if (const cchar_t* glyph = box_glyph(b)) {
      // The glyph is a code point on a Unicode terminal, else the alternate character set.
      attr_t glyph_attrs = A_NORMAL;
      short glyph_pair = 0;
      getcchar(glyph, text, &glyph_attrs, &glyph_pair, nullptr);
      attrs |= glyph_attrs & A_ALTCHARSET;
    } else {
      text[0] = glyphs_[b];
    }
    cchar_t c{};
    setcchar(&c, text, attrs, l.pair, nullptr);
    return c;
  }

  look look_of(int attr) {
    std::size_t a = static_cast<std::size_t>(attr) & 0xFF;
    if (!made_[a]) {
      looks_[a] = colours_ ? colour_look(static_cast<int>(a)) : mono_look(static_cast<int>(a));
      made_[a] = true;
    }
    return looks_[a];
  }

  // Without colours: bright text on black is bold, any coloured background is reverse.
  static look mono_look(int attr) {
    look l;
    if ((attr & 0xF0) != 0) {
      l.attrs = A_REVERSE;
    } else if ((attr & 0x08) != 0) {
      l.attrs = A_BOLD;
    }
    return l;
  }

  // A PC colour as a curses colour; a bright one is the terminal's bright colour when it
  // has sixteen, else the base colour (made bold, for a foreground).
  static short curses_colour(int pc, attr_t* bold) {
    short base = PC_COLOURS[pc & 7];
    if ((pc & 8) == 0) return base;
    if (COLORS >= 16) return static_cast<short>(base + 8);
    if (bold != nullptr) *bold = A_BOLD;
    return base;
  }

  // Black is the terminal's own background, and light grey (or white) text on it the
  // terminal's own foreground, so that the usual text follows the terminal's theme.
  look colour_look(int attr) {
    int fg = attr & 15, bg = (attr >> 4) & 15;
    look l;
    short cfg, cbg;
    if (bg == 0 && (fg & 7) == 7) {
      cfg = default_fg_;
      if ((fg & 8) != 0) l.attrs = A_BOLD;
    } else {
      cfg = curses_colour(fg, &l.attrs);
    }
    cbg = bg == 0 ? default_bg_ : curses_colour(bg, nullptr);
    short pair = pair_for(cfg, cbg);
    if (pair < 0) return mono_look(attr);  // the terminal has no more pairs
    l.pair = pair;
    return l;
  }

  // The pair for two curses colours, made when new; -1 when the terminal has no more.
  short pair_for(short fg, short bg) {
    if (fg == default_fg_ && bg == default_bg_) return 0;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (pairs_[i].first == fg && pairs_[i].second == bg) return static_cast<short>(i + 1);
    }
    int next = static_cast<int>(pairs_.size()) + 1;
    if (next >= COLOR_PAIRS || next > 255) return -1;  // 256 attributes need no more
    if (init_pair(static_cast<short>(next), fg, bg) != OK) return -1;
    pairs_.emplace_back(fg, bg);
    return static_cast<short>(next);
  }

  SCREEN* screen_;
  bool colours_;
  short default_fg_, default_bg_;
  cchar_t plain_blank_{};
  std::array<wchar_t, 256> glyphs_{};  // each byte's character on this terminal
  std::array<look, 256> looks_{};
  std::array<bool, 256> made_{};
  std::vector<std::pair<short, short>> pairs_;  // pair i + 1's foreground and background
  std::vector<cchar_t> cells_;                  // one row being written or moved
  int cursor_row_ = 0, cursor_col_ = 0;
  std::uint8_t in_[256] = {};  // bytes read and not yet given out
  std::size_t in_pos_ = 0, in_len_ = 0;
};

}  // namespace

std::unique_ptr<con_device> dev_curses_open() {
  if (g_found.open != 0) return nullptr;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return nullptr;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return nullptr;
  std::setlocale(LC_CTYPE, "");  // wide characters go out in the locale's (UTF-8) form
  if (!terminal_can_address(term)) return nullptr;
  termios modes{};
  if (tcgetattr(STDOUT_FILENO, &modes) != 0) return nullptr;

  std::fflush(stdout);  // anything written before goes out ahead of the screen
  use_tioctl(TRUE);     // the window's real size, not LINES or COLUMNS from the environment
  SCREEN* screen = newterm(term, stdout, stdin);
  if (screen == nullptr) return nullptr;
  g_found.modes = modes;
  record_leave_sequences();
  g_found.given_back = 0;
  g_found.open = 1;

  raw();  // Ctrl+C, Ctrl+Z, Ctrl+S and Ctrl+Q arrive as bytes
  noecho();
  nonl();  // Return arrives as 13, and the cursor moves without line feeds
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // keys are decoded by the console from the raw bytes
  scrollok(stdscr, FALSE);
  idlok(stdscr, TRUE);  // scrolling the window may use the terminal's own scrolling
  curs_set(1);

  bool colours = false, default_colours = false;
  const char* no_color = std::getenv("NO_COLOR");
  if (has_colors() && (no_color == nullptr || *no_color == '\0') && start_color() == OK) {
    colours = true;
    default_colours = use_default_colors() == OK;
  }
  return std::make_unique<curses_device>(screen, colours, default_colours);
}

void dev_curses_restore_now() {
  if (g_found.open == 0) return;
  std::size_t done = 0;
  while (done < g_found.leave_len) {
    ssize_t n = ::write(STDOUT_FILENO, g_found.leave + done, g_found.leave_len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  tcsetattr(STDOUT_FILENO, TCSADRAIN, &g_found.modes);
  g_found.given_back = 1;
}

}  // namespace lumo
