// The vocabulary table: folding, hashing, matching and splitting words; adding and deleting
// relations with their flags, undo records and revert; the search with the shortest-first-word
// rule; the relation limit; adds and deletes mixed at random against a model of the chains.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "voc_support.h"
#include "vocab/voc.h"

namespace lumo {
namespace {

using namespace voctest;
using V = std::vector<std::string>;
using O = std::vector<mcmon>;

TEST(VocWords, FoldHashAndMatch) {
  char out[8];
  voc_fold(out, "LaMp\xC4Z@[", 8);
  EXPECT_EQ(std::string(out, 8), "lamp\xC4z@[");

  EXPECT_EQ(voc_hash("Flashlight"), voc_hash("flashl"));  // only the first six bytes count
  EXPECT_EQ(voc_hash("ab"), ('a' + 'b') % 256);
  EXPECT_EQ(voc_hash(""), 0);
  EXPECT_EQ(voc_hash("zzzzzz"), (6 * 'z') % 256);

  struct Case {
    const char* typed;
    const char* stored;
    bool match;
  } cases[] = {
      {"", "", true},
      {"", "lamp", false},
      {"lamp", "", false},
      {"lamp", "lamp", true},
      {"lam", "lamp", false},
      {"flash", "flashlight", false},  // five letters: must be the whole word
      {"flashl", "flashlight", true},  // six or more: a beginning is enough
      {"flashlight", "flashlight", true},
      {"flashlights", "flashlight", false},
      {"flashx", "flashlight", false},
      {"Flashl", "flashlight", false},  // typed words come folded
  };
  for (const Case& c : cases)
    EXPECT_EQ(voc_match(c.typed, c.stored), c.match) << c.typed << " / " << c.stored;
}

TEST(VocWords, Split) {
  struct Case {
    std::string text;
    std::string w1, w2;
  } cases[] = {
      {"lamp", "lamp", ""},
      {"  pick   up  now", "pick", "up"},
      {"pick up ", "pick", "up"},
      {"lamp   ", "lamp", ""},
      {"   ", "", ""},
      {"", "", ""},
      {std::string(300, 'a') + " b", std::string(255, 'a'), "b"},  // cut to 255 bytes
  };
  errcx ec;
  for (const Case& c : cases) {
    B s = str(c.text);
    voc_words w = voc_split(ec, s);
    EXPECT_EQ(w.w1, c.w1) << c.text;
    EXPECT_EQ(w.w2, c.w2) << c.text;
  }
  // The length field, not the span, bounds the text.
  B s = str("pick up");
  st_u16(s.data(), 6);
  EXPECT_EQ(voc_split(ec, s).w2, "");
  for (B bad : {B{}, B{5}, B{1, 0}, B{9, 0, 'a'}})
    EXPECT_EQ(err_of([&] { voc_split(ec, bad); }), 1007);
}

class Voc : public ::testing::Test {
 protected:
  voc_env env{true};
  voccx& cx = env.cx;
};

TEST_F(Voc, AddingMergesTextAndAvoidsDuplicates) {
  env.add(PN_NOUN, 10, "Lamp");
  env.add(PN_NOUN, 11, "lamp");
  env.add(PN_NOUN, 10, "LAMP");             // already there: nothing changes
  env.add(PN_ADJECTIVE, 10, "lamp");        // another part of speech
  env.add(PN_NOUN, 10, "lamp", REL_CLASS);  // the class bit makes it another relation
  env.add(PN_VERB, 12, "Pick Up");
  env.add(PN_VERB, 12, "pick");         // one word: not the same entry as "pick up"
  vocadd2(cx, PN_NOUN, 13, 0, "", "");  // no words: nothing
  EXPECT_EQ(dump(cx, 10), (V{"lamp/10/3/1", "lamp/10/4/0", "lamp/10/3/0"}));
  EXPECT_EQ(dump(cx, 11), (V{"lamp/11/3/0"}));  // the same entry, newest relation first
  EXPECT_EQ(dump(cx, 12), (V{"pick/12/2/0", "pick up/12/2/0"}));  // newest entry first
  EXPECT_EQ(dump(cx, 13), V{});
  EXPECT_EQ(voc_chain_head(cx, voc_hash("lamp")), voc_chain_head(cx, voc_hash("LAMP")));

  std::string longword(300, 'Q');
  vocadd2(cx, PN_NOUN, 14, 0, longword);
  EXPECT_EQ(dump(cx, 14), V{std::string(255, 'q') + "/14/3/0"});

  voc_counts n = voc_count(cx, 10, 0);
  EXPECT_EQ(n.count, 3u);
  EXPECT_EQ(n.bytes, 12u);
  EXPECT_EQ(voc_count(cx, 12, PN_VERB).bytes, 10u);  // "pick up" counts 6, "pick" 4
  EXPECT_EQ(voc_count(cx, 12, PN_NOUN).count, 0u);
}

TEST_F(Voc, GameWordDeletedThenBroughtBack) {
  env.add(PN_NOUN, 10, "lamp");
  env.add(PN_NOUN, 11, "lamp");
  env.del(10, "Lamp", PN_NOUN);
  EXPECT_EQ(dump(cx), (V{"lamp/11/3/0", "lamp/10/3/8"}));  // kept, marked
  EXPECT_EQ(voc_count(cx, 10, 0).count, 0u);
  EXPECT_EQ(found(cx, "lamp", "", PN_NOUN), O{11});

  env.add(PN_NOUN, 10, "lamp", REL_ADDED);  // adding it again clears the mark, adds nothing
  EXPECT_EQ(dump(cx), (V{"lamp/11/3/0", "lamp/10/3/0"}));

  env.del(10, "lamp", PN_NOUN);
  voc_delete(cx, MCMONINV, {}, 0, false, true, false);  // revert: back from the game file
  EXPECT_EQ(dump(cx), (V{"lamp/11/3/0", "lamp/10/3/0"}));
}

TEST_F(Voc, AddedWordRemovedWithItsEntry) {
  env.add(PN_NOUN, 10, "lamp", REL_ADDED);
  voc_cursor cur;
  ASSERT_TRUE(voc_find(cx, cur, "lamp", "", PN_NOUN));
  std::uint32_t old = cur.word;
  env.del(10, "lamp", PN_NOUN);
  EXPECT_EQ(dump(cx), V{});
  EXPECT_EQ(voc_chain_head(cx, voc_hash("lamp")), VOC_NONE);

  // The freed entry serves the next word of the same length, not one of another length.
  env.add(PN_NOUN, 10, "lamps");
  ASSERT_TRUE(voc_find(cx, cur, "lamps", "", PN_NOUN));
  EXPECT_NE(cur.word, old);
  env.add(PN_NOUN, 10, "Dusk");
  ASSERT_TRUE(voc_find(cx, cur, "dusk", "", PN_NOUN));
  EXPECT_EQ(cur.word, old);
  EXPECT_EQ(voc_word_at(cx, old).word1(), "dusk");
  EXPECT_EQ(voc_word_at(cx, old).word2(), "");
}

TEST_F(Voc, DeletingSelectsByObjectPartAndWords) {
  env.add(PN_VERB, 20, "pick up", REL_ADDED);
  env.add(PN_VERB, 20, "pick", REL_ADDED);
  env.add(PN_VERB, 20, "pick on", REL_ADDED);
  env.add(PN_NOUN, 20, "pick", REL_ADDED);
  env.add(PN_VERB, 21, "pick up", REL_ADDED);
  env.add(PN_NOUN, 22, "pick");
  env.del(20, "pick", PN_VERB);  // one word: takes every "pick ..." verb of the object
  EXPECT_EQ(dump(cx, 20), V{"pick/20/3/4"});
  EXPECT_EQ(dump(cx, 21), V{"pick up/21/2/4"});

  env.add(PN_VERB, 20, "pick up", REL_ADDED);
  env.add(PN_VERB, 20, "pick on", REL_ADDED);
  env.del(20, "pick ON", PN_VERB);  // two words: only that entry
  EXPECT_EQ(dump(cx, 20), (V{"pick/20/3/4", "pick up/20/2/4"}));

  env.del(22, "pick", PN_NOUN, true);  // forced removal of a game word
  EXPECT_EQ(dump(cx, 22), V{});

  env.add(PN_ADJECTIVE, 21, "red");
  voc_delete_object_words(cx, 20);
  EXPECT_EQ(dump(cx, 20), V{});
  EXPECT_EQ(dump(cx), (V{"red/21/4/0", "pick up/21/2/4"}));
}

TEST_F(Voc, RevertModeRemovesAddedAndRestoresDeleted) {
  env.add(PN_NOUN, 10, "lamp");
  env.add(PN_NOUN, 11, "lamp", REL_ADDED | REL_INHERITED);
  env.add(PN_NOUN, 12, "torch", REL_ADDED);
  env.add(PN_VERB, 13, "pick up");
  env.del(10, "lamp", PN_NOUN);
  env.del(13, "pick", PN_VERB);
  voc_delete(cx, MCMONINV, {}, 0, false, true, false);
  EXPECT_EQ(dump(cx), (V{"pick up/13/2/0", "lamp/10/3/0"}));  // chain 167 before 170
  EXPECT_EQ(voc_chain_head(cx, voc_hash("torch")), VOC_NONE);
}

TEST_F(Voc, DeletionsWriteUndoRecords) {
  env.add(PN_VERB, 0x1234, "pick up");  // from the game file
  env.add(PN_VERB, 0x1234, "pick", REL_ADDED);
  env.del(0x1234, "pick", PN_VERB, false, true);
  ASSERT_EQ(env.undo.recs.size(), 2u);
  B s = str("pick");
  B want_game = {UNDO_VOC_WORD_DELETED, 0, PN_VERB, 0x34, 0x12};
  B want_added = {UNDO_VOC_WORD_DELETED, REL_ADDED, PN_VERB, 0x34, 0x12};
  want_game.insert(want_game.end(), s.begin(), s.end());
  want_added.insert(want_added.end(), s.begin(), s.end());
  // Chain order decides: "pick" and "pick up" share a chain, the newer entry first.
  EXPECT_EQ(env.undo.recs[0], want_added);
  EXPECT_EQ(env.undo.recs[1], want_game);

  // Deleting the already deleted word again changes nothing and records nothing, so undoing
  // it cannot bring the word back.
  env.del(0x1234, "pick", PN_VERB, false, true);
  EXPECT_EQ(env.undo.recs.size(), 2u);

  // No record without the undo flag, or without a string.
  env.add(PN_NOUN, 0x1234, "lamp", REL_ADDED);
  env.del(0x1234, "lamp", PN_NOUN);
  env.add(PN_NOUN, 0x1234, "lamp", REL_ADDED);
  voc_delete(cx, 0x1234, {}, 0, false, false, true);
  EXPECT_EQ(env.undo.recs.size(), 2u);

  // A log that refuses the record leaves the word as it was.
  env.add(PN_NOUN, 0x1234, "lamp");
  env.undo.refuse = true;
  EXPECT_EQ(err_of([&] { env.del(0x1234, "lamp", PN_NOUN, false, true); }), 200);
  EXPECT_EQ(dump(cx, 0x1234), (V{"pick up/4660/2/8", "lamp/4660/3/0"}));
}

TEST(VocUndo, NoLogRecordsNothing) {
  voc_env env(false);
  env.add(PN_NOUN, 10, "lamp");
  env.del(10, "lamp", PN_NOUN, false, true);
  EXPECT_TRUE(env.undo.recs.empty());
  EXPECT_EQ(dump(env.cx), V{"lamp/10/3/8"});
}

TEST_F(Voc, FindSkipsClassDeletedAndOtherParts) {
  env.add(PN_NOUN, 10, "lamp");
  env.add(PN_NOUN, 11, "lamp", REL_CLASS);
  env.add(PN_NOUN, 12, "lamp");
  env.add(PN_ADJECTIVE, 13, "lamp");
  env.add(PN_NOUN, 14, "lamp");
  env.del(12, "lamp", PN_NOUN);
  env.add(PN_VERB, 15, "pick up");
  env.add(PN_VERB, 16, "pick");
  EXPECT_EQ(found(cx, "lamp", "", PN_NOUN), (O{14, 10}));
  EXPECT_EQ(found(cx, "lamp", "", PN_ADJECTIVE), O{13});
  EXPECT_EQ(found(cx, "lamp", "", PN_PLURAL), O{});
  EXPECT_EQ(found(cx, "pick", "up", PN_VERB), O{15});
  EXPECT_EQ(found(cx, "pick", "", PN_VERB), O{16});  // no typed second word: one-word entries
  EXPECT_EQ(found(cx, "pick", "u", PN_VERB), O{});
  EXPECT_EQ(found(cx, "torch", "", PN_NOUN), O{});
}

TEST(VocFind, ShortestFirstWordRule) {
  // Each new entry goes to the head of its chain, and all words here begin with the same six
  // bytes, so the chain holds them in the reverse order of adding.
  struct Word {
    const char* text;
    mcmon obj;
  };
  struct Case {
    const char* what;
    std::vector<Word> added;  // in the order of adding
    const char* typed;
    O want;
  } cases[] = {
      // Chain: flashlamp flashl flashlight flashlightz. The shortest entry first with all its
      // relations, then only the entries after it; flashlamp, before it, is never reached.
      {"entries before the choice are not visited",
       {{"flashlightz", 10}, {"flashlight", 11}, {"flashl", 12}, {"flashl", 19}, {"flashlamp", 13}},
       "flashl",
       {19, 12, 11, 10}},
      {"a longer typed word leaves out shorter entries",
       {{"flashlightz", 10}, {"flashlight", 11}, {"flashl", 12}, {"flashlamp", 13}},
       "flashli",
       {11, 10}},
      {"five letters match whole words only", {{"flashlight", 11}, {"flash", 14}}, "flash", {14}},
      // Chain: lantern lanternzz lanternxy lanternxyz. After lantern, lanternzz comes first and
      // lanternxy only ties with it, so each follower in turn.
      {"a tie keeps the first",
       {{"lanternxyz", 4}, {"lanternxy", 3}, {"lanternzz", 2}, {"lantern", 1}},
       "lantern",
       {1, 2, 3, 4}},
      // Chain: candle candlestick candlesticks candles. After candle, candles is shorter than
      // candlestick and replaces it; nothing follows candles.
      {"a shorter follower replaces the first",
       {{"candles", 4}, {"candlesticks", 3}, {"candlestick", 2}, {"candle", 1}},
       "candle",
       {1, 4}},
  };
  for (const Case& c : cases) {
    voc_env env;
    for (const Word& w : c.added) env.add(PN_NOUN, w.obj, w.text);
    EXPECT_EQ(found(env.cx, c.typed, "", PN_NOUN), c.want) << c.what;
  }
}

TEST_F(Voc, EachWalksChainsInOrder) {
  env.add(PN_NOUN, 10, "b");  // chain 98
  env.add(PN_NOUN, 11, "a");  // chain 97
  env.add(PN_NOUN, 10, "a");
  env.add(PN_NOUN, 12, "a");
  env.del(12, "a", PN_NOUN);
  EXPECT_EQ(dump(cx), (V{"a/12/3/8", "a/10/3/0", "a/11/3/0", "b/10/3/0"}));
  EXPECT_EQ(dump(cx, 10), (V{"a/10/3/0", "b/10/3/0"}));
}

TEST_F(Voc, RelationLimit) {
  // 2000 words for 16 objects fill all 16 pages.
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) words.push_back("w" + std::to_string(i));
  for (mcmon obj = 0; obj < 16; ++obj)
    for (const std::string& w : words) vocadd2(cx, PN_NOUN, obj, REL_ADDED, w);
  EXPECT_EQ(voc_count(cx, 7, 0).count, 2000u);
  EXPECT_EQ(err_of([&] { vocadd2(cx, PN_NOUN, 16, 0, "w0"); }), 451);
  EXPECT_EQ(err_of([&] { vocadd2(cx, PN_NOUN, 3, 0, "w1"); }), 0);  // present: no new relation

  // A removed relation makes room for exactly one more.
  env.del(5, "w17", PN_NOUN);
  EXPECT_EQ(err_of([&] { vocadd2(cx, PN_NOUN, 16, 0, "w0"); }), 0);
  EXPECT_EQ(err_of([&] { vocadd2(cx, PN_NOUN, 16, 0, "w1"); }), 451);
  EXPECT_EQ(found(cx, "w0", "", PN_NOUN).size(), 17u);
}

// The table as its rules describe it, walked the plain way: chains of entries (new ones at the
// head), each with its relations (new ones at the head). Adding finds the existing entry and
// relation by walking, as the table did before it had an index; the table must come out the
// same in order and content after every step.
struct voc_model {
  struct rel {
    mcmon obj;
    std::uint8_t pos, flags;
  };
  struct entry {
    std::string w1, w2;
    std::list<rel> rels;
  };
  std::list<entry> chains[256];

  void add(std::uint8_t pos, mcmon obj, std::uint8_t flags, const std::string& w1,
           const std::string& w2) {
    std::list<entry>& chain = chains[voc_hash(w1)];
    auto e = chain.begin();
    while (e != chain.end() && !(e->w1 == w1 && e->w2 == w2)) ++e;
    if (e == chain.end()) e = chain.insert(chain.begin(), entry{w1, w2, {}});
    for (rel& r : e->rels)
      if (r.obj == obj && r.pos == pos && (r.flags & REL_DELETED)) {
        r.flags &= static_cast<std::uint8_t>(~REL_DELETED);
        return;
      }
    for (rel& r : e->rels)
      if (r.obj == obj && r.pos == pos && (r.flags & REL_CLASS) == (flags & REL_CLASS)) return;
    e->rels.push_front(rel{obj, pos, flags});
  }

  // Deletes the one-word `w1` of `obj` in `pos` (entries with a second word qualify too).
  void del(mcmon obj, const std::string& w1, std::uint8_t pos, bool remove) {
    for (std::list<entry>& chain : chains)
      for (auto e = chain.begin(); e != chain.end();) {
        if (e->w1 == w1)
          for (auto r = e->rels.begin(); r != e->rels.end();) {
            if (r->obj != obj || r->pos != pos) {
              ++r;
            } else if (remove || (r->flags & REL_ADDED)) {
              r = e->rels.erase(r);
            } else {
              r->flags |= REL_DELETED;
              ++r;
            }
          }
        e = e->rels.empty() ? chain.erase(e) : std::next(e);
      }
  }

  std::vector<std::string> dump() const {
    std::vector<std::string> out;
    for (const std::list<entry>& chain : chains)
      for (const entry& e : chain)
        for (const rel& r : e.rels) {
          char tail[32];
          std::snprintf(tail, sizeof tail, "/%u/%u/%x", r.obj, r.pos, r.flags);
          out.push_back(e.w1 + (e.w2.empty() ? "" : " " + e.w2) + tail);
        }
    return out;
  }
};

TEST_F(Voc, RandomAddsAndDeletesKeepTheChainsOfTheRules) {
  // Few words of few letters, so that chains are shared ("ab" and "ba" hash alike), entries
  // are freed and reused for other words, and relations come and go on one entry.
  const char* const words[] = {"ab", "ba", "abc", "cab", "bca", "a", "b", "c"};
  voc_model model;
  std::uint32_t seed = 7;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int step = 0; step < 4000; ++step) {
    const std::string w1 = words[next(8)];
    const std::string w2 = next(4) == 0 ? words[next(8)] : "";
    const auto obj = static_cast<mcmon>(next(4));
    const auto pos = static_cast<std::uint8_t>(PN_NOUN + next(2));
    if (next(3) != 0) {
      const std::uint8_t flags = (next(4) == 0 ? REL_CLASS : 0) | (next(2) ? REL_ADDED : 0);
      env.add(pos, obj, w2.empty() ? w1 : w1 + " " + w2, flags);
      model.add(pos, obj, flags, w1, w2);
    } else {
      const bool remove = next(2) == 0;
      env.del(obj, w1, pos, remove);
      model.del(obj, w1, pos, remove);
    }
    ASSERT_EQ(dump(cx), model.dump()) << "step " << step;
  }
}

}  // namespace
}  // namespace lumo
