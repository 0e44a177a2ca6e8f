// wr_val: values as a compiler builds them, and their encodings in properties, lists, byte code
// and switch tables.
//
// A value is a type code (objects/lst.h) with its data. `wr_data` gives the data as it is
// stored after the type (a property entry's value bytes); `wr_put_element` writes the type byte
// and the data (a list element). Strings are byte strings in the game's character set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wr_base.h"

namespace lumo {

// One verb-template entry (both forms; `flags` is stored only in the long form).
struct wr_tpl_entry {
  std::uint16_t prep = 0xFFFF;  // preposition object; 0xFFFF: direct object only
  std::uint16_t verify_io = 0;  // property numbers of the verification and action methods
  std::uint16_t action_io = 0;
  std::uint16_t verify_do = 0;
  std::uint16_t action_do = 0;
  std::uint8_t flags = 0;  // long form only (TPL_DOBJ_FIRST)
};

struct wr_val {
  std::uint8_t type = 0;
  std::int32_t num = 0;           // number; object, function, property number
  wr_bytes text;                  // string, display string, code
  std::vector<wr_val> elems;      // list
  std::vector<wr_tpl_entry> tpl;  // template entries
};

wr_val wr_num(std::int32_t n);
wr_val wr_obj(std::uint16_t obj);
wr_val wr_str(std::string_view text);
wr_val wr_nil();
wr_val wr_true();
wr_val wr_list(std::vector<wr_val> elems);
wr_val wr_dstr(std::string_view text);
wr_val wr_code(wr_bytes code);
wr_val wr_fnptr(std::uint16_t fn);
wr_val wr_propptr(std::uint16_t prop);
wr_val wr_synonym(std::uint16_t prop);
wr_val wr_redirect(std::uint16_t obj);
wr_val wr_demand();
wr_val wr_tpl(std::vector<wr_tpl_entry> entries);   // short form, 10-byte entries
wr_val wr_tpl2(std::vector<wr_tpl_entry> entries);  // long form, 16-byte entries

// The stored data of `v` (without the type byte). Strings, display strings and lists become
// counted blocks; code is its bytes. Throws wr_error when a block would pass 65535 bytes, a
// template has more than 255 entries, or a list holds code (which cannot be stepped over).
wr_bytes wr_data(const wr_val& v);
void wr_put_data(wr_buf& out, const wr_val& v);
// The type byte, then the data.
void wr_put_element(wr_buf& out, const wr_val& v);
// A counted block holding `content`.
void wr_put_block(wr_buf& out, std::span<const std::uint8_t> content);
void wr_put_block(wr_buf& out, std::string_view content);

}  // namespace lumo
