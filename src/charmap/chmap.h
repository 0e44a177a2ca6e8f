// chmap: character maps: the translation between the game's character set and the console's,
// read from a character-map file ("MORV2 charmap S100"), with the entity expansions it carries.
//
// The output table is applied to every character the formatter prints, the input table to
// every command line the player types. A map is chosen on the command line ("-ctab", or
// "-ctab-" for none) or found automatically for the game's character set: a map file beside the
// game, else a built-in map when the set is a common Western one (chmap_builtin.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "errors/errnum.h"

namespace lumo {

struct errcx;

constexpr std::size_t CHMAP_ID_LEN = 4;     // bytes of a character-set identifier
constexpr std::size_t CHMAP_NAME_MAX = 41;  // bytes of a map's display name
constexpr std::size_t CHMAP_SIGNATURE_LEN = 23;
constexpr const char* CHMAP_NAME_NATIVE = "(native/no mapping)";
constexpr const char* CHMAP_EXT = ".mcp";
constexpr int CHMAP_BUILTIN_CODE_PAGE = 437;  // the console code page the built-in maps serve
constexpr std::size_t CHMAP_ENTITY_MAX = 50;  // bytes of an entity's text in a map file

// chmap_load's failure codes.
enum chmap_failure : int {
  CHMAP_OK = 0,
  CHMAP_ERR_OPEN = 1,  // the file cannot be opened
  CHMAP_ERR_SIGNATURE = 2,
  CHMAP_ERR_ID = 3,          // identifier missing
  CHMAP_ERR_NAME = 4,        // name missing or longer than 41
  CHMAP_ERR_TABLES = 5,      // tables incomplete
  CHMAP_ERR_TAG = 6,         // no section tag after the tables
  CHMAP_ERR_SYSI = 7,        // bad or incomplete system section
  CHMAP_ERR_SYSI_TAG = 8,    // no tag after the system section
  CHMAP_ERR_ENTY_HEAD = 9,   // an entity entry header missing (no terminating entry)
  CHMAP_ERR_ENTY_TEXT = 10,  // an entity text longer than 50 or incomplete
};

struct chmapcx;
// Identity tables, empty identifier, the native name; clears `chmap_explicit`. Entity
// expansions already attached stay.
void chmap_reset(chmapcx& cm);

// The mapping state of one run; starts with the defaults of chmap_reset.
struct chmapcx {
  std::uint8_t chmap_input[256];   // typed byte b becomes chmap_input[b]
  std::uint8_t chmap_output[256];  // printed byte b becomes chmap_output[b]
  char chmap_id[CHMAP_ID_LEN + 1];
  char chmap_name[CHMAP_NAME_MAX + 1];
  bool chmap_explicit = false;  // chosen on the command line: the game's
                                // character set does not override it
  // Receives the entity expansions a map file carries (the driver links the formatter's,
  // txt_set_chmap); none: they are read and dropped.
  void (*chmap_entity)(void* ctx, std::uint32_t code, const char* text, std::size_t len) = nullptr;
  void* chmap_entity_ctx = nullptr;

  chmapcx() { chmap_reset(*this); }
};

// Reads a map file (none: chmap_reset). Returns CHMAP_OK or a failure code. The tables are
// installed as soon as both are read in full, so a failure after them leaves them loaded.
int chmap_load(chmapcx& cm, const char* file_name);

// The "-ctab" option: chmap_load, marked explicit when a named file loads. Returns the load's
// result (the driver signals 1507 for a failure).
int chmap_select(chmapcx& cm, const char* file_name);

// The "-ctab-" option: the identity, marked explicit.
void chmap_none(chmapcx& cm);

// The automatic map file's name for `id` (at most four bytes, a NUL ends it early): the
// directory part of `game_path` (empty for a game in the current directory), the console's
// code page in decimal, the identifier and ".mcp". Returns false when it does not fit `out`.
bool chmap_file_name(char* out, std::size_t outsize, std::string_view id, const char* game_path);

// A built-in map: the tables between a game character set and code page 437. Output: a game
// byte becomes the code page byte of the same character, else the closest plain rendering
// (never a control byte; "?" when there is none). Input: a typed code page byte becomes the
// game byte of the same character, else "?". Bytes below 128 stay as they are both ways.
struct chmap_builtin {
  const char* label;  // the set's usual name, e.g. "ISO 8859-1"
  std::array<std::uint8_t, 256> input;
  std::array<std::uint8_t, 256> output;
};

// The built-in map for a game character set, or none. The name (a "CHRSET" resource's display
// name) is tried first, then the identifier (its first four bytes); each is compared with the
// known aliases ignoring ASCII case, blanks, "-", "_" and ".": "La1", "Latin-1", "ISO 8859-1",
// "8859-1" denote ISO 8859-1 (its bytes 0x80 to 0x9F read as Windows-1252's); "Windows-1252",
// "CP1252", "1252" Windows-1252; "ISO 8859-15", "Latin-9", "Latin-0" ISO 8859-15. The full list
// is in chmap_builtin.cpp.
const chmap_builtin* chmap_builtin_for(std::string_view id, std::string_view name);

// Installs a built-in map's tables, with `id` (up to four bytes, a NUL ends it) as the map's
// identifier. The name and `chmap_explicit` stay as they are.
void chmap_install_builtin(chmapcx& cm, const chmap_builtin& map, std::string_view id);

// The game's "CHRSET" resource was read: unless a map is explicit, load the automatic map file
// for the game's character set; when there is no such file, install the built-in map for the
// set if there is one, else report 700 (a file that exists but cannot be read in full reports
// 700 too, and keeps what it loaded). Then name the map after the game's set.
void chmap_for_game(chmapcx& cm, errcx& ec, std::string_view id, std::string_view name,
                    const char* game_path);

// Replaces every byte of a typed line by its input-table entry.
void chmap_translate_input(const chmapcx& cm, char* line, std::size_t len);

}  // namespace lumo
