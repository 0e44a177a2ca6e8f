// os_console: the console interface that the rest of lumo writes to and reads keys from.
//
// This is the only place that talks to the terminal. Text handed to it is in code page 437;
// the back end converts at its edge. Until the full-screen back end exists every run uses the
// plain back end: standard output for text, standard input for keys.
#pragma once

namespace lumo {

// Selects the plain back end; takes effect at os_console_init.
void os_set_plain();
bool os_is_plain();

// Initialises the console. Removes, from the end of the argument vector backwards, every
// argument of the form "-b..." or "/b..." (either case of b): those are console options.
void os_console_init(int& argc, char** argv);

// Restores the terminal as it was found (safe to call more than once).
void os_console_term();

// Writes a terminated text to the console as it stands, outside the formatter.
void os_write_text(const char* text);

// Sends everything written so far to the device.
void os_flush();

// Waits for one key and returns its code; an extended key returns 0, and the next call its
// second code. Returns -1 when no key can be read (end of input).
int os_wait_key();

}  // namespace lumo
