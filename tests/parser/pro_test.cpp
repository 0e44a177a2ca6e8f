// Pronouns and the again verb on a compiled game: what each command leaves "it", "him",
// "her" and "them" meaning, how they are validated again for the next verb, what deleting an
// object forgets, and when the last command can be repeated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/vocpro.h"
#include "res_env.h"

namespace lumo::restest {
namespace {

// Sets the pronouns as a command whose direct objects resolved to `objs` would.
void command_on(res_env& e, const std::vector<mcmon>& objs, std::uint32_t flags = 0) {
  std::vector<np_entry> l;
  for (mcmon o : objs) l.push_back(np_entry{o, VOC_RES_WORD_ONES, VOC_RES_WORD_ONES, flags});
  l.push_back(np_end());
  voc_set_pronouns(e.io, l.data());
}

TEST(ProPronouns, SetByEachCommand) {
  res_env e;
  const mcmon lamp = e.obj("brass lamp"), key = e.obj("key"), bob = e.obj("Bob");
  command_on(e, {lamp});
  EXPECT_EQ(e.pronouns(), "it brass lamp, him -, her -, them []");
  EXPECT_EQ(e.resolve("x", "it"), "0: brass lamp/it");

  command_on(e, {lamp, key});
  EXPECT_EQ(e.pronouns(), "it -, him -, her -, them [brass lamp key]");
  EXPECT_EQ(e.resolve("x", "them"), "0: brass lamp/THEM/them key/THEM/them");
  EXPECT_EQ(e.resolve("x", "it"), "1: | I don't know what you're referring to with 'it'.");

  // A man is "him" as well as "it"; "them" is emptied, "her" left alone.
  e.vcx.her_obj = e.obj("Alice");
  command_on(e, {bob});
  EXPECT_EQ(e.pronouns(), "it Bob, him Bob, her Alice, them []");
  EXPECT_EQ(e.resolve("x", "him"), "0: Bob/him");
  EXPECT_EQ(e.resolve("x", "her"), "0: Alice/her");
  // "them" with nobody in it means "it".
  EXPECT_EQ(e.resolve("x", "them"), "0: Bob/them");

  // A string or a number unsets "it"; no objects change nothing.
  command_on(e, {e.vcx.strObj}, NP_STRING);
  EXPECT_EQ(e.pronouns(), "it -, him Bob, her Alice, them []");
  command_on(e, {});
  voc_set_pronouns(e.io, nullptr);
  EXPECT_EQ(e.pronouns(), "it -, him Bob, her Alice, them []");
}

TEST(ProPronouns, ValidatedAgainForTheNextVerb) {
  res_env e;
  const mcmon lamp = e.obj("brass lamp"), gem = e.obj("gem");
  // The gem can be examined behind its glass, not taken.
  command_on(e, {gem});
  EXPECT_EQ(e.resolve("x", "it"), "0: gem/it");
  EXPECT_EQ(e.resolve("take", "it"), "1: | You can't reach the gem.\n");
  // Of "them", what is out of reach is reported under its name and left out.
  command_on(e, {lamp, gem});
  EXPECT_EQ(e.resolve("take", "them"), "0: brass lamp/THEM/them | gem: You can't reach the gem.\n");
  command_on(e, {gem, e.obj("red book")});
  EXPECT_EQ(e.resolve("drop", "them"),
            "1: | gem: You can't reach the gem.\nthe red one: You can't reach the red book.\n"
            "I don't know what you're referring to.");
}

TEST(ProPronouns, TraceLines) {
  res_env e;
  e.vcx.voc_flags |= VF_TRACE;
  command_on(e, {e.obj("Bob")});
  command_on(e, {e.obj("brass lamp"), e.obj("key")});
  command_on(e, {e.vcx.numObj}, NP_NUMBER);
  EXPECT_EQ(e.printed(),
            ".. setting it: Bob\n... [setting \"him\" to same object]\n"
            ".. setting them: [brass lamp, key]\n"
            ".. setting 'it' to nil (strObj/numObj)\n");
}

TEST(ProPronouns, DeletedObjectsAreForgotten) {
  res_env e;
  const mcmon lamp = e.obj("brass lamp"), key = e.obj("key"), bob = e.obj("Bob");
  e.vcx.it_obj = e.vcx.him_obj = bob;
  e.vcx.her_obj = lamp;
  e.vcx.them_count = 2;
  e.vcx.them_list[0] = lamp;
  e.vcx.them_list[1] = key;
  voc_remember_command(e.vcx, e.vcx.me, e.verb("take"), lamp, MCMONINV, MCMONINV, voc_tpl{});
  voc_forget_object(e.vcx, e.obj("vase"));
  EXPECT_EQ(e.pronouns(), "it Bob, him Bob, her brass lamp, them [brass lamp key]");
  EXPECT_NE(e.vcx.last_verb, MCMONINV);
  voc_forget_object(e.vcx, key);
  EXPECT_EQ(e.pronouns(), "it Bob, him Bob, her brass lamp, them []");
  voc_forget_object(e.vcx, bob);
  EXPECT_EQ(e.pronouns(), "it -, him -, her brass lamp, them []");
  voc_forget_object(e.vcx, lamp);
  EXPECT_EQ(e.pronouns(), "it -, him -, her -, them []");
  EXPECT_EQ(e.vcx.last_verb, MCMONINV);
}

TEST(ProAgain, RepeatsOnlyWhatCanStillBeDone) {
  res_env e;
  const mcmon lamp = e.obj("brass lamp"), book = e.obj("red book"), take = e.verb("take");
  const mcmon put = e.verb("put"), in = e.obj("in");
  mcmon actor, verb, dobj, prep, iobj;
  voc_tpl tpl;
  auto again = [&] {
    actor = verb = dobj = prep = iobj = MCMONINV;
    tpl = voc_tpl{};
    const int r = voc_again(e.io, actor, verb, dobj, prep, iobj, tpl);
    return std::to_string(r) + " " + e.name(actor) + " " + e.name(verb) + " " + e.name(dobj) + " " +
           e.name(prep) + " " + e.name(iobj) + (tpl.is_long ? " long" : "") + " | " + e.printed();
  };
  EXPECT_EQ(again(), "1 - - - - - | There's no command to repeat.\n");

  const voc_tpl put_tpl = voc_get_template(e.vcx, put, in);
  ASSERT_TRUE(put_tpl.found);
  voc_remember_command(e.vcx, e.vcx.me, put, lamp, in, book, put_tpl);
  EXPECT_EQ(again(), "0 yourself put brass lamp in red book long | ");
  EXPECT_EQ(std::memcmp(tpl.entry, put_tpl.entry, TPL_ENTRY_MAX), 0);
  // The indirect object gone out of reach; then back, and the actor no longer one.
  e.move(book, e.obj("Vault"));
  EXPECT_EQ(again(),
            "1 yourself put brass lamp in red book long | You can't repeat that command.\n");
  e.move(book, e.obj("Hall"));
  voc_remember_command(e.vcx, e.obj("statue"), take, lamp, MCMONINV, MCMONINV,
                       voc_get_template(e.vcx, take, MCMONINV));
  EXPECT_EQ(again(), "1 statue take brass lamp - - long | You can't repeat that command.\n");

  voc_remember_command(e.vcx, e.vcx.me, take, lamp, MCMONINV, MCMONINV,
                       voc_get_template(e.vcx, take, MCMONINV));
  EXPECT_EQ(again(), "0 yourself take brass lamp - - long | ");
  e.move(lamp, MCMONINV);
  EXPECT_EQ(again(), "1 yourself take brass lamp - - long | You can't repeat that command.\n");
  // Nothing of the memory changes by being checked.
  EXPECT_EQ(e.vcx.last_dobj, lamp);
  voc_forget_object(e.vcx, lamp);
  EXPECT_EQ(again(), "1 - - - - - | There's no command to repeat.\n");
}

}  // namespace
}  // namespace lumo::restest
