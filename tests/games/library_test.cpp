// The adventure library through small games of its own: each case compiles a few rooms and
// things on games/lib with the game builder, plays a list of commands with lumo in plain mode
// and checks the reply to each one. Replies are compared with every run of blanks and line
// ends read as one blank, so that the expected texts need not follow the line wrapping.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "games/play_support.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

// Runs short scripted sessions against small compiled games and compares what the player would
// read. A test hands a library_case to check, which has play build the game, feed it the commands
// as one block of standard input and cut the output at its prompts into replies. The steps of a
// case share one run of the game, so their order is part of the test: a step relies on what
// earlier steps took, opened or switched on. Reply number i belongs to step number i, which holds
// only while a step produces exactly one prompt at the start of a line.
struct step {
  // A line end is added when the command is sent, so the text here carries none, except to answer
  // a question the game asks.
  const char* command;
  // Compared with squeezed output but not squeezed itself: it must have single blanks, no line
  // ends, and no blank at either end.
  const char* reply;
};

// One game and the session played on it. The pointers own nothing and are given string literals in
// the tests.
struct library_case {
  const char* name;
  const char* source;  // the game, after the library and a story of 5 points
  // Played from first to last in a single run.
  std::vector<step> steps;
  // Null means that no file is checked. When it is set, file_text must be set too, because play
  // compares the two without testing for null.
  const char* file = nullptr;       // a file the game leaves in its directory,
  const char* file_text = nullptr;  //   and its text (compared as the replies are)
};

// Blanks at the start are dropped because a blank is added only after other text, and the one that
// may remain at the end is removed last. "\nHall\n  A hall.\n" becomes "Hall A hall."
std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The cast is needed because isspace is undefined for negative values, which a byte above 127
    // gives where char is signed.
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Compiles the case's game and plays its commands; returns the replies, one per command (the
// text after each prompt), or nothing when the game did not compile. A step's command may
// hold further lines, which answer the game's questions.
std::vector<std::string> play(const library_case& c) {
  test::temp_dir dir;
  // The story object is supplied here, with the 5 points that the score replies count against, so
  // a case's source starts at its rooms and things. The include is looked up through the -I
  // directory passed to the builder.
  test::write_file(
      dir.file("game.lum"),
      std::string("include \"lib.lum\";\nobject story is story_base { max_score = 5; }\n") +
          c.source);
  test::process_request build;
  build.program = MKGAME_BINARY;
  build.args = {"-I", LUMO_LIBRARY_DIR, "-o", dir.file("game.gam"), dir.file("game.lum")};
  const test::process_result built = test::process_run(build);
  // A build failure is reported with the builder's messages and gives an empty list; check then
  // also reports that the first command had no reply.
  if (built.exit_code != 0) {
    ADD_FAILURE() << "the game does not compile:\n" << built.err;
    return {};
  }
  test::process_request run =
      gamestest::play_request(LUMO_BINARY, dir.path(), {"-plain", "game.gam"});
  // All input is prepared before the game starts. "save\nslot1" sends two lines for one step, and
  // "save\n" sends the command followed by an empty line, which is the empty answer to the
  // question.
  for (const step& s : c.steps) run.stdin_text += std::string(s.command) + "\n";
  const test::process_result r = test::process_run(run);
  // A bad exit code does not stop the test, so the replies that did arrive are still compared and
  // show how far the game got.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Read only after the game has ended, when what it wrote is complete.
  if (c.file) {
    EXPECT_EQ(squeeze(test::read_file(dir.file(c.file))), c.file_text);
  }
  // Every prompt starts a line; the text before the first one is the banner and the opening.
  std::vector<std::string> replies;
  // A prompt counts only at the start of a line. The ">" after a question such as "Save the game
  // to which file? >" stands inside its line, so the question, the answer's effect and the command
  // stay one reply.
  for (std::size_t at = r.out.find("\n>"); at != std::string::npos;) {
    // The search resumes behind the two characters of the current prompt, so the same one is not
    // found again and two prompts in a row give an empty reply.
    const std::size_t next = r.out.find("\n>", at + 2);
    // In "Hi\n>You wait.\n>" the prompts are at 2 and 13, so the first reply starts at 4 and has
    // 13 - 2 - 2 = 9 characters, "You wait." With no further prompt, npos as the length takes the
    // rest of the output.
    replies.push_back(
        squeeze(r.out.substr(at + 2, next == std::string::npos ? next : next - at - 2)));
    at = next;
  }
  // A prompt printed after the last command adds one more entry, here an empty one. That is
  // harmless, since check looks only at as many replies as there are steps.
  return replies;
}

// Plays the case once, then compares. A wrong reply does not end the loop, and as the steps build
// on each other, one early difference can cause later ones: read the first failure first.
void check(const library_case& c) {
  SCOPED_TRACE(c.name);
  const std::vector<std::string> replies = play(c);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    // The replies ran out, so the remaining steps would have none either; only the first of them
    // is reported.
    if (i >= replies.size()) {
      ADD_FAILURE() << "no reply to \"" << c.steps[i].command << "\"";
      return;
    }
    EXPECT_EQ(replies[i], c.steps[i].reply) << "after \"" << c.steps[i].command << "\"";
  }
}

// The gem is visible through the closed glass case but out of reach until the case is opened. The
// box has capacity 1, so the gem fills it and the coin is refused, but only after the coin has
// been picked up; before that the refusal is about not carrying it. The box is left open on the
// table, which is why the last look lists the gem inside it.
TEST(Library, ContainersSurfacesAndTransparency) {
  check({"containers",
         R"(
object hall is room { short_name says "Hall"; description says "A hall."; }
object player is player_character { location = hall; }
object table is fixture, surface { noun "table"; short_name says "table"; location = hall; }
object glass_case is fixture, container {
  noun "case"; adjective "glass"; short_name says "glass case"; location = hall;
  transparent = true; openable = true; is_open = nil;
}
object gem is item { noun "gem"; short_name says "gem"; location = glass_case; }
object box is item, container {
  noun "box"; adjective "wooden"; short_name says "wooden box"; location = table;
  openable = true; is_open = nil; capacity = 1;
}
object coin is item { noun "coin"; short_name says "coin"; location = table; }
)",
         {
             {"x gem", "There is nothing remarkable about the gem."},
             {"take gem", "You can't reach the gem through the glass case."},
             {"open case", "You open the glass case."},
             {"take gem", "You take the gem."},
             {"put gem in box", "The wooden box is closed."},
             {"open box", "You open the wooden box."},
             {"put gem in box", "You put the gem in the wooden box."},
             {"put coin in box", "You aren't carrying the coin."},
             {"take coin", "You take the coin."},
             {"put coin in box", "There is no more room in the wooden box."},
             {"take box", "You take the wooden box."},
             {"put box in box", "You can't put the wooden box in itself."},
             {"put box on table", "You put the wooden box on the table."},
             {"look",
              "Hall A hall. On the table you can see a wooden box. In the wooden box "
              "you can see a gem."},
             {"i", "You are carrying a coin."},
         }});
}

// The lamp is carried but unlit on entering the cellar, so the coin there cannot be found, while
// the lamp can still be listed and switched on. Lighting it describes the room anew. It is dropped
// before being switched off, which shows that it lights the room from the floor too, and the last
// step shows that the way out works in the dark.
TEST(Library, DarknessAndLight) {
  check({"darkness",
         R"(
object hall is room { short_name says "Hall"; description says "A hall."; north = cellar; }
object cellar is unlit_room { short_name says "Cellar"; description says "A damp cellar."; south = hall; }
object player is player_character { location = hall; }
object lamp is item, light { noun "lamp"; short_name says "lamp"; location = player; }
object coin is item { noun "coin"; short_name says "coin"; location = cellar; }
)",
         {
             {"n", "Darkness It is completely dark here. You can make out nothing at all."},
             {"take coin", "I don't see any coin here."},
             {"x lamp", "It is too dark to make out any detail."},
             {"i", "You are carrying a lamp."},
             {"turn on lamp",
              "You switch the lamp on. Cellar A damp cellar. You can see a coin here."},
             {"i", "You are carrying a lamp (giving light)."},
             {"drop lamp", "You drop the lamp."},
             {"turn lamp off", "You switch the lamp off. Everything goes dark."},
             {"s", "Hall A hall."},
         }});
}

// The door is two objects, one in each room, joined by twin. It is unlocked and opened from the
// hall, closed and opened again from the study, and finally examined in the hall, so a change that
// reached only one side would show in a reply. Closing it does not lock it again: the study side
// opens without a key.
TEST(Library, DoorsFromBothSidesAndKeys) {
  check({"doors",
         R"(
object hall is room { short_name says "Hall"; description says "A hall."; north = oak_door; }
object study is room { short_name says "Study"; description says "A study."; south = study_door; }
object player is player_character { location = hall; }
class oak is door { noun "door"; adjective "oak"; short_name says "oak door"; lockable = true;
                    is_locked = true; keys = [iron_key]; }
object oak_door is oak { location = hall; leads_to = study; twin = study_door; }
object study_door is oak { location = study; leads_to = hall; twin = oak_door; }
object iron_key is key { noun "key"; adjective "iron"; short_name says "iron key"; location = player; }
object brass_key is key { noun "key"; adjective "brass"; short_name says "brass key"; location = player; }
)",
         {
             {"n", "The oak door is closed."},
             {"open door", "The oak door is locked."},
             {"unlock door with brass key", "The brass key doesn't fit the oak door."},
             {"unlock door with iron key", "You unlock the oak door with the iron key."},
             {"open door", "You open the oak door."},
             {"lock door with iron key", "You will have to close the oak door first."},
             {"n", "Study A study."},
             {"close door", "You close the oak door."},
             {"s", "The oak door is closed."},
             {"open door", "You open the oak door."},
             {"s", "Hall A hall."},
             {"x door", "There is nothing remarkable about the oak door. It is open."},
         }});
}

// Orders: the acting person's words come from the format strings, so the same messages serve
// the player and anyone else.
TEST(Library, PeopleTakingOrders) {
  // Bob has obeys set and Sam does not, so the same order is carried out by one and ignored by the
  // other. The coin moves from the floor to Bob and on to the player, and the refusals in between
  // depend on who holds it. "bob, north" moves Bob alone; the player stays behind, so the last
  // order finds no Bob to address.
  check({"orders",
         R"(
object hall is room { short_name says "Hall"; description says "A hall."; north = yard; }
object yard is room { short_name says "Yard"; description says "A yard."; south = hall; }
object player is player_character { location = hall; }
object bob is person {
  noun "bob"; short_name says "Bob"; he = true; reflexive = "himself"; obeys = true;
  location = hall;
}
object sam is person { noun "sam"; short_name says "Sam"; she = true; location = hall; }
object coin is item { noun "coin"; short_name says "coin"; location = hall; }
object statue is fixture { noun "statue"; short_name says "statue"; location = hall; }
)",
         {
             {"bob, take coin", "Bob takes the coin."},
             {"bob, take coin", "Bob already has the coin."},
             {"bob, i", "Bob is carrying a coin."},
             {"take coin", "Bob is holding the coin."},
             {"bob, take statue", "The statue is too firmly fixed to carry away."},
             {"bob, take bob", "Bob can't take himself."},
             {"bob, drop statue", "Bob isn't carrying the statue."},
             {"bob, give coin to me", "Bob hands you the coin."},
             {"drop coin", "You drop the coin."},
             {"sam, take coin", "Sam takes no notice."},
             {"statue, north", "You can't talk to that."},
             {"x bob", "There is nothing remarkable about Bob."},
             {"x him", "There is nothing remarkable about Bob."},
             {"bob, north", "Bob goes north."},
             {"bob, take coin", "I don't see any bob here."},
         }});
}

// ASK and TELL are about what the player knows of: the topics, and things seen or in sight;
// a door seen from both sides and things that cannot be told apart are one topic each.
TEST(Library, TalkingAboutWhatThePlayerKnows) {
  // Until the player has been in the study, "key" can only mean the brass key and the lamp is
  // unknown; the same question about the lamp is answered after the visit. The weather is a topic
  // and needs no sighting, and an unknown word still reaches Bob, as "that". The doors start open
  // so that the walk there and back takes one command each way.
  check({"topics",
         R"(
object hall is room { short_name says "Hall"; description says "A hall."; north = oak_door; }
object study is room { short_name says "Study"; description says "A study."; south = study_door; }
object player is player_character { location = hall; }
class oak is door { noun "door"; adjective "oak"; short_name says "oak door"; }
object oak_door is oak { location = hall; leads_to = study; twin = study_door; is_open = true; }
object study_door is oak { location = study; leads_to = hall; twin = oak_door; is_open = true; }
object bob is person {
  noun "bob"; short_name says "Bob"; he = true; obeys = true; location = hall;
  answer_about(actor, topic) { print "Bob talks about ", topic.the_name, "."; }
  hear_about(actor, topic) { print "Bob hears about ", topic.the_name, "."; }
}
object brass_key is item { noun "key"; adjective "brass"; short_name says "brass key"; location = hall; }
object iron_key is item { noun "key"; adjective "iron"; short_name says "iron key"; indefinite = "an";
                        location = study; }
object lamp is item { noun "lamp"; short_name says "lamp"; location = study; }
class coin is item { noun "coin"; plural "coins"; short_name says "coin"; interchangeable = true; }
object coin_one is coin { location = hall; }
object coin_two is coin { location = hall; }
object weather is topic { noun "weather"; short_name says "weather"; }
)",
         {
             {"ask bob about key", "Bob talks about the brass key."},
             {"ask bob about lamp", "You know of no lamp to talk about."},
             {"tell bob about coins", "Bob hears about the coin."},
             {"ask bob about weather", "Bob talks about the weather."},
             {"ask bob about quibbets", "Bob talks about that."},
             {"bob, wake up", "Bob is wide awake already."},
             {"n", "Study A study. You can see an iron key and a lamp here."},
             {"s", "Hall A hall. Bob is here. You can see a brass key and two coins here."},
             {"ask bob about lamp", "Bob talks about the lamp."},
             {"ask bob about door", "Bob talks about the oak door."},
             {"ask bob about iron key", "Bob talks about the iron key."},
         }});
}

// Saving, restoring and a transcript, with the file names typed in answer to the game.
TEST(Library, SavingRestoringAndTranscripts) {
  // The game is saved before the coin is taken, so the restore must put the coin back in the hall,
  // where the later "take coin" needs it. The transcript holds the typed commands, which the
  // game's own output does not repeat; it starts with the message that announces it and ends with
  // the one that closes it.
  check({"files",
         R"(
object hall is room { short_name says "Hall"; description says "A hall."; }
object player is player_character { location = hall; }
object coin is item { noun "coin"; short_name says "coin"; location = hall; }
)",
         {
             {"save\nslot1", "Save the game to which file? >The game has been saved."},
             {"take coin", "You take the coin."},
             {"restore\nslot1",
              "Restore the game from which file? >The saved game has been "
              "restored. Hall A hall. You can see a coin here."},
             {"restore\nmissing",
              "Restore the game from which file? >There is no saved game "
              "by that name, or it cannot be opened."},
             {"save\n", "Save the game to which file? >No file was chosen."},
             {"transcript\nlog.txt",
              "Write the transcript to which file? >From now on, this "
              "story is also written to the transcript file."},
             {"take coin", "You take the coin."},
             {"transcript off", "The transcript file is now closed."},
         },
         "log.txt",
         "From now on, this story is also written to the transcript file. >take coin You take "
         "the coin. >transcript off The transcript file is now closed."});
}

// The end of a story, and UNDO stepping back over the commands that took no time (SCORE, the
// refusals after the end) to the move that ended it.
TEST(Library, EndingAndUndo) {
  // The coin's take first runs the inherited one and awards the points only if the coin really
  // ended up with the actor, as that call may refuse. Taking it is the single turn: look, wait and
  // score after the end leave the count at 1. The first undo therefore returns to 0 points and 0
  // turns, and the second finds no earlier move.
  check({"ending",
         R"(
object hall is room { short_name says "Hall"; description says "A hall."; }
object player is player_character { location = hall; }
object coin is item {
  noun "coin"; short_name says "gold coin"; location = hall;
  take(actor) {
    super.take(actor);
    if (self.location == actor) {
      award(5);
      end_story();
    }
  }
}
)",
         {
             {"score", "You have scored 0 out of a possible 5, in 0 turns."},
             {"take coin",
              "You take the gold coin. [Your score has just gone up by five "
              "points.] You have scored 5 out of a possible 5, in 1 turn. The story "
              "is over. You can look around, or RESTART, RESTORE a saved game, UNDO "
              "the last move or QUIT."},
             {"look", "Hall A hall."},
             {"wait",
              "The story is over. You can look around, or RESTART, RESTORE a saved "
              "game, UNDO the last move or QUIT."},
             {"score", "You have scored 5 out of a possible 5, in 1 turn."},
             {"undo",
              "The last move (take the gold coin) has been taken back. Hall A hall. "
              "You can see a gold coin here."},
             {"score", "You have scored 0 out of a possible 5, in 0 turns."},
             {"undo", "There is nothing to take back."},
         }});
}

}  // namespace
}  // namespace lumo
