// Reading lines, tokenizing and word classes: prompts and the hooks around a read, the token
// forms (words, numbers, abbreviations, compound and special words, strings, punctuation), the
// limits of the token buffer, classes with the trace, and the unknown-word dialogue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "output/txt.h"
#include "parser/voctok.h"
#include "tok_env.h"
#include "vocab/voc.h"
#include "vocab/voc_support.h"

namespace lumo::parsetest {
namespace {

// A game with a little vocabulary: verbs, a lamp with nouns, plurals and an adjective, an
// abbreviation, prepositions, articles and two compound words.
struct tok_env : parse_env {
  mcmon lamp, smith, coin, thing;
  tok_env() {
    lamp = object("lamp", {{PN_NOUN, "lamp"},
                           {PN_NOUN, "flashlight"},
                           {PN_PLURAL, "lamps"},
                           {PN_PLURAL, "flashlights"},
                           {PN_ADJECTIVE, "brass"}});
    smith = object("smith", {{PN_NOUN, "smith"}, {PN_NOUN, "mr."}});
    coin = object("coin", {{PN_NOUN, "coin"}, {PN_NOUN, "pad"}});
    const mcmon verbs = object("verbs", {{PN_VERB, "take"},
                                         {PN_VERB, "drop"},
                                         {PN_VERB, "type"},
                                         {PN_VERB, "look"},
                                         {PN_PREP, "in"},
                                         {PN_PREP, "on"},
                                         {PN_ARTICLE, "the"},
                                         {PN_ARTICLE, "a"}});
    g.add_word(verbs, PN_VERB, "pick", "up");
    thing = g.new_number();
    g.add_object(thing, {}, true);
    g.add_word(thing, PN_NOUN, "thing", {}, REL_CLASS);
    g.add_compound("in", "to", "into");
    g.add_compound("every", "thing", "everything");
  }

  // Tokenizes `line`; the token list, or "error" after a punctuation error.
  std::string tokens(const char* line, bool one_ones = false) {
    voc_tokbuf tb = list.buf();
    const int n = voc_tokenize(io, line, tb, true, one_ones);
    if (n < 0) return "error";
    EXPECT_EQ(voc_token_count(list.ref), static_cast<std::size_t>(n)) << line;
    return show_tokens(list.ref);
  }

  voc_toklist list;
};

TEST(Tokenizer, TokenForms) {
  tok_env e;
  e.go();
  struct row {
    const char* line;
    bool one_ones;
    const char* tokens;
  };
  const std::vector<row> rows = {
      {"take lamp; drop it", false, "take|lamp|.|drop|I"},
      {"Take The LAMP", false, "take|the|lamp"},
      {"  \t ", false, ""},
      {"", false, ""},
      // an abbreviation keeps its "." only when the vocabulary knows the word with it
      {"mr. smith", false, "mr.|smith"},
      {"dr. smith", false, "dr|.|smith"},
      {"lamp.", false, "lamp|."},
      // special words: six characters compared; "of" is never replaced
      {"exceptional everything all allow and then of", false, "X|A|A|allow|,|.|of"},
      {"both but either any them him her", false, "B|X|Y|Y|T|M|R"},
      {"one ones", false, "one|ones"},
      {"one ones", true, "N|P"},
      // numbers keep their letters as typed
      {"get 3RD coin 12", false, "get|3RD|coin|12"},
      {"a,b:c!d?e;f", false, "a|,|b|,|c|.|d|.|e|.|f"},
      {"-x o'neil caf\xe9", false, "-x|o'neil|caf\xe9"},
      // a tab separates words as a blank does; a byte of 128 or above never ends a word
      {"take\tlamp\t", false, "take|lamp"},
      {"x key\xa8s \xa8", false, "x|key\xa8s|\xa8"},
      // strings: backslashes doubled; either quotation mark; unterminated at the line end
      {"say \"Hi \\ there\" now", false, "say|\"Hi \\\\ there\"|now"},
      {"say 'it\"s' now", false, "say|\"it\"s\"|now"},
      {"say \"open", false, "say|\"open\""},
      {"say \"\"", false, "say|\"\""},
      // compound words replace two tokens; the compound may then be a special word
      {"go in to room", false, "go|into|room"},
      {"take every thing", false, "take|A"},
      {"in to to", false, "into|to"},
  };
  for (const row& r : rows) EXPECT_EQ(e.tokens(r.line, r.one_ones), r.tokens) << r.line;
}

TEST(Tokenizer, UnknownPunctuationIsMessageOne) {
  tok_env e;
  e.go();
  EXPECT_EQ(e.tokens("take #3"), "error");
  EXPECT_EQ(e.output(), "I don't understand the punctuation \"#\".");
}

// The game's special-word table replaces the built-in one and matches whole words.
TEST(Tokenizer, GameSpecialWords) {
  tok_env e;
  e.g.add_special_word(VOC_SW_OF, "de");
  e.g.add_special_word(VOC_SW_ALL, "tout");
  e.g.add_special_word(VOC_SW_ALL, "tous");
  e.g.add_special_word(VOC_SW_IT, "le");
  e.g.add_special_word(VOC_SW_ONE, "un");
  e.go();
  EXPECT_EQ(e.tokens("tout tous toutes all de le un"), "A|A|toutes|all|de|I|un");
  EXPECT_EQ(e.tokens("un", true), "N");
  EXPECT_TRUE(voc_is_special(e.vcx, "de", VOC_SW_OF));
  EXPECT_FALSE(voc_is_special(e.vcx, "of", VOC_SW_OF));
  EXPECT_EQ(voc_of_word(e.vcx), "de");
  EXPECT_EQ(voc_special_word(e.vcx, VOC_SW_IT), "le");
  EXPECT_EQ(voc_special_word(e.vcx, VOC_SW_HER), "");
}

// Tokens that do not fit the buffer end the list; nothing is written past it.
TEST(Tokenizer, FullBuffersEndTheList) {
  tok_env e;
  e.go();
  // A string of 126 backslashes needs 256 bytes once they are doubled.
  EXPECT_EQ(e.tokens(("\"" + std::string(126, '\\')).c_str()), "");
  EXPECT_EQ(e.tokens(("a \"" + std::string(126, '\\')).c_str()), "a");
  const std::string commas(300, ',');
  voc_tokbuf tb = e.list.buf();
  EXPECT_EQ(voc_tokenize(e.io, commas.c_str(), tb, true, false), 127);
  char text[8];
  char* refs[3];
  voc_tokbuf small{text, sizeof text, refs, 3};
  EXPECT_EQ(voc_tokenize(e.io, "aa bb cc", small, true, false), 2);
  EXPECT_EQ(show_tokens(refs), "aa|bb");
  char* two[3];
  voc_tokbuf few{e.list.text, sizeof e.list.text, two, 3};
  EXPECT_EQ(voc_tokenize(e.io, "a b c", few, true, false), 2);
}

// Tokens written back as typed tokenize to the same tokens.
TEST(Tokenizer, TokenTextRoundTrip) {
  tok_env e;
  e.go();
  for (const char* line : {"say \"a \\ b\" 'x\"y' 3rd X ,", "take \"\" lamp"}) {
    e.tokens(line);
    std::string again;
    char buf[VOC_TOKBUF_SIZE];
    for (std::size_t i = 0; !voc_tok_end(e.list.ref[i]); ++i)
      again += std::string(buf, voc_token_text(e.list.ref[i], buf, sizeof buf)) + " ";
    const std::string first = show_tokens(e.list.ref);
    voc_tokbuf tb = e.list.buf();
    voc_tokenize(e.io, again.c_str(), tb, false, false);
    EXPECT_EQ(show_tokens(e.list.ref), first) << line;
  }
}

TEST(Classify, ClassesWithTrace) {
  tok_env e;
  e.go();
  voc_delete(e.vcx, e.coin, voctest::str("pad"), PN_NOUN, false, false, false);
  e.vcx.voc_flags |= VF_TRACE;
  e.tokens("take the brass flashl lamps lamp flash pick in thing of pad 3 \"x\" .");
  char cmd[VOC_LINE_SIZE] = {};
  voc_tokbuf tb = e.list.buf();
  ASSERT_EQ(voc_classify(e.io, tb, e.list.cls, cmd, sizeof cmd), 0);
  EXPECT_EQ(e.vcx.unknown_count, 2);  // "flash" (five letters name nothing) and "pad"
  EXPECT_EQ(e.output(),
            ". Checking words:\n"
            "... take (verb)\n"
            "... the (article)\n"
            "... brass (adj)\n"
            "... flashl (noun)\n"  // an abbreviation of a plural is no plural
            "... lamps (noun,plural)\n"
            "... lamp (noun)\n"
            "... flash (unknown)\n"
            "... pick (verb)\n"
            "... in (prep)\n"
            "... thing (noun)\n"  // a class's words still classify
            "... of ()\n"
            "... pad (unknown)\n"  // deleted at run time
            "... 3 (special)\n"
            "... \"x\" (special)\n"
            "... . (special)\n");
  EXPECT_EQ(e.list.cls[4], WC_NOUN | WC_PLURAL);
  EXPECT_EQ(e.list.cls[6], WC_UNKNOWN);
}

// What the parser shows before a read, the hooks around it, and how reading ends.
TEST(ReadLine, PromptsAndHooks) {
  {
    tok_env e;
    e.go();
    e.input = {"look"};
    char buf[VOC_LINE_SIZE];
    txt_print(*e.fmt.cx, "Room.");
    voc_read_line(e.io, buf, sizeof buf, VOC_PROMPT_COMMAND);
    EXPECT_STREQ(buf, "look");
    EXPECT_EQ(e.prompts, std::vector<std::string>{">"});
    EXPECT_EQ(e.output(), "Room.\n\n>look\n");
  }
  {
    tok_env e;
    e.g.set_req("prompt_fn", e.logger(1, wr_nil(), "What now? "));
    e.g.set_req("after_read_fn", e.logger(1));
    e.go();
    e.input = {"look"};
    char buf[VOC_LINE_SIZE];
    txt_capture_set(*e.fmt.cx, *e.cl, true);
    voc_read_line(e.io, buf, sizeof buf, VOC_PROMPT_WHICH);
    EXPECT_FALSE(e.fmt.cx->txt_screen.capturing);
    EXPECT_EQ(e.prompts, std::vector<std::string>{""});
    EXPECT_EQ(e.output(), "What now? look\n");
    EXPECT_EQ(e.log(), "[[2] [2]]");  // prompt_fn, then after_read_fn, each told the kind
  }
}

// A line longer than the buffer holds is refused whole, with a note, and asked for again; the
// game's hooks hear only of the line taken.
TEST(ReadLine, ALineTooLongIsRefusedAndAskedForAgain) {
  const std::string longest = "x" + std::string(VOC_LINE_SIZE - 5, ' ') + "key";
  const std::string too_long = "x" + std::string(VOC_LINE_SIZE - 4, ' ') + "key";
  const std::string note =
      "(That line was too long to read; a line holds at most 127 characters.)\n";
  {
    tok_env e;
    e.go();
    char buf[VOC_LINE_SIZE];
    e.input = {longest};
    voc_read_line(e.io, buf, sizeof buf, VOC_PROMPT_COMMAND);
    EXPECT_EQ(buf, longest);
    e.clear_output();
    e.input = {too_long, std::string(200, 'y'), "look"};
    voc_read_line(e.io, buf, sizeof buf, VOC_PROMPT_COMMAND);
    EXPECT_STREQ(buf, "look");
    // Each refused line (as the test's reader echoes it) is followed by the note and the
    // prompt again.
    const std::string out = e.output();
    EXPECT_EQ(out.rfind("\n>x key\n" + note + "\n>yyy", 0), 0u) << out;
    EXPECT_NE(out.find("yyy\n" + note + "\n>look\n"), std::string::npos) << out;
    e.input = {too_long};
    EXPECT_EQ(err_of([&] { voc_read_line(e.io, buf, sizeof buf, VOC_PROMPT_COMMAND); }), ERR_QUIT);
  }
  {
    tok_env e;
    e.g.set_req("prompt_fn", e.logger(1));
    e.g.set_req("after_read_fn", e.logger(1));
    e.go();
    e.input = {too_long, "coin"};
    char buf[VOC_LINE_SIZE];
    voc_read_line(e.io, buf, sizeof buf, VOC_PROMPT_WHICH);
    EXPECT_STREQ(buf, "coin");
    EXPECT_EQ(e.log(), "[[2] [2] [2]]");  // prompt_fn twice, after_read_fn once
  }
}

TEST(ReadLine, AbendAndEndOfInput) {
  tok_env e;
  e.go();
  char buf[VOC_LINE_SIZE];
  e.input = {"$$ABEND now", "$$abend"};
  voc_read_line(e.io, buf, sizeof buf, VOC_PROMPT_COMMAND);
  EXPECT_STREQ(buf, "$$ABEND now");
  EXPECT_THROW(voc_read_line(e.io, buf, sizeof buf, VOC_PROMPT_COMMAND), abended);
  EXPECT_EQ(err_of([&] { voc_read_line(e.io, buf, sizeof buf, VOC_PROMPT_COMMAND); }), ERR_QUIT);
}

// The first classification only counts unknown words; with unknown words pending the first one
// starts the dialogue, whose answer corrects the word or is a new command.
TEST(Classify, UnknownWordDialogue) {
  struct row {
    const char* line;
    int pending;         // unknown_count before classifying
    const char* answer;  // null: no dialogue expected
    int ret;
    const char* tokens;  // the list afterwards
    const char* cmd;     // the command buffer afterwards
    int unknown_after;
  };
  const std::vector<row> rows = {
      {"take zorkmid", 0, nullptr, 0, "take|zorkmid", "", 1},
      {"take zorkmid", 1, "oops coin", 0, "take|coin", "", 0},
      {"take zorkmid lamp", 1, "O, Coin. lamp", 0, "take|coin|lamp", "", 0},
      {"take all zorkmid", 1, "o coin", 0, "take|A|coin", "", 0},
      {"type \"Hi\" on zorkmid", 1, "oops coin", 0, "type|\"Hi\"|on|coin", "", 0},
      {"take zorkmid", 1, "oops blorp", 0, "take|blorp", "", 1},
      {"take zorkmid", 1, "  look", 1, nullptr, "look", 0},
      {"take zorkmid", 1, "Say \"Hi\"", 1, nullptr, "Say \"Hi\"", 0},
      {"take zorkmid", 1, "oops ", 1, nullptr, "oops ", 0},
      {"take zorkmid", 1, "oops #", 1, "take", "", 0},  // a correction that does not tokenize
  };
  for (const row& r : rows) {
    tok_env e;
    e.go();
    e.tokens(r.line);
    e.vcx.unknown_count = r.pending;
    if (r.answer) e.input = {r.answer};
    char cmd[VOC_LINE_SIZE] = {};
    voc_tokbuf tb = e.list.buf();
    EXPECT_EQ(voc_classify(e.io, tb, e.list.cls, cmd, sizeof cmd), r.ret) << r.line << r.answer;
    if (r.tokens) {
      EXPECT_EQ(show_tokens(e.list.ref), r.tokens) << r.answer;
    }
    EXPECT_STREQ(cmd, r.cmd) << r.answer;
    EXPECT_EQ(e.vcx.redo_cmd, *r.cmd != 0) << r.answer;
    EXPECT_EQ(e.vcx.unknown_count, r.unknown_after) << r.answer;
    const std::string out = e.output();
    if (r.answer) {
      EXPECT_EQ(out.rfind("I don't know the word \"zorkmid\".\n\n>", 0), 0u) << out;
    } else {
      EXPECT_EQ(out, "");
    }
  }
}

TEST(Classify, DialogueAtEndOfInputQuits) {
  tok_env e;
  e.g.set_req("prompt_fn", e.logger(1));
  e.go();
  e.tokens("take zorkmid");
  e.vcx.unknown_count = 1;
  char cmd[VOC_LINE_SIZE] = {};
  voc_tokbuf tb = e.list.buf();
  EXPECT_EQ(err_of([&] { voc_classify(e.io, tb, e.list.cls, cmd, sizeof cmd); }), ERR_QUIT);
  EXPECT_EQ(e.log(), "[[1]]");  // the answer's prompt kind
}

}  // namespace
}  // namespace lumo::parsetest
