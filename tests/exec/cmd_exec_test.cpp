// Command execution on fixture games, compared with transcripts. In the order game every
// method the run-time calls notes its name and arguments ("-" for none), and the prompt prints
// the notes of the command just run, one a line, so each case shows the whole order of calls:
// the silent verification the resolver makes first, the player's and room's checks, the
// objects' checks and generic handlers, verification and action, the daemon and the fuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/os_console.h"
#include "exec/sen_env.h"

namespace lumo::sentest {
namespace {

// Lines joined by newlines, with the one that ends the transcript.
std::string lines(const std::vector<std::string>& ls) {
  std::string s;
  for (const std::string& l : ls) s += l + "\n";
  return s;
}

TEST(CmdOrder, OneAndTwoObjects) {
  play_all({
      {"sen_order",
       {"rub lamp"},
       lines({">rub lamp", "allows rub", "verify_rub lamp me", "actor_check rub lamp - -",
              "room_check me rub lamp - -", "direct_check lamp me rub - -", "verify_rub lamp me",
              "rub lamp me", "daemon", "fuse", ">"})},
      // The indirect object's checks come first; the direct object's action is not called.
      {"sen_order",
       {"rub lamp with cloth"},
       lines({">rub lamp with cloth", "allows rub", "verify_rub_i cloth me",
              "verify_rub_d lamp me cloth", "actor_check rub lamp with cloth",
              "room_check me rub lamp with cloth", "indirect_check cloth me rub lamp with",
              "direct_check lamp me rub cloth with", "verify_rub_d lamp me cloth",
              "verify_rub_i cloth me", "rub_i cloth me lamp", "daemon", "fuse", ">"})},
      // Direct object first: its verification alone, the indirect one's told the direct.
      {"sen_order",
       {"polish lamp with cloth"},
       lines({">polish lamp with cloth", "allows polish", "verify_polish_d lamp me",
              "verify_polish_i cloth me lamp", "actor_check polish lamp with cloth",
              "room_check me polish lamp with cloth", "indirect_check cloth me polish lamp with",
              "direct_check lamp me polish cloth with", "verify_polish_d lamp me",
              "verify_polish_i cloth me lamp", "polish_i cloth me lamp", "daemon", "fuse", ">"})},
      // A verb without objects: its action after the two checks.
      {"sen_order",
       {"inventory"},
       lines({">inventory", "allows inventory", "actor_check inventory - - -",
              "room_check me inventory - - -", "inventory me", "daemon", "fuse", ">"})},
      // Several objects: each one's name first, the timed events once, after the last.
      {"sen_order",
       {"rub all"},
       lines({">rub all", "lamp:", "cloth:", "allows rub", "actor_check rub lamp - -",
              "room_check me rub lamp - -", "direct_check lamp me rub - -", "verify_rub lamp me",
              "rub lamp me", "actor_check rub cloth - -", "room_check me rub cloth - -",
              "direct_check cloth me rub - -", "verify_rub cloth me", "rub cloth me", "daemon",
              "fuse", ">"})},
  });
}

TEST(CmdOrder, GenericHandlers) {
  play_all({
      // The gadget's generic handler is more specific than the verification it inherits.
      {"sen_order",
       {"rub widget"},
       lines({">rub widget", "allows rub", "verify_rub widget me", "actor_check rub widget - -",
              "room_check me rub widget - -", "direct_check widget me rub - -",
              "direct_generic widget me rub - -", "verify_rub widget me", "rub widget me", "daemon",
              "fuse", ">"})},
      // The knob's own verification is more specific than its generic handler.
      {"sen_order",
       {"rub knob"},
       lines({">rub knob", "allows rub", "knob's own verify_rub", "actor_check rub knob - -",
              "room_check me rub knob - -", "direct_check knob me rub - -", "knob's own verify_rub",
              "rub knob me", "daemon", "fuse", ">"})},
      {"sen_order",
       {"rub lamp with widget"},
       lines({">rub lamp with widget", "allows rub", "verify_rub_i widget me",
              "verify_rub_d lamp me widget", "actor_check rub lamp with widget",
              "room_check me rub lamp with widget", "indirect_check widget me rub lamp with",
              "indirect_generic widget me rub lamp with", "direct_check lamp me rub widget with",
              "verify_rub_d lamp me widget", "verify_rub_i widget me", "rub_i widget me lamp",
              "daemon", "fuse", ">"})},
  });
}

TEST(CmdOrder, RefusalsAndMissingHandlers) {
  play_all({
      // A verification that prints refuses: no action.
      {"sen_order",
       {"rub stone"},
       lines({">rub stone", "The stone is too rough.", "allows rub", "actor_check rub stone - -",
              "room_check me rub stone - -", "direct_check stone me rub - -", "daemon", "fuse",
              ">"})},
      {"sen_order",
       {"rub brick"},
       lines({">rub brick", "I don't know how to rub the brick.", "allows rub",
              "actor_check rub brick - -", "room_check me rub brick - -", "daemon", "fuse", ">"})},
      {"sen_order",
       {"rub lamp with brick"},
       lines({">rub lamp with brick", "I don't know how to rub anything with the brick.",
              "allows rub", "verify_rub_d lamp me brick", "actor_check rub lamp with brick",
              "room_check me rub lamp with brick", "direct_check lamp me rub brick with", "daemon",
              "fuse", ">"})},
      // The player's allows_verb says nil: nothing else runs, not even the daemon. (The
      // prompt prints the notes right after a message: the game's prompt starts no line.)
      {"sen_order", {"forbid"}, lines({">forbid", "allows forbid", ">"})},
      {"sen_order",
       {"talk"},
       lines(
           {">talk", "internal error: verb has no action, doAction, or ioActionallows talk", ">"})},
      {"sen_order",
       {"polish lamp and cloth with widget"},
       lines({">polish lamp and cloth with widget",
              "You can't use multiple objects with this command.allows polish",
              "verify_polish_d lamp me", "verify_polish_d cloth me", ">"})},
      {"sen_order",
       {"rub lamp with cloth and widget"},
       lines({">rub lamp with cloth and widget",
              "You can't use multiple indirect objects.allows rub", "verify_rub_i cloth me",
              "verify_rub_i widget me", ">"})},
  });
}

TEST(CmdOrder, ExitAndAbort) {
  play_all({
      // Exit ends the object's calls; the timed events still run. Abort skips them too.
      {"sen_order",
       {"rub exitstone"},
       lines({">rub exitstone", "allows rub", "actor_check rub exitstone - -",
              "room_check me rub exitstone - -", "exit", "daemon", "fuse", ">"})},
      {"sen_order",
       {"rub abortstone", "inventory"},
       lines({">rub abortstone", "allows rub", "actor_check rub abortstone - -",
              "room_check me rub abortstone - -", "abort", ">inventory", "allows inventory",
              "actor_check inventory - - -", "room_check me inventory - - -", "inventory me",
              "daemon", "fuse", ">"})},
      // Exit for the first of two objects: the second is still carried out.
      {"sen_order",
       {"rub exitstone and lamp"},
       lines({">rub exitstone and lamp", "exitstone:", "lamp:", "allows rub", "verify_rub lamp me",
              "actor_check rub exitstone - -", "room_check me rub exitstone - -", "exit",
              "actor_check rub lamp - -", "room_check me rub lamp - -",
              "direct_check lamp me rub - -", "verify_rub lamp me", "rub lamp me", "daemon", "fuse",
              ">"})},
  });
}

TEST(CmdOrder, QuestionsTheGameAsks) {
  play_all({
      // askio from a verification: the question, then the command again with the answer and
      // the preposition askio named.
      {"sen_order",
       {"rub dial", "cloth"},
       lines({">rub dial", "What do you want to rub it with?", "allows rub",
              "actor_check rub dial - -", "room_check me rub dial - -", ">cloth",
              "verify_rub_i cloth me", "verify_rub_d dial me cloth",
              "actor_check rub dial with cloth", "room_check me rub dial with cloth",
              "indirect_check cloth me rub dial with", "verify_rub_d dial me cloth",
              "verify_rub_i cloth me", "rub_i cloth me dial", "daemon", "fuse", ">"})},
      // askdo from a verb's own action: the one default is taken without asking.
      {"sen_order",
       {"press"},
       lines({">press", "(the button)", "allows press", "actor_check press - - -",
              "room_check me press - - -", "press action", "actor_check press button - -",
              "room_check me press button - -", "direct_check button me press - -", "press button",
              "daemon", "fuse", ">"})},
  });
}

TEST(CmdDefaults, ObjectsSuppliedOrAskedFor) {
  play_all({
      // One obvious default is announced and taken; two make a question.
      {"sen_lib", {"n", "take"}, "\n>n\nKitchen.\n\n>take\n(the pan)\nTaken.\n\n"},
      {"sen_lib", {"take", "lamp"}, "\n>take\nWhat do you want to take?\n\n>lamp\nTaken.\n\n"},
      {"sen_lib", {"take", ""}, "\n>take\nWhat do you want to take?\n\n>\nI beg your pardon?\n\n"},
      {"sen_lib",
       {"take", "look"},
       "\n>take\nWhat do you want to take?\n\n>look\nYou look around.\n\n"},
      {"sen_lib", {"bob, take"}, "\n>bob, take\nWhat do you want Bob to take?\n\n"},
      // The verb's default preposition, the word for the direct object, and an answer that
      // repeats the preposition.
      {"sen_lib",
       {"give axe", "to troll"},
       "\n>give axe\nWhat do you want to give it to?\n\n>to troll\nThe troll takes the axe.\n\n"},
      {"sen_lib", {"give bob"}, "\n>give bob\nWhat do you want to give him to?\n\n"},
      {"sen_lib",
       {"give lamp and key"},
       "\n>give lamp and key\nWhat do you want to give them to?\n\n"},
      {"sen_lib",
       {"bob, go north", "n", "give axe"},
       "\n>bob, go north\nBob goes north.\n\n>n\nKitchen.\n\n>give axe\n(to Bob)\n"
       "Bob takes the axe.\n\n"},
      // A verb that refuses several objects says so before anything is done.
      {"sen_lib", {"eat lamp and key"}, "\n>eat lamp and key\nOne thing at a time.\n\n"},
  });
}

TEST(CmdDefaults, TheGamesOwnWords) {
  play_all({
      {"sen_hooks",
       {"n", "take"},
       "\n>n\n[1 words: n]Kitchen.\n\n>take\n[1 words: take][default pan]Taken.\n\n"},
      {"sen_hooks", {"bob, take"}, "\n>bob, take\n[1 words: take][ask Bob take]\n\n"},
      {"sen_hooks", {"give axe"}, "\n>give axe\n[2 words: give][ask yourself give to]\n\n"},
      {"sen_askfn", {"take", "give axe"}, "\n>take\n[ask take]\n\n>give axe\n[ask give to]\n\n"},
      {"sen_hooks",
       {"put lamp in bob", "put troll in slot"},
       "\n>put lamp in bob\n[4 words: put][no handler put nil in Bob]\n\n"
       ">put troll in slot\n[4 words: put][no handler put troll nil nil]\n\n"},
  });
}

TEST(CmdAgain, RepeatsTheLastCommand) {
  play_all({
      {"sen_lib", {"g"}, "\n>g\nThere's no command to repeat.\n\n"},
      {"sen_lib",
       {"take key", "drop key", "g"},
       "\n>take key\nTaken.\n\n>drop key\nDropped.\n\n>g\nYou don't have the key.\n\n"},
      // The key went into the slot, out of reach.
      {"sen_lib",
       {"put key in slot", "g"},
       "\n>put key in slot\nYou put the key in the slot.\n\n"
       ">g\nYou can't repeat that command.\n\n"},
  });
}

TEST(CmdStatusLine, PrintedInStatusModeAndPutBack) {
  sen_env e("sen_order");
  e.start_game();
  e.fmt.screen.clear();
  e.fmt.cx->txt_live = true;
  voc_status_line(e.io);
  EXPECT_EQ(e.fmt.screen, "Hall, turn 0.\n");
  EXPECT_TRUE(e.fmt.cx->txt_live);
  EXPECT_EQ(os_status_mode(), 0);

  // From the third turn the room's status line aborts: the error passes, the console and the
  // formatter are as they were.
  e.play({"inventory", "inventory"});
  e.fmt.cx->txt_live = false;
  EXPECT_EQ(cachetest::err_of([&] { voc_status_line(e.io); }), RUN_ERR_ABORT);
  EXPECT_FALSE(e.fmt.cx->txt_live);
  EXPECT_EQ(os_status_mode(), 0);
}

TEST(CmdUndo, OneSavepointPerCommand) {
  sen_env e("sen_lib", true);
  e.play({"take lamp", "take key. take coin"});
  const mcmon hall = e.obj("hall");
  // The second line held two commands: one undo step takes back the coin only.
  obj_undo_to_savepoint(*e.undo);
  EXPECT_EQ(e.location(e.obj("coin")), hall);
  EXPECT_EQ(e.location(e.obj("key")), e.obj("me"));
  obj_undo_to_savepoint(*e.undo);
  EXPECT_EQ(e.location(e.obj("key")), hall);
  EXPECT_EQ(e.location(e.obj("lamp")), e.obj("me"));
}

}  // namespace
}  // namespace lumo::sentest
