// txt_entities: the entity table (names, code points) and the default mapping of code points
// to the console's code page 437.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "output/txt_markup.h"

namespace lumo {

namespace {

// One named character. The row's index is what the lookups share: txt_entity_find and
// txt_entity_first_row return it, txt_entity_code takes it, and the expansion arrays in txtcx are
// indexed by it. Several names may carry one code point, as "ldq" and "ldquo" both carry 8220, but
// a name appears once.
struct entity_row {
  std::string_view name;
  std::uint32_t code;
};

// Kept in ascending byte order of the names, for searching by halving. "nbsp" is the
// formatter's quoted space.
constexpr entity_row ENTITIES[] = {
    {"AElig", 198},    {"Aacute", 193},  {"Abreve", 258},  {"Acirc", 194},   {"Agrave", 192},
    {"Alpha", 913},    {"Aogon", 260},   {"Aring", 197},   {"Atilde", 195},  {"Auml", 196},
    {"Beta", 914},     {"Cacute", 262},  {"Ccaron", 268},  {"Ccedil", 199},  {"Chi", 935},
    {"Dagger", 8225},  {"Dcaron", 270},  {"Delta", 916},   {"Dstrok", 272},  {"ETH", 208},
    {"Eacute", 201},   {"Ecaron", 282},  {"Ecirc", 202},   {"Egrave", 200},  {"Eogon", 280},
    {"Epsilon", 917},  {"Eta", 919},     {"Euml", 203},    {"Gamma", 915},   {"Iacute", 205},
    {"Icirc", 206},    {"Igrave", 204},  {"Iota", 921},    {"Iuml", 207},    {"Kappa", 922},
    {"Lacute", 313},   {"Lambda", 923},  {"Lcaron", 317},  {"Lstrok", 321},  {"Mu", 924},
    {"Nacute", 323},   {"Ncaron", 327},  {"Ntilde", 209},  {"Nu", 925},      {"OElig", 338},
    {"Oacute", 211},   {"Ocirc", 212},   {"Odblac", 336},  {"Ograve", 210},  {"Omega", 937},
    {"Omicron", 927},  {"Oslash", 216},  {"Otilde", 213},  {"Ouml", 214},    {"Phi", 934},
    {"Pi", 928},       {"Prime", 8243},  {"Psi", 936},     {"Racute", 340},  {"Rcaron", 344},
    {"Rho", 929},      {"Sacute", 346},  {"Scaron", 352},  {"Scedil", 350},  {"Sigma", 931},
    {"THORN", 222},    {"Tau", 932},     {"Tcaron", 356},  {"Tcedil", 354},  {"Theta", 920},
    {"Uacute", 218},   {"Ucirc", 219},   {"Udblac", 368},  {"Ugrave", 217},  {"Upsilon", 933},
    {"Uring", 366},    {"Uuml", 220},    {"Xi", 926},      {"Yacute", 221},  {"Yuml", 376},
    {"Zacute", 377},   {"Zcaron", 381},  {"Zdot", 379},    {"Zeta", 918},    {"aacute", 225},
    {"abreve", 259},   {"acirc", 226},   {"acute", 180},   {"aelig", 230},   {"agrave", 224},
    {"alefsym", 8501}, {"alpha", 945},   {"amp", 38},      {"and", 8743},    {"ang", 8736},
    {"aogon", 261},    {"aring", 229},   {"asymp", 8776},  {"atilde", 227},  {"auml", 228},
    {"bdquo", 8222},   {"beta", 946},    {"breve", 728},   {"brvbar", 166},  {"bull", 8226},
    {"cacute", 263},   {"cap", 8745},    {"caron", 711},   {"ccaron", 269},  {"ccedil", 231},
    {"cedil", 184},    {"cent", 162},    {"chi", 967},     {"circ", 710},    {"clubs", 9827},
    {"cong", 8773},    {"copy", 169},    {"crarr", 8629},  {"cup", 8746},    {"curren", 164},
    {"dArr", 8659},    {"dagger", 8224}, {"darr", 8595},   {"dblac", 733},   {"dcaron", 271},
    {"deg", 176},      {"delta", 948},   {"diams", 9830},  {"divide", 247},  {"dot", 729},
    {"dstrok", 273},   {"eacute", 233},  {"ecaron", 283},  {"ecirc", 234},   {"egrave", 232},
    {"emdash", 8212},  {"empty", 8709},  {"endash", 8211}, {"eogon", 281},   {"epsilon", 949},
    {"equiv", 8801},   {"eta", 951},     {"eth", 240},     {"euml", 235},    {"exist", 8707},
    {"fnof", 402},     {"forall", 8704}, {"frac12", 189},  {"frac14", 188},  {"frac34", 190},
    {"frasl", 8260},   {"gamma", 947},   {"ge", 8805},     {"gt", 62},       {"hArr", 8660},
    {"harr", 8596},    {"hearts", 9829}, {"hellip", 8230}, {"iacute", 237},  {"icirc", 238},
    {"iexcl", 161},    {"igrave", 236},  {"image", 8465},  {"infin", 8734},  {"int", 8747},
    {"iota", 953},     {"iquest", 191},  {"isin", 8712},   {"iuml", 239},    {"kappa", 954},
    {"lArr", 8656},    {"lacute", 314},  {"lambda", 955},  {"lang", 9001},   {"laquo", 171},
    {"larr", 8592},    {"lcaron", 318},  {"lceil", 8968},  {"ldq", 8220},    {"ldquo", 8220},
    {"le", 8804},      {"lfloor", 8970}, {"lowast", 8727}, {"loz", 9674},    {"lsaquo", 8249},
    {"lsq", 8216},     {"lsquo", 8216},  {"lstrok", 322},  {"lt", 60},       {"macr", 175},
    {"mdash", 8212},   {"micro", 181},   {"middot", 183},  {"minus", 8722},  {"mu", 956},
    {"nabla", 8711},   {"nacute", 324},  {"nbsp", 26},     {"ncaron", 328},  {"ndash", 8211},
    {"ne", 8800},      {"ni", 8715},     {"not", 172},     {"notin", 8713},  {"nsub", 8836},
    {"ntilde", 241},   {"nu", 957},      {"oacute", 243},  {"ocirc", 244},   {"odblac", 337},
    {"oelig", 339},    {"ogon", 731},    {"ograve", 242},  {"oline", 8254},  {"omega", 969},
    {"omicron", 959},  {"oplus", 8853},  {"or", 8744},     {"ordf", 170},    {"ordm", 186},
    {"oslash", 248},   {"otilde", 245},  {"otimes", 8855}, {"ouml", 246},    {"para", 182},
    {"part", 8706},    {"permil", 8240}, {"perp", 8869},   {"phi", 966},     {"pi", 960},
    {"piv", 982},      {"plusmn", 177},  {"pound", 163},   {"prime", 8242},  {"prod", 8719},
    {"prop", 8733},    {"psi", 968},     {"quot", 34},     {"rArr", 8658},   {"racute", 341},
    {"radic", 8730},   {"rang", 9002},   {"raquo", 187},   {"rarr", 8594},   {"rcaron", 345},
    {"rceil", 8969},   {"rdq", 8221},    {"rdquo", 8221},  {"real", 8476},   {"reg", 174},
    {"rfloor", 8971},  {"rho", 961},     {"rsaquo", 8250}, {"rsq", 8217},    {"rsquo", 8217},
    {"sacute", 347},   {"sbquo", 8218},  {"scaron", 353},  {"scedil", 351},  {"sdot", 8901},
    {"sect", 167},     {"shy", 173},     {"sigma", 963},   {"sigmaf", 962},  {"sim", 8764},
    {"spades", 9824},  {"sub", 8834},    {"sube", 8838},   {"sum", 8721},    {"sup", 8835},
    {"sup1", 185},     {"sup2", 178},    {"sup3", 179},    {"supe", 8839},   {"szlig", 223},
    {"tau", 964},      {"tcaron", 357},  {"tcedil", 355},  {"there4", 8756}, {"theta", 952},
    {"thetasym", 977}, {"thorn", 254},   {"tilde", 732},   {"times", 215},   {"trade", 8482},
    {"uArr", 8657},    {"uacute", 250},  {"uarr", 8593},   {"ucirc", 251},   {"udblac", 369},
    {"ugrave", 249},   {"uml", 168},     {"upsih", 978},   {"upsilon", 965}, {"uring", 367},
    {"uuml", 252},     {"weierp", 8472}, {"xi", 958},      {"yacute", 253},  {"yen", 165},
    {"yuml", 255},     {"zacute", 378},  {"zcaron", 382},  {"zdot", 380},    {"zeta", 950},
};
// TXT_ENTITY_ROWS also sizes BY_CODE and the expansion arrays in txtcx, so adding or removing a
// row means changing that constant too.
static_assert(std::size(ENTITIES) == TXT_ENTITY_ROWS);

// The comparison is strict, so a repeated name fails as well as a misplaced one. Byte order puts
// all capitals before small letters, so "Zeta" comes before "aacute", and a name before its longer
// forms, so "sup" comes before "sup1".
constexpr bool names_sorted() {
  for (std::size_t i = 1; i < std::size(ENTITIES); ++i)
    if (!(ENTITIES[i - 1].name < ENTITIES[i].name)) return false;
  return true;
}
// Checked while compiling, because a misplaced row would otherwise show only as a name that the
// search by halving sometimes misses.
static_assert(names_sorted(), "entity names must be in ascending byte order");

// Row numbers ordered by code point, and by row within one code point, so that the first row
// of a code point is found by halving too.
constexpr std::array<std::int16_t, TXT_ENTITY_ROWS> by_code() {
  std::array<std::int16_t, TXT_ENTITY_ROWS> rows{};
  for (int i = 0; i < TXT_ENTITY_ROWS; ++i) rows[i] = static_cast<std::int16_t>(i);
  // std::sort does not keep equal elements in order, so the row number decides ties. For 8212 this
  // puts "emdash" before "mdash", and the search then stops at "emdash". The comparison reads the
  // table through the row numbers; the table itself stays in name order.
  std::sort(rows.begin(), rows.end(), [](std::int16_t a, std::int16_t b) {
    return ENTITIES[a].code != ENTITIES[b].code ? ENTITIES[a].code < ENTITIES[b].code : a < b;
  });
  return rows;
}
// Worked out while compiling, so a lookup needs no set-up call and a new row finds its place here
// by itself.
constexpr std::array<std::int16_t, TXT_ENTITY_ROWS> BY_CODE = by_code();

// Code points with a place in the 128-255 range of the text's single-byte set: typographic
// quotes, dashes and a few letters.
constexpr std::uint32_t REPLACED_FROM[] = {338,  339,  352,  353,  376,  8211, 8212,
                                           8216, 8217, 8218, 8220, 8221, 8222, 8224,
                                           8225, 8240, 8249, 8250, 8482};
// Entry i belongs to entry i of REPLACED_FROM, so the two lists must be edited together. Every
// value lies between 128 and 255, which txt_default_map relies on when it subtracts 128 to index
// HIGH_TO_437.
constexpr std::uint8_t REPLACED_TO[] = {140, 156, 154, 138, 159, 150, 151, 145, 146, 130,
                                        147, 148, 132, 134, 135, 137, 139, 155, 153};
// The loop in txt_default_map counts by the first list and reads the second, so a shorter second
// list would be read past its end.
static_assert(std::size(REPLACED_FROM) == std::size(REPLACED_TO));

// Values 128 to 255 as code page 437 text; "\xFA" (a centred dot) where there is no match.
constexpr const char* HIGH_TO_437[128] = {
    "\xFA", "\xFA", "'",    "\xFA", "\"",   "\xFA", "\xFA", "\xFA",  // 128-135
    "\xFA", "\xFA", "\xFA", "<",    "\xFA", "\xFA", "\xFA", "\xFA",  // 136-143
    "\xFA", "'",    "'",    "\"",   "\"",   "\xFA", "\xC4", "--",    // 144-151
    "\xFA", "(tm)", "\xFA", ">",    "\xFA", "\xFA", "\xFA", "Y",     // 152-159
    "\xFA", "\xAD", "\x9B", "\x9C", "\xFA", "\x9D", "\xB3", "\xFA",  // 160-167
    "\xFA", "(c)",  "\xA6", "\xAE", "\xAA", " ",    "(R)",  "\xFA",  // 168-175
    "\xF8", "\xF1", "\xFD", "\xFA", "'",    "\xE6", "\xFA", "\xF9",  // 176-183
    ",",    "\xFA", "\xA7", "\xAF", "\xAC", "\xAB", "3/4",  "\xA8",  // 184-191
    "A",    "A",    "A",    "A",    "\x8E", "\x8F", "\x92", "\x80",  // 192-199
    "E",    "\x90", "E",    "E",    "I",    "I",    "I",    "I",     // 200-207
    "\xFA", "\xA5", "O",    "O",    "O",    "O",    "\x99", "x",     // 208-215
    "O",    "U",    "U",    "U",    "\x9A", "Y",    "\xFA", "\xE1",  // 216-223
    "\x85", "\xA0", "\x83", "a",    "\x84", "\x86", "\x91", "\x87",  // 224-231
    "\x8A", "\x82", "\x88", "\x89", "\x8D", "\xA1", "\x8C", "\x8B",  // 232-239
    "\xFA", "\xA4", "\x95", "\xA2", "\x93", "o",    "\x94", "\xF6",  // 240-247
    "o",    "\x97", "\xA3", "\x96", "\x81", "y",    "\xFA", "\x98",  // 248-255
};

}  // namespace

// Returns the row of `name`, or -1. The name is `len` bytes and needs no terminator. Case matters:
// "Dagger" and "dagger" are different rows.
int txt_entity_find(const char* name, std::size_t len) {
  std::string_view key(name, len);
  const entity_row* end = std::end(ENTITIES);
  const entity_row* it =
      std::lower_bound(std::begin(ENTITIES), end, key,
                       [](const entity_row& r, std::string_view k) { return r.name < k; });
  // The search gives the first name not below the key, which need not be the key: "am" stops at
  // "amp" and yields -1. The end is tested first because a key after "zeta", such as "zz", leaves
  // no row to read.
  return it != end && it->name == key ? static_cast<int>(it - std::begin(ENTITIES)) : -1;
}

// Searches BY_CODE, whose entries are row numbers, so the result is a row of ENTITIES and not a
// position in BY_CODE. For 8220 it is the row of "ldq", the earlier of two. This is the row to
// which an expansion for the code point is attached.
int txt_entity_first_row(std::uint32_t code) {
  auto it = std::lower_bound(BY_CODE.begin(), BY_CODE.end(), code,
                             [](std::int16_t r, std::uint32_t c) { return ENTITIES[r].code < c; });
  return it != BY_CODE.end() && ENTITIES[*it].code == code ? *it : -1;
}

// The row is not checked: it must be 0 to TXT_ENTITY_ROWS - 1, so a -1 from the lookups has to be
// caught before this call.
std::uint32_t txt_entity_code(int row) { return ENTITIES[row].code; }

// Returns a terminated text in static storage, never null, which the caller must not free. It may
// be longer than one byte: 190 gives "3/4". Code 0 gives an empty text.
const char* txt_default_map(std::uint32_t code) {
  // Single bytes below 128, each a terminated text of its own.
  static constexpr auto LOW = [] {
    // Each entry is the byte followed by a terminator. Being static, the table outlives the call,
    // so a pointer into it stays valid.
    std::array<std::array<char, 2>, 128> t{};
    for (int i = 0; i < 128; ++i) t[i] = {static_cast<char>(i), 0};
    return t;
  }();
  if (code < 128) return LOW[code].data();
  for (std::size_t i = 0; i < std::size(REPLACED_FROM); ++i)
    if (REPLACED_FROM[i] == code) {
      // The code is replaced in place so that both kinds of input share the lookup below: 8212
      // becomes 151, and entry 151 - 128 = 23 is "--".
      code = REPLACED_TO[i];
      break;
    }
  // Codes below 128 have already returned, so the index runs from 0 to 127. Anything still above
  // 255 has no place in the table and prints as the centred dot, as 913 ("Alpha") does.
  return code <= 255 ? HIGH_TO_437[code - 128] : "\xFA";
}

}  // namespace lumo
