// opc: the opcode table of the byte code, the single source of truth for opcode numbers, names
// and operand shapes.
//
// Every valid opcode has one row of `OPC_TABLE`, in ascending order of code ("ORDER OPC"): the
// interpreter registers its handlers in this order, the assembler and the disassembler read
// the operand shapes from it. Codes without a row are invalid, except 0xC0 to 0xFF, which are
// compound assignments (their operands follow from the code's bits, see `opc_asg_*` below).
// Multi-byte operands are little-endian and unaligned. Data only: no interpreter here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumo {

// Opcode numbers. ORDER OPC: keep in step with OPC_TABLE.
enum opc : std::uint8_t {
  OPC_PUSH_NUMBER = 1,
  OPC_PUSH_OBJECT = 2,
  OPC_NEGATE = 3,
  OPC_LOGICAL_NOT = 4,
  OPC_ADD = 5,
  OPC_SUBTRACT = 6,
  OPC_MULTIPLY = 7,
  OPC_DIVIDE = 8,
  OPC_EQUAL = 11,
  OPC_NOT_EQUAL = 12,
  OPC_GREATER = 13,
  OPC_GREATER_EQUAL = 14,
  OPC_LESS = 15,
  OPC_LESS_EQUAL = 16,
  OPC_CALL_FUNCTION = 17,
  OPC_GET_PROP = 18,
  OPC_GET_PROP_DATA = 19,
  OPC_GET_LOCAL = 20,
  OPC_GET_PROP_PTR_DATA = 21,
  OPC_RETURN = 22,
  OPC_RETURN_VALUE = 23,
  OPC_ENTER = 24,
  OPC_DISCARD = 25,
  OPC_JUMP = 26,
  OPC_JUMP_FALSE = 27,
  OPC_PUSH_SELF = 28,
  OPC_SAY = 29,
  OPC_CALL_BUILTIN = 30,
  OPC_PUSH_STRING = 31,
  OPC_PUSH_LIST = 32,
  OPC_PUSH_NIL = 33,
  OPC_PUSH_TRUE = 34,
  OPC_PUSH_FUNCTION = 35,
  OPC_GET_SELF_DATA = 36,
  OPC_CALL_FUNCTION_PTR = 38,
  OPC_INHERIT_PTR = 39,
  OPC_GET_PROP_PTR = 40,
  OPC_PASS = 41,
  OPC_EXIT = 42,
  OPC_ABORT = 43,
  OPC_ASK_DO = 44,
  OPC_ASK_IO = 45,
  OPC_CALL_NAMED = 46,
  OPC_CALL_NAMED_PTR = 47,
  OPC_JUMP_EQUAL = 51,
  OPC_JUMP_NOT_EQUAL = 52,
  OPC_JUMP_GREATER = 53,
  OPC_JUMP_GREATER_EQUAL = 54,
  OPC_JUMP_LESS = 55,
  OPC_JUMP_LESS_EQUAL = 56,
  OPC_JUMP_UNLESS_BOTH = 57,
  OPC_JUMP_UNLESS_EITHER = 58,
  OPC_JUMP_TRUE = 59,
  OPC_GET_SELF_PROP = 60,
  OPC_GET_OBJECT_PROP = 62,
  OPC_INDEX = 64,
  OPC_PUSH_PROPERTY = 67,
  OPC_JUMP_IF_TRUE_KEEP = 68,
  OPC_JUMP_IF_FALSE_KEEP = 69,
  OPC_INHERIT = 71,
  OPC_CALL_EXTERNAL = 72,
  OPC_HALT = 73,
  OPC_BUILD_LIST = 74,
  OPC_SWITCH = 75,
  OPC_PUSH_ARGC = 76,
  OPC_CHECK_ARGC = 77,
  OPC_LINE_MARKER = 78,
  OPC_SKIP_BLOCK = 79,
  OPC_LINE_MARKER2 = 80,  // a second code with the same meaning as OPC_LINE_MARKER
  OPC_GET_FRAME_LOCAL = 81,
  OPC_GET_SELF_PROP_PTR = 82,
  OPC_MODULO = 83,
  OPC_BIT_AND = 84,
  OPC_BIT_OR = 85,
  OPC_XOR = 86,
  OPC_BIT_NOT = 87,
  OPC_SHIFT_LEFT = 88,
  OPC_SHIFT_RIGHT = 89,
  OPC_NEW_OBJECT = 90,
  OPC_DELETE_OBJECT = 91,
  OPC_ASSIGN_LOCAL = 192,     // compound assignment 0xC0: plain store to a local
  OPC_ASSIGN_PROP = 193,      // 0xC1: plain store to a property
  OPC_ASSIGN_PROP_PTR = 195,  // 0xC3: plain store through a property pointer
};

// Operand kinds. Each names its encoding and what the operand means, so that an assembler can
// check values and a disassembler can print them.
enum class opk : std::uint8_t {
  none,
  argc,   // u8 argument count
  check,  // u8 argument-count check: bit 7 clear the exact count, set at least (value - 128)
  num,    // i32 number
  obj,    // u16 object number
  prop,   // u16 property number
  func,   // u16 function object number
  bif,    // u16 built-in function number
  xfn,    // u16 external-function index
  count,  // u16 count (locals of `enter`, elements of `build_list`)
  word,   // u16 with no meaning for the run-time (`get_frame_local`)
  local,  // i16 local index: i >= 1 local i, -n argument n
  jump,   // i16 offset relative to the offset field itself
  swtab,  // i16 offset, relative to the field, of the switch table
  str,    // counted block of text: u16 length counting itself, then the bytes
  list,   // counted block of list elements
  block,  // counted block of data that is skipped
  line,   // u8 length counting itself, then length - 1 bytes
};

// The encoded size of an operand; 0 for the variable-length ones (str, list, block, line), whose
// size comes from their own length field.
constexpr std::size_t opk_size(opk k) {
  switch (k) {
    case opk::argc:
    case opk::check: return 1;
    case opk::num: return 4;
    case opk::obj:
    case opk::prop:
    case opk::func:
    case opk::bif:
    case opk::xfn:
    case opk::count:
    case opk::word:
    case opk::local:
    case opk::jump:
    case opk::swtab: return 2;
    default: return 0;
  }
}

constexpr std::size_t OPC_MAX_OPERANDS = 3;

struct opc_info {
  std::uint8_t code;
  std::string_view name;
  std::array<opk, OPC_MAX_OPERANDS> ops;  // in encoding order; opk::none pads

  constexpr std::size_t nops() const {
    std::size_t n = 0;
    while (n < OPC_MAX_OPERANDS && ops[n] != opk::none) ++n;
    return n;
  }
};

// ORDER OPC.
inline constexpr opc_info OPC_TABLE[] = {
    {OPC_PUSH_NUMBER, "push_number", {opk::num}},
    {OPC_PUSH_OBJECT, "push_object", {opk::obj}},
    {OPC_NEGATE, "negate", {}},
    {OPC_LOGICAL_NOT, "logical_not", {}},
    {OPC_ADD, "add", {}},
    {OPC_SUBTRACT, "subtract", {}},
    {OPC_MULTIPLY, "multiply", {}},
    {OPC_DIVIDE, "divide", {}},
    {OPC_EQUAL, "equal", {}},
    {OPC_NOT_EQUAL, "not_equal", {}},
    {OPC_GREATER, "greater", {}},
    {OPC_GREATER_EQUAL, "greater_equal", {}},
    {OPC_LESS, "less", {}},
    {OPC_LESS_EQUAL, "less_equal", {}},
    {OPC_CALL_FUNCTION, "call_function", {opk::argc, opk::func}},
    {OPC_GET_PROP, "get_prop", {opk::argc, opk::prop}},
    {OPC_GET_PROP_DATA, "get_prop_data", {opk::prop}},
    {OPC_GET_LOCAL, "get_local", {opk::local}},
    {OPC_GET_PROP_PTR_DATA, "get_prop_ptr_data", {}},
    {OPC_RETURN, "return", {}},
    {OPC_RETURN_VALUE, "return_value", {}},
    {OPC_ENTER, "enter", {opk::count}},
    {OPC_DISCARD, "discard", {}},
    {OPC_JUMP, "jump", {opk::jump}},
    {OPC_JUMP_FALSE, "jump_false", {opk::jump}},
    {OPC_PUSH_SELF, "push_self", {}},
    {OPC_SAY, "say", {opk::str}},
    {OPC_CALL_BUILTIN, "call_builtin", {opk::argc, opk::bif}},
    {OPC_PUSH_STRING, "push_string", {opk::str}},
    {OPC_PUSH_LIST, "push_list", {opk::list}},
    {OPC_PUSH_NIL, "push_nil", {}},
    {OPC_PUSH_TRUE, "push_true", {}},
    {OPC_PUSH_FUNCTION, "push_function", {opk::func}},
    {OPC_GET_SELF_DATA, "get_self_data", {opk::prop}},
    {OPC_CALL_FUNCTION_PTR, "call_function_ptr", {opk::argc}},
    {OPC_INHERIT_PTR, "inherit_ptr", {opk::argc}},
    {OPC_GET_PROP_PTR, "get_prop_ptr", {opk::argc}},
    {OPC_PASS, "pass", {opk::prop}},
    {OPC_EXIT, "exit", {}},
    {OPC_ABORT, "abort", {}},
    {OPC_ASK_DO, "ask_do", {}},
    {OPC_ASK_IO, "ask_io", {opk::obj}},
    {OPC_CALL_NAMED, "call_named", {opk::argc, opk::prop, opk::obj}},
    {OPC_CALL_NAMED_PTR, "call_named_ptr", {opk::argc, opk::obj}},
    {OPC_JUMP_EQUAL, "jump_equal", {opk::jump}},
    {OPC_JUMP_NOT_EQUAL, "jump_not_equal", {opk::jump}},
    {OPC_JUMP_GREATER, "jump_greater", {opk::jump}},
    {OPC_JUMP_GREATER_EQUAL, "jump_greater_equal", {opk::jump}},
    {OPC_JUMP_LESS, "jump_less", {opk::jump}},
    {OPC_JUMP_LESS_EQUAL, "jump_less_equal", {opk::jump}},
    {OPC_JUMP_UNLESS_BOTH, "jump_unless_both", {opk::jump}},
    {OPC_JUMP_UNLESS_EITHER, "jump_unless_either", {opk::jump}},
    {OPC_JUMP_TRUE, "jump_true", {opk::jump}},
    {OPC_GET_SELF_PROP, "get_self_prop", {opk::argc, opk::prop}},
    {OPC_GET_OBJECT_PROP, "get_object_prop", {opk::argc, opk::obj, opk::prop}},
    {OPC_INDEX, "index", {}},
    {OPC_PUSH_PROPERTY, "push_property", {opk::prop}},
    {OPC_JUMP_IF_TRUE_KEEP, "jump_if_true_keep", {opk::jump}},
    {OPC_JUMP_IF_FALSE_KEEP, "jump_if_false_keep", {opk::jump}},
    {OPC_INHERIT, "inherit", {opk::argc, opk::prop}},
    {OPC_CALL_EXTERNAL, "call_external", {opk::argc, opk::xfn}},
    {OPC_HALT, "halt", {}},
    {OPC_BUILD_LIST, "build_list", {opk::count}},
    {OPC_SWITCH, "switch", {opk::swtab}},
    {OPC_PUSH_ARGC, "push_argc", {}},
    {OPC_CHECK_ARGC, "check_argc", {opk::check}},
    {OPC_LINE_MARKER, "line_marker", {opk::line}},
    {OPC_SKIP_BLOCK, "skip_block", {opk::block}},
    {OPC_LINE_MARKER2, "line_marker", {opk::line}},
    {OPC_GET_FRAME_LOCAL, "get_frame_local", {opk::word, opk::word, opk::local}},
    {OPC_GET_SELF_PROP_PTR, "get_self_prop_ptr", {opk::argc}},
    {OPC_MODULO, "modulo", {}},
    {OPC_BIT_AND, "bit_and", {}},
    {OPC_BIT_OR, "bit_or", {}},
    {OPC_XOR, "xor", {}},
    {OPC_BIT_NOT, "bit_not", {}},
    {OPC_SHIFT_LEFT, "shift_left", {}},
    {OPC_SHIFT_RIGHT, "shift_right", {}},
    {OPC_NEW_OBJECT, "new_object", {}},
    {OPC_DELETE_OBJECT, "delete_object", {}},
    {OPC_ASSIGN_LOCAL, "assign_local", {opk::local}},
    {OPC_ASSIGN_PROP, "assign_prop", {opk::prop}},
    {OPC_ASSIGN_PROP_PTR, "assign_prop_ptr", {}},
};
constexpr std::size_t OPC_COUNT = std::size(OPC_TABLE);

// ---- compound assignment (codes 0xC0 to 0xFF) ----

constexpr std::uint8_t OPC_ASG_FIRST = 0xC0;      // both top bits set
constexpr std::uint8_t OPC_ASG_DEST_MASK = 0x03;  // bits 0 and 1: the destination
constexpr std::uint8_t OPC_ASG_LOCAL = 0x00;      // operand i16 local index
constexpr std::uint8_t OPC_ASG_PROP = 0x01;       // pop object; operand u16 property
constexpr std::uint8_t OPC_ASG_LIST = 0x02;       // pop index, pop list; no operand
constexpr std::uint8_t OPC_ASG_PROP_PTR = 0x03;   // pop property pointer, pop object
constexpr std::uint8_t OPC_ASG_OP_MASK = 0x1C;    // bits 2 to 4: the operation
constexpr std::uint8_t OPC_ASG_STORE = 0x00;
constexpr std::uint8_t OPC_ASG_ADD = 0x04;
constexpr std::uint8_t OPC_ASG_SUB = 0x08;
constexpr std::uint8_t OPC_ASG_MUL = 0x0C;
constexpr std::uint8_t OPC_ASG_DIV = 0x10;
constexpr std::uint8_t OPC_ASG_INC = 0x14;         // no right-hand value
constexpr std::uint8_t OPC_ASG_DEC = 0x18;         // no right-hand value
constexpr std::uint8_t OPC_ASG_EXT = 0x1C;         // one operand byte right after the opcode
constexpr std::uint8_t OPC_ASG_RESULT_NEW = 0x20;  // bit 5: result is the new value, else the old

// The operation byte that follows an extended compound assignment.
enum opc_asg_ext : std::uint8_t {
  OPC_ASGX_MOD = 1,
  OPC_ASGX_AND = 2,
  OPC_ASGX_OR = 3,
  OPC_ASGX_XOR = 4,
  OPC_ASGX_SHL = 5,
  OPC_ASGX_SHR = 6,
};
constexpr std::uint8_t OPC_ASGX_LAST = OPC_ASGX_SHR;

constexpr bool opc_is_assign(std::uint8_t code) { return code >= OPC_ASG_FIRST; }

// The code of a compound assignment with the given destination, operation and result choice.
constexpr std::uint8_t opc_asg_code(std::uint8_t dest, std::uint8_t op, bool result_new) {
  return static_cast<std::uint8_t>(OPC_ASG_FIRST | (dest & OPC_ASG_DEST_MASK) |
                                   (op & OPC_ASG_OP_MASK) | (result_new ? OPC_ASG_RESULT_NEW : 0));
}
constexpr std::uint8_t opc_asg_dest(std::uint8_t code) { return code & OPC_ASG_DEST_MASK; }
constexpr std::uint8_t opc_asg_op(std::uint8_t code) { return code & OPC_ASG_OP_MASK; }
constexpr bool opc_asg_has_ext(std::uint8_t code) { return opc_asg_op(code) == OPC_ASG_EXT; }

// The operand after the optional extended byte: i16 local, u16 property, or none.
constexpr opk opc_asg_operand(std::uint8_t code) {
  switch (opc_asg_dest(code)) {
    case OPC_ASG_LOCAL: return opk::local;
    case OPC_ASG_PROP: return opk::prop;
    default: return opk::none;
  }
}

// ---- argument-count check ----

constexpr std::uint8_t OPC_ARGC_AT_LEAST = 0x80;  // bit 7 of the `check_argc` operand

// ---- switch tables ----

// A `switch` table: u16 case count; per case a kind byte (the opcode that would push the
// constant), the constant's data and an i16 offset relative to that offset field; then an i16
// default offset, relative to itself.
constexpr std::uint8_t OPC_CASE_NUMBER = OPC_PUSH_NUMBER;      // i32
constexpr std::uint8_t OPC_CASE_OBJECT = OPC_PUSH_OBJECT;      // u16
constexpr std::uint8_t OPC_CASE_FUNCTION = OPC_PUSH_FUNCTION;  // u16
constexpr std::uint8_t OPC_CASE_PROPERTY = OPC_PUSH_PROPERTY;  // u16
constexpr std::uint8_t OPC_CASE_STRING = OPC_PUSH_STRING;      // counted block
constexpr std::uint8_t OPC_CASE_LIST = OPC_PUSH_LIST;          // counted block
constexpr std::uint8_t OPC_CASE_NIL = OPC_PUSH_NIL;            // no data
constexpr std::uint8_t OPC_CASE_TRUE = OPC_PUSH_TRUE;          // no data
constexpr std::uint8_t OPC_CASE_SELF = OPC_PUSH_SELF;          // no data: matches self

// ---- lookup ----

namespace opc_detail {
constexpr std::array<std::int16_t, 256> make_index() {
  std::array<std::int16_t, 256> idx{};
  for (auto& i : idx) i = -1;
  for (std::size_t i = 0; i < OPC_COUNT; ++i) idx[OPC_TABLE[i].code] = static_cast<std::int16_t>(i);
  return idx;
}
inline constexpr std::array<std::int16_t, 256> OPC_INDEX_BY_CODE = make_index();
}  // namespace opc_detail

// True when `code` has a row: a valid code below 0xC0 or one of the three named assignments.
constexpr bool opc_has_row(std::uint8_t code) { return opc_detail::OPC_INDEX_BY_CODE[code] >= 0; }

// The table row of `code`, or nullptr when it has none.
constexpr const opc_info* opc_find(std::uint8_t code) {
  const std::int16_t i = opc_detail::OPC_INDEX_BY_CODE[code];
  return i < 0 ? nullptr : &OPC_TABLE[i];
}

// The row with this name (the first of equal names), or nullptr.
constexpr const opc_info* opc_find_name(std::string_view name) {
  for (const opc_info& r : OPC_TABLE)
    if (r.name == name) return &r;
  return nullptr;
}

// True when `code` is executed by the interpreter: a table row or a compound assignment.
constexpr bool opc_is_valid(std::uint8_t code) { return opc_has_row(code) || opc_is_assign(code); }

// ---- compile-time checks of the table ----

namespace opc_detail {
constexpr bool ascending() {
  for (std::size_t i = 1; i < OPC_COUNT; ++i)
    if (OPC_TABLE[i - 1].code >= OPC_TABLE[i].code) return false;
  return true;
}
constexpr bool padded() {
  for (const opc_info& r : OPC_TABLE)
    for (std::size_t i = r.nops(); i < OPC_MAX_OPERANDS; ++i)
      if (r.ops[i] != opk::none) return false;
  return true;
}
constexpr bool invalid_codes_absent() {
  constexpr std::uint8_t invalid[] = {0, 9, 10, 37, 48, 49, 50, 61, 63, 65, 66, 70};
  for (std::uint8_t c : invalid)
    if (opc_has_row(c)) return false;
  for (int c = 92; c <= 191; ++c)
    if (opc_has_row(static_cast<std::uint8_t>(c))) return false;
  return !opc_has_row(0xC2) && !opc_has_row(0xC4);
}
// The named assignments are the compound rule's plain stores with their operand shapes.
constexpr bool fast_paths_agree() {
  constexpr std::uint8_t codes[] = {OPC_ASSIGN_LOCAL, OPC_ASSIGN_PROP, OPC_ASSIGN_PROP_PTR};
  for (std::uint8_t c : codes) {
    if (!opc_has_row(c) || opc_asg_op(c) != OPC_ASG_STORE || (c & OPC_ASG_RESULT_NEW)) return false;
    const opc_info& r = *opc_find(c);
    if (r.ops[0] != opc_asg_operand(c) || r.nops() > 1) return false;
  }
  return true;
}
}  // namespace opc_detail

static_assert(opc_detail::ascending(), "OPC_TABLE must list codes in ascending order");
static_assert(opc_detail::padded(), "operands must be listed without gaps");
static_assert(opc_detail::invalid_codes_absent(), "an invalid code has a row in OPC_TABLE");
static_assert(opc_detail::fast_paths_agree(), "named assignments disagree with the compound rule");
static_assert(OPC_COUNT == 83, "every valid code below 0xC0 and the three fast paths have a row");
static_assert(opc_find(OPC_DELETE_OBJECT)->name == "delete_object");

}  // namespace lumo
