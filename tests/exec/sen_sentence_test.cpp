// Sentences: command lines played through voc_command on the sentence game and compared with
// their transcripts: verbs of two words, prepositions before and after the objects, two bare
// noun phrases, actors and several commands on one line, the sentence parser's messages, the
// second reading that reports an unknown word, and the parser stack.
#include <gtest/gtest.h>

#include "sen_env.h"

namespace lumo::sentest {
namespace {

TEST(SenSentence, VerbsPrepositionsAndNounPhrases) {
  play_all({
      // "pick up" read before and after the object; "drop up" is no verb.
      {"sen_lib",
       {"pick up lamp", "drop lamp", "pick lamp up", "drop lamp up"},
       "\n>pick up lamp\nTaken.\n\n>drop lamp\nDropped.\n\n>pick lamp up\nTaken.\n\n"
       ">drop lamp up\nThere are words after your command I couldn't use.\n\n"},
      // "put in" is no verb either.
      {"sen_lib",
       {"put lamp in"},
       "\n>put lamp in\nThere are words after your command I couldn't use.\n\n"},
      // The slot's action receives the coin; the coin's own action is not called.
      {"sen_lib", {"put coin in slot"}, "\n>put coin in slot\nYou put the coin in the slot.\n\n"},
      // A preposition straight after the verb starts the indirect object.
      {"sen_lib", {"put in slot key"}, "\n>put in slot key\nYou put the key in the slot.\n\n"},
      // Two bare phrases: the first is the indirect object; the preposition is the verb's
      // pair_prep, or else "to".
      {"sen_lib", {"give troll axe"}, "\n>give troll axe\nThe troll takes the axe.\n\n"},
      {"sen_lib", {"show troll axe"}, "\n>show troll axe\nYou show the axe to the troll.\n\n"},
      // "up" before a second preposition belongs to the verb: "pick up" has no template for
      // "in", which is the message (not "I don't understand that sentence.").
      {"sen_lib",
       {"pick key up in slot"},
       "\n>pick key up in slot\nI don't recognize that sentence.\n\n"},
  });
}

TEST(SenSentence, ActorsAndSeveralCommands) {
  sen_env e("sen_lib");
  // The actor named in the first sentence goes on giving the orders in the second.
  EXPECT_EQ(e.play({"bob, go north. take pan"}),
            "\n>bob, go north. take pan\nBob goes north.\n\nBob takes the pan.\n\n");
  EXPECT_EQ(e.location(e.obj("pan")), e.obj("bob"));
  EXPECT_EQ(e.location(e.obj("bob")), e.obj("kitchen"));

  play_all({
      {"sen_lib", {"take lamp, key"}, "\n>take lamp, key\nbrass lamp: Taken.\nkey: Taken.\n\n"},
      // A comma before a verb ends the command instead.
      {"sen_lib", {"take lamp, go north"}, "\n>take lamp, go north\nTaken.\n\nKitchen.\n\n"},
      {"sen_lib", {"take lamp. take key"}, "\n>take lamp. take key\nTaken.\n\nTaken.\n\n"},
      // The troll may not be given orders; the rest of the line is dropped.
      {"sen_lib",
       {"troll, take lamp. look"},
       "\n>troll, take lamp. look\nYou can't talk to that.\n\n"},
  });
}

TEST(SenSentence, Messages) {
  play_all({
      {"sen_lib",
       {"", ".", ", ,"},
       "\n>\nI beg your pardon?\n\n>.\nI beg your pardon?\n\n>, ,\nI beg your pardon?\n\n"},
      {"sen_lib", {"lamp"}, "\n>lamp\nThere's no verb in that sentence!\n\n"},
      {"sen_lib", {"take up"}, "\n>take up\nI don't understand that sentence.\n\n"},
      {"sen_lib",
       {"give troll axe coin"},
       "\n>give troll axe coin\nThere appear to be extra words after your command.\n\n"},
      {"sen_lib",
       {"put coin in slot up"},
       "\n>put coin in slot up\nThere are words after your command that I couldn't use.\n\n"},
      {"sen_lib",
       {"pick key in slot up lamp"},
       "\n>pick key in slot up lamp\nThere are words after your command I couldn't use.\n\n"},
      // Reported once: no "I don't understand that sentence." after it.
      {"sen_lib",
       {"put coin in brass key"},
       "\n>put coin in brass key\nI don't see any brass key here.\n\n"},
      // A punctuation error drops the whole line, the good sentence before it too.
      {"sen_lib",
       {"take lamp. look #"},
       "\n>take lamp. look #\nI don't understand the punctuation \"#\".\n\n"},
  });
}

TEST(SenSentence, UnknownWordsReadTwice) {
  play_all({
      // The first reading keeps quiet; the second asks, and "oops" mends the sentence.
      {"sen_lib",
       {"take zorkmid", "oops coin", "i"},
       "\n>take zorkmid\nI don't know the word \"zorkmid\".\n\n>oops coin\nTaken.\n\n"
       ">i\nCarrying: coin axe\n\n"},
      // Any other answer is a new command.
      {"sen_lib",
       {"take zorkmid", "look"},
       "\n>take zorkmid\nI don't know the word \"zorkmid\".\n\n>look\nYou look around.\n\n"},
  });
}

TEST(SenSentence, TraceNamesTheVerbExecuted) {
  sen_env e("sen_lib");
  e.vcx.voc_flags |= VF_TRACE;
  const std::string out = e.play({"pick lamp up"});
  // Before the command runs. (The formatter folds the two blanks after the colon into one.)
  const std::size_t at = out.find(". executing verb: pick up\n");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GT(out.find("Taken."), at) << out;
}

// A parser context with the stack's links only.
struct stack_env {
  errcx ec;
  voccx vc;
  vocio io;
  voccmd cx;
  stack_env() {
    err_init(ec, nullptr, nullptr);
    vc.voccxerr = &ec;
    io.vociovoc = &vc;
    cx.voccmdio = &io;
  }
};

TEST(SenStack, AllocationsAlignedMarkedAndBounded) {
  stack_env s;
  voc_stk_ini(s.cx, 64);
  char* a = static_cast<char*>(voc_stk_alloc(s.cx, 1));
  {
    voc_stk_mark mark(s.cx);
    char* b = static_cast<char*>(voc_stk_alloc(s.cx, 5));
    EXPECT_EQ((b - a) % alignof(np_entry), 0);
    EXPECT_GE(b - a, 1);
    EXPECT_EQ(cachetest::err_of([&] { voc_stk_alloc(s.cx, 64); }), VOC_ERR_STACK);
  }
  // The mark gave the room back: the next block starts where b did.
  char* c = static_cast<char*>(voc_stk_alloc(s.cx, 8));
  EXPECT_EQ(c - a, static_cast<std::ptrdiff_t>(alignof(np_entry) > 4 ? alignof(np_entry) : 4));
  // Exhausted exactly at the end; a new line starts from the bottom of the same block.
  EXPECT_EQ(cachetest::err_of([&] { voc_stk_alloc(s.cx, 64); }), VOC_ERR_STACK);
  voc_stk_ini(s.cx, 4096);
  EXPECT_EQ(voc_stk_alloc(s.cx, 1), a);
  EXPECT_EQ(s.cx.voccmdsiz, 64u);
}

}  // namespace
}  // namespace lumo::sentest
