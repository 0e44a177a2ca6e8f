// con_cp437: code page 437, the byte set the console presents to the rest of lumo, and its
// conversion to and from Unicode at the terminal's edge. Both back ends and the built-in
// character maps use this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace lumo {

// The character each byte shows as: the control bytes as the code page's pictures (NUL as
// none, 0).
inline constexpr std::array<char32_t, 256> CP437_CODES = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The byte of a code point at or above 128, or 0 when the code page lacks it.
constexpr std::uint8_t cp437_byte(char32_t code) {
  for (int i = 128; i < 256; ++i)
    if (CP437_CODES[i] == code) return static_cast<std::uint8_t>(i);
  return 0;
}

// The UTF-8 form of byte `b` in a stream. Tab, newline and carriage return stand for
// themselves; NUL and the highlight codes 1 and 2 give nothing; the other control bytes give
// the code page's pictures.
const char* cp437_utf8(std::uint8_t b);

// The code point byte `b` shows as on a screen (NUL, 1 and 2 as a blank).
char32_t cp437_code(std::uint8_t b);

// The byte that stands for a typed character that the code page lacks and that has no plain
// form: the inverted question mark (U+00BF). Like every byte of 128 or above it continues a
// word, so a line that holds such a character reads on as typed, the character's word being
// one the game does not know; and the character exists in the common Western character sets
// of games too, so that their character maps keep it a letter-like byte.
inline constexpr std::uint8_t CP437_UNKNOWN = 0xA8;

// What a typed character reads as: up to three code page bytes.
struct cp437_text {
  std::uint8_t len = 0;
  char bytes[3] = {};
};

// The code page text of a character typed in UTF-8: the plain form of a typographic
// character (curly quotes and primes as ASCII quotes, dashes as "-", the ellipsis as "...",
// the other spaces as a blank, the soft hyphen and the zero-width characters as nothing),
// else the code page's byte of the character, else CP437_UNKNOWN. A code point below 128 comes
// only from a longer encoding than its own, which is no character: CP437_UNKNOWN too.
cp437_text cp437_from_typed(char32_t code);

// How many continuation bytes follow the UTF-8 lead byte `lead`: 1 to 3, or 0 when `lead`
// begins no character (a byte below 128, a continuation byte, or one never used).
constexpr int utf8_continuations(int lead) {
  return lead >= 0xC2 && lead <= 0xDF   ? 1
         : lead >= 0xE0 && lead <= 0xEF ? 2
         : lead >= 0xF0 && lead <= 0xF4 ? 3
                                        : 0;
}

// A UTF-8 text read as typed characters (cp437_from_typed) into `out`, at most `size` - 1
// bytes and a NUL; a byte that does not begin a whole character stays as it stands. For
// files a player writes, such as command scripts. Returns the bytes written.
std::size_t cp437_from_utf8(const char* in, std::size_t len, char* out, std::size_t size);

// Writes code page 437 text to `fp` as UTF-8 (cp437_utf8: control bytes as the code page's
// pictures, so that no escape sequence can be formed), for the screen's stream and for the
// files the player reads, such as transcripts.
void cp437_write_utf8(std::FILE* fp, const char* text, std::size_t len);
// The same text as a UTF-8 string, for a page.
std::string cp437_to_utf8(std::string_view text);

}  // namespace lumo
