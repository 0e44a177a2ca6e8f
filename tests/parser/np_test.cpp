// Noun phrases: lists read from typed commands and checked as entry lists (objects, flags and
// words), with the messages and trace lines of each path, the retries that shorten a phrase,
// and the limits on objects per word and entries per list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/txt.h"
#include "parser/vocnp.h"
#include "tok_env.h"
#include "vocab/voc.h"

namespace lumo::parsetest {
namespace {

// Two lamps, two coins, a numbered button, a bottle of wine, a glass and some milk, a coin slot
// and a tray with the adjective "in", a dial with the adjective "7", one sheep (noun and plural), a
// man with an abbreviation, a class word, articles and a preposition.
struct np_env : parse_env {
  np_env() {
    object("brass lamp", {{PN_NOUN, "lamp"}, {PN_ADJECTIVE, "brass"}, {PN_PLURAL, "lamps"}});
    object("red lamp", {{PN_NOUN, "lamp"}, {PN_ADJECTIVE, "red"}, {PN_PLURAL, "lamps"}});
    object("key", {{PN_NOUN, "key"}, {PN_ADJECTIVE, "small"}});
    object("gold coin", {{PN_NOUN, "coin"}, {PN_ADJECTIVE, "gold"}, {PN_PLURAL, "coins"}});
    object("silver coin", {{PN_NOUN, "coin"}, {PN_ADJECTIVE, "silver"}, {PN_PLURAL, "coins"}});
    object("button", {{PN_NOUN, "button"}, {PN_ADJECTIVE, "#"}});
    object("bottle", {{PN_NOUN, "bottle"}, {PN_NOUN, "wine"}});
    object("glass", {{PN_NOUN, "glass"}});
    object("milk", {{PN_NOUN, "milk"}});
    object("slot", {{PN_NOUN, "slot"}, {PN_ADJECTIVE, "coin"}});
    object("tray", {{PN_NOUN, "tray"}, {PN_ADJECTIVE, "in"}});
    object("seven", {{PN_ADJECTIVE, "7"}, {PN_NOUN, "dial"}});
    object("sheep", {{PN_NOUN, "sheep"}, {PN_PLURAL, "sheep"}});
    object("smith", {{PN_NOUN, "smith"}, {PN_NOUN, "mr."}});
    object("words", {{PN_ARTICLE, "the"}, {PN_ARTICLE, "a"}, {PN_PREP, "in"}});
    const mcmon cls = g.new_number();
    g.add_object(cls, {}, true);
    g.add_word(cls, PN_NOUN, "thing", {}, REL_CLASS);
    const mcmon num = object("numObj", {});
    g.set_req("numObj", num);
  }

  // Tokenizes and classifies `line`.
  void parse(const char* line) {
    voc_tokbuf tb = toks.buf();
    ASSERT_GE(voc_tokenize(io, line, tb, true, false), 0) << line;
    char cmd[VOC_LINE_SIZE];
    vcx.unknown_count = 0;
    ASSERT_EQ(voc_classify(io, tb, toks.cls, cmd, sizeof cmd), 0) << line;
    vcx.unknown_count = 0;  // a phrase's messages are not kept back here
  }
  // Reads a list from the first token.
  int read(const char* line, bool complain = false, bool multiple = true, bool actor = false) {
    parse(line);
    return read_parsed(complain, multiple, actor);
  }
  int read_parsed(bool complain = false, bool multiple = true, bool actor = false) {
    no_match = false;
    end = -1;
    return voc_read_list(io, np_reader{toks.ref, toks.cls}, 0, end, complain, list, multiple, actor,
                         no_match);
  }

  voc_toklist toks;
  np_entry list[NP_LIST_SIZE];
  int end = -1;
  bool no_match = false;
};

struct np_row {
  const char* line;
  int ret;
  int end;
  const char* list;      // the entries (when ret > 0)
  const char* out = "";  // what was printed
  bool complain = false;
  bool no_match = false;
};

void check(np_env& e, const np_row& r, bool multiple, bool actor) {
  e.clear_output();
  const int n = e.read(r.line, r.complain, multiple, actor);
  EXPECT_EQ(n, r.ret) << r.line;
  EXPECT_EQ(e.end, r.end) << r.line;
  if (n > 0) {
    EXPECT_EQ(show_list(e, e.list), r.list) << r.line;
    EXPECT_TRUE(np_is_end(e.list[n])) << r.line;
  }
  EXPECT_EQ(e.output(), r.out) << r.line;
  EXPECT_EQ(e.no_match, r.no_match) << r.line;
}

TEST(NounPhrases, Lists) {
  np_env e;
  e.go();
  const std::vector<np_row> rows = {
      {"lamp", 2, 1, "red lamp/-/lamp, brass lamp/-/lamp"},
      {"the brass lamp", 1, 3, "brass lamp/-/brass lamp"},
      {"lamps", 2, 1, "red lamp/PLURAL/lamps, brass lamp/PLURAL/lamps"},
      {"sheep", 1, 1, "sheep/-/sheep"},  // a noun and a plural of one object: one entry
      {"lamp, key", 3, 3, "red lamp/-/lamp, brass lamp/-/lamp, key/-/key"},
      {"lamp and small key", 3, 4, "red lamp/-/lamp, brass lamp/-/lamp, key/-/small key"},
      {"lamp,, key", 3, 4, "red lamp/-/lamp, brass lamp/-/lamp, key/-/key"},
      {"lamp, and", 2, 1, "red lamp/-/lamp, brass lamp/-/lamp"},  // trailing "and" left
      // all, both, any
      {"all", 1, 1, "-/ALL/A"},
      {"all but the brass lamp and the key", 3, 8,
       "-/ALL/A, brass lamp/EXCEPT/brass lamp, key/EXCEPT/key"},
      {"all lamps", 2, 2, "red lamp/PLURAL/lamps, brass lamp/PLURAL/lamps"},
      {"both lamps", 2, 2, "red lamp/PLURAL/lamps, brass lamp/PLURAL/lamps"},
      {"any lamp", 2, 2, "red lamp/ANY/lamp, brass lamp/ANY/lamp"},
      {"any of the lamps", 2, 4, "red lamp/PLURAL+ANY/lamps, brass lamp/PLURAL+ANY/lamps"},
      {"all lamp", 1, 1, "-/ALL/A"},  // "all" before a singular stands alone
      {"any of the lamp", 0, 0, ""},
      {"all of", -1, 2, "", "I think you left something out after \"all of\"."},
      {"both of", -1, 2, "", "There's something missing after \"both of\"."},
      {"any of", -1, 2, "", "I think you left something out after \"any of\"."},
      {"all of the lamps of", -1, 5, "", "I expected a noun after \"of\"."},
      {"the", -1, 1, "", "An article must be followed by a noun."},
      {"the of", -1, 1, "", "An article must be followed by a noun."},
      // counts and numbers
      {"3 coins", 2, 2, "silver coin/COUNT+PLURAL/3 coins, gold coin/COUNT+PLURAL/3 coins"},
      {"1 coin", 2, 2, "silver coin/COUNT/1 coin, gold coin/COUNT/1 coin"},
      {"3", 1, 1, "-/NUMBER/3"},
      {"7", 2, 1, "seven/-/7, numObj/NUMBER/7"},
      {"button 3", 1, 2, "button/-/button 3"},
      {"3 button", 1, 2, "button/-/3 button"},
      // "of", and a preposition inside the words
      {"bottle of wine", 1, 3, "bottle/-/bottle of wine"},
      {"glass of milk", 1, 1, "glass/-/glass"},
      {"coin in slot", 2, 1, "silver coin/-/coin, gold coin/-/coin"},
      // pronouns, strings, unknown words
      {"it", 1, 1, "-/IT/I"},
      {"them", 1, 1, "-/THEM/T"},
      {"her", 1, 1, "-/HER/R"},
      {"\"hello\"", 1, 1, "-/STRING/\"string\""},
      {"zork lamp", 1, 2, "-/UNKNOWN/zork lamp"},
      {"zork brass blorp", 2, 3, "-/UNKNOWN/zork brass blorp, -/UNKNOWN/zork brass blorp"},
      // no match: quiet, or message 9 with complaints on; a word naming nothing
      {"red key", 0, 0, "", "", false, true},
      {"red key", 0, 0, "", "I don't see any red key here.", true, true},
      {"thing", -1, 1, "", "I don't see any thing here."},
      {". lamp", 0, 0, ""},
  };
  for (const np_row& r : rows) check(e, r, true, false);
}

// One phrase only without `multiple`; an actor's name must be a plain phrase.
TEST(NounPhrases, SinglePhrasesAndActors) {
  np_env e;
  e.go();
  check(e, {"lamp, key", 2, 1, "red lamp/-/lamp, brass lamp/-/lamp"}, false, false);
  const std::vector<np_row> actor = {
      {"lamp, key", 2, 1, "red lamp/-/lamp, brass lamp/-/lamp"},
      {"all", 0, 0, ""},
      {"all lamps", 0, 0, ""},
      {"\"bob\"", 0, 0, ""},
      {"it", 1, 1, "-/IT/I"},
      {"red key", 0, 0, "", "", true, false},
      {"thing", 0, 0, ""},
      {"3", 0, 0, ""},
  };
  for (const np_row& r : actor) check(e, r, true, true);
}

TEST(NounPhrases, TraceOfRetries) {
  np_env e;
  e.go();
  auto traced = [&](const char* line, bool actor = false) {
    e.vcx.voc_flags = 0;
    e.parse(line);
    e.vcx.voc_flags = VF_TRACE;
    e.clear_output();
    return e.read_parsed(false, true, actor);
  };
  EXPECT_EQ(traced("glass of milk"), 1);
  EXPECT_EQ(e.output(),
            ". Reading noun phrase\n"
            "... glass (treating as noun)\n"
            "... milk (treating as noun)\n"
            "... can't find any objects matching these words\n"
            "... dropping the part after OF and retrying\n"
            "... glass (treating as noun)\n"
            "... found objects matching vocabulary:\n"
            "..... glass\n");
  EXPECT_EQ(traced("3 coins", true), 2);
  EXPECT_EQ(e.output(),
            ". Checking for actor\n"
            "... 3 (treating as adjective)\n"
            "... coins (treating as plural)\n"
            "... can't find any objects matching these words\n"
            "... treating the number as a count and retrying\n"
            "... coins (treating as plural)\n"
            "... found objects matching vocabulary:\n"
            "..... silver coin\n"
            "..... gold coin\n");
  EXPECT_EQ(traced("coin in slot"), 2);
  EXPECT_EQ(e.output(),
            ". Reading noun phrase\n"
            "... coin (treating as adjective)\n"
            "... in (treating as adjective)\n"
            "... can't find any objects matching these words\n"
            "... changing word to prep and retrying\n"
            "... coin (treating as noun)\n"
            "... found objects matching vocabulary:\n"
            "..... silver coin\n"
            "..... gold coin\n");
  EXPECT_EQ(traced("all but \"x\", it"), 3);
  EXPECT_EQ(e.output(),
            ". Reading noun phrase\n"
            "... found ALL\n"
            "... found ALL EXCEPT\n"
            ". Reading noun phrase\n"
            "... found quoted string\n"
            ". Reading noun phrase\n"
            "... found pronoun\n");
  EXPECT_EQ(traced("all of the sheep"), 1);
  EXPECT_EQ(e.output(),
            ". Reading noun phrase\n"
            "... found ALL/ANY/BOTH/EITHER OF\n"
            "... found ALL/ANY/BOTH/EITHER + noun phrase\n"
            "... sheep (treating as noun + plural)\n"
            "... found objects matching vocabulary:\n"
            "..... sheep\n");
}

TEST(NounPhrases, PhraseText) {
  np_env e;
  e.g.add_special_word(VOC_SW_OF, "de");
  e.g.add_special_word(VOC_SW_OF, "of");
  e.go();
  e.parse("the brass mr. of lamp");
  const np_reader rd{e.toks.ref, e.toks.cls};
  char text[NP_TEXT_SIZE];
  voc_phrase_text(e.vcx, rd, 1, 5, false, text, sizeof text);
  EXPECT_STREQ(text, "brass mr.\\ de lamp");
  voc_phrase_text(e.vcx, rd, 1, 3, true, text, sizeof text);
  EXPECT_STREQ(text, "brass mr.\\ ");
  voc_phrase_text(e.vcx, rd, 0, 5, false, text, 12);
  EXPECT_STREQ(text, "the brass ");  // "mr." and its escape do not fit
}

// A word that names a 200th object is message 3; a list of more than 200 entries message 11.
TEST(NounPhrases, Limits) {
  np_env e;
  e.go();
  for (mcmon o = 1000; o < 1200; ++o) vocadd2(e.vcx, PN_NOUN, o, 0, "widget");
  for (mcmon o = 2000; o < 2150; ++o) vocadd2(e.vcx, PN_NOUN, o, 0, "gadget");
  check(e,
        {"widget", -1, 1, "",
         "The word \"widget\" refers to too many objects.I don't see any widget here."},
        true, false);
  check(e, {"gadget, gadget", -1, 3, "", "You're referring to too many objects."}, true, false);
  // "all but" with 150 exceptions and the "all" entry still fits one list.
  EXPECT_EQ(e.read("all but gadget"), 151);
  EXPECT_EQ(e.list[150].flags, NP_EXCEPT);
}

// The intersection keeps a's order and or-s the plural marks.
TEST(NounPhrases, Intersect) {
  mcmon a[] = {5, 3, 9, 7};
  std::uint8_t am[] = {0, 1, 0, 0};
  const mcmon b[] = {7, 9, 5, 8};
  const std::uint8_t bm[] = {1, 0, 0, 1};
  ASSERT_EQ(voc_intersect(a, am, 4, b, bm, 4), 3u);
  EXPECT_EQ(std::vector<mcmon>(a, a + 3), (std::vector<mcmon>{5, 9, 7}));
  EXPECT_EQ(std::vector<int>(am, am + 3), (std::vector<int>{0, 0, 1}));
}

}  // namespace
}  // namespace lumo::parsetest
