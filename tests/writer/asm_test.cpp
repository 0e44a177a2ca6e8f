// The assembler: exact encodings of each operand shape, jumps, switch tables, compound
// assignments, and the misuse it refuses.
#include <gtest/gtest.h>

#include "objects/lst.h"
#include "wr_asm.h"

namespace lumo {
namespace {

using B = wr_bytes;

// Assembles one instruction in a fresh assembler, so it starts at offset 0 and the result holds
// that instruction's bytes alone.
B one(opc code, std::initializer_list<wr_opnd> ops) {
  wr_asm a;
  a.op(code, ops);
  return a.finish();
}

TEST(WriterAsm, OperandShapesEncodeLittleEndian) {
  struct row {
    const char* what;
    B got, want;
  };
  const row rows[] = {
      {"no operand", one(OPC_ADD, {}), {5}},
      {"i32", one(OPC_PUSH_NUMBER, {-5}), {1, 0xFB, 0xFF, 0xFF, 0xFF}},
      {"u16 object", one(OPC_PUSH_OBJECT, {0x1234}), {2, 0x34, 0x12}},
      {"u8 argc + u16 function", one(OPC_CALL_FUNCTION, {2, 0x0102}), {17, 2, 0x02, 0x01}},
      {"i16 argument index", one(OPC_GET_LOCAL, {-1}), {20, 0xFF, 0xFF}},
      {"u16 local count", one(OPC_ENTER, {3}), {24, 3, 0}},
      {"argc, property, object", one(OPC_CALL_NAMED, {1, 0x10, 0x20}), {46, 1, 0x10, 0, 0x20, 0}},
      {"argc, object, property",
       one(OPC_GET_OBJECT_PROP, {0, 0x20, 0x10}),
       {62, 0, 0x20, 0, 0x10, 0}},
      {"built-in", one(OPC_CALL_BUILTIN, {1, 83}), {30, 1, 83, 0}},
      {"external", one(OPC_CALL_EXTERNAL, {0, 1}), {72, 0, 1, 0}},
      {"inline string", one(OPC_SAY, {"hi"}), {29, 4, 0, 'h', 'i'}},
      {"empty string", one(OPC_PUSH_STRING, {""}), {31, 2, 0}},
      {"line marker", one(OPC_LINE_MARKER, {B{7, 8}}), {78, 3, 7, 8}},
      {"skipped block", one(OPC_SKIP_BLOCK, {B{9}}), {79, 3, 0, 9}},
      {"exact argc", one(OPC_CHECK_ARGC, {wr_argc_exact(2)}), {77, 2}},
      {"at least argc", one(OPC_CHECK_ARGC, {wr_argc_at_least(2)}), {77, 0x82}},
      {"frame local", one(OPC_GET_FRAME_LOCAL, {1, 2, -3}), {81, 1, 0, 2, 0, 0xFD, 0xFF}},
  };
  for (const row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(WriterAsm, InlineListNestsElements) {
  // [1 'a' nil [2]]: each element a type byte and its data; nested lists are counted blocks.
  const B got = one(OPC_PUSH_LIST,
                    {wr_list({wr_num(1), wr_str("a"), wr_nil(), wr_list({wr_obj(2)}), wr_true()})});
  const B want = {32,         19, 0,                 // push_list, block length 19
                  DAT_NUMBER, 1,  0, 0,          0,  //
                  DAT_STRING, 3,  0, 'a',            //
                  DAT_NIL,                           //
                  DAT_LIST,   5,  0, DAT_OBJECT, 2, 0, DAT_TRUE};
  EXPECT_EQ(got, want);
  EXPECT_EQ(one(OPC_PUSH_LIST, {wr_list({})}), (B{32, 2, 0}));
}

TEST(WriterAsm, EveryOpcodeAssemblesFromItsShape) {
  // An operand of the right kind for each shape; the instruction's length follows the table.
  for (const opc_info& r : OPC_TABLE) {
    wr_asm a;
    wr_label l = a.new_label();
    a.bind(l);
    std::vector<wr_opnd> ops;
    std::size_t want = 1;
    for (std::size_t i = 0; i < r.nops(); ++i) {
      switch (r.ops[i]) {
        case opk::jump:
        case opk::swtab: ops.emplace_back(l); break;
        case opk::str:
        case opk::block:
          ops.emplace_back("xyz");
          want += 5;
          break;
        case opk::line:
          ops.emplace_back("xyz");
          want += 4;
          break;
        case opk::list:
          ops.emplace_back(wr_list({wr_num(7)}));
          want += 7;
          break;
        default: ops.emplace_back(1); break;
      }
      want += opk_size(r.ops[i]);
    }
    a.op(static_cast<opc>(r.code), ops);
    const B code = a.finish();
    ASSERT_EQ(code.size(), want) << r.name;
    EXPECT_EQ(code[0], r.code) << r.name;
  }
}

TEST(WriterAsm, JumpsAreRelativeToTheOffsetField) {
  wr_asm a;
  wr_label back = a.new_label(), fwd = a.new_label();
  a.bind(back);
  a.op(OPC_PUSH_NIL);           // 0
  a.op(OPC_JUMP_FALSE, {fwd});  // 1: field at 2
  a.op(OPC_JUMP, {back});       // 4: field at 5, target 0
  a.op(OPC_PUSH_TRUE);          // 7
  a.bind(fwd);                  // 8
  a.op(OPC_RETURN);
  EXPECT_EQ(a.finish(), (B{33, 27, 6, 0, 26, 0xFB, 0xFF, 34, 22}));
}

TEST(WriterAsm, SwitchTable) {
  wr_asm a;
  wr_label table = a.new_label(), c1 = a.new_label(), c2 = a.new_label(), dflt = a.new_label();
  a.op(OPC_SWITCH, {table});  // 0, field 1
  a.bind(c1);                 // 3
  a.op(OPC_PUSH_NIL);
  a.bind(c2);  // 4
  a.op(OPC_PUSH_TRUE);
  a.bind(dflt);  // 5
  a.op(OPC_RETURN);
  a.bind(table);  // 6
  a.case_table({wr_case_of(wr_num(258), c1), wr_case_of(wr_str("ab"), c2), wr_case_self(c1),
                wr_case_of(wr_nil(), dflt)},
               dflt);
  const B want = {75,
                  5,
                  0,
                  33,
                  34,
                  22,
                  4,
                  0,  // 6: four cases
                  OPC_CASE_NUMBER,
                  2,
                  1,
                  0,
                  0,  // 8: 258
                  0xF6,
                  0xFF,  // 13: to 3
                  OPC_CASE_STRING,
                  4,
                  0,
                  'a',
                  'b',  // 15
                  0xF0,
                  0xFF,  // 20: to 4
                  OPC_CASE_SELF,
                  0xEC,
                  0xFF,  // 22, field 23: to 3
                  OPC_CASE_NIL,
                  0xEB,
                  0xFF,  // 25, field 26: to 5
                  0xE9,
                  0xFF};  // 28: default to 5
  EXPECT_EQ(a.finish(), want);
}

TEST(WriterAsm, CompoundAssignmentEncoding) {
  struct row {
    const char* what;
    B got, want;
  };
  auto enc = [](auto emit) {
    wr_asm a;
    emit(a);
    return a.finish();
  };
  const row rows[] = {
      {"plain local is the fast path",
       enc([](wr_asm& a) { a.assign_local(wr_asg::store, 2); }),
       {OPC_ASSIGN_LOCAL, 2, 0}},
      {"plain property",
       enc([](wr_asm& a) { a.assign_prop(wr_asg::store, 0x0104); }),
       {OPC_ASSIGN_PROP, 4, 1}},
      {"plain list element", enc([](wr_asm& a) { a.assign_list(wr_asg::store); }), {0xC2}},
      {"plain through pointer",
       enc([](wr_asm& a) { a.assign_prop_ptr(wr_asg::store); }),
       {OPC_ASSIGN_PROP_PTR}},
      {"local += , new value",
       enc([](wr_asm& a) { a.assign_local(wr_asg::add, -1, true); }),
       {0xE4, 0xFF, 0xFF}},
      {"property ++, old value",
       enc([](wr_asm& a) { a.assign_prop(wr_asg::inc, 9); }),
       {0xD5, 9, 0}},
      {"list element --", enc([](wr_asm& a) { a.assign_list(wr_asg::dec, true); }), {0xFA}},
      {"local %= uses the extended byte",
       enc([](wr_asm& a) { a.assign_local(wr_asg::mod, 1); }),
       {0xDC, OPC_ASGX_MOD, 1, 0}},
      {"pointer >>=, new value",
       enc([](wr_asm& a) { a.assign_prop_ptr(wr_asg::shr, true); }),
       {0xFF, OPC_ASGX_SHR}},
      {"property xor",
       enc([](wr_asm& a) { a.assign_prop(wr_asg::bxor, 3); }),
       {0xDD, OPC_ASGX_XOR, 3, 0}},
  };
  for (const row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(WriterAsm, RefusesMisuse) {
  wr_asm a;
  wr_label l = a.new_label();
  EXPECT_THROW(a.op(OPC_ADD, {1}), wr_error);                 // too many operands
  EXPECT_THROW(a.op(OPC_CALL_FUNCTION, {1}), wr_error);       // too few
  EXPECT_THROW(a.op(OPC_CALL_FUNCTION, {256, 1}), wr_error);  // argc past a byte
  EXPECT_THROW(a.op(OPC_PUSH_OBJECT, {65536}), wr_error);
  EXPECT_THROW(a.op(OPC_GET_LOCAL, {40000}), wr_error);
  EXPECT_THROW(a.op(OPC_JUMP, {3}), wr_error);  // a number where a label goes
  EXPECT_THROW(a.op(OPC_PUSH_LIST, {wr_list({wr_code({1})})}), wr_error);
  EXPECT_THROW(a.op(OPC_SAY, {std::string(65534, 'x')}), wr_error);
  EXPECT_THROW(a.op(OPC_LINE_MARKER, {std::string(255, 'x')}), wr_error);
  EXPECT_THROW(a.op(static_cast<opc>(9)), wr_error);  // invalid code
  EXPECT_THROW(wr_argc_at_least(128), wr_error);
  a.bind(l);
  EXPECT_THROW(a.bind(l), wr_error);

  wr_asm unbound;
  unbound.op(OPC_JUMP, {unbound.new_label()});
  EXPECT_THROW(unbound.finish(), wr_error);

  wr_asm far;
  wr_label end = far.new_label();
  far.op(OPC_JUMP, {end});
  far.op(OPC_SKIP_BLOCK, {B(32800, 0)});
  far.bind(end);
  EXPECT_THROW(far.finish(), wr_error);
}

}  // namespace
}  // namespace lumo
