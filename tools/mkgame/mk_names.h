// mk_names: the names the language gives to what the run-time fixes by number: the property
// numbers the run-time evaluates, the built-in functions, the game-interface slots and the
// special-word codes. One table each; everything else in the builder looks names up here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "files/fio_format.h"

namespace lumo {

// ---- properties ----

struct mk_fixed_prop {
  std::string_view name;
  std::uint16_t num;
  std::string_view use;  // what the run-time does with it (for the documentation)
};
std::span<const mk_fixed_prop> mk_fixed_props();
// The first number the builder gives to a property the source names: above every fixed one.
constexpr std::uint16_t MK_FIRST_FREE_PROP = 54;

// True for the six vocabulary properties (parts of speech).
bool mk_is_part_of_speech(std::uint16_t prop);

// ---- built-in functions ----

struct mk_builtin {
  std::string_view name;
  std::uint16_t num;
  // Accepted argument counts: `lo` to `hi`; hi < 0 means "or more". `alt` >= 0 is a second
  // accepted count outside the range (as in "1 or 3").
  int lo, hi, alt;
  bool accepts(int argc) const { return argc == alt || (argc >= lo && (hi < 0 || argc <= hi)); }
};
std::span<const mk_builtin> mk_builtins();
const mk_builtin* mk_find_builtin(std::string_view name);

// ---- game-interface slots ----

enum class mk_slot_kind { object, function };
struct mk_slot {
  std::string_view name;
  fio_req slot;
  mk_slot_kind kind;
  bool required;  // the run-time cannot carry out a command without it
};
std::span<const mk_slot> mk_slots();
const mk_slot* mk_find_slot(std::string_view name);

// ---- special words ----

struct mk_special {
  std::string_view name;  // as written after `special`
  char code;
};
std::span<const mk_special> mk_specials();
const mk_special* mk_find_special(std::string_view name);

}  // namespace lumo
