// wr_sym: the symbol table a game file may carry, the resource "SYMTAB": the names the
// source gave to objects, classes, functions and properties, for tools that show a game by
// those names (the dumper). The run-time skips the resource.
//
// The payload is a sequence of records, then a zero byte:
//
//   u8   name length n, 1 to 255 (a zero byte here ends the table)
//   u8   kind: WR_SYM_FUNCTION, WR_SYM_OBJECT or WR_SYM_PROPERTY
//   u16  the number named: an object or function number, or a property number
//   n    the name
//
// Objects and functions share one set of numbers; properties have their own. A number has at
// most one name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

inline constexpr std::uint8_t WR_SYM_FUNCTION = 1;
inline constexpr std::uint8_t WR_SYM_OBJECT = 2;  // an object or a class
inline constexpr std::uint8_t WR_SYM_PROPERTY = 3;

inline constexpr std::size_t WR_SYM_HEAD = 4;  // length, kind and number
inline constexpr std::size_t WR_SYM_KIND_OFS = 1;
inline constexpr std::size_t WR_SYM_NUM_OFS = 2;
inline constexpr std::size_t WR_SYM_NAME_MAX = 255;

}  // namespace lumo
