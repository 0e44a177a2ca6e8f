// Contents lists built on demand from the parser's locations, and the location and words an
// object created at run time inherits from its classes.
#include <gtest/gtest.h>

#include <algorithm>

#include "bif_support.h"
#include "vocab/voc.h"

namespace lumo::biftest {
namespace {

// Room R holds A and B, and C and D through their class K; D defines its location itself, so
// it is in no room. E is empty. K (a class, located in R) passes its words on; K2 is a class
// below it without a location of its own; K4 names an object that does not exist before K.
constexpr mcmon R = 1, E = 2, K = 3, A = 4, B = 5, C = 6, D = 7, K2 = 8, Z = 9, K3 = 10, K4 = 12;
constexpr std::uint16_t P_OTHER = 60;

void rooms(bif_env& e) {
  wr_game& g = e.g;
  g.add_object(R).prop(PRP_CONTENTS, wr_demand()).prop(P_OTHER, wr_demand());
  g.add_object(E).prop(PRP_CONTENTS, wr_demand());
  wr_object& k = g.add_object(K, {}, true);
  wr_object& k2 = g.add_object(K2, {K}, true);
  wr_object& a = g.add_object(A);
  wr_object& k3 = g.add_object(K3, {A}, true);
  g.add_object(K4, {K}, true);
  // Z's record comes first: the list follows object numbers, not record order.
  g.add_inh_for(g.add_object(Z), 0, R);
  g.add_inh_for(k, OBJREC_CLASS | OBJREC_VOCAB_INHERITED, R);
  g.add_inh_for(k2, OBJREC_CLASS | OBJREC_VOCAB_INHERITED);
  g.add_inh_for(k3, OBJREC_CLASS | OBJREC_VOCAB_INHERITED);
  g.add_inh({K4, OBJREC_CLASS | OBJREC_VOCAB_INHERITED, 0xFFFF, 0xFFFF, {99, K}});
  g.add_inh_for(a, OBJREC_VOCAB_INHERITED, R);
  g.add_inh_for(g.add_object(B), 0, R);
  g.add_inh_for(g.add_object(C, {K}), 0, 0xFFFF, R);
  g.add_inh_for(g.add_object(D, {K}), OBJREC_OWN_LOC, 0xFFFF, R);
  g.add_word(K, PN_NOUN, "widget", {}, REL_CLASS);
  g.add_word(K, PN_ADJECTIVE, "blue", {}, REL_CLASS);
  g.add_word(K2, PN_NOUN, "gadget", {}, REL_CLASS);
  g.add_word(A, PN_NOUN, "apple");
}

// Evaluates the contents property of `obj` and shows the result.
std::string contents(bif_env& e, mcmon obj, std::uint16_t prop = PRP_CONTENTS) {
  e.reset();
  const int err = err_of([&] { run_eval_prop(*e.rcx, nullptr, obj, prop, false, 0, obj); });
  return err ? "error " + std::to_string(err) : e.top();
}

std::string proptype(bif_env& e, mcmon obj) {
  return e.call(39, {wr_obj(obj), wr_propptr(PRP_CONTENTS)});
}

TEST(Contents, BuiltOnceFromLocations) {
  bif_env e;
  rooms(e);
  e.begin();
  EXPECT_EQ(proptype(e, R), "7");
  EXPECT_EQ(own_type(*e.cl, R, PRP_CONTENTS), DAT_DEMAND);
  EXPECT_EQ(contents(e, R), "[#4 #5 #6 #9]");
  EXPECT_EQ(own_type(*e.cl, R, PRP_CONTENTS), DAT_LIST);
  EXPECT_EQ(proptype(e, R), "7");
  EXPECT_EQ(contents(e, E), "[]");

  // The stored list is not rebuilt when locations change.
  voc_objrec(e.vcx, A)->loc = E;
  EXPECT_EQ(contents(e, R), "[#4 #5 #6 #9]");
  EXPECT_EQ(contents(e, K), "nil");  // no contents property at all
}

TEST(Contents, OnlyTheContentsPropertyIsBuilt) {
  bif_env e;
  rooms(e);
  e.begin();
  EXPECT_EQ(contents(e, R, P_OTHER), "error 1036");
  EXPECT_EQ(own_type(*e.cl, R, P_OTHER), DAT_DEMAND);
}

TEST(Contents, UndoBringsTheDemandBack) {
  bif_env e;
  rooms(e);
  e.begin(true);
  obj_undo_savepoint(*e.undo);
  EXPECT_EQ(contents(e, R), "[#4 #5 #6 #9]");
  obj_undo_to_savepoint(*e.undo);
  EXPECT_EQ(own_type(*e.cl, R, PRP_CONTENTS), DAT_DEMAND);
  voc_objrec(e.vcx, A)->loc = E;
  EXPECT_EQ(contents(e, R), "[#5 #6 #9]");
}

TEST(Contents, LargeRooms) {
  bif_env e;
  e.g.add_object(R).prop(PRP_CONTENTS, wr_demand());
  // More than 170 objects: more than one 512-byte step of the work buffer.
  std::vector<mcmon> in;
  for (mcmon n = 1000; n > 800; --n) {
    e.g.add_inh_for(e.g.add_object(n), 0, R);
    in.push_back(n);
  }
  e.begin();
  std::sort(in.begin(), in.end());
  std::string want = "[";
  for (mcmon n : in) want += (want.size() > 1 ? " #" : "#") + std::to_string(n);
  EXPECT_EQ(contents(e, R), want + "]");
}

// The words of `obj`, as "word/part of speech/flags".
std::vector<std::string> words(bif_env& e, mcmon obj) {
  std::vector<std::string> out;
  voc_each(
      e.vcx, obj,
      [](void* d, const voc_word& w, const voc_rel& r) {
        static_cast<std::vector<std::string>*>(d)->push_back(
            std::string(w.word1()) + "/" + std::to_string(r.pos) + "/" + std::to_string(r.flags));
      },
      &out);
  std::sort(out.begin(), out.end());
  return out;
}

// Makes an object of class `cls` with `new`; returns its number.
mcmon make(bif_env& e, mcmon cls) {
  e.reset();
  e.push(wr_obj(cls));
  run_new_object(*e.rcx, nullptr);
  return static_cast<mcmon>(e.rcx->runcxsp[-1].v);
}

using strings = std::vector<std::string>;

TEST(Inheritance, NewObjectsTakeLocationAndWords) {
  bif_env e;
  rooms(e);
  e.begin();
  const int added = REL_ADDED | REL_INHERITED;
  const std::string f = "/" + std::to_string(added);

  const mcmon k = make(e, K);
  EXPECT_EQ(voc_objrec(e.vcx, k)->iloc, R);
  EXPECT_EQ(words(e, k), (strings{"blue/4" + f, "widget/3" + f}));

  // Through a class without a location: the location its own class gave it.
  const mcmon k2 = make(e, K2);
  EXPECT_EQ(voc_objrec(e.vcx, k2)->iloc, R);
  EXPECT_EQ(words(e, k2), (strings{"blue/4" + f, "gadget/3" + f, "widget/3" + f}));

  // A plain object passes its words on only to an object made directly from it, and gives no
  // location.
  const mcmon a = make(e, A);
  EXPECT_EQ(voc_objrec(e.vcx, a)->iloc, MCMONINV);
  EXPECT_EQ(words(e, a), (strings{"apple/3" + f}));
  EXPECT_EQ(words(e, make(e, K3)), strings{});

  EXPECT_TRUE(e.warnings.empty());
  const std::string list = contents(e, R);
  EXPECT_NE(list.find("#" + std::to_string(k) + " "), std::string::npos) << list;
}

TEST(Inheritance, UndefinedSuperclassIsAWarning) {
  bif_env e;
  rooms(e);
  e.begin();
  const mcmon k4 = make(e, K4);
  ASSERT_EQ(e.warnings.size(), 1u);
  EXPECT_EQ(e.warnings[0].number, SUP_WARN_UNDEFINED);
  EXPECT_EQ(e.warnings[0].arg, "???");
  // The superclass after it still counts.
  EXPECT_EQ(voc_objrec(e.vcx, k4)->iloc, R);
  EXPECT_EQ(words(e, k4).size(), 2u);
}

TEST(Inheritance, DeletedWordsAreNotInherited) {
  bif_env e;
  rooms(e);
  e.begin();
  const wr_bytes blue = wr_data(wr_str("blue"));
  voc_delete(e.vcx, K, bytes(blue.data(), blue.size()), PN_ADJECTIVE, false, false, false);
  const mcmon k = make(e, K);
  EXPECT_EQ(words(e, k), strings{"widget/3/" + std::to_string(REL_ADDED | REL_INHERITED)});
}

}  // namespace
}  // namespace lumo::biftest
