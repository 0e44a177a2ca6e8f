// con_device: what the console's logic needs of a terminal. The status line, the text window,
// the line editor, review mode and the file prompt are written once over this interface; a
// device is the plain stream (standard input and output), the full-screen terminal, or a
// memory screen in the tests.
//
// Text handed to a device is code page 437; a device that shows it converts at its own edge.
// Attributes are PC console attributes: bits 0-3 the foreground, bits 4-7 the background, in
// the 16-colour PC palette (7 light grey on black, 15 bright white, 23 white on blue).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

class con_page_device;

// What con_device::read_byte gives besides a byte (0 to 255).
constexpr int CON_IN_TIMEOUT = -2;      // the wait ran out
constexpr int CON_IN_END = -1;          // the input has ended for good
constexpr int CON_IN_INTERRUPTED = -3;  // a signal arrived: the caller looks at its flags

struct con_size {
  int columns = 80;
  int rows = 25;
};

// A rectangle of cells, edges included.
struct con_rect {
  int top = 0, left = 0, bottom = 0, right = 0;
};

class con_device {
 public:
  virtual ~con_device() = default;

  // True for a screen of cells; false for a stream, which has only write_stream.
  virtual bool is_screen() const = 0;
  // The screen's size; for a stream, the width to wrap to and the rows of one page.
  virtual con_size size() = 0;

  // A stream's output: text as it comes, line ends included.
  virtual void write_stream(const char* text, std::size_t len) = 0;

  // A screen's output. None of them wraps: text past the last column is not shown.
  virtual void put(int row, int col, const std::uint8_t* text, std::size_t len, int attr) = 0;
  virtual void fill(const con_rect& r, int attr) = 0;
  // Moves the rectangle's rows up by `lines` (down when negative); the rows freed are blank
  // in `attr`.
  virtual void scroll(const con_rect& r, int lines, int attr) = 0;
  virtual void cursor(int row, int col) = 0;

  // Shows everything written so far.
  virtual void flush() = 0;

  // The next input byte, waiting at most `wait_ms` milliseconds (forever when negative), or
  // CON_IN_TIMEOUT, CON_IN_END or CON_IN_INTERRUPTED.
  virtual int read_byte(int wait_ms) = 0;
  // True when someone at a keyboard can answer a prompt.
  virtual bool interactive() = 0;
  // Milliseconds of the device's clock, which time limits are kept by.
  virtual std::uint32_t now_ms() = 0;

  // A stream on a terminal reads the single keys of "[More]" without echo and without
  // waiting for a line; a screen always does.
  virtual void single_keys(bool on) { (void)on; }
  // The errno of a write that failed (output that can no longer be shown), or 0. The run then
  // ends as at the end of input, and lumo exits 1 with a message.
  virtual int output_error() const { return 0; }
  // Takes the new size after the terminal was resized.
  virtual void resized() {}
  // Gives the terminal back while the process is stopped, and takes it again.
  virtual void suspend() {}
  virtual void resume() {}

  // A page in a browser (con_page.h), which is no screen of cells and shows text itself; none
  // for a terminal or a stream.
  virtual con_page_device* page() { return nullptr; }
  // True once after the device learnt of a new size itself, as a page does (a terminal's
  // resize comes as a signal instead).
  virtual bool take_resized() { return false; }
};

}  // namespace lumo
