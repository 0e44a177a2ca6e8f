// os_console: the console interface that the rest of lumo writes to and reads keys from.
//
// This is the only place that talks to the terminal. Text handed to it is in code page 437;
// the back end converts it to UTF-8 at its edge. Until the full-screen back end exists every
// run uses the plain back end: standard output for text, standard input for keys, no escape
// sequences, no status line, and everything written is flushed before a key is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lumo {

constexpr int OS_COLUMNS_DEFAULT = 80;   // line width when COLUMNS does not give one
constexpr int OS_CODE_PAGE = 437;        // the byte set the console presents

// Selects the plain back end; takes effect at os_console_init.
void os_set_plain();
bool os_is_plain();

// Initialises the console. Removes, from the end of the argument vector backwards, every
// argument of the form "-b..." or "/b..." (either case of b): those are console options.
void os_console_init(int& argc, char** argv);

// Restores the terminal as it was found (safe to call more than once).
void os_console_term();

// Writes a terminated text to the console as it stands, outside the formatter. Bytes are
// code page 437: control bytes other than tab, newline and carriage return show as their
// code-page pictures (so text can never form an escape sequence), and the highlight codes 1
// and 2 take no room. In status mode 1 or 2 the plain back end discards the text.
void os_write_text(const char* text);
// The same for `len` bytes (a NUL byte is skipped).
void os_write_len(const char* text, std::size_t len);

// Sends everything written so far to the device.
void os_flush();

// Waits for one key and returns its code; an extended key returns 0, and the next call its
// second code. Returns -1 when no key can be read (end of input). Flushes output first.
int os_wait_key();

// True when keys come from a terminal, so that someone can answer a prompt such as "[More]".
bool os_keys_interactive();

// The byte that switches highlighting on (2) or off (1): `which` itself, or 0 in plain mode.
int os_highlight_code(int which);

// The console's column count: the COLUMNS environment variable when it holds a positive
// number, else 80. The formatter keeps its line width within its own line buffer.
int os_screen_columns();

// The console's output code page (the automatic character-map file is named after it).
int os_code_page();

// Status mode: 0 text goes to the window; 1 the next text is the status line; 2 the status
// line is written and further text is discarded until the mode changes.
void os_set_status_mode(int mode);
int os_status_mode();

// Receives the text of a title element; this console has no window title.
void os_set_window_title(const char* title);

// Receives the system-specific section of a character-map file; this console ignores it.
void os_charmap_system_info(const std::uint8_t* info, std::size_t len);

// Sends console output to `fp` instead of standard output (none: back to standard output).
void os_set_output(std::FILE* fp);

}  // namespace lumo
