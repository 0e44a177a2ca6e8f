// opc_read: reading the shapes of byte code next to the opcode table (opc.h): an operand of
// each kind and a switch table's cases, every read checked against the body's end. The
// translator and the disassembler read operands through this one reader, and they and the
// interpreter's `switch` read tables through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "vm/opc.h"

namespace lumo {

// ---- operands ----

// Why an operand could not be read (opc_operand::fault). The fault lies at the operand's
// field.
enum class opc_operand_fault : std::uint8_t {
  none,
  field,   // the field runs off the body: a fixed-size operand, or the length field of a
           // counted block or line
  length,  // the length field does not count itself: below 2 for a counted block, 0 for a line
  body,    // the counted block or line that the length field gives runs off the body
};

// An operand as read by opc_read_operand.
struct opc_operand {
  opk kind = opk::none;
  std::size_t field = 0;    // where its bytes begin
  std::size_t size = 0;     // the bytes it takes; after a fault of `field` or `body`, the bytes
                            // that were needed at `field`
  std::int32_t value = 0;   // the u8, i32, u16 or i16 its kind names; for a counted block or a
                            // line, its length field
  std::int64_t target = 0;  // jump, swtab: the field plus the offset; block: the offset after it
  opc_operand_fault fault = opc_operand_fault::none;
};

// Reads the operand of kind `kind` at `at` of the `len` bytes at `p`.
inline opc_operand opc_read_operand(const std::uint8_t* p, std::size_t len, std::size_t at,
                                    opk kind) {
  opc_operand r;
  r.kind = kind;
  r.field = at;
  const auto stop = [&r](opc_operand_fault f, std::size_t need) {
    r.fault = f;
    r.size = need;
    return r;
  };
  if (kind == opk::none) return r;
  const bool counted = kind == opk::str || kind == opk::list || kind == opk::block;
  if (counted || kind == opk::line) {
    // The length field counts itself, so it is at least its own width: 2 bytes, a line's 1.
    const std::size_t width = counted ? 2 : 1;
    if (!bytes_fit(len, at, width)) return stop(opc_operand_fault::field, width);
    const std::size_t n = counted ? ld_u16(p + at) : p[at];
    r.value = static_cast<std::int32_t>(n);
    if (n < width) return stop(opc_operand_fault::length, 0);
    if (!bytes_fit(len, at, n)) return stop(opc_operand_fault::body, n);
    r.size = n;
    if (kind == opk::block) r.target = static_cast<std::int64_t>(at + n);
    return r;
  }
  r.size = opk_size(kind);
  if (!bytes_fit(len, at, r.size)) return stop(opc_operand_fault::field, r.size);
  switch (kind) {
    case opk::argc:
    case opk::check: r.value = p[at]; break;
    case opk::num: r.value = ld_i32(p + at); break;
    case opk::local: r.value = ld_i16(p + at); break;
    case opk::jump:
    case opk::swtab:
      r.value = ld_i16(p + at);
      r.target = static_cast<std::int64_t>(at) + r.value;
      break;
    default:  // obj, prop, func, bif, xfn, count, word
      r.value = ld_u16(p + at);
      break;
  }
  return r;
}

// ---- switch tables ----

// The kind an opc_switch_entry has for the table's default.
constexpr std::uint8_t OPC_CASE_DEFAULT = 0;

// One entry of a switch table: a case (kind OPC_CASE_*, its constant's bytes at `value`, a
// counted block with its length field) or the default, and the i16 offset `jump` of the field
// at `field`, relative to which control goes on.
struct opc_switch_entry {
  std::uint8_t kind = OPC_CASE_DEFAULT;
  std::size_t value = 0;
  std::size_t value_size = 0;
  std::size_t field = 0;
  std::int16_t jump = 0;

  std::int64_t target() const { return static_cast<std::int64_t>(field) + jump; }
};

// Where a switch table stops being readable (opc_switch_reader::fault).
enum class opc_switch_fault : std::uint8_t {
  none,
  count,         // the case count runs off the body
  kind,          // a case's kind byte does
  unknown_kind,  // a kind byte names no case kind
  constant,      // a case's constant runs off the body (or a block's length field is below 2)
  jump,          // a case's offset field runs off the body
  default_jump,  // the default's does
};

// Reads the switch table at `tab` of the `len` bytes at `p`: its cases in order, then its
// default, each entry whole or not at all.
class opc_switch_reader {
 public:
  opc_switch_reader(const std::uint8_t* p, std::size_t len, std::size_t tab)
      : p_(p), len_(len), pc_(tab) {
    if (!bytes_fit(len_, pc_, 2)) {
      fault_ = opc_switch_fault::count;
      return;
    }
    left_ = ld_u16(p_ + pc_);
    pc_ += 2;
  }

  // The next entry into `e`: true while there is one; false after the default, or where the
  // table is damaged (fault() and where() then say what and where).
  bool next(opc_switch_entry& e) {
    if (fault_ != opc_switch_fault::none || done_) return false;
    e = opc_switch_entry{};
    if (left_ == 0) {
      if (!bytes_fit(len_, pc_, 2)) return stop(opc_switch_fault::default_jump);
      done_ = true;
      return jump(e);
    }
    if (!bytes_fit(len_, pc_, 1)) return stop(opc_switch_fault::kind);
    e.kind = p_[pc_];
    const std::size_t size = constant_size(e.kind, pc_ + 1);
    if (fault_ != opc_switch_fault::none) return false;
    ++pc_;
    e.value = pc_;
    e.value_size = size;
    pc_ += size;
    if (!bytes_fit(len_, pc_, 2)) return stop(opc_switch_fault::jump);
    --left_;
    return jump(e);
  }

  opc_switch_fault fault() const { return fault_; }
  // Where the table was being read when it stopped: the offset of what could not be read;
  // after the default, the offset after the table.
  std::size_t where() const { return pc_; }

 private:
  bool stop(opc_switch_fault f) {
    fault_ = f;
    return false;
  }
  bool jump(opc_switch_entry& e) {
    e.field = pc_;
    e.jump = ld_i16(p_ + pc_);
    pc_ += 2;
    return true;
  }
  // The size of the constant of a case of `kind` at `at`, read as the operand of the opcode
  // that would push it; sets the fault when it has none.
  std::size_t constant_size(std::uint8_t kind, std::size_t at) {
    opk shape = opk::none;
    switch (kind) {
      case OPC_CASE_NUMBER: shape = opk::num; break;
      case OPC_CASE_OBJECT: shape = opk::obj; break;
      case OPC_CASE_FUNCTION: shape = opk::func; break;
      case OPC_CASE_PROPERTY: shape = opk::prop; break;
      case OPC_CASE_STRING: shape = opk::str; break;
      case OPC_CASE_LIST: shape = opk::list; break;
      case OPC_CASE_NIL:
      case OPC_CASE_TRUE:
      case OPC_CASE_SELF: return 0;
      default: fault_ = opc_switch_fault::unknown_kind; return 0;
    }
    const opc_operand c = opc_read_operand(p_, len_, at, shape);
    if (c.fault != opc_operand_fault::none) {
      pc_ = at;
      fault_ = opc_switch_fault::constant;
      return 0;
    }
    return c.size;
  }

  const std::uint8_t* p_;
  std::size_t len_;
  std::size_t pc_;
  std::uint16_t left_ = 0;
  bool done_ = false;
  opc_switch_fault fault_ = opc_switch_fault::none;
};

}  // namespace lumo
