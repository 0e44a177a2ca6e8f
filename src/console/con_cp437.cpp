// con_cp437: code page 437 to and from Unicode.
#include "console/con_cp437.h"

#include <cstring>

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

// Typographic characters that keyboards, phones and pasted text put in place of plain ones, and
// the plain text each is read as. The no-break space is among them although the code page has
// it: typed, it separates words as a blank does.
struct plain_form {
  char32_t first, last;  // a range of code points
  const char* text;
};
constexpr plain_form PLAIN_FORMS[] = {
    {0x00A0, 0x00A0, " "},    // no-break space
    {0x00AD, 0x00AD, ""},     // soft hyphen: shown only where a word is broken
    {0x00B4, 0x00B4, "'"},    // acute accent, typed for an apostrophe
    {0x02BC, 0x02BC, "'"},    // modifier letter apostrophe
    {0x2000, 0x200A, " "},    // en quad to hair space
    {0x200B, 0x200D, ""},     // zero-width space, non-joiner, joiner
    {0x2010, 0x2015, "-"},    // hyphen, non-breaking hyphen, figure, en and em dash, bar
    {0x2018, 0x201B, "'"},    // single quotation marks
    {0x201C, 0x201F, "\""},   // double quotation marks
    {0x2026, 0x2026, "..."},  // ellipsis
    {0x2028, 0x2029, " "},    // line and paragraph separators
    {0x202F, 0x202F, " "},    // narrow no-break space
    {0x2032, 0x2032, "'"},    // prime
    {0x2033, 0x2033, "\""},   // double prime
    {0x205F, 0x205F, " "},    // medium mathematical space
    {0x2060, 0x2060, ""},     // word joiner
    {0x2212, 0x2212, "-"},    // minus sign
    {0x3000, 0x3000, " "},    // ideographic space
    {0xFEFF, 0xFEFF, ""},     // zero-width no-break space (a byte order mark)
};

// The key layer hands a plain form's bytes after the first back to its input, to be read as
// typed: so each must be a printable ASCII byte, which reads as itself.
constexpr bool plain_forms_fit() {
  for (const plain_form& f : PLAIN_FORMS) {
    std::size_t n = 0;
    for (; f.text[n]; ++n)
      if (f.text[n] < 0x20 || f.text[n] > 0x7E) return false;
    if (n > sizeof cp437_text{}.bytes || f.first > f.last) return false;
  }
  return true;
}
static_assert(plain_forms_fit(), "a plain form longer than cp437_text or not printable ASCII");

}  // namespace

const char* cp437_utf8(std::uint8_t b) { return UTF8.text[b]; }

char32_t cp437_code(std::uint8_t b) { return b <= 2 ? U' ' : CP437_CODES[b]; }

cp437_text cp437_from_typed(char32_t code) {
  cp437_text t;
  for (const plain_form& f : PLAIN_FORMS) {
    if (code < f.first || code > f.last) continue;
    for (const char* p = f.text; *p; ++p) t.bytes[t.len++] = *p;
    return t;
  }
  const std::uint8_t b = code >= 0x80 ? cp437_byte(code) : 0;
  t.bytes[t.len++] = static_cast<char>(b ? b : CP437_UNKNOWN);
  return t;
}

std::size_t cp437_from_utf8(const char* in, std::size_t len, char* out, std::size_t size) {
  if (size == 0) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < len;) {
    const auto lead = static_cast<std::uint8_t>(in[i]);
    const int more = utf8_continuations(lead);
    char32_t code = static_cast<char32_t>(lead) & (0x3F >> more);
    bool whole = more > 0 && i + static_cast<std::size_t>(more) < len;
    for (int k = 1; whole && k <= more; ++k) {
      const auto b = static_cast<std::uint8_t>(in[i + static_cast<std::size_t>(k)]);
      whole = (b & 0xC0) == 0x80;
      code = (code << 6) | (b & 0x3F);
    }
    cp437_text t{1, {static_cast<char>(lead)}};
    if (whole) t = cp437_from_typed(code);
    i += whole ? static_cast<std::size_t>(more) + 1 : 1;
    if (n + t.len >= size) break;
    std::memcpy(out + n, t.bytes, t.len);
    n += t.len;
  }
  out[n] = 0;
  return n;
}

void cp437_write_utf8(std::FILE* fp, const char* text, std::size_t len) {
  char buf[512];
  std::size_t n = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const char* u = cp437_utf8(static_cast<std::uint8_t>(text[i]));
    const std::size_t ulen = std::strlen(u);
    if (n + ulen > sizeof buf) {
      std::fwrite(buf, 1, n, fp);
      n = 0;
    }
    std::memcpy(buf + n, u, ulen);
    n += ulen;
  }
  std::fwrite(buf, 1, n, fp);
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  for (const char c : text) out += cp437_utf8(static_cast<std::uint8_t>(c));
  return out;
}

}  // namespace lumo
