// chmap_builtin: the built-in character maps, used for a game whose character set is one of the
// common Western ones when no map file is found beside it.
//
// Each map is computed, at compile time, from the Unicode code points of the game's set and of
// code page 437 (the byte set the console presents): a game byte goes out as the code page byte
// of the same character, or as the closest plain rendering where the code page lacks it, and a
// typed code page byte comes in as the game byte of the same character, or as "?".
//
// Which sets a "CHRSET" resource denotes (chmap_builtin_for): its name, then its identifier, is
// compared with the aliases below after folding ASCII letters to lower case and dropping blanks,
// "-", "_" and "." (so "ISO 8859-1", "iso-8859-1", "ISO_8859-1" and "iso8859-1" are one name, and
// the builder's space-padded identifier "La1 " is "la1"). The name is tried first because it is
// the more precise description: "La1" is the identifier the whole Latin-1 family is declared
// with. A name or identifier that is not exactly an alias (after folding) names no set.
//
// Latin-1 reads its bytes 0x80 to 0x9F as Windows-1252 does, as the WHATWG encoding standard
// (and every web browser) does for text labelled ISO 8859-1: those bytes are C1 control codes
// in ISO 8859-1, never meant as text, while text labelled Latin-1 but written on Windows uses
// them for typographic quotes, dashes and the euro. Latin-9 has no such convention: its bytes
// 0x80 to 0x9F, like Windows-1252's five undefined bytes, print as "?".
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "charmap/chmap.h"
#include "console/con_cp437.h"

namespace lumo {

namespace {

using high_set = std::array<char32_t, 128>;  // code points of the bytes 0x80 to 0xFF; 0: none

// Windows-1252's bytes 0x80 to 0x9F (0: undefined). From 0xA0 on it is ISO 8859-1.
constexpr char32_t WIN1252_C1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

// Where ISO 8859-15 differs from ISO 8859-1.
struct byte_code {
  std::uint8_t byte;
  char32_t code;
};
constexpr byte_code LATIN9_CHANGES[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

constexpr high_set windows_1252() {
  high_set t{};
  for (int i = 0; i < 32; ++i) t[i] = WIN1252_C1[i];
  for (int i = 32; i < 128; ++i) t[i] = static_cast<char32_t>(128 + i);
  return t;
}

constexpr high_set latin_9() {
  high_set t = windows_1252();
  for (int i = 0; i < 32; ++i) t[i] = 0;  // C1 control codes: not text
  for (const byte_code& c : LATIN9_CHANGES) t[c.byte - 128] = c.code;
  return t;
}

// The closest plain rendering, as one code page 437 byte, of each character of the sets above
// that the code page lacks: the base letter of an accented letter, ASCII quotes for the
// typographic ones, "-" for dashes, the soft hyphen and the macron, and so on. "?" marks a
// character with no rendering of its own.
struct code_byte {
  char32_t code;
  std::uint8_t byte;
};
constexpr code_byte PLAIN[] = {
    {0x00A4, '?'},   // currency sign
    {0x00A6, '|'},   // broken bar
    {0x00A7, 'S'},   // section sign (437 has it only among the control bytes' pictures)
    {0x00A8, '"'},   // diaeresis
    {0x00A9, 'c'},   // copyright sign
    {0x00AD, '-'},   // soft hyphen
    {0x00AE, 'R'},   // registered sign
    {0x00AF, '-'},   // macron
    {0x00B3, '3'},   // superscript three
    {0x00B4, '\''},  // acute accent
    {0x00B6, 'P'},   // pilcrow (437 has it only among the control bytes' pictures)
    {0x00B8, ','},   // cedilla
    {0x00B9, '1'},   // superscript one
    {0x00BE, '?'},   // three quarters
    {0x00C0, 'A'},  {0x00C1, 'A'},  {0x00C2, 'A'},  {0x00C3, 'A'},
    {0x00C8, 'E'},  {0x00CA, 'E'},  {0x00CB, 'E'},  {0x00CC, 'I'},
    {0x00CD, 'I'},  {0x00CE, 'I'},  {0x00CF, 'I'},  {0x00D0, 'D'},  // eth
    {0x00D2, 'O'},  {0x00D3, 'O'},  {0x00D4, 'O'},  {0x00D5, 'O'},
    {0x00D7, 'x'},  // multiplication sign
    {0x00D8, 'O'},  {0x00D9, 'U'},  {0x00DA, 'U'},  {0x00DB, 'U'},
    {0x00DD, 'Y'},  {0x00DE, 'T'},                                  // thorn
    {0x00E3, 'a'},  {0x00F0, 'd'},                                  // eth
    {0x00F5, 'o'},  {0x00F8, 'o'},  {0x00FD, 'y'},  {0x00FE, 't'},  // thorn
    {0x0152, 'O'},  {0x0153, 'o'},                                  // OE, oe
    {0x0160, 'S'},  {0x0161, 's'},  {0x0178, 'Y'},  {0x017D, 'Z'},
    {0x017E, 'z'},  {0x02C6, '^'},                   // modifier circumflex
    {0x02DC, '~'},                                   // small tilde
    {0x2013, '-'},                                   // en dash
    {0x2014, '-'},                                   // em dash
    {0x2018, '\''}, {0x2019, '\''}, {0x201A, '\''},  // single quotes, the low one too
    {0x201C, '"'},  {0x201D, '"'},  {0x201E, '"'},   // double quotes, the low one too
    {0x2020, '+'},                                   // dagger
    {0x2021, '+'},                                   // double dagger
    {0x2022, 0xF9},  // bullet: 437's bullet operator (its own bullet is a control byte's picture)
    {0x2026, '.'},   // ellipsis: one byte can hold only one of its dots
    {0x2030, '%'},   // per mille
    {0x2039, '<'},  {0x203A, '>'},  // single angle quotes
    {0x20AC, 'E'},                  // euro sign: the code page has none; "E" as in "EUR"
    {0x2122, 'T'},                  // trade mark sign
};

constexpr std::uint8_t SUBSTITUTE = '?';

// The game byte of `code`, or 0 when the set lacks it.
constexpr std::uint8_t game_byte(const high_set& set, char32_t code) {
  for (int g = 128; g < 256; ++g)
    if (set[g - 128] == code) return static_cast<std::uint8_t>(g);
  return 0;
}

constexpr std::uint8_t plain_byte(char32_t code) {
  for (const code_byte& p : PLAIN)
    if (p.code == code) return p.byte;
  return 0;
}

// Every character of `set` has a code page byte or a plain rendering (checked at compile time).
constexpr bool every_character_shows(const high_set& set) {
  for (char32_t code : set)
    if (code != 0 && cp437_byte(code) == 0 && plain_byte(code) == 0) return false;
  return true;
}

constexpr bool in_set(const high_set& set, char32_t code) {
  for (char32_t c : set)
    if (c == code) return true;
  return false;
}

constexpr chmap_builtin make_map(const char* label, const high_set& set) {
  chmap_builtin m{label, {}, {}};
  for (int b = 0; b < 128; ++b) m.output[b] = m.input[b] = static_cast<std::uint8_t>(b);
  // A typed character the set lacks reads as the set's form of the console's unknown character
  // (a letter-like byte, so that it stays part of a word and never ends a sentence).
  const std::uint8_t unknown = game_byte(set, CP437_CODES[CP437_UNKNOWN]);
  for (int b = 128; b < 256; ++b) m.input[b] = unknown != 0 ? unknown : SUBSTITUTE;
  for (int g = 128; g < 256; ++g) {
    const char32_t code = set[g - 128];
    const std::uint8_t exact = code == 0 ? 0 : cp437_byte(code);
    const std::uint8_t plain = code == 0 || exact != 0 ? 0 : plain_byte(code);
    m.output[g] = exact != 0 ? exact : plain != 0 ? plain : SUBSTITUTE;
    // Typed, the code page byte of the same character is this game byte.
    if (exact != 0) m.input[exact] = static_cast<std::uint8_t>(g);
  }
  return m;
}

constexpr high_set WIN1252 = windows_1252();
constexpr high_set LATIN9 = latin_9();
static_assert(every_character_shows(WIN1252) && every_character_shows(LATIN9),
              "a character without a rendering in code page 437");

// No rendering is a control byte, and each is for a character that the sets have and the code
// page lacks.
constexpr bool renderings_sound() {
  for (const code_byte& p : PLAIN)
    if (p.byte < 0x20 || p.byte == 0x7F || cp437_byte(p.code) != 0 ||
        !(in_set(WIN1252, p.code) || in_set(LATIN9, p.code)))
      return false;
  return true;
}
static_assert(renderings_sound(), "a plain rendering that is a control byte or not needed");

// Latin-1 has the same tables as Windows-1252 (see the top of the file), under its own label.
constexpr chmap_builtin MAP_LATIN1 = make_map("ISO 8859-1", WIN1252);
constexpr chmap_builtin MAP_WIN1252 = make_map("Windows-1252", WIN1252);
constexpr chmap_builtin MAP_LATIN9 = make_map("ISO 8859-15", LATIN9);

struct alias {
  std::string_view folded;  // lower case, without blanks, "-", "_" and "."
  const chmap_builtin* map;
};
constexpr alias ALIASES[] = {
    {"la1", &MAP_LATIN1},        {"l1", &MAP_LATIN1},
    {"latin1", &MAP_LATIN1},     {"isolatin1", &MAP_LATIN1},
    {"iso88591", &MAP_LATIN1},   {"88591", &MAP_LATIN1},
    {"cp819", &MAP_LATIN1},      {"ibm819", &MAP_LATIN1},
    {"1252", &MAP_WIN1252},      {"cp1252", &MAP_WIN1252},
    {"win1252", &MAP_WIN1252},   {"windows1252", &MAP_WIN1252},
    {"winlatin1", &MAP_WIN1252}, {"windowslatin1", &MAP_WIN1252},
    {"la9", &MAP_LATIN9},        {"l9", &MAP_LATIN9},
    {"latin9", &MAP_LATIN9},     {"isolatin9", &MAP_LATIN9},
    {"latin0", &MAP_LATIN9},     {"iso885915", &MAP_LATIN9},
    {"885915", &MAP_LATIN9},
};

constexpr std::size_t FOLDED_MAX = 48;  // longer than any alias; a longer text names no set

// The map an identifier or name denotes, or none. The text ends at its first NUL.
const chmap_builtin* find_alias(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  char folded[FOLDED_MAX];
  std::size_t n = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '-' || c == '_' || c == '.') continue;
    if (n == sizeof folded) return nullptr;
    folded[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(folded, n);
  for (const alias& a : ALIASES)
    if (a.folded == key) return a.map;
  return nullptr;
}

}  // namespace

const chmap_builtin* chmap_builtin_for(std::string_view id, std::string_view name) {
  if (const chmap_builtin* m = find_alias(name)) return m;
  id = id.substr(0, std::min(id.size(), CHMAP_ID_LEN));
  return find_alias(id);
}

void chmap_install_builtin(chmapcx& cm, const chmap_builtin& map, std::string_view id) {
  std::memcpy(cm.chmap_input, map.input.data(), sizeof cm.chmap_input);
  std::memcpy(cm.chmap_output, map.output.data(), sizeof cm.chmap_output);
  // The identifier as a map file for the set would carry it: the game's, up to four bytes.
  id = id.substr(0, std::min(id.size(), CHMAP_ID_LEN));
  id = id.substr(0, id.find('\0'));
  std::memset(cm.chmap_id, 0, sizeof cm.chmap_id);
  std::memcpy(cm.chmap_id, id.data(), id.size());
}

}  // namespace lumo
