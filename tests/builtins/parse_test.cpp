// The parser built-ins on a compiled game: setit, objwords, the vocabulary built-ins with
// their undo records, verbinfo and the player character; each with its argument errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/bif_parse.h"
#include "objects/undo.h"
#include "parser/res_env.h"

namespace lumo::restest {
namespace {

// Calls the parser built-ins through e.call, which gives back the outcome as text: "-" for no
// value, "error N" for a signalled error, otherwise the printed result. Each test builds its own
// res_env, so changes to pronouns, vocabulary or player character do not reach the next test. The
// built-ins share the parser context e.vcx: tests set its fields before a call, or inspect them
// after it. Where a change is to be undone, the savepoint has to be set before the call that makes
// it.
TEST(ParseBuiltins, Setit) {
  res_env e;
  const mcmon lamp = e.obj("brass lamp"), key = e.obj("key"), bob = e.obj("Bob");
  struct row {
    std::vector<wr_val> args;
    const char* want;
  };
  // An optional second argument picks the pronoun: 0 is it, 1 him, 2 her. Another number, such as
  // 7, changes none of the three, yet the "them" list is still emptied. A list argument fills
  // "them" with its objects, skipping the number 5, and clears "it".
  for (const row& r : std::initializer_list<row>{
           {{wr_obj(lamp)}, "it brass lamp, him Bob, her Alice, them []"},
           {{wr_nil()}, "it -, him Bob, her Alice, them []"},
           {{wr_list({wr_obj(lamp), wr_num(5), wr_obj(bob)})},
            "it -, him Bob, her Alice, them [brass lamp Bob]"},
           {{wr_obj(lamp), wr_num(1)}, "it key, him brass lamp, her Alice, them []"},
           {{wr_nil(), wr_num(1)}, "it key, him -, her Alice, them []"},
           {{wr_nil(), wr_num(2)}, "it key, him Bob, her -, them []"},
           {{wr_obj(bob), wr_num(0)}, "it Bob, him Bob, her Alice, them []"},
           {{wr_obj(lamp), wr_num(7)}, "it key, him Bob, her Alice, them []"},
           // Errors leave everything as it was.
           {{}, "error 1025"},
           {{wr_obj(lamp), wr_num(1), wr_num(2)}, "error 1025"},
           {{wr_str("lamp")}, "error 1010"},
           {{wr_num(5), wr_num(0)}, "error 1010"},
           {{wr_obj(lamp), wr_str("him")}, "error 1003"},
       }) {
    // The starting state is restored for each row because successful rows change it. "it" starts
    // as the key, not the lamp, so a row that sets the lamp shows a visible difference.
    e.vcx.it_obj = key;
    e.vcx.him_obj = bob;
    e.vcx.her_obj = e.obj("Alice");
    e.vcx.them_count = 2;
    e.vcx.them_list[0] = lamp;
    e.vcx.them_list[1] = key;
    SCOPED_TRACE(r.want);
    const std::string stack = e.call(bif_setit, r.args);
    // "-" means the call returned normally without a value, so the row's text describes the
    // pronouns. Otherwise that text is the error, and the pronouns must still equal the starting
    // state set above.
    if (stack == "-") {
      EXPECT_EQ(e.pronouns(), r.want);
    } else {
      EXPECT_EQ(stack, r.want);
      EXPECT_EQ(e.pronouns(), "it key, him Bob, her Alice, them [brass lamp key]");
    }
  }
}

TEST(ParseBuiltins, Objwords) {
  res_env e;
  ASSERT_EQ(e.read("red book"), 1);
  // The built-in takes its words from the phrase list the context points to, so the list just read
  // has to be attached first. Argument 1 selects the direct object and 2 the indirect one.
  e.vcx.cur_dobj_phrases = e.phrases;
  EXPECT_EQ(e.call(bif_objwords, {wr_num(1)}), "['red' 'book']");
  EXPECT_EQ(e.call(bif_objwords, {wr_num(2)}), "[]");  // no indirect object
  EXPECT_EQ(e.call(bif_objwords, {wr_num(3)}), "nil");
  // A hand-made phrase list needs np_end() as its last entry. The words come from the entry's word
  // pointers, not from its object, hence 'all' although the object is the red book.
  np_entry fixed[2] = {{e.obj("red book"), VOC_RES_WORD_ALL, VOC_RES_WORD_ALL, 0}, np_end()};
  e.vcx.cur_iobj_phrases = fixed;
  EXPECT_EQ(e.call(bif_objwords, {wr_num(2)}), "['all']");
  // Null word pointers give an empty list, the same result as having no phrase list at all.
  np_entry by_default[2] = {{e.obj("red book"), nullptr, nullptr, 0}, np_end()};
  e.vcx.cur_dobj_phrases = by_default;
  EXPECT_EQ(e.call(bif_objwords, {wr_num(1)}), "[]");
  e.vcx.cur_dobj_phrases = nullptr;
  EXPECT_EQ(e.call(bif_objwords, {wr_num(1)}), "[]");

  // Ten words of 12 letters: the 128-byte list holds eight of them.
  std::string line, want = "[";
  // The letters alone take 10 * 12 = 120 bytes, which would fit in 128; what is stored besides the
  // letters of each word pushes the last two out. The expected text therefore stops after the word
  // of h's, and the surplus is dropped without an error.
  for (char c = 'a'; c < 'a' + 10; ++c) {
    line += std::string(12, c) + " ";
    if (c < 'a' + 8) want += std::string(want.size() > 1 ? " '" : "'") + std::string(12, c) + "'";
  }
  ASSERT_GT(e.read(line.c_str()), 0);
  e.vcx.cur_dobj_phrases = e.phrases;
  EXPECT_EQ(e.call(bif_objwords, {wr_num(1)}), want + "]");

  EXPECT_EQ(e.call(bif_objwords, {wr_str("1")}), "error 1003");
  EXPECT_EQ(e.call(bif_objwords, {}), "error 1025");
}

TEST(ParseBuiltins, VocabularyChangesAndTheirUndo) {
  res_env e("res_lib.gam", true);
  const mcmon lamp = e.obj("brass lamp");
  const wr_val noun = wr_propptr(PN_NOUN);
  auto words = [&](std::uint16_t pos) {
    return e.call(bif_getwords, {wr_obj(lamp), wr_propptr(pos)});
  };
  auto finds = [&](const char* w1, const char* w2) {
    voc_cursor cur;
    const voc_rel* r = voc_find(e.vcx, cur, w1, w2, PN_NOUN);
    return r ? e.name(r->obj) : "-";
  };
  EXPECT_EQ(words(PN_NOUN), "['lamp']");
  EXPECT_EQ(words(PN_ADJECTIVE), "['brass']");
  EXPECT_EQ(words(PN_PLURAL), "['lamps']");

  // Both the addition and the deletion below come after this savepoint, so one return to it
  // reverses them together.
  obj_undo_savepoint(*e.undo);
  // Two words make one entry with a second word, not two nouns.
  EXPECT_EQ(e.call(bif_addword, {wr_obj(lamp), noun, wr_str("old lantern")}), "-");
  EXPECT_EQ(finds("old", "lantern"), "brass lamp");
  EXPECT_EQ(finds("lantern", ""), "-");
  EXPECT_EQ(finds("old", ""), "-");
  EXPECT_EQ(words(PN_NOUN), "['old lantern' 'lamp']");  // in the order of the hash chains
  // A word from the game file is marked deleted and no longer listed.
  EXPECT_EQ(e.call(bif_delword, {wr_obj(lamp), noun, wr_str("lamp")}), "-");
  EXPECT_EQ(words(PN_NOUN), "['old lantern']");
  // The deletion concerns only the brass lamp's use of the word; the steel lamp keeps its own and
  // is now the one found.
  EXPECT_EQ(finds("lamp", ""), "steel lamp");

  obj_undo_to_savepoint(*e.undo);
  EXPECT_EQ(words(PN_NOUN), "['lamp']");
  EXPECT_EQ(finds("old", "lantern"), "-");

  // A word given to a class never matches what is typed.
  const mcmon coin_class = obj_first_superclass(*e.cl, e.obj("gold coin"));
  EXPECT_EQ(e.call(bif_addword, {wr_obj(coin_class), noun, wr_str("penny")}), "-");
  EXPECT_EQ(finds("penny", ""), "-");
  EXPECT_EQ(e.call(bif_getwords, {wr_obj(coin_class), noun}), "['penny' 'coin']");
}

TEST(ParseBuiltins, VocabularyArgumentErrors) {
  res_env e;
  const wr_val lamp = wr_obj(e.obj("brass lamp")), noun = wr_propptr(PN_NOUN);
  struct row {
    run_bif_fn fn;
    std::vector<wr_val> args;
    const char* want;
  };
  for (const row& r : std::initializer_list<row>{
           {bif_addword, {lamp, noun}, "error 1025"},
           {bif_addword, {wr_num(5), noun, wr_str("x")}, "error 1010"},
           {bif_addword, {lamp, wr_num(3), wr_str("x")}, "error 1012"},
           {bif_addword, {lamp, noun, wr_num(5)}, "error 1007"},
           {bif_delword, {lamp, noun, wr_str("x"), wr_nil()}, "error 1025"},
           {bif_getwords, {lamp}, "error 1025"},
           {bif_getwords, {lamp, wr_str("noun")}, "error 1012"},
       }) {
    EXPECT_EQ(e.call(r.fn, r.args), r.want);
  }
  // A property that is no part of speech names the built-in.
  for (const auto& [fn, name] : std::initializer_list<std::pair<run_bif_fn, const char*>>{
           {bif_addword, "addword"}, {bif_delword, "delword"}, {bif_getwords, "getwords"}}) {
    std::vector<wr_val> args = {lamp, wr_propptr(PN_LOCATION)};
    // addword and delword take three arguments and getwords two. The count has to be right, or
    // error 1025 would be signalled in place of 1024.
    if (fn != bif_getwords) args.push_back(wr_str("lamp"));
    EXPECT_EQ(e.call(fn, args), "error 1024");
    e.reset();
    // e.call shows only the error number, so the call is repeated by hand to read the error's
    // argument. Arguments are pushed last to first, which leaves the first one on top of the
    // stack.
    for (auto it = args.rbegin(); it != args.rend(); ++it) e.push(*it);
    EXPECT_EQ(e.err_arg([&] { fn(e.bcx, static_cast<int>(args.size())); }), name);
  }
  // The failed calls above have left the lamp's nouns unchanged.
  EXPECT_EQ(e.call(bif_getwords, {lamp, noun}), "['lamp']");
}

TEST(ParseBuiltins, Verbinfo) {
  res_env e;
  const mcmon take = e.verb("take"), put = e.verb("put"), in = e.obj("in");
  // Expected property numbers are read from the verb's own template, so the test does not depend
  // on how the compiled game numbers them. MCMONINV asks for the template without a preposition.
  const voc_tpl t1 = voc_get_template(e.vcx, take, MCMONINV);
  const voc_tpl t2 = voc_get_template(e.vcx, put, in);
  ASSERT_TRUE(t1.found && t2.found);
  auto p = [](const voc_tpl& t, std::size_t field) {
    return "&p" + std::to_string(ld_u16(t.entry + field));
  };
  EXPECT_EQ(e.call(bif_verbinfo, {wr_obj(take)}),
            "[" + p(t1, TPL_VERIFY_DOBJ) + " " + p(t1, TPL_ACTION_DOBJ) + "]");
  EXPECT_EQ(e.call(bif_verbinfo, {wr_obj(put), wr_obj(in)}), "[" + p(t2, TPL_VERIFY_DOBJ) + " " +
                                                                 p(t2, TPL_VERIFY_IOBJ) + " " +
                                                                 p(t2, TPL_ACTION_IOBJ) + " true]");
  EXPECT_EQ(e.call(bif_verbinfo, {wr_obj(e.verb("look"))}), "nil");
  EXPECT_EQ(e.call(bif_verbinfo, {wr_obj(take), wr_obj(in)}), "nil");
  EXPECT_EQ(e.call(bif_verbinfo, {wr_num(5)}), "error 1010");
  // nil does not stand for a left-out preposition; the second argument must be an object or be
  // absent.
  EXPECT_EQ(e.call(bif_verbinfo, {wr_obj(put), wr_nil()}), "error 1010");
  EXPECT_EQ(e.call(bif_verbinfo, {}), "error 1025");
}

TEST(ParseBuiltins, PlayerCharacterAndItsUndo) {
  res_env e("res_lib.gam", true);
  const mcmon player = e.vcx.me, bob = e.obj("Bob");
  EXPECT_EQ(e.call(bif_parserGetMe, {}), "#" + std::to_string(player));
  // Without a savepoint the change is not recorded.
  EXPECT_EQ(e.call(bif_parserSetMe, {wr_obj(bob)}), "-");
  EXPECT_TRUE(obj_undo_empty(*e.undo));
  EXPECT_EQ(e.call(bif_parserGetMe, {}), "#" + std::to_string(bob));

  // Bob is the player character at this point, so undo must bring back Bob, not the character the
  // game started with.
  obj_undo_savepoint(*e.undo);
  EXPECT_EQ(e.call(bif_parserSetMe, {wr_obj(player)}), "-");
  EXPECT_EQ(e.vcx.me, player);
  obj_undo_to_savepoint(*e.undo);
  EXPECT_EQ(e.vcx.me, bob);

  EXPECT_EQ(e.call(bif_parserSetMe, {wr_nil()}), "error 1010");
  // An invalid object number is still of object type, so it gets error 1024, whereas nil fails the
  // type check with 1010.
  EXPECT_EQ(e.call(bif_parserSetMe, {wr_obj(MCMONINV)}), "error 1024");
  EXPECT_EQ(e.call(bif_parserSetMe, {}), "error 1025");
  EXPECT_EQ(e.call(bif_parserGetMe, {wr_nil()}), "error 1025");
  EXPECT_EQ(e.vcx.me, bob);
}

}  // namespace
}  // namespace lumo::restest
