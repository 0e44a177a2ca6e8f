// The builder's objects, read back through the game reader: property values of every type,
// superclasses and flags, inheritance records, vocabulary and verb templates.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "mk_support.h"
#include "objects/lst.h"
#include "vocab/voc.h"
#include "vocab/voccx.h"

namespace lumo {
namespace {

using mktest::game;
using mktest::load;

// Every kind of property value, written as an author writes it.
TEST(MkObjects, PropertyValuesOfEveryType) {
  // The source uses K and f before they are declared, so this also checks that the builder
  // resolves names whatever their order: `c` has to come out as 10 + 1 = 11.
  auto g = load(R"(
    object target { }
    object thing {
      n = 42;
      neg = -2147483648;
      hex = 0xFFFFFFFF;
      folded = 2 * 3 + 1;
      o = target;
      s = "a \"quoted\" \\ word";
      nothing = nil;
      yes = true;
      l = [1, "two", [3, [nil]], target, fn f, prop n, true];
      empty = [];
      d says "Printed\n when %you% look.";
      fp = fn f;
      pp = prop n;
      syn same_as n;
      redir via target;
      later = demand;
      c = K + 1;
      m(a) { return a; }
    }
    const K = 10;
    function f() { }
  )");
  ASSERT_TRUE(g);
  // Functions and objects share one table of numbers, which is why `f` is looked up with obj().
  const mcmon target = g->obj("target"), f = g->obj("f");
  const std::uint16_t n = g->prop("n");
  struct row {
    const char* prop;
    wr_val want;
  };
  // Numbers are signed 32-bit values: 0xFFFFFFFF has every bit set and so reads as -1. The minimum
  // is written as -2147483647 - 1 because 2147483648 itself does not fit an int. `folded` must
  // already be the number 7 in the file, not code that computes it.
  const row rows[] = {
      {"n", wr_num(42)},
      {"neg", wr_num(-2147483647 - 1)},
      {"hex", wr_num(-1)},
      {"folded", wr_num(7)},
      {"o", wr_obj(target)},
      {"s", wr_str(R"(a \"quoted\" \\ word)")},  // stored as written: the formatter reads it
      {"nothing", wr_nil()},
      {"yes", wr_true()},
      {"l", wr_list({wr_num(1), wr_str("two"), wr_list({wr_num(3), wr_list({wr_nil()})}),
                     wr_obj(target), wr_fnptr(f), wr_propptr(n), wr_true()})},
      {"empty", wr_list({})},
      {"d", wr_dstr(R"(Printed\n when %you% look.)")},
      {"fp", wr_fnptr(f)},
      {"pp", wr_propptr(n)},
      {"syn", wr_synonym(n)},
      {"redir", wr_redirect(target)},
      {"later", wr_demand()},
      {"c", wr_num(11)},
  };
  for (const row& r : rows) {
    // own() looks at the object itself, not at its superclasses, and gives type 0 when the
    // property is missing, so an omitted property fails the type check below.
    const game::value v = g->own("thing", r.prop);
    EXPECT_EQ(v.type, r.want.type) << r.prop;
    EXPECT_EQ(mktest::hex(v.data), mktest::hex(wr_data(r.want))) << r.prop;
  }
  // A method is stored as code even though its body only returns its argument. Just the type is
  // compared, not the byte code.
  EXPECT_EQ(g->own("thing", "m").type, DAT_CODE);
  // Every object gets its contents built on demand unless it says otherwise.
  EXPECT_EQ(g->own("thing", "contents").type, DAT_DEMAND);
}

TEST(MkObjects, FixedPropertyNamesHaveTheRunTimeNumbers) {
  auto g = load(R"(
    object o {
      short_name says "o"; the_name says "the o"; a_name says "an o";
      location = nil; contents = []; templates = nil; on_create(x) { } on_delete { }
      allows_verb = true; status_line = nil; pronoun_him = nil; action = nil;
    }
  )");
  ASSERT_TRUE(g);
  // Several of these names, such as `verb`, `plural` and `direct_check`, do not occur in the
  // source above. They must be in the builder's table all the same, because prop() throws for an
  // unknown name.
  const std::pair<const char*, std::uint16_t> fixed[] = {
      {"verb", PN_VERB},
      {"noun", PN_NOUN},
      {"plural", PN_PLURAL},
      {"short_name", PN_SHORT_NAME},
      {"the_name", PN_THE_NAME},
      {"a_name", PN_A_NAME},
      {"location", PN_LOCATION},
      {"contents", 17},
      {"templates", PN_TEMPLATE_LONG},
      {"short_templates", PN_TEMPLATE_SHORT},
      {"on_create", 39},
      {"on_delete", 40},
      {"allows_verb", PN_ME_ALLOWS},
      {"status_line", PN_STATUS_LINE},
      {"pronoun_him", PN_IS_HIM},
      {"action", PN_VERB_ACTION},
      {"direct_check", PN_DOBJ_CHECK},
      {"indirect_unknown", PN_IOBJ_UNKNOWN},
  };
  for (const auto& [name, num] : fixed) EXPECT_EQ(g->prop(name), num) << name;
  // The object's own contents replace the demand value.
  EXPECT_EQ(g->own("o", "contents").type, DAT_LIST);
  // Other names are numbered above the fixed ones, in order of first mention.
  auto h = load("object o { first = 1; second = 2; } function f() { return o.third; }");
  ASSERT_TRUE(h);
  // 54 is the first number after the fixed names. `third` belongs to no object and is only
  // mentioned in an expression, yet it takes the next number, 56.
  EXPECT_EQ(h->prop("first"), 54);
  EXPECT_EQ(h->prop("second"), 55);
  EXPECT_EQ(h->prop("third"), 56);
}

// Superclass lists in order, the class flag, locations and what is inherited from classes.
TEST(MkObjects, ClassesLocationsAndInheritanceRecords) {
  auto g = load(R"(
    object room1 { }
    object room2 { }
    class fixture { location = room1; }
    class decor is fixture { }
    class movable { }
    object vase is movable, decor { }        // inherits room1 through decor and fixture
    object rug is decor { location = room2; } // its own location
    object ghost is decor { location(a) { return nil; } }  // decides for itself
    class private_kind { keep_words; }
    object loner is private_kind { share_words; }
  )");
  ASSERT_TRUE(g);
  voccx& v = g->env.vcx;
  // `loc` is the location an object states itself and `iloc` the one it gets from its classes; a
  // null name here stands for MCMONINV in the record.
  struct row {
    const char* name;
    bool is_class;
    std::vector<const char*> supers;
    int flags;  // OBJREC_*
    const char* loc;
    const char* iloc;
  };
  // A class hands on its words unless it says keep_words, so private_kind lacks
  // OBJREC_VOCAB_INHERITED; an object does so only with share_words, as loner does. For vase the
  // search finds nothing in movable, goes on to decor and reaches room1 in fixture. ghost has a
  // method as its location: there is no object to record, so `loc` is empty, but OBJREC_OWN_LOC is
  // set and room1 is not inherited.
  const row rows[] = {
      {"fixture",
       true,
       {},
       OBJREC_CLASS | OBJREC_VOCAB_INHERITED | OBJREC_OWN_LOC,
       "room1",
       nullptr},
      {"decor", true, {"fixture"}, OBJREC_CLASS | OBJREC_VOCAB_INHERITED, nullptr, "room1"},
      {"vase", false, {"movable", "decor"}, 0, nullptr, "room1"},
      {"rug", false, {"decor"}, OBJREC_OWN_LOC, "room2", nullptr},
      {"ghost", false, {"decor"}, OBJREC_OWN_LOC, nullptr, nullptr},
      {"private_kind", true, {}, OBJREC_CLASS, nullptr, nullptr},
      {"loner", false, {"private_kind"}, OBJREC_VOCAB_INHERITED, nullptr, nullptr},
  };
  for (const row& r : rows) {
    const mcmon o = g->obj(r.name);
    const voc_obj* rec = voc_objrec(v, o);
    // Must stop the test here, since the record is dereferenced right after.
    ASSERT_NE(rec, nullptr) << r.name;
    EXPECT_EQ(rec->flags, r.flags) << r.name;
    EXPECT_EQ(rec->loc, r.loc ? g->obj(r.loc) : MCMONINV) << r.name;
    EXPECT_EQ(rec->iloc, r.iloc ? g->obj(r.iloc) : MCMONINV) << r.name;
    std::vector<mcmon> want;
    // The order is part of the check, because the lookup depends on it: vase must list movable
    // before decor.
    for (const char* s : r.supers) want.push_back(g->obj(s));
    const std::span<const mcmon> got = rec->supers();
    EXPECT_EQ(std::vector<mcmon>(got.begin(), got.end()), want) << r.name;
    // The object record itself says the same.
    const std::vector<std::uint8_t> body = g->env.body(o);
    EXPECT_EQ((obj_flags(body.data()) & OBJ_FLAG_CLASS) != 0, r.is_class) << r.name;
    // The counts have to match before the loop, which reads one entry of the body for each
    // expected superclass.
    ASSERT_EQ(obj_nsc(body.data()), want.size()) << r.name;
    // The superclass numbers follow the object header, two bytes each. For vase, movable is at
    // offset 0 after the header and decor at offset 2.
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(ld_u16(body.data() + OBJ_HEADER_SIZE + 2 * i), want[i]) << r.name;
  }
  // The property lookup follows the superclass list: vase finds fixture's location.
  EXPECT_EQ(obj_find_prop(*g->env.cl, g->obj("vase"), PN_LOCATION, false).obj, g->obj("fixture"));
}

using word_rec =
    std::tuple<std::string, std::string, std::string, int, int>;  // w1 w2 obj pos flags

// Gathers the vocabulary of the loaded game as a set, so the order in which the reader visits
// words does not matter. The flags are part of each tuple: a word an object owns and the same word
// inherited count as two different entries.
std::set<word_rec> words_of(game& g) {
  // The callback captures nothing and gets its state through a data pointer, so the name table and
  // the output travel together in this struct.
  struct ctx {
    game* g;
    std::map<mcmon, std::string> names;
    std::set<word_rec> out;
  } c{&g, {}, {}};
  // Turns the builder's name-to-number table round, so that expected rows can use names instead of
  // numbers that shift when the source changes.
  for (const auto& [name, num] : g.result().objects) c.names[num] = name;
  voc_each(
      g.env.vcx, MCMONINV,
      [](void* data, const voc_word& w, const voc_rel& r) {
        auto* x = static_cast<ctx*>(data);
        // An object number without a name gives an empty string, which no expected row has, so a
        // stray word still makes the comparison fail.
        x->out.emplace(std::string(w.word1()), std::string(w.word2()), x->names[r.obj], r.pos,
                       r.flags);
      },
      &c);
  return c.out;
}

TEST(MkObjects, VocabularyInEveryPartOfSpeechAndInherited) {
  auto g = load(R"(
    class coin_kind { noun "coin"; plural "coins"; adjective "#"; }
    class secret { keep_words; noun "secret"; }
    object penny is coin_kind, secret { adjective "copper"; noun "coin"; }
    object take_verb { verb "take", "pick up", "Get"; }
    object on_prep { preposition "on", "onto"; }
    object the_art { article "the"; }
    object mimic is penny { share_words; noun "mimic"; }
    object copy is mimic { }
  )");
  ASSERT_TRUE(g);
  // The sets must be equal, so the rows that are absent matter too. penny has no "secret", because
  // that class keeps its words, and mimic has no "copper", because penny does not share. mimic
  // still gets "coin", "coins" and "#" from coin_kind, reached through penny. A two-word verb such
  // as "pick up" is split into its first and second word.
  const std::set<word_rec> want = {
      {"coin", "", "coin_kind", PN_NOUN, REL_CLASS},
      {"coins", "", "coin_kind", PN_PLURAL, REL_CLASS},
      {"#", "", "coin_kind", PN_ADJECTIVE, REL_CLASS},
      {"secret", "", "secret", PN_NOUN, REL_CLASS},
      // Own words first; the class's noun "coin" is not copied a second time.
      {"copper", "", "penny", PN_ADJECTIVE, 0},
      {"coin", "", "penny", PN_NOUN, 0},
      {"coins", "", "penny", PN_PLURAL, REL_INHERITED},
      {"#", "", "penny", PN_ADJECTIVE, REL_INHERITED},
      {"take", "", "take_verb", PN_VERB, 0},
      {"pick", "up", "take_verb", PN_VERB, 0},
      {"get", "", "take_verb", PN_VERB, 0},  // the run-time folds the case
      {"on", "", "on_prep", PN_PREP, 0},
      {"onto", "", "on_prep", PN_PREP, 0},
      {"the", "", "the_art", PN_ARTICLE, 0},
      // An object that does not share (penny) hands on nothing of its own, but the sharing
      // classes above it still reach further objects; one that shares (mimic) hands on its
      // own words and the ones it inherited.
      {"mimic", "", "mimic", PN_NOUN, 0},
      {"coin", "", "mimic", PN_NOUN, REL_INHERITED},
      {"coins", "", "mimic", PN_PLURAL, REL_INHERITED},
      {"#", "", "mimic", PN_ADJECTIVE, REL_INHERITED},
      {"mimic", "", "copy", PN_NOUN, REL_INHERITED},
      {"coin", "", "copy", PN_NOUN, REL_INHERITED},
      {"coins", "", "copy", PN_PLURAL, REL_INHERITED},
      {"#", "", "copy", PN_ADJECTIVE, REL_INHERITED},
  };
  EXPECT_EQ(words_of(*g), want);
}

TEST(MkObjects, VerbTemplatesInBothForms) {
  auto g = load(R"(
    object in_prep { preposition "in"; }
    object with_prep { preposition "with"; }
    object put_verb {
      verb "put";
      template direct(verify_put, put);
      template in_prep direct(verify_put_in, put_in) indirect(verify_into, into);
      template with_prep direct(verify_put_with, put_with) indirect(verify_with, with) direct_first;
      template short direct(verify_put, put);
      template short in_prep direct(verify_put_in, put_in) indirect(verify_into, into);
    }
  )");
  ASSERT_TRUE(g);
  auto p = [&](const char* n) { return g->prop(n); };
  const mcmon in = g->obj("in_prep"), with = g->obj("with_prep");
  // An entry holds the preposition, then the indirect object's verify and action properties, then
  // the direct object's pair, then the flags, although the source names the direct object first.
  // Without a preposition the first field is 0xFFFF, and without an indirect object its two
  // properties are 0.
  const std::vector<wr_tpl_entry> long_form = {
      {0xFFFF, 0, 0, p("verify_put"), p("put"), 0},
      {in, p("verify_into"), p("into"), p("verify_put_in"), p("put_in"), 0},
      {with, p("verify_with"), p("with"), p("verify_put_with"), p("put_with"), TPL_DOBJ_FIRST},
  };
  // The two short templates in the source repeat the first two long ones, so the same entries are
  // expected. The one with `direct_first` exists only in the long form.
  const std::vector<wr_tpl_entry> short_form = {long_form[0], long_form[1]};
  // Both kinds come from the same `template` statement but go to separate properties, each with
  // its own data type and encoding: DAT_TPL2 for the long form, DAT_TPL for the short one.
  const game::value l = g->own("put_verb", "templates");
  EXPECT_EQ(l.type, DAT_TPL2);
  EXPECT_EQ(mktest::hex(l.data), mktest::hex(wr_data(wr_tpl2(long_form))));
  const game::value s = g->own("put_verb", "short_templates");
  EXPECT_EQ(s.type, DAT_TPL);
  EXPECT_EQ(mktest::hex(s.data), mktest::hex(wr_data(wr_tpl(short_form))));
}

}  // namespace
}  // namespace lumo
