// dev_curses: the full-screen terminal device. It draws the console's cells through the
// curses library with the terminal's own colours and line-drawing characters, and reads the
// keyboard's raw bytes from standard input (the console decodes them). While it is open the
// terminal is in raw mode: Ctrl+C and Ctrl+Z arrive as the bytes 3 and 26.
#pragma once

#include <memory>

#include "console/con_device.h"

namespace lumo {

// Takes the terminal over and returns its device, or none when standard input and output are
// not both terminals, TERM is unset or names no known terminal, or the terminal cannot
// address its cursor: the console then runs in plain mode. The terminal is given back, as
// it was found, when the device is destroyed. One device at a time.
std::unique_ptr<con_device> dev_curses_open();

// Gives the terminal back at once (the original terminal modes, the cursor visible, the
// normal screen and colours), without the curses library: async-signal-safe, for the
// signal handlers (a con_restore_fn). Does nothing while no device is open.
void dev_curses_restore_now();

}  // namespace lumo
