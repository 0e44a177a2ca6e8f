// The operand reader (opc_read_operand): each kind read whole, with its value, size and target,
// and read short, with the fault and the bytes it needed.
#include "vm/opc_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lumo {
namespace {

TEST(OpcRead, EachKindOfOperand) {
  using F = opc_operand_fault;
  struct row {
    opk kind;
    std::vector<std::uint8_t> bytes;  // the operand begins at offset 1, after a filler byte
    F fault;
    std::int32_t value;
    std::size_t size;     // taken, or needed after a fault
    std::int64_t target;  // 0 for the kinds without one
  };
  const row rows[] = {
      {opk::none, {0}, F::none, 0, 0, 0},
      {opk::argc, {0, 5}, F::none, 5, 1, 0},
      {opk::argc, {0}, F::field, 0, 1, 0},
      {opk::check, {0, 0x83}, F::none, 0x83, 1, 0},
      {opk::check, {0}, F::field, 0, 1, 0},
      {opk::num, {0, 0xFE, 0xFF, 0xFF, 0xFF}, F::none, -2, 4, 0},
      {opk::num, {0, 1, 2, 3}, F::field, 0, 4, 0},
      {opk::obj, {0, 0x34, 0x12}, F::none, 0x1234, 2, 0},
      {opk::obj, {0, 1}, F::field, 0, 2, 0},
      {opk::prop, {0, 0xFF, 0xFF}, F::none, 0xFFFF, 2, 0},  // unsigned, unlike a local
      {opk::func, {0, 3, 0}, F::none, 3, 2, 0},
      {opk::bif, {0, 83, 0}, F::none, 83, 2, 0},
      {opk::xfn, {0, 1, 0}, F::none, 1, 2, 0},
      {opk::count, {0, 0, 1}, F::none, 256, 2, 0},
      {opk::word, {0}, F::field, 0, 2, 0},
      {opk::local, {0, 0xFF, 0xFF}, F::none, -1, 2, 0},
      {opk::local, {0, 0xFF}, F::field, 0, 2, 0},
      {opk::jump, {0, 0xFE, 0xFF}, F::none, -2, 2, -1},  // relative to the field
      {opk::jump, {0, 0xFE}, F::field, 0, 2, 0},
      {opk::swtab, {0, 3, 0}, F::none, 3, 2, 4},
      {opk::swtab, {0}, F::field, 0, 2, 0},
      {opk::str, {0, 4, 0, 'h', 'i'}, F::none, 4, 4, 0},
      {opk::str, {0, 2, 0}, F::none, 2, 2, 0},
      {opk::str, {0, 4}, F::field, 0, 2, 0},
      {opk::str, {0, 1, 0}, F::length, 1, 0, 0},
      {opk::str, {0, 9, 0, 'a'}, F::body, 9, 9, 0},
      {opk::list, {0, 0, 0}, F::length, 0, 0, 0},
      {opk::list, {0, 3, 0}, F::body, 3, 3, 0},
      {opk::block, {0, 3, 0, 7, 0}, F::none, 3, 3, 4},  // the target is the byte after it
      {opk::block, {0, 0x00, 0x01, 7}, F::body, 256, 256, 0},
      {opk::line, {0, 3, 7, 8}, F::none, 3, 3, 0},
      {opk::line, {0, 1}, F::none, 1, 1, 0},
      {opk::line, {0}, F::field, 0, 1, 0},
      {opk::line, {0, 0}, F::length, 0, 0, 0},
      {opk::line, {0, 5, 1}, F::body, 5, 5, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "kind " << static_cast<int>(r.kind) << ", " << r.bytes.size() << " bytes");
    const opc_operand o = opc_read_operand(r.bytes.data(), r.bytes.size(), 1, r.kind);
    EXPECT_EQ(o.kind, r.kind);
    EXPECT_EQ(o.field, 1u);
    EXPECT_EQ(o.fault, r.fault);
    EXPECT_EQ(o.size, r.size);
    EXPECT_EQ(o.value, r.value);
    EXPECT_EQ(o.target, r.target);
  }
  // An offset past the end reads nothing, whatever the kind.
  const std::uint8_t none[1] = {0};
  EXPECT_EQ(opc_read_operand(none, 1, 2, opk::num).fault, F::field);
  EXPECT_EQ(opc_read_operand(none, 1, 2, opk::line).fault, F::field);
}

}  // namespace
}  // namespace lumo
