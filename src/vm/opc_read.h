// opc_read: reading the shapes of byte code next to the opcode table (opc.h): a switch table's
// cases, every read checked against the body's end. The translator, the interpreter's
// `switch` and the disassembler read tables through this one reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "vm/opc.h"

namespace lumo {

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
  count,          // the case count runs off the body
  kind,           // a case's kind byte does
  unknown_kind,   // a kind byte names no case kind
  constant,       // a case's constant runs off the body (or a block's length field is below 2)
  jump,           // a case's offset field runs off the body
  default_jump,   // the default's does
};

// Reads the switch table at `tab` of the `len` bytes at `p`: its cases in order, then its
// default, each entry whole or not at all.
class opc_switch_reader {
 public:
  opc_switch_reader(const std::uint8_t* p, std::size_t len, std::size_t tab) : p_(p), len_(len), pc_(tab) {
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
  // The size of the constant of a case of `kind` at `at`; sets the fault when it has none.
  std::size_t constant_size(std::uint8_t kind, std::size_t at) {
    std::size_t n = 0;
    switch (kind) {
      case OPC_CASE_NUMBER: n = 4; break;
      case OPC_CASE_OBJECT:
      case OPC_CASE_FUNCTION:
      case OPC_CASE_PROPERTY: n = 2; break;
      case OPC_CASE_STRING:
      case OPC_CASE_LIST:
        if (!bytes_fit(len_, at, 2) || ld_u16(p_ + at) < 2) {
          pc_ = at;
          fault_ = opc_switch_fault::constant;
          return 0;
        }
        n = ld_u16(p_ + at);
        break;
      case OPC_CASE_NIL:
      case OPC_CASE_TRUE:
      case OPC_CASE_SELF: return 0;
      default:
        fault_ = opc_switch_fault::unknown_kind;
        return 0;
    }
    if (!bytes_fit(len_, at, n)) {
      pc_ = at;
      fault_ = opc_switch_fault::constant;
    }
    return n;
  }

  const std::uint8_t* p_;
  std::size_t len_;
  std::size_t pc_;
  std::uint16_t left_ = 0;
  bool done_ = false;
  opc_switch_fault fault_ = opc_switch_fault::none;
};

}  // namespace lumo
