// wr_val: value constructors and encodings.
#include "wr_val.h"

#include <utility>

#include "objects/lst.h"

namespace lumo {

namespace {

// Fields other than type and num stay empty; wr_put_data reads just the fields that belong to the
// type.
wr_val make(std::uint8_t type, std::int32_t num = 0) {
  wr_val v;
  v.type = type;
  v.num = num;
  return v;
}

wr_val make_text(std::uint8_t type, std::string_view text) {
  wr_val v = make(type);
  v.text.assign(text.begin(), text.end());
  return v;
}

wr_val make_tpl(std::uint8_t type, std::vector<wr_tpl_entry> entries) {
  wr_val v = make(type);
  v.tpl = std::move(entries);
  return v;
}

// The block's length field counts itself.
constexpr std::size_t BLOCK_CONTENT_MAX = LST_MAX_BLOCK - 2;

}  // namespace

wr_val wr_num(std::int32_t n) { return make(DAT_NUMBER, n); }
// The 16-bit number widens into num without loss, so the cast back to 16 bits in wr_put_data
// returns the same value, even for 0xFFFF.
wr_val wr_obj(std::uint16_t obj) { return make(DAT_OBJECT, obj); }
wr_val wr_str(std::string_view text) { return make_text(DAT_STRING, text); }
wr_val wr_nil() { return make(DAT_NIL); }
wr_val wr_true() { return make(DAT_TRUE); }
wr_val wr_list(std::vector<wr_val> elems) {
  wr_val v = make(DAT_LIST);
  v.elems = std::move(elems);
  return v;
}
wr_val wr_dstr(std::string_view text) { return make_text(DAT_DSTRING, text); }
wr_val wr_code(wr_bytes code) {
  wr_val v = make(DAT_CODE);
  v.text = std::move(code);
  return v;
}
wr_val wr_fnptr(std::uint16_t fn) { return make(DAT_FNPTR, fn); }
wr_val wr_propptr(std::uint16_t prop) { return make(DAT_PROPPTR, prop); }
wr_val wr_synonym(std::uint16_t prop) { return make(DAT_SYNONYM, prop); }
wr_val wr_redirect(std::uint16_t obj) { return make(DAT_REDIRECT, obj); }
wr_val wr_demand() { return make(DAT_DEMAND); }
wr_val wr_tpl(std::vector<wr_tpl_entry> entries) { return make_tpl(DAT_TPL, std::move(entries)); }
wr_val wr_tpl2(std::vector<wr_tpl_entry> entries) { return make_tpl(DAT_TPL2, std::move(entries)); }

void wr_put_block(wr_buf& out, std::span<const std::uint8_t> content) {
  // The size must be tested before the cast below, which would otherwise wrap the length. Nothing
  // has been written to out at this point.
  if (content.size() > BLOCK_CONTENT_MAX)
    throw wr_error("writer: string or list of " + std::to_string(content.size()) +
                   " bytes exceeds a counted block");
  // Five bytes of content store a length of 7; an empty string or list stores 2.
  out.u16(static_cast<std::uint16_t>(content.size() + 2));
  out.put(content);
}

void wr_put_block(wr_buf& out, std::string_view content) {
  wr_put_block(out,
               std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

// Recurses through wr_put_element for lists. If a nested value throws, out keeps whatever was
// written before the call.
void wr_put_data(wr_buf& out, const wr_val& v) {
  switch (v.type) {
    case DAT_NUMBER: out.i32(v.num); return;
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR:
    case DAT_SYNONYM:
    case DAT_REDIRECT: out.u16(static_cast<std::uint16_t>(v.num)); return;
    case DAT_STRING:
    case DAT_DSTRING: wr_put_block(out, v.text); return;
    // Code goes out with no length, so a reader must learn its end elsewhere.
    case DAT_CODE: out.put(v.text); return;
    case DAT_LIST: {
      // Elements are gathered in their own buffer because the length comes before them. A list of
      // a number and nil takes 5 + 1 bytes, so its length field holds 8.
      wr_buf content;
      for (const wr_val& e : v.elems) wr_put_element(content, e);
      wr_put_block(out, content.bytes());
      return;
    }
    case DAT_TPL:
    case DAT_TPL2: {
      // The count is stored in one byte; 256 entries would wrap to 0.
      if (v.tpl.size() > 255) throw wr_error("writer: a verb template holds at most 255 entries");
      out.u8(static_cast<std::uint8_t>(v.tpl.size()));
      for (const wr_tpl_entry& t : v.tpl) {
        out.u16(t.prep);
        out.u16(t.verify_io);
        out.u16(t.action_io);
        out.u16(t.verify_do);
        out.u16(t.action_do);
        if (v.type == DAT_TPL2) {
          out.u8(t.flags);
          // Pads the long entry to its fixed size: 10 bytes of numbers, 1 of flags, then 5 zeros
          // make 16.
          out.zeros(TPL2_RECORD_SIZE - TPL_RECORD_SIZE - 1);
        }
      }
      return;
    }
    default:  // nil, true, demand: no data
      return;
  }
}

wr_bytes wr_data(const wr_val& v) {
  wr_buf out;
  wr_put_data(out, v);
  return out.take();
}

void wr_put_element(wr_buf& out, const wr_val& v) {
  // Checked before the type byte is written, and at each depth, since nested lists pass through
  // here too.
  if (v.type == DAT_CODE) throw wr_error("writer: code cannot be a list element");
  out.u8(v.type);
  wr_put_data(out, v);
}

}  // namespace lumo
