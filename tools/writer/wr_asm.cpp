// wr_asm: instruction encoding, labels, switch tables and compound assignments.
#include "wr_asm.h"

#include "base/bytes.h"
#include "objects/lst.h"

namespace lumo {

namespace {

// Falls back to the decimal code when the table has no entry, so an error message can be built for
// any byte.
std::string opname(std::uint8_t code) {
  const opc_info* r = opc_find(code);
  return r ? std::string(r->name) : "opcode " + std::to_string(code);
}

// Marked noreturn because int_of and bytes_of end with this call and have no value to return after
// it.
[[noreturn]] void bad_operand(const char* what) {
  throw wr_error(std::string("assembler: ") + what);
}

// Labels, text and wr_val operands are all refused here, even a wr_val that holds a number.
std::int64_t int_of(const wr_opnd& o, const char* what) {
  if (const auto* n = std::get_if<std::int64_t>(&o.get())) return *n;
  bad_operand(what);
}

// Text operands accept raw bytes and string values alike.
const wr_bytes& bytes_of(const wr_opnd& o, const char* what) {
  // The result refers into the operand itself, so it is valid only as long as `o` is.
  if (const auto* b = std::get_if<wr_bytes>(&o.get())) return *b;
  if (const auto* v = std::get_if<wr_val>(&o.get()); v && v->type == DAT_STRING) return v->text;
  bad_operand(what);
}

}  // namespace

// The count must stay below OPC_ARGC_AT_LEAST, because wr_argc_at_least ORs that value in to mark
// an open-ended count.
std::uint8_t wr_argc_exact(int n) {
  if (n < 0 || n >= OPC_ARGC_AT_LEAST) throw wr_error("assembler: argument count out of range");
  return static_cast<std::uint8_t>(n);
}

std::uint8_t wr_argc_at_least(int n) {
  return static_cast<std::uint8_t>(OPC_ARGC_AT_LEAST | wr_argc_exact(n));
}

wr_label wr_asm::new_label() {
  // A label's id is its index in labels_; the entry stays empty until bind stores a code offset
  // there.
  labels_.emplace_back();
  return wr_label{static_cast<std::uint32_t>(labels_.size() - 1)};
}

void wr_asm::bind(wr_label l) {
  if (l.id >= labels_.size()) throw wr_error("assembler: label from another assembler");
  if (labels_[l.id]) throw wr_error("assembler: label bound twice");
  labels_[l.id] = code_.size();
}

void wr_asm::jump_field(wr_label l) {
  if (l.id >= labels_.size()) throw wr_error("assembler: label from another assembler");
  // The offset must be recorded before the placeholder is written, since code_.size() is then
  // still the start of the field that finish patches.
  fixups_.push_back({code_.size(), l.id});
  code_.i16(0);
}

void wr_asm::operand(opk kind, const wr_opnd& o) {
  switch (kind) {
    case opk::jump:
    case opk::swtab: {
      const auto* l = std::get_if<wr_label>(&o.get());
      if (!l) bad_operand("jump operand must be a label");
      jump_field(*l);
      return;
    }
    case opk::str:
    case opk::block: wr_put_block(code_, bytes_of(o, "text operand expected")); return;
    case opk::list: {
      const auto* v = std::get_if<wr_val>(&o.get());
      if (!v || v->type != DAT_LIST) bad_operand("list operand expected");
      wr_put_data(code_, *v);
      return;
    }
    case opk::line: {
      const wr_bytes& b = bytes_of(o, "line marker data expected");
      // The length byte counts itself: 3 bytes of data are written as 4 followed by the data, so
      // at most 254 bytes fit.
      code_.u8(wr_check_u8(static_cast<std::int64_t>(b.size()) + 1, "line marker length"));
      code_.put(b);
      return;
    }
    default: break;
  }
  // The fixed-size kinds: a number of the field's width.
  const std::int64_t n = int_of(o, "number operand expected");
  switch (opk_size(kind)) {
    case 1: code_.u8(wr_check_u8(n, "8-bit operand")); return;
    case 2:
      // Locals are the one two-byte kind handled as signed, so negative indexes are accepted for
      // them and refused for the others.
      if (kind == opk::local)
        code_.i16(wr_check_i16(n, "local index"));
      else
        code_.u16(wr_check_u16(n, "16-bit operand"));
      return;
    case 4: code_.i32(wr_check_i32(n, "number")); return;
    default: return;  // opk::none
  }
}

void wr_asm::op(opc code, std::span<const wr_opnd> operands) {
  // Opcode and operand count are checked before the first byte is written, so either error leaves
  // code_ unchanged.
  const opc_info* r = opc_find(code);
  if (!r) throw wr_error("assembler: no such opcode " + std::to_string(code));
  if (operands.size() != r->nops())
    throw wr_error("assembler: " + opname(code) + " takes " + std::to_string(r->nops()) +
                   " operand(s), got " + std::to_string(operands.size()));
  code_.u8(code);
  std::size_t i = 0;
  for (const wr_opnd& o : operands) operand(r->ops[i++], o);
}

void wr_asm::assign(std::uint8_t dest, wr_asg op, bool result_new,
                    std::optional<std::int32_t> target) {
  // Entries follow the order of wr_asg from store to dec, because the enum value is used as the
  // index.
  static constexpr std::uint8_t simple[] = {OPC_ASG_STORE, OPC_ASG_ADD, OPC_ASG_SUB, OPC_ASG_MUL,
                                            OPC_ASG_DIV,   OPC_ASG_INC, OPC_ASG_DEC};
  const auto n = static_cast<std::size_t>(op);
  const bool ext = n >= std::size(simple);
  const std::uint8_t code = opc_asg_code(dest, ext ? OPC_ASG_EXT : simple[n], result_new);
  code_.u8(code);
  // The extended codes must run consecutively in enum order: mod is 7, giving 7 - 7 +
  // OPC_ASGX_MOD, and shr is 12, giving OPC_ASGX_MOD + 5. This byte goes between the opcode and
  // the target.
  if (ext) code_.u8(static_cast<std::uint8_t>(n - std::size(simple) + OPC_ASGX_MOD));
  if (target) operand(opc_asg_operand(code), wr_opnd(*target));
}

void wr_asm::assign_local(wr_asg op, int local, bool result_new) {
  assign(OPC_ASG_LOCAL, op, result_new, local);
}
void wr_asm::assign_prop(wr_asg op, std::uint16_t prop, bool result_new) {
  assign(OPC_ASG_PROP, op, result_new, prop);
}
void wr_asm::assign_list(wr_asg op, bool result_new) {
  assign(OPC_ASG_LIST, op, result_new, std::nullopt);
}
void wr_asm::assign_prop_ptr(wr_asg op, bool result_new) {
  assign(OPC_ASG_PROP_PTR, op, result_new, std::nullopt);
}

void wr_asm::case_table(std::span<const wr_case> cases, wr_label dflt) {
  // The count leaves out the default: two cases write 2, then two case entries, then a third jump
  // field.
  code_.u16(wr_check_u16(static_cast<std::int64_t>(cases.size()), "switch case count"));
  for (const wr_case& c : cases) {
    if (!c.value) {
      // The self case has no value data; its jump field directly follows the tag.
      code_.u8(OPC_CASE_SELF);
    } else {
      const wr_val& v = *c.value;
      switch (v.type) {
        case DAT_NUMBER: code_.u8(OPC_CASE_NUMBER); break;
        case DAT_OBJECT: code_.u8(OPC_CASE_OBJECT); break;
        case DAT_FNPTR: code_.u8(OPC_CASE_FUNCTION); break;
        case DAT_PROPPTR: code_.u8(OPC_CASE_PROPERTY); break;
        case DAT_STRING: code_.u8(OPC_CASE_STRING); break;
        case DAT_LIST: code_.u8(OPC_CASE_LIST); break;
        case DAT_NIL: code_.u8(OPC_CASE_NIL); break;
        case DAT_TRUE: code_.u8(OPC_CASE_TRUE); break;
        default:
          throw wr_error("assembler: a switch case cannot hold a value of type " +
                         std::to_string(v.type));
      }
      wr_put_data(code_, v);
    }
    jump_field(c.target);
  }
  // The default jump has no tag, so its place after the last counted case is what identifies it.
  jump_field(dflt);
}

wr_bytes wr_asm::finish() const {
  // Patching is done on a copy, so code_ keeps its zero placeholders and finish can be called
  // again after more code is added.
  wr_bytes out = code_.bytes();
  for (const fixup& f : fixups_) {
    const std::optional<std::size_t>& at = labels_[f.label];
    if (!at) throw wr_error("assembler: jump to a label that was never bound");
    // Both offsets are made signed first, so a backward jump gives a negative distance: a field at
    // 10 with its label at 4 gives -6, while a label at 16 gives 6.
    const std::int64_t delta = static_cast<std::int64_t>(*at) - static_cast<std::int64_t>(f.field);
    // The range check is made on the signed distance; the cast then only reinterprets the bits, so
    // -6 is stored as 0xFFFA.
    st_u16(out.data() + f.field, static_cast<std::uint16_t>(wr_check_i16(delta, "jump distance")));
  }
  return out;
}

}  // namespace lumo
