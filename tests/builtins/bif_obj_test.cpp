// The object built-ins over a small class graph read from a game file: walking objects with
// and without a class, class tests, property questions, and undo.
#include <gtest/gtest.h>

#include "bif_support.h"
#include "vocab/voccx.h"

namespace lumo::biftest {
namespace {

// Checks the built-ins that walk, test and question objects, and the one that undoes changes, by
// comparing the stack dump each call leaves. class_graph fills a bif_env with the same classes and
// objects, begin then writes and reads that game, and obj_case rows cover the single calls. The
// separate tests cover what one row cannot hold: objects made at run time, an object that is its
// own superclass, and undo over several calls. Each call empties the stack first, so only game
// state carries over from one to the next.
constexpr int FIRSTOBJ = 32, NEXTOBJ = 33, ISCLASS = 34, UNDO = 37, DEFINED = 38, PROPTYPE = 39,
              FIRSTSC = 54;

// Two classes C and D (D below C), objects O1 of C, O2 of D, O3 of no class, and HI of C on
// the object table's second page.
constexpr mcmon C = 1, D = 2, O1 = 3, O2 = 4, O3 = 5, HI = 300;
constexpr std::uint16_t P_NUM = 60, P_METH = 61, P_DSTR = 62, P_SYN = 63, P_LIST = 64, P_STR = 65,
                        P_NONE = 99;

// Must run before begin, which writes and reads the game. The references are used again after
// later add_object calls, so add_object must not move objects it has already added. Only C and O3
// get properties, so O1, O2 and HI can answer property questions only by inheritance.
void class_graph(bif_env& e) {
  wr_game& g = e.g;
  wr_object& c = g.add_object(C, {}, true);
  c.prop(P_NUM, wr_num(1))
      .prop(P_METH, vmtest::vm_env::code([](wr_asm& a) { a.op(OPC_RETURN); }))
      .prop(P_DSTR, wr_dstr("shown"))
      .prop(P_SYN, wr_synonym(P_NUM))
      .prop(17, wr_demand());
  wr_object& d = g.add_object(D, {C}, true);
  wr_object& o1 = g.add_object(O1, {C});
  wr_object& o2 = g.add_object(O2, {D});
  wr_object& o3 = g.add_object(O3);
  o3.prop(P_LIST, wr_list({wr_num(1)})).prop(P_STR, wr_str("s"));
  wr_object& hi = g.add_object(HI, {C});
  g.add_inh_for(c, OBJREC_CLASS);
  g.add_inh_for(d, OBJREC_CLASS);
  for (const wr_object* o : {&o1, &o2, &o3, &hi}) g.add_inh_for(*o, 0);
}

struct obj_case {
  int bif;
  std::vector<wr_val> args;
  std::string stack;
};

// The plain tests further down use the same name without a clash, because GoogleTest registers
// this suite under the prefixed name Table/ObjectBuiltins.
class ObjectBuiltins : public ::testing::TestWithParam<obj_case> {};

TEST_P(ObjectBuiltins, Case) {
  bif_env e;
  class_graph(e);
  e.begin();
  const obj_case& c = GetParam();
  EXPECT_EQ(e.call(c.bif, c.args), c.stack);
}

wr_val O(mcmon n) { return wr_obj(n); }
wr_val P(std::uint16_t p) { return wr_propptr(p); }

// Walks skip the classes: nextobj from C (1) passes D (2) and gives #3. A nil first argument to
// isclass gives nil before the second is checked, so even the number 5 passes there. proptype
// follows synonyms: O2 finds P_SYN on C by way of D, goes on to P_NUM, and answers 1, the type of
// a number.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectBuiltins,
    ::testing::Values(
        obj_case{FIRSTOBJ, {}, "#3"}, obj_case{FIRSTOBJ, {O(C)}, "#3"},
        obj_case{FIRSTOBJ, {O(D)}, "#4"}, obj_case{FIRSTOBJ, {O(O3)}, "nil"},
        obj_case{FIRSTOBJ, {wr_num(1)}, "error 1010"},
        obj_case{FIRSTOBJ, {O(C), O(C)}, "error 1025"}, obj_case{NEXTOBJ, {O(O1)}, "#4"},
        obj_case{NEXTOBJ, {O(O3)}, "#300"}, obj_case{NEXTOBJ, {O(HI)}, "nil"},
        obj_case{NEXTOBJ, {O(O1), O(D)}, "#4"}, obj_case{NEXTOBJ, {O(O2), O(C)}, "#300"},
        obj_case{NEXTOBJ, {O(C)}, "#3"}, obj_case{NEXTOBJ, {wr_nil()}, "error 1010"},
        obj_case{NEXTOBJ, {O(O1), wr_num(1)}, "error 1010"}, obj_case{NEXTOBJ, {}, "error 1025"},
        obj_case{FIRSTSC, {O(O2)}, "#2"}, obj_case{FIRSTSC, {O(O3)}, "nil"},
        obj_case{FIRSTSC, {wr_num(3)}, "error 1010"}, obj_case{ISCLASS, {O(O2), O(C)}, "true"},
        obj_case{ISCLASS, {O(O1), O(D)}, "nil"}, obj_case{ISCLASS, {O(O1), O(O1)}, "nil"},
        obj_case{ISCLASS, {O(D), O(C)}, "true"}, obj_case{ISCLASS, {wr_nil(), wr_num(5)}, "nil"},
        obj_case{ISCLASS, {wr_num(3), O(C)}, "error 1010"},
        obj_case{ISCLASS, {O(O1), wr_num(1)}, "error 1010"},
        obj_case{ISCLASS, {O(O1)}, "error 1025"}, obj_case{DEFINED, {O(O1), P(P_NUM)}, "true"},
        obj_case{DEFINED, {O(O1), P(P_SYN)}, "true"}, obj_case{DEFINED, {O(O1), P(P_NONE)}, "nil"},
        obj_case{DEFINED, {wr_num(3), P(P_NUM)}, "error 1010"},
        obj_case{DEFINED, {O(O1), wr_num(P_NUM)}, "error 1012"},
        obj_case{PROPTYPE, {O(O1), P(P_METH)}, "6"}, obj_case{PROPTYPE, {O(O1), P(P_DSTR)}, "9"},
        obj_case{PROPTYPE, {O(O1), P(P_NONE)}, "5"}, obj_case{PROPTYPE, {O(O1), P(17)}, "7"},
        obj_case{PROPTYPE, {O(O1), P(P_NUM)}, "1"}, obj_case{PROPTYPE, {O(O2), P(P_SYN)}, "1"},
        obj_case{PROPTYPE, {O(O3), P(P_LIST)}, "7"}, obj_case{PROPTYPE, {O(O3), P(P_STR)}, "3"},
        obj_case{PROPTYPE, {O(O3), wr_nil()}, "error 1012"},
        obj_case{PROPTYPE, {O(O3)}, "error 1025"}));

// Every object firstobj and nextobj visit, in order.
std::string walk(bif_env& e) {
  std::string seen;
  std::string at = e.call(FIRSTOBJ, {});
  while (at != "nil" && at.rfind("error", 0) != 0) {
    seen += at + " ";
    // Dropping the "#" turns "#300" into 300. The stack is cleared by each call, so `at` alone
    // holds the position of the walk.
    at = e.call(NEXTOBJ, {wr_obj(static_cast<mcmon>(std::stoi(at.substr(1))))});
  }
  // The ending is part of the result, so a walk cut short by an error differs from one that
  // reached nil.
  return seen + at;
}

TEST(ObjectBuiltins, WalkIncludesObjectsMadeAtRunTime) {
  bif_env e;
  class_graph(e);
  e.begin();
  EXPECT_EQ(walk(e), "#3 #4 #5 #300 nil");
  e.push(wr_obj(D));
  run_new_object(*e.rcx, nullptr);
  // Taken as text now, because the calls inside walk clear the stack that holds the new object.
  const std::string made = e.show(e.rcx->runcxsp[-1]);
  const std::string all = walk(e);
  // The trailing space keeps a number such as #30 from matching the start of #300.
  EXPECT_NE(all.find(made + " "), std::string::npos) << all;
  EXPECT_EQ(e.call(ISCLASS, {wr_obj(static_cast<mcmon>(std::stoi(made.substr(1)))), wr_obj(C)}),
            "true");
}

TEST(ObjectBuiltins, ObjectListingItselfAsSuperclass) {
  bif_env e;
  wr_object& self = e.g.add_object(7, {7});
  e.g.add_inh_for(self, 0);
  e.begin();
  // An ordinary object is not its own class (O1 with O1 gives nil in the table); here the
  // superclass list makes it one, and the search must still end.
  EXPECT_EQ(e.call(ISCLASS, {wr_obj(7), wr_obj(7)}), "true");
}

TEST(ObjectBuiltins, UndoWithoutLog) {
  bif_env e;
  class_graph(e);
  e.begin();
  EXPECT_EQ(e.call(UNDO, {}), "nil");
  EXPECT_TRUE(e.vcx.voc_flags & VF_SKIP_REST);
  EXPECT_EQ(e.call(UNDO, {wr_nil()}), "error 1025");
}

TEST(ObjectBuiltins, UndoToSavepoint) {
  bif_env e;
  class_graph(e);
  e.begin(true);
  std::uint8_t five[4];
  st_i32(five, 5);

  // No savepoint: the change is not recorded and undo reports nothing done.
  obj_set_prop(*e.cl, O3, P_NUM, DAT_NUMBER, five, &e.hooks);
  EXPECT_EQ(e.call(UNDO, {}), "nil");
  EXPECT_EQ(own_type(*e.cl, O3, P_NUM), DAT_NUMBER);
  EXPECT_TRUE(e.vcx.voc_flags & VF_SKIP_REST);

  // After a savepoint the change is taken back, once.
  e.vcx.voc_flags = 0;
  obj_undo_savepoint(*e.undo);
  obj_set_prop(*e.cl, O1, P_NUM, DAT_NUMBER, five, &e.hooks);
  EXPECT_EQ(own_type(*e.cl, O1, P_NUM), DAT_NUMBER);
  EXPECT_EQ(e.call(UNDO, {}), "true");
  // O1 had only the P_NUM inherited from C, so undo has to remove the new entry altogether; type 0
  // means O1 has none of its own.
  EXPECT_EQ(own_type(*e.cl, O1, P_NUM), 0);
  EXPECT_TRUE(e.vcx.voc_flags & VF_SKIP_REST);
  EXPECT_EQ(e.call(UNDO, {}), "nil");
}

}  // namespace
}  // namespace lumo::biftest
