// txt: the output formatter. Every text for the player passes through it: escapes, format
// strings, capitalisation, markup tags and entities, word wrapping, blank collapsing, double
// spacing after sentence ends, paging with "[More]", capture, hiding and the transcript.
//
// Text is formatted separately for two streams: the screen stream (the console) and, while a
// transcript is open, the log stream (the transcript file). Each stream fills one line of at
// most TXT_LINE_SIZE bytes and delivers it to its device once it is complete; nothing else of
// the text is kept. No memory is allocated while formatting.
//
// The formatter reaches the console only through `txt_console_ops` and the interpreter only
// through the property evaluator, so that a test can watch the exact bytes a stream delivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "cache/mcm.h"

namespace lumo {

struct chmapcx;
struct txtcx;

constexpr int TXT_LINE_SIZE = 135;  // bytes of the line being filled
constexpr int TXT_WIDTH_DEFAULT = 80;
constexpr int TXT_WIDTH_MAX = TXT_LINE_SIZE;  // a full line plus the blank that wrapping
                                              // appends still fits the line buffer
constexpr int TXT_PAGE_LINES_DEFAULT = 24;
constexpr int TXT_TITLE_SIZE = 256;     // text of a title element, terminator included
constexpr int TXT_NAME_SIZE = 40;       // bytes of a format-string name being collected
constexpr int TXT_LOG_NAME_SIZE = 260;  // transcript name kept, terminator included
constexpr int TXT_ENTITY_ROWS = 305;    // rows of the entity table
constexpr int TXT_EXPANSION_MAX = 50;   // bytes of one entity expansion

constexpr std::uint8_t TXT_HILITE_OFF = 1;     // console byte: normal text colour
constexpr std::uint8_t TXT_HILITE_ON = 2;      // console byte: highlighted text colour
constexpr std::uint8_t TXT_QUOTED_SPACE = 26;  // a blank that is neither dropped nor collapsed

struct txt_stream;

// A stream's device: receives finished text (line ends included) of `len` bytes.
using txt_device_fn = void (*)(txt_stream& s, const char* text, std::size_t len);

// Evaluates property `prop` of object `obj` (as self as well), so that whatever it prints
// passes through the formatter. The driver wires it to the interpreter's property evaluation.
using txt_eval_fn = void (*)(void* ctx, mcmon obj, std::uint16_t prop);

// What the formatter needs of the console.
struct txt_console_ops {
  // Writes text straight to the console, outside the formatter.
  void (*write)(void* ctx, const char* text, std::size_t len) = nullptr;
  // Waits for a key: its code, 0 before the second code of an extended key, -1 at end of input.
  int (*wait_key)(void* ctx) = nullptr;
  // The byte that switches highlighting on (which = 2) or off (which = 1), or 0 for none.
  int (*highlight_code)(void* ctx, int which) = nullptr;
  // True when someone can answer a "[More]" prompt.
  bool (*can_prompt)(void* ctx) = nullptr;
  // Receives the text of a title element.
  void (*set_window_title)(void* ctx, const char* title) = nullptr;
  void* ctx = nullptr;
};

// The console of the os_ interface.
txt_console_ops txt_console_os();

// One output stream: the line being filled, capitalisation requests, capture and markup state.
struct txt_stream {
  txt_device_fn device = nullptr;
  void* device_ctx = nullptr;  // passed to the device through the stream
  std::uint8_t line_len = 0;   // bytes in `line`
  std::uint8_t column = 0;     // visible columns used on the current output line
  std::int32_t lines = 0;      // lines written since the last reset (paging)
  char line[TXT_LINE_SIZE] = {};
  bool caps_next = false;          // the next letter is made upper case
  bool lower_next = false;         // the next letter is made lower case
  bool all_caps = false;           // every letter is made upper case
  mcmcl* capture_cache = nullptr;  // cache holding the capture object
  mcmon capture_object = MCMONINV;
  std::uint32_t capture_len = 0;   // bytes captured so far
  bool capturing = false;          // characters go to the capture object
  bool line_ended = false;         // the last flush ended a line
  bool pages = false;              // lines count for "[More]"
  bool is_log = false;             // no highlight codes for this stream
  bool markup = false;             // "<" and "&" start tags and entities
  std::int32_t tag_state = 0;      // 0 outside a tag; 1 in a tag; 2, 3 in a quoted value
  std::int32_t pending_break = 0;  // 1: end the line at ">"; 2: blank line at ">"
  std::int32_t hidden = 0;         // depth of open tags whose content is not shown
  std::int32_t title_depth = 0;    // depth of open title elements
  char title[TXT_TITLE_SIZE] = {};
  std::size_t title_pos = 0;     // next free byte of `title`
  std::int32_t quote_depth = 0;  // nesting of quotation elements
  bool alt_pending = false;      // an image or sound tag's "alt" text is shown
};

// The formatter context: both streams and the formatter-wide state. Create one per run with
// txt_init before any output; not copyable (the streams point back at it).
struct txtcx {
  txt_stream txt_screen;
  txt_stream txt_log;

  std::int32_t txt_width = TXT_WIDTH_DEFAULT;  // set through txt_set_width
  std::int32_t txt_page_lines = TXT_PAGE_LINES_DEFAULT;
  bool txt_double_space = true;                // two blanks after a sentence end
  bool txt_live = true;                        // "[More]" and transcript writing on
  mcmon txt_actor = MCMONINV;                  // object format strings are evaluated on
  std::vector<std::uint8_t> txt_format_table;  // the game's format-string table
  txt_eval_fn txt_eval = nullptr;
  void* txt_eval_ctx = nullptr;
  txt_stream* txt_busy_stream = nullptr;  // the stream being formatted
  std::int32_t txt_busy_depth = 0;

  bool txt_shown = true;  // false while output is hidden
  bool txt_seen = false;  // output was attempted

  bool txt_script_reading = false;  // commands come from a script
  bool txt_script_quiet = false;    // ... and the script is quiet

  txt_console_ops txt_console;
  const chmapcx* txt_chmap = nullptr;  // output translation; none: identity

  std::FILE* txt_log_file = nullptr;  // open transcript, or none
  char txt_log_name[TXT_LOG_NAME_SIZE] = {};

  // Entity expansions from the character map, by entity table row; length 0: none.
  char txt_expansion[TXT_ENTITY_ROWS][TXT_EXPANSION_MAX] = {};
  std::uint8_t txt_expansion_len[TXT_ENTITY_ROWS] = {};

  txtcx() = default;
  txtcx(const txtcx&) = delete;
  txtcx& operator=(const txtcx&) = delete;
  ~txtcx();  // closes the transcript
};

// ---- set-up ----

// Sets up both streams (the screen's device writes to the console), output shown and unseen,
// the console of the os_ interface, and the width from the console's column count.
void txt_init(txtcx& cx);
// Sets the line width, kept within 1 to TXT_WIDTH_MAX so that a line fits its buffer.
void txt_set_width(txtcx& cx, std::int32_t width);
// Installs the game's format-string table (the bytes as the game file holds them: entries of
// a 16-bit property number, a 16-bit length L and L - 2 bytes of name). The table is copied.
void txt_set_format_table(txtcx& cx, std::span<const std::uint8_t> table);
// Installs the property evaluator that format strings run.
void txt_set_evaluator(txtcx& cx, txt_eval_fn eval, void* ctx);
void txt_set_actor(txtcx& cx, mcmon actor);
// Tells the formatter whether commands come from a script and whether it is quiet: a quiet
// script discards all screen output, and no script pauses for "[More]".
void txt_set_script(txtcx& cx, bool reading, bool quiet);

// ---- printing (both streams) ----

// Formats `len` bytes of `text` (stopping early at a NUL byte). Returns 0.
int txt_print_len(txtcx& cx, const char* text, std::size_t len);
// Formats a terminated text. Returns 0.
int txt_print(txtcx& cx, const char* text);
// Mode 0 sends the pending text without ending the line; mode 1 ends the line.
void txt_flush(txtcx& cx, int mode);
void txt_newline(txtcx& cx);
// Ends the line and leaves one blank line (counts as output seen; nothing while hiding).
void txt_blank_line(txtcx& cx);
// The next letter printed is upper case / lower case.
void txt_caps(txtcx& cx);
void txt_nocaps(txtcx& cx);
// Sets `txt_live` and returns its previous value.
bool txt_set_live(txtcx& cx, bool live);
// Restarts the "[More]" count: the player has just typed something.
void txt_reset_line_count(txtcx& cx);
// Shows "[More]" and waits for Space (a new page), Return or Line feed (one more line).
void txt_more_prompt(txtcx& cx);
bool txt_markup_mode(const txtcx& cx);

// ---- one stream (the formatter's own steps, open for tests and the markup reader) ----

// The character loop over `len` bytes of `text`. Does nothing while another stream is busy.
void txt_format(txtcx& cx, txt_stream& s, const char* text, std::size_t len);
// Prints `c` through the character map's output table.
void txt_put_char(txtcx& cx, txt_stream& s, std::uint8_t c);
// Capitalises `c`, then captures it or fills it into the line.
void txt_put_char_raw(txtcx& cx, txt_stream& s, std::uint8_t c);
// `len` bytes of text already in the console's character set (stops at a NUL byte).
void txt_put_text_raw(txtcx& cx, txt_stream& s, const char* text, std::size_t len);
void txt_end_line(txtcx& cx, txt_stream& s, int mode);
// Paging check, then the stream's device.
void txt_device_write(txtcx& cx, txt_stream& s, bool counts_line, const char* text,
                      std::size_t len);
// The "\b" action: end the line, then one newline that counts as a line.
void txt_blank_action(txtcx& cx, txt_stream& s);
// The "\t" action: blanks up to the next tab stop, without a wrap check.
void txt_tab_action(txt_stream& s);
// Prints the console's highlight code (which: 2 on, 1 off), except on the log stream.
void txt_highlight(txtcx& cx, txt_stream& s, int which);

// ---- markup: tags and entities ----

// Prints a character by code point: its entity expansion, or the default mapping to the
// console's code page.
void txt_put_code(txtcx& cx, txt_stream& s, std::uint32_t code);
// Attaches an expansion (at most TXT_EXPANSION_MAX bytes) to the first entity table row with
// the code point; ignored when no row has it.
void txt_set_expansion(txtcx& cx, std::uint32_t code, const char* text, std::size_t len);
// Links the formatter and a character map both ways: the map's output table translates what
// is printed, and the entity expansions the map loads go to txt_set_expansion.
void txt_set_chmap(txtcx& cx, chmapcx& cm);

// ---- hiding ----

void txt_hide_start(txtcx& cx);
// Ends hiding; returns whether output was attempted since it started.
bool txt_hide_end(txtcx& cx);
void txt_hide_state(const txtcx& cx, bool& hiding, bool& seen);
void txt_mark_seen(txtcx& cx);

// ---- capture (screen stream only) ----

// Switches capturing on or off. The first switch on allocates the capture object (256 bytes)
// in `cache`, which must outlive the formatter's use of it. Errors: the cache's.
void txt_capture_set(txtcx& cx, mcmcl& cache, bool on);
void txt_capture_reset(txtcx& cx);
mcmon txt_capture_object(const txtcx& cx);
std::uint32_t txt_capture_length(const txtcx& cx);
// Copies the text captured since `handle` (the capture length when the capture began) into
// `out`. Handle 0, the outermost capture, also switches capturing off and empties the capture.
// Errors: the cache's.
void txt_capture_take(txtcx& cx, std::uint32_t handle, std::vector<char>& out);

// ---- transcript ----

// Closes any open transcript and creates `name` (text mode). Returns 0 when created, else 1.
int txt_log_open(txtcx& cx, const char* name);
int txt_log_close(txtcx& cx);
bool txt_log_is_open(const txtcx& cx);
// Writes `text` to the transcript unformatted, then a newline when `line_end` is set.
void txt_log_raw(txtcx& cx, const char* text, bool line_end);
// Writes what the transcript holds through to its file (the line reader does so before it
// waits for a typed line, so that a run killed or cut off keeps everything before it).
// Returns 0, or the system's error number when the file could not take it (a full disk):
// the transcript is closed then, keeping what reached it, so that play goes on without it.
int txt_log_flush(txtcx& cx);

}  // namespace lumo
