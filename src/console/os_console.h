// os_console: the console interface that the rest of lumo writes to and reads keys from.
//
// This is the only place that talks to the terminal. Text handed to it is in code page 437;
// the back end converts it to UTF-8 at its edge. When standard input and standard output are
// both terminals that can place the cursor, and "-plain" was not given, the console is the
// full screen: a status line on the top row and a text window below it, the line editor with
// its history, review mode and the file prompt. Otherwise it is the plain stream: standard
// output for text, standard input for keys and lines, no escape sequences, no status line,
// and everything written is flushed before a key is read. In the browser build the console
// is a page (dev_web), which shows the status line, the text, the command line and the file
// prompt itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lumo {

constexpr int OS_COLUMNS_DEFAULT = 80;  // line width when COLUMNS does not give one
constexpr int OS_CODE_PAGE = 437;       // the byte set the console presents

// Selects the plain back end; takes effect at os_console_init.
void os_set_plain();
bool os_is_plain();

// Initialises the console: chooses the back end, reads the colour file "lmcolor.dat" when it
// is found (current directory, the program's directory, the "MORV" path) and installs the
// signal handlers. Removes, from the end of the argument vector backwards, every argument of
// the form "-b..." or "/b..." (either case of b): those are console options.
void os_console_init(int& argc, char** argv);

// Restores the terminal as it was found (safe to call more than once). The lines the full
// screen showed last are written out again, so that they stay readable in the terminal.
void os_console_term();

// After os_console_term: when a signal ended the run, ends the process by that signal (so
// that the parent sees how it ended); returns otherwise.
void os_end_by_signal();

// After os_console_term: true, with a line on standard error, when output could not be
// written (a full disk, a closed standard output); the run then ends with exit code 1.
bool os_output_failed();

// Writes a terminated text to the console as it stands, outside the formatter. Bytes are
// code page 437: control bytes other than tab, newline and carriage return show as their
// code-page pictures (so text can never form an escape sequence), and the highlight codes 1
// and 2 take no room. In status mode 1 or 2 the plain back end discards the text.
void os_write_text(const char* text);
// The same for `len` bytes (a NUL byte is skipped).
void os_write_len(const char* text, std::size_t len);

// Sends everything written so far to the device.
void os_flush();

// ---- keys and lines ----
//
// Keys and lines come from the bytes of the terminal or of standard input: UTF-8 is taken back
// to code page 437 (typographic quotes, dashes, spaces and the ellipsis as their plain forms, any
// other character the code page lacks as the letter-like "¿", 0xA8; a byte that is not UTF-8 is
// taken as it stands), a line feed or carriage return is Return, the delete byte is
// Backspace, and the terminal sequences of the cursor, editing and function keys, and Escape
// followed by a letter (Alt and the letter), become the extended keys they stand for. A NUL
// byte and the byte after it pass through as an extended key with that scan code. Everything
// written is flushed before input is awaited, so that a prompt is the last thing written.
// While a signal is ending the run (SIGINT, SIGTERM, SIGHUP), every read reports the end of
// input, so the run ends through its normal path.

constexpr int OS_KEY_END = -1;     // no key: the input has ended
constexpr int OS_KEY_TIMEOUT = 2;  // the time limit ran out before a key came
constexpr int OS_EVENT_KEY = 1;    // os_read_event: a key came

// Extended key codes (the byte after a 0 from os_read_key and os_get_key).
constexpr int OS_CMD_UP = 1;
constexpr int OS_CMD_DOWN = 2;
constexpr int OS_CMD_RIGHT = 3;
constexpr int OS_CMD_LEFT = 4;
constexpr int OS_CMD_END = 5;
constexpr int OS_CMD_HOME = 6;
constexpr int OS_CMD_DEL_EOL = 7;
constexpr int OS_CMD_DEL_LINE = 8;  // also Escape
constexpr int OS_CMD_DEL = 9;
constexpr int OS_CMD_F1 = 11;
constexpr int OS_CMD_PAGE_UP = 12;
constexpr int OS_CMD_PAGE_DOWN = 13;
constexpr int OS_CMD_TOP = 14;     // Ctrl+Page Up
constexpr int OS_CMD_BOTTOM = 15;  // Ctrl+Page Down
constexpr int OS_CMD_F2 = 16;      // F2 to F10: 16 to 24
constexpr int OS_CMD_F10 = 24;
constexpr int OS_CMD_CTRL_HOME = 25;
constexpr int OS_CMD_TAB = 26;
constexpr int OS_CMD_SHIFT_F2 = 27;
constexpr int OS_CMD_WORD_LEFT = 29;
constexpr int OS_CMD_WORD_RIGHT = 30;
constexpr int OS_CMD_ALT_A = 128;  // Alt+A to Alt+Z: 128 to 153
constexpr int OS_CMD_ALT_Z = 153;

// Reads input from the file descriptor `fd` instead of standard input (-1: standard input
// again). Input already buffered, a held key code and the end of input are forgotten.
void os_set_input(int fd);

// The raw layer: stores the next byte of a key in `out` and returns 0. An extended key is a 0
// byte followed by its PC scan code, which the next call returns without reading. With
// `use_limit` it returns OS_KEY_TIMEOUT when `ms` milliseconds pass without a key. Returns
// OS_KEY_END at the end of input.
int os_read_key_event(std::uint8_t& out, std::uint32_t ms, bool use_limit);

// The translated layer: an ordinary byte (32 to 255, Backspace 8, Return 13) or 0, after which
// the next call returns the extended key code (OS_CMD_*). Control keys with an editing meaning
// become key codes; other control bytes and unknown scan codes are skipped. Results as for
// os_read_key_event.
int os_read_key(std::uint8_t& out, std::uint32_t ms, bool use_limit);

// os_read_key without a time limit: the byte (0 before an extended key's code, which the next
// call returns), or OS_KEY_END.
int os_get_key();

// Waits for a key, at most `ms` milliseconds with `use_limit`. Returns OS_EVENT_KEY with the
// byte in key[0] and, when that is 0, the extended code in key[1]; OS_KEY_TIMEOUT; or
// OS_KEY_END.
int os_read_event(std::uint32_t ms, bool use_limit, int key[2]);

// Waits for one key and returns its code; an extended key returns 0, and the next call its
// second code. Returns -1 when no key can be read (end of input). Flushes output first. A
// plain console on a terminal reads the key at once and without echo.
int os_wait_key();

// Reads one line into `buf` (at most `size` - 1 characters, then a NUL) and returns `buf`, or
// returns none when the input ends before any character. The line ending is not kept; bytes
// past the buffer's capacity are dropped, and so are NUL, carriage returns, terminal sequences
// and the bytes a terminal acts on itself (a tab stays). On the full screen the line editor
// reads it.
char* os_read_line(char* buf, std::size_t size);

// True when keys come from a terminal, so that someone can answer a prompt such as "[More]".
bool os_keys_interactive();

// The break check, asked while game code runs: true when the player pressed Ctrl+C on the
// full screen since the last check, or a signal is ending the run. Other keys typed meanwhile
// stay for the next read.
bool os_break_requested();

// ---- status line and window ----

// The right-hand status text (none: the one last shown again); "%d/%d" of a score and a turn
// count (turns -1: the text last shown again). Plain mode has no status line: both only keep
// the text.
void os_show_score_text(const char* text);
void os_show_score(std::int32_t score, std::int32_t turns);
// The right-hand status text last given.
const char* os_score_text();

// Clears the text window and forgets what review mode could show; repaints the window from
// that record. Plain mode leaves what is written standing: both do nothing there.
void os_clear_window();
void os_redraw_window();

// ---- file prompt ----

constexpr int OS_PROMPT_OPEN = 1;  // any type but OS_PROMPT_SAVE opens
constexpr int OS_PROMPT_SAVE = 2;  // a new name may be given
constexpr int OS_FILE_ANY = 11;    // file type without an extension of its own

// Asks for a file name with `prompt`: on the full screen with the file prompt box; plain mode
// writes the prompt and " >" and reads a line into `buf` (`size` bytes). Returns 0 with the
// name given (possibly empty), or 1 when the player cancelled or the input ended; `buf` is
// unchanged then.
int os_prompt_file(const char* prompt, char* buf, std::size_t size, int prompt_type, int file_type);

// The byte that switches highlighting on (2) or off (1): `which` itself, or 0 in plain mode.
int os_highlight_code(int which);

// The console's column count: the screen's width; for the plain stream the COLUMNS
// environment variable when it holds a positive number, else the terminal's width, else 80.
// The formatter keeps its line width within its own line buffer.
int os_screen_columns();

// The console's output code page (the automatic character-map file is named after it).
int os_code_page();

// Status mode: 0 text goes to the window; 1 the next text is the status line; 2 the status
// line is written and further text is discarded until the mode changes.
void os_set_status_mode(int mode);
int os_status_mode();

// The game's status line: `draw` runs the game's status routine (in status mode 1) whenever the
// console draws the status line again (before a line is edited, after review mode, after a
// resize). None: the bar stays as it is.
void os_set_status_hook(void (*draw)(void* ctx), void* ctx);

// Receives the line width and the page length ("[More]" after that many lines) now and after
// every resize; a page length of 0 or less means it is not known.
void os_set_geometry_hook(void (*take)(void* ctx, int width, int page_lines), void* ctx);

// Receives the text of a title element; this console has no window title.
void os_set_window_title(const char* title);

// Receives the system-specific section of a character-map file; this console ignores it.
void os_charmap_system_info(const std::uint8_t* info, std::size_t len);

// Sends console output to `fp` instead of standard output (none: back to standard output).
void os_set_output(std::FILE* fp);

}  // namespace lumo
