// txt_markup: what the formatter's source files share among themselves: the cursor over the
// text being formatted, the tag and entity reader, the capture of one byte and the transcript
// device. Not for use outside src/output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/txt.h"

namespace lumo {

// Reads the text being formatted one byte at a time. Past `len` bytes every byte is NUL, and
// a NUL is never stepped over, so the character loop sees where the text ends.
struct txt_cursor {
  const char* text;
  std::size_t len;
  std::size_t pos;

  std::uint8_t peek() const { return pos < len ? static_cast<std::uint8_t>(text[pos]) : 0; }
  std::uint8_t get() {
    std::uint8_t c = peek();
    if (c != 0) ++pos;
    return c;
  }
};

// Space, tab, newline, vertical tab, form feed and carriage return.
bool txt_is_blank(std::uint8_t c);

// Empties a stream and gives it its device.
void txt_stream_reset(txt_stream& s, txt_device_fn device, void* device_ctx);

// The character loop met "<" in markup mode: reads the tag name, performs its action and
// enters tag state.
void txt_tag_start(txtcx& cx, txt_stream& s, txt_cursor& cur);
// The byte `c` (already read) inside a tag.
void txt_tag_byte(txtcx& cx, txt_stream& s, txt_cursor& cur, std::uint8_t c);
// The character loop met "&" in markup mode.
void txt_entity(txtcx& cx, txt_stream& s, txt_cursor& cur);

// The entity table: the row whose name is the `len` bytes at `name` (case matters), or -1.
int txt_entity_find(const char* name, std::size_t len);
// The first row, in name order, with code point `code`, or -1.
int txt_entity_first_row(std::uint32_t code);
std::uint32_t txt_entity_code(int row);
// The default mapping of a code point to the console's code page: a terminated text of at
// most four bytes.
const char* txt_default_map(std::uint32_t code);

// Appends one byte to the capture object, growing it by 256 bytes when full.
void txt_capture_byte(txtcx& cx, txt_stream& s, std::uint8_t c);

// True when the captured text is empty or ends with a stored line end ("\n" or "\b"): where
// a line break tag starts a blank line when the text is printed.
bool txt_capture_line_empty(txtcx& cx, txt_stream& s);

// The log stream's device: writes to the transcript while one is open and output is live.
void txt_log_device(txt_stream& s, const char* text, std::size_t len);

}  // namespace lumo
