// Object resolution on a compiled game: phrases narrowed by scope, validity and silent
// verification; strings and numbers; "all" and "but"; counts, "any" and numbered objects; the
// which-one question with its groups, the game's own question and every form of answer; words
// only the verb knows; actors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/vocres.h"
#include "res_env.h"

namespace lumo::restest {
namespace {

struct res_row {
  const char* verb;
  const char* phrase;
  const char* want;
};

void resolve_all(res_env& e, std::initializer_list<res_row> rows) {
  for (const res_row& r : rows) {
    SCOPED_TRACE(std::string(r.verb) + " " + r.phrase);
    EXPECT_EQ(e.resolve(r.verb, r.phrase), r.want);
  }
}

TEST(ResResolve, PhrasesNarrowedToTheObjectMeant) {
  res_env e;
  resolve_all(
      e, {
             // Both lamps are valid; the held one's verification speaks, so the other is taken.
             {"take", "lamp", "0: brass lamp/lamp"},
             // Only the held lamp can be dropped.
             {"drop", "lamp", "0: steel lamp/lamp"},
             {"take", "bottle of wine", "0: bottle of wine/bottle of wine"},
             // The scope list leaves one book of two.
             {"recall", "book", "0: blue book/book"},
             {"take", "vase", "1: | I don't see any vase here."},
             // Seen behind glass but out of reach: the object's report, or the verb's for them all.
             {"take", "gem", "1: | You can't reach the gem.\n"},
             {"touch", "gem", "1: | Out of reach: 1 thing(s), indirect ."},
             {"x", "gem", "0: gem/gem"},
         });
}

TEST(ResResolve, StringsAndNumbersStandInTheirObjects) {
  res_env e;
  resolve_all(e, {
                     {"take", "\"hello\"", "0: string/STRING/\"..\""},
                     {"take", "42", "0: number/NUMBER/42"},
                 });
  EXPECT_EQ(e.value(e.vcx.strObj, PN_VALUE), "'hello'");
  EXPECT_EQ(e.value(e.vcx.numObj, PN_VALUE), "42");
  // The dial answers to 7 but is out of reach: the number stands for itself.
  EXPECT_EQ(e.resolve("take", "7"), "0: number/NUMBER/7");
  EXPECT_EQ(e.value(e.vcx.numObj, PN_VALUE), "7");
  // A scope list without the number object keeps it when it came last.
  EXPECT_EQ(e.resolve("recall", "7"), "0: number/NUMBER/7");
}

TEST(ResResolve, AllAndItsExceptions) {
  res_env e;
  resolve_all(e, {
                     {"drop", "all", "0: steel lamp/all key/all"},
                     {"drop", "all but lamp", "0: key/all"},
                     {"light", "all", "0: brass lamp/all"},
                     // Taking away the only default leaves nothing.
                     {"light", "all but brass lamp", "1: | I don't see what you're referring to."},
                     // A verb without a default list has nothing for "all".
                     {"take", "all", "1: | I don't see what you're referring to."},
                     // An object named twice is acted on once, where it was first named.
                     {"drop", "key, key", "0: key/key"},
                     {"drop", "all and key", "0: steel lamp/all key/all"},
                     {"drop", "key and all", "0: key/key steel lamp/all"},
                 });
}

TEST(ResResolve, CountsAnyAndPlurals) {
  res_env e;
  resolve_all(e, {
                     {"take", "2 coins", "0: gold coin/ALL/2 coins gold coin/ALL/2 coins"},
                     {"take", "3 coins", "1: | I only see 2 of those."},
                     {"take", "any coin", "0: gold coin/ALL/coin"},
                     {"take", "any book", "0: blue book/ALL/book"},
                     {"take", "books", "0: blue book/books red book/books"},
                     // Two interchangeable coins are one group: no question.
                     {"take", "coin", "0: gold coin/ones"},
                 });
}

TEST(ResResolve, NumberedObjectsAskForTheOneMeant) {
  res_env e;
  resolve_all(e, {
                     {"take", "button 3", "0: button 3/button 3"},
                     {"take", "button",
                      "1: | You'll have to be more specific about which button you mean."},
                     // A plural asks with nil; "any" asks the index method first (which adds 2).
                     {"take", "buttons", "0: button 5/buttons"},
                     {"take", "any button", "0: button 3/ALL/button"},
                     // No such button: the object's nil ends resolution without a word.
                     {"take", "button 9", "1:"},
                 });
}

// "take book" with the red and the blue book at hand, answered with each of `answers`.
struct which_row {
  std::vector<std::string> answers;
  const char* want;
  bool redo = false;
};

TEST(ResResolve, WhichOneAnswers) {
  const std::string q = "Which book do you mean, the blue book or the red book?\n\n>";
  const std::string again = "Let's try it again: " + q.substr(0, q.size() - 3) + "\n\n>";
  const std::vector<which_row> rows = {
      // "red" is also a noun of the paint; as the last word of an answer it is read as an
      // adjective first.
      {{"red"}, "0: red book/ones | "},
      {{"red one"}, "0: red book/ones | "},
      {{"book", "blue"}, "0: blue book/ones | "},
      {{"all"}, "0: blue book/all red book/all | "},
      {{"both"}, "0: blue book/both red book/both | "},
      {{"any"}, "0: blue book/ALL/any | "},
      {{"vase"}, "1: | "},
      {{""}, "1: | "},
      {{"look"}, "1: | ", true},
  };
  const std::vector<std::string> after = {
      "red\n",  "red one\n", "book\n" + again + "blue\n",    "all\n",
      "both\n", "any\n",     "vase\nI don't see that here.", "\nPardon?",
      "look\n"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].answers[0]);
    res_env e;
    e.input.assign(rows[i].answers.begin(), rows[i].answers.end());
    EXPECT_EQ(e.resolve("take", "book"), rows[i].want + q + after[i]);
    EXPECT_EQ(e.vcx.redo_cmd, rows[i].redo);
    if (rows[i].redo) {
      EXPECT_STREQ(e.cmd, "look");
    }
  }
}

TEST(ResResolve, EquivalentObjectsAreOneGroupOfTheQuestion) {
  res_env e;
  // The two coins are named once, with an indefinite article; answering "coin" leaves just
  // them, one group, so no second question is needed.
  e.input = {"coin"};
  EXPECT_EQ(e.resolve("take", "gold"),
            "0: gold coin/ones | Which gold do you mean, the gold ring or a gold coin?\n\n>coin\n");
  e.input = {"ring"};
  EXPECT_EQ(e.resolve("take", "gold"),
            "0: gold ring/ones | Which gold do you mean, the gold ring or a gold coin?\n\n>ring\n");
}

TEST(ResResolve, TheGameMayAskWhichOneItself) {
  res_env e("res_hooks.gam");
  e.input = {"red"};
  EXPECT_EQ(e.resolve("take", "book"), "0: red book/ones | [which of 2 for 'book '?]\n\n>red\n");
}

TEST(ResResolve, WordsOnlyTheVerbKnows) {
  res_env e;
  struct row {
    const char* phrase;
    const char* want;
    int unknown_after;
  };
  for (const row& r : std::initializer_list<row>{
           {"xyzzy", "0: brass lamp/xyzzy | [words 1: xyzzy]", 0},
           // A list is the game's choice: no question.
           {"plugh", "0: red book/plugh blue book/plugh | [words 1: plugh]", 0},
           // True: nothing for the entry, and the word still counts as unknown.
           {"frotz", "0: | [words 1: frotz]", 1},
           {"blorb", "1: | [words 1: blorb]", 1},
       }) {
    SCOPED_TRACE(r.phrase);
    EXPECT_EQ(e.resolve("zap", r.phrase), r.want);
    EXPECT_EQ(e.vcx.unknown_count, r.unknown_after);
  }

  // Without the hook the sentence is parsed again (where the word is reported).
  ASSERT_EQ(e.read("xyzzy"), 1);
  e.printed();
  e.vcx.voc_flags |= VF_TRACE;
  EXPECT_EQ(voc_resolve(e.io, e.got, e.phrases, e.direct_role("take"),
                        np_reader{e.toks.ref, e.toks.cls}, e.cmd, sizeof e.cmd),
            1);
  EXPECT_EQ(e.printed(), "... unknown word: no parseUnknownXobj - restarting parsing\n");
}

TEST(ResResolve, Actors) {
  res_env e;
  EXPECT_EQ(e.resolve(e.actor_role(), "bob"), "0: Bob/bob");
  EXPECT_EQ(e.resolve(e.actor_role(), "statue"), "1: | You can't talk to that.");
  EXPECT_EQ(e.resolve(e.actor_role(), "vase"), "1: | I don't see any vase here.");
}

TEST(ResResolve, GameErrorsAndEndOfInputPassThrough) {
  res_env e;
  // A which-one question at the end of input ends the game.
  EXPECT_EQ(e.resolve("take", "book").substr(0, 10), "error 1017");
}

}  // namespace
}  // namespace lumo::restest
