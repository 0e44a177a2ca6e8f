// con_cp437: code page 437 to and from Unicode.
#include "console/con_cp437.h"

namespace lumo {

namespace {

// The UTF-8 forms of the 256 bytes, made from the code points once at compile time.
struct utf8_table {
  char text[256][4] = {};
};

constexpr utf8_table make_utf8_table() {
  utf8_table t;
  for (int b = 0; b < 256; ++b) {
    char32_t c = CP437_CODES[b];
    if (b == 0 || b == 1 || b == 2) continue;
    if (b == '\t' || b == '\n' || b == '\r') c = static_cast<char32_t>(b);
    char* u = t.text[b];
    if (c < 0x80) {
      u[0] = static_cast<char>(c);
    } else if (c < 0x800) {
      u[0] = static_cast<char>(0xC0 | (c >> 6));
      u[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      u[0] = static_cast<char>(0xE0 | (c >> 12));
      u[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      u[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return t;
}

constexpr utf8_table UTF8 = make_utf8_table();

}  // namespace

const char* cp437_utf8(std::uint8_t b) { return UTF8.text[b]; }

char32_t cp437_code(std::uint8_t b) { return b <= 2 ? U' ' : CP437_CODES[b]; }

std::uint8_t cp437_from_code(char32_t code) {
  if (code < 0x80) return static_cast<std::uint8_t>(code);
  const std::uint8_t b = cp437_byte(code);
  return b ? b : static_cast<std::uint8_t>('?');
}

}  // namespace lumo
