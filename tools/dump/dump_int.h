// dump_int: what the parts of the game dumper share: checked views on file bytes that report
// a defect with its file offset, text helpers, and the value printer and disassembler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "dump.h"
#include "errors/err.h"

namespace lumo::dmp {

// A defect met while reading: the file offset where it lies and what is wrong. Thrown to the
// nearest level that can go on (the next record, the next resource) or stop.
struct dump_fail {
  std::size_t off;
  std::string what;
};

[[noreturn]] void fail(std::size_t off, std::string what);

// printf into a std::string.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));

// Bytes with the file offset of their first byte. A view on an unscrambled copy keeps the
// offset of the bytes it was copied from, so that messages point into the file.
struct view {
  bytes b;
  std::size_t at = 0;

  std::size_t size() const { return b.size(); }
  // Reads at `off`; a read past the end fails with `what` and the offsets involved.
  std::uint8_t u8(std::size_t off, const char* what) const;
  std::uint16_t u16(std::size_t off, const char* what) const;
  std::int16_t i16(std::size_t off, const char* what) const {
    return static_cast<std::int16_t>(u16(off, what));
  }
  std::uint32_t u32(std::size_t off, const char* what) const;
  std::int32_t i32(std::size_t off, const char* what) const {
    return static_cast<std::int32_t>(u32(off, what));
  }
  // The `n` bytes at `off`.
  view sub(std::size_t off, std::size_t n, const char* what) const;
  // Fails as a read of `n` bytes at `off` that runs past the end.
  [[noreturn]] void short_read(std::size_t off, std::size_t n, const char* what) const;
  // Everything from `off` on.
  view from(std::size_t off) const;
  std::string_view text() const { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
};

// Text quoted with C escapes (\\, \", \xNN outside printable ASCII).
std::string quote(bytes text);
// Bytes as two-digit hex numbers separated by blanks.
std::string hex(bytes b);
// Bytes as hex lines of 16, each line "<indent><offset>  <bytes>", offsets from `base`.
void hex_lines(std::string& out, bytes b, std::size_t base, const char* indent);

// What the printers need besides the bytes: the options, the names of the external functions,
// the source's names from the symbol table, and an error context for the value helpers.
struct ctx {
  const dump_options& opt;
  std::vector<std::string> externals;  // by index; empty names unknown
  // Names from the symbol table: objects and functions by number, properties by number.
  std::map<std::uint16_t, std::string> obj_names, prop_names;
  errcx ec;

  explicit ctx(const dump_options& o);
  std::string prop(std::uint16_t p) const;       // "prop 8" and its name when one is known
  std::string obj(std::uint16_t o) const;        // "obj 5" and its name; "obj none" for 0xFFFF
  std::string fn(std::uint16_t f) const;         // "fn 3" and its name
  std::string obj_label(std::uint16_t o) const;  // " (name)" when an object is named, else ""
  std::string external(std::uint16_t x) const;   // "external 2" and its name when known
};

// The value of `type` whose stored data is `data` (a property value or the rest of a list
// element), in one line; `len` receives the data length (the value's encoded length; all of
// `data` for code and unknown types in a property). Lists are printed with their elements.
// Templates print their entries. A length that runs past `data` fails with the file offset.
// `in_list` selects the list rule for types without a length: they take no data there.
std::string value_str(ctx& c, std::uint8_t type, view data, std::size_t& len, bool in_list);

// The name of a value type ("number", "dstring", ...), or "type N" when it has none.
std::string type_name(std::uint8_t type);

// Disassembles a body of byte code: one line per instruction, "<indent><offset>  <bytes>
// <name> <operands>", offsets from the body's start. Switch tables are listed under their
// `switch`; invalid code ends the listing with the rest of the body as bytes.
void disassemble(std::string& out, ctx& c, view code, const char* indent);

}  // namespace lumo::dmp
