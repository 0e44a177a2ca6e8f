// con: the console: a status line on the top row and below it a scrolling text window in
// which all text is written on the bottom row, the three colours, the right-hand score text,
// the key readers with their time limits, and plain mode, in which all of this is switched
// off and text simply goes to the stream. The line editor (con_edit), review mode (con_rev)
// and the file prompt (con_prompt) are built on these operations; all of them draw through
// the context's device (con_device).
//
// The os_ interface (os_console.h) is what the rest of lumo calls; it forwards to the
// process's console. Tests build a console of their own over a memory screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/con_device.h"
#include "console/con_edit.h"
#include "console/con_page.h"
#include "console/con_prompt.h"
#include "console/con_rev.h"

namespace lumo {

constexpr int CON_ATTR_NORMAL = 7;
constexpr int CON_ATTR_HIGHLIGHT = 15;
constexpr int CON_ATTR_STATUS = 23;
constexpr int CON_ATTR_BOX = 112;            // the file prompt's frame: black on light grey
constexpr std::size_t CON_SCORE_SIZE = 81;   // the right-hand status text and its NUL
constexpr std::size_t CON_WRITE_SIZE = 256;  // a formatted text written at once
constexpr const char* CON_COLOR_FILE = "lmcolor.dat";
constexpr std::uint8_t CON_HILITE_OFF = 1;  // a byte in window text: normal attribute
constexpr std::uint8_t CON_HILITE_ON = 2;   // a byte in window text: highlight attribute

// Tells the formatter the screen's line width and page length, at start and after a resize.
using con_geometry_fn = void (*)(void* ctx, int width, int page_lines);
// Draws the status line's left part (the game's status routine, in status mode 1).
using con_status_fn = void (*)(void* ctx);

// Bytes read from the device and not yet decoded into keys.
struct con_input {
  std::uint8_t back[16] = {};  // bytes given back (read ahead and not taken, or the
                               // rest of a typed character's plain form); the last
                               // one is read first
  int nback = 0;
  std::uint8_t ahead[512] = {};  // bytes the break check read while game code ran
  std::size_t ahead_pos = 0, ahead_len = 0;
  int held_raw = -1;   // an extended key's scan code, returned next
  int held_code = -1;  // an extended key's code, returned next
};

// The console context. One per terminal; the driver's os_ calls reach the process's own.
struct concx {
  con_device* dev = nullptr;            // not owned
  bool con_plain = true;                // no cells to draw: text goes to the stream or the page
  con_page_device* con_page = nullptr;  // the device as a page, which shows text itself

  int con_status_row = 0;
  int con_top_row = 1;
  int con_bottom_row = 24;
  int con_left_col = 0;
  int con_right_col = 79;
  int con_plain_rows = 0;          // a stream's rows when known (a terminal), else 0
  int con_out_col = 0;             // where the next text goes on the bottom row
  int con_attr = CON_ATTR_NORMAL;  // the attribute of the next text in the window
  int con_attr_normal = CON_ATTR_NORMAL;
  int con_attr_highlight = CON_ATTR_HIGHLIGHT;
  int con_attr_status = CON_ATTR_STATUS;
  int con_score_col = 70;
  char con_score_text[CON_SCORE_SIZE] = {};
  int con_status_mode = 0;  // 0 window; 1 the next text is the status line; 2 the
                            // status line is written, text is discarded

  con_input con_in;
  con_review con_rev;
  con_history con_hist;
  con_edit_line con_edit;
  con_file_prompt con_files;

  con_geometry_fn con_geometry = nullptr;
  void* con_geometry_ctx = nullptr;
  con_status_fn con_status = nullptr;
  void* con_status_ctx = nullptr;
};

// ---- set-up ----

// Takes the device's geometry (and, on a screen, clears it, draws the empty status bar and
// makes the review record). `color_file` names the colour file found, or none.
void con_init(concx& cx, con_device& dev, bool plain, const char* color_file);
// Reads the three attributes of a colour file; a missing or short file leaves the defaults
// of the lines it lacks.
void con_read_colors(concx& cx, const char* file_name);
// The device's size was taken again: new geometry for the window and the formatter, the
// status line and the window repainted, the line being edited drawn again.
void con_resize(concx& cx);
// The screen was given back and is ours again: everything repainted.
void con_repaint(concx& cx);
// Calls the geometry hook with the line width and page length (0: not known).
void con_tell_geometry(const concx& cx);

// ---- output ----

// Writes text by the status mode: the status line, the window, or the stream in plain mode.
void con_write(concx& cx, const char* text, std::size_t len);
void con_show_score_text(concx& cx, const char* text);
void con_set_status_mode(concx& cx, int mode);
// Draws the status line again: the game's part and the right-hand text.
void con_redraw_status(concx& cx);
void con_clear_window(concx& cx);
void con_redraw_window(concx& cx);

// Screen primitives over the device (nothing happens in plain mode).
void con_put(concx& cx, int row, int col, const std::uint8_t* text, std::size_t len, int attr);
// Writes window text that may hold highlight codes, starting in `attr`: the codes switch
// between the normal and highlight attributes and take no column. Returns the attribute in
// force at the end; `width` receives the columns written.
int con_put_marked(concx& cx, int row, int col, const std::uint8_t* text, std::size_t len, int attr,
                   int* width);
void con_fill(concx& cx, const con_rect& r, int attr);
// The text window's rectangle.
con_rect con_window(const concx& cx);
void con_scroll_up(concx& cx);
void con_scroll_down(concx& cx);
void con_cursor(concx& cx, int row, int col);
void con_flush(concx& cx);

// ---- keys ----
//
// Keys come from the device's bytes: UTF-8 is taken back to code page 437 (typographic quotes,
// dashes, spaces and the ellipsis as their plain forms, one byte after another; a character
// the code page lacks as CP437_UNKNOWN; a byte that is not UTF-8 is taken as it stands), a
// line feed or carriage return is Return, the delete byte is Backspace, and the terminal
// sequences of the cursor, editing and function keys, and Escape followed by a letter (Alt
// and the letter), become the extended keys they stand for. A NUL byte and the byte after it
// pass through as an extended key with that scan code.

// Results of the key readers besides 0 (a byte stored).
constexpr int CON_KEY_END = -1;     // the input has ended (or the run is being ended)
constexpr int CON_KEY_TIMEOUT = 2;  // the time limit ran out

// The raw layer: a character, or 0 and then (next call) a PC scan code.
int con_read_key_event(concx& cx, std::uint8_t& out, std::uint32_t ms, bool use_limit);
// The translated layer: an ordinary byte (32 to 255, Backspace 8, Return 13) or 0 and then
// (next call) the key code.
int con_read_key(concx& cx, std::uint8_t& out, std::uint32_t ms, bool use_limit);
// con_read_key without a limit: the byte, or CON_KEY_END.
int con_get_key(concx& cx);
// A whole key: 1 with key[0] the byte and key[1] the code after a 0; CON_KEY_TIMEOUT; or
// CON_KEY_END.
int con_read_event(concx& cx, std::uint32_t ms, bool use_limit, int key[2]);
// A line in plain mode: the stream's bytes up to a line end, without key sequences and the
// bytes a terminal acts on itself (a tab stays); none at the end of input.
char* con_read_stream_line(concx& cx, char* buf, std::size_t size);
// A line typed in a page's own command line, the status line drawn again first as the line
// editor does; none at the end of input.
char* con_page_read_line(concx& cx, char* buf, std::size_t size);
// Forgets a held key code and the bytes given back (input switched to another source).
void con_forget_input(concx& cx);

// The break check: true when the player pressed Ctrl+C (on a page, Ctrl+C or its Stop
// button) since the last check (or the run is
// being ended by a signal). Other bytes that arrived meanwhile stay for the next read.
bool con_break_requested(concx& cx);

}  // namespace lumo
