// wr_asm: a byte-code assembler driven by the opcode table (vm/opc.h).
//
// Each `op` call emits one instruction and checks its operands against the table's shapes:
// numbers in the range of their field, a label for a jump or a switch table, text for a string
// or skipped block, a list value for an inline list. Jump offsets are relative to the offset
// field itself; they are filled in by `finish`, so labels may be bound before or after use.
//
//   wr_asm a;
//   wr_label done = a.new_label();
//   a.op(OPC_CHECK_ARGC, {wr_argc_exact(0)});
//   a.op(OPC_ENTER, {1});
//   a.op(OPC_GET_LOCAL, {1});
//   a.op(OPC_JUMP_FALSE, {done});
//   a.op(OPC_SAY, {"yes"});
//   a.bind(done);
//   a.op(OPC_RETURN);
//   wr_bytes body = a.finish();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vm/opc.h"
#include "wr_base.h"
#include "wr_val.h"

namespace lumo {

// A position in the code, bound once with `wr_asm::bind`.
struct wr_label {
  std::uint32_t id = 0;
};

// One operand: an integer, a label, a text (or raw bytes) or a value.
class wr_opnd {
 public:
  template <typename T>
  requires std::is_integral_v<T> wr_opnd(T n) : v_(static_cast<std::int64_t>(n)) {}
  wr_opnd(wr_label l) : v_(l) {}
  wr_opnd(std::string_view text) : v_(wr_bytes(text.begin(), text.end())) {}
  wr_opnd(const char* text) : wr_opnd(std::string_view(text)) {}
  wr_opnd(const std::string& text) : wr_opnd(std::string_view(text)) {}
  wr_opnd(wr_bytes data) : v_(std::move(data)) {}
  wr_opnd(wr_val value) : v_(std::move(value)) {}

  const std::variant<std::int64_t, wr_label, wr_bytes, wr_val>& get() const { return v_; }

 private:
  std::variant<std::int64_t, wr_label, wr_bytes, wr_val> v_;
};

// One case of a switch table: a constant (number, object, function or property pointer, string,
// list, nil, true) or the self case, and where it jumps.
struct wr_case {
  std::optional<wr_val> value;  // empty: the case that matches the current self
  wr_label target;
};
inline wr_case wr_case_of(wr_val value, wr_label target) { return {std::move(value), target}; }
inline wr_case wr_case_self(wr_label target) { return {std::nullopt, target}; }

// The operand of `check_argc`.
std::uint8_t wr_argc_exact(int n);     // exactly n arguments
std::uint8_t wr_argc_at_least(int n);  // n or more

// Operations of compound assignment; mod to shr use the extended byte.
enum class wr_asg { store, add, sub, mul, div, inc, dec, mod, band, bor, bxor, shl, shr };

class wr_asm {
 public:
  wr_label new_label();
  // Binds `l` to the current position; a label is bound once.
  void bind(wr_label l);
  std::size_t pos() const { return code_.size(); }

  // One instruction with its operands in table order.
  void op(opc code, std::span<const wr_opnd> operands);
  void op(opc code, std::initializer_list<wr_opnd> operands = {}) {
    op(code, std::span<const wr_opnd>(operands.begin(), operands.size()));
  }

  // Compound assignments: result_new selects the new value as the expression's result, else
  // the value before the update. A plain store has the code of the named fast path.
  void assign_local(wr_asg op, int local, bool result_new = false);
  void assign_prop(wr_asg op, std::uint16_t prop, bool result_new = false);
  void assign_list(wr_asg op, bool result_new = false);
  void assign_prop_ptr(wr_asg op, bool result_new = false);

  // A switch table at the current position (bind the `switch` operand's label here first).
  void case_table(std::span<const wr_case> cases, wr_label dflt);
  void case_table(std::initializer_list<wr_case> cases, wr_label dflt) {
    case_table(std::span<const wr_case>(cases.begin(), cases.size()), dflt);
  }

  // Bytes as given, for code the table does not describe (tests of damaged code).
  void raw(std::span<const std::uint8_t> data) { code_.put(data); }

  // The code with every jump resolved. Throws wr_error for a label used but never bound or a
  // target farther than a signed 16-bit offset reaches.
  wr_bytes finish() const;

 private:
  struct fixup {
    std::size_t field;  // offset of the i16 field
    std::uint32_t label;
  };
  void operand(opk kind, const wr_opnd& o);
  void jump_field(wr_label l);
  void assign(std::uint8_t dest, wr_asg op, bool result_new, std::optional<std::int32_t> target);

  wr_buf code_;
  std::vector<std::optional<std::size_t>> labels_;  // bound position per label id
  std::vector<fixup> fixups_;
};

}  // namespace lumo
