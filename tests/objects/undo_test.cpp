// The undo log: property records, savepoints, wrapping and dropping the oldest records, the
// size limit, and the parser's records (words, the player object, objects made and deleted).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "objects/undo_support.h"
#include "vocab/voc_support.h"
#include "vocab/voc_undo.h"

namespace lumo {
namespace {

using namespace undotest;

constexpr mcmon OBJ = 1;

// What the tests compare after each step: the visible values of a few properties.
std::string state(undo_env& e, mcmon obj = OBJ) {
  return e.value(obj, 10) + " " + e.value(obj, 11) + " " + e.value(obj, 20);
}

TEST(UndoLog, CommandsAreTakenBackOneSavepointAtATime) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "scanned");
    undo_env e;
    e.put(OBJ, record({}, {{10, DAT_NUMBER, num(1)}, {11, DAT_STRING, str("initial")}}));
    if (indexed) obj_rebuild_index(*e.cl, OBJ);
    std::vector<std::string> seen = {state(e)};
    auto command = [&](auto&& body) {
      obj_undo_savepoint(*e.log);
      body();
      seen.push_back(state(e));
    };
    command([&] { e.set(OBJ, 20, DAT_NUMBER, num(5)); });  // added
    command([&] {                                          // initial, twice
      e.set(OBJ, 10, DAT_NUMBER, num(2));
      e.set(OBJ, 10, DAT_NUMBER, num(3));
    });
    command([&] { e.set(OBJ, 11, DAT_STRING, str("a much longer text")); });  // hides initial
    command([&] { e.set(OBJ, 11, DAT_STRING, str("short")); });               // in place
    command([&] { e.set(OBJ, 11, DAT_STRING, str("longer than all the others")); });  // moves
    command([&] { e.set(OBJ, 20, DAT_NIL, {}); });

    for (std::size_t i = seen.size() - 1; i > 0; --i) {
      obj_undo_to_savepoint(*e.log);
      EXPECT_EQ(state(e), seen[i - 1]) << "after undoing command " << i;
    }
    EXPECT_EQ(err_of([&] { obj_undo_to_savepoint(*e.log); }), OBJU_ERR_NO_MORE);
    // Back as loaded: no entries beyond the initial ones, none hidden.
    mcm_lock_guard g(*e.cl, OBJ);
    EXPECT_EQ(obj_nprop(g.get()), 2);
    EXPECT_EQ(obj_free(g.get()), ld_u16(g.get() + OBJ_OFS_INIT_FREE));
    if (indexed) {
      ASSERT_TRUE(obj_flags(g.get()) & OBJ_FLAG_INDEXED);
      EXPECT_EQ(ld_u16(g.get() + obj_free(g.get())), 10);  // index: 10 then 11
      EXPECT_EQ(ld_u16(g.get() + obj_free(g.get()) + 4), 11);
    }
  }
}

TEST(UndoLog, NothingIsRecordedBeforeTheFirstSavepoint) {
  undo_env e;
  e.put(OBJ, record({}, {{10, DAT_NUMBER, num(1)}}));
  e.set(OBJ, 10, DAT_NUMBER, num(2));
  e.set(OBJ, 20, DAT_NUMBER, num(3));
  EXPECT_TRUE(obj_undo_empty(*e.log));
  EXPECT_EQ(err_of([&] { obj_undo_one(*e.log); }), OBJU_ERR_NO_MORE);

  // A log holding records but no savepoint: undo to a savepoint changes nothing.
  obj_undo_savepoint(*e.log);
  e.set(OBJ, 20, DAT_NUMBER, num(4));
  obj_undo_one(*e.log);  // the property record
  EXPECT_EQ(e.value(OBJ, 20), "n:3");
  obj_undo_one(*e.log);  // the savepoint
  EXPECT_FALSE(obj_undo_has_savepoint(*e.log));
  EXPECT_EQ(err_of([&] { obj_undo_to_savepoint(*e.log); }), OBJU_ERR_NO_MORE);

  obj_undo_savepoint(*e.log);
  obj_undo_clear(*e.log);
  EXPECT_TRUE(obj_undo_empty(*e.log));
  EXPECT_FALSE(obj_undo_has_savepoint(*e.log));
}

// Many commands through small logs: every undo returns exactly the state before its command,
// until the oldest savepoint left has gone. Then the log is empty (201), or it still holds the
// tail of a command whose savepoint was dropped (202, and nothing changes); undoing those
// records one by one still restores true earlier values, down to 201.
TEST(UndoLog, SmallLogsWrapAndDropTheOldestRecords) {
  int incomplete = 0;
  for (int size : {60, 100, 137, 250, 401}) {
    SCOPED_TRACE("log of " + std::to_string(size));
    undo_env e(size);
    e.put(OBJ, record({}, {{10, DAT_NUMBER, num(0)}}));
    std::vector<std::string> before;  // state before command k
    for (int k = 1; k <= 40; ++k) {
      before.push_back(state(e));
      obj_undo_savepoint(*e.log);
      e.set(OBJ, 10, DAT_NUMBER, num(k));
      // Records of varying sizes, so the wrap point moves about.
      if (k % 3 == 0)
        e.set(OBJ, 11, DAT_STRING, str(std::string(static_cast<std::size_t>(k % 7), 'x')));
      if (k % 5 == 0) e.set(OBJ, 20, DAT_NUMBER, num(-k));
    }
    int undone = 0;
    std::string last_state = state(e);
    for (;;) {
      int err = err_of([&] { obj_undo_to_savepoint(*e.log); });
      if (err) {
        EXPECT_EQ(state(e), last_state) << "a failed undo changed something";
        if (err == OBJU_ERR_INCOMPLETE) {
          ++incomplete;
          EXPECT_FALSE(obj_undo_empty(*e.log));
        } else {
          EXPECT_EQ(err, OBJU_ERR_NO_MORE);
          EXPECT_TRUE(obj_undo_empty(*e.log));
        }
        break;
      }
      ++undone;
      last_state = state(e);
      ASSERT_LE(undone, 40);
      EXPECT_EQ(last_state, before[static_cast<std::size_t>(40 - undone)]);
    }
    EXPECT_GE(undone, 1);
    EXPECT_LT(undone, 40);  // the oldest commands no longer fit
    int n10 = 40 - undone;  // the value of property 10 now
    while (err_of([&] { obj_undo_one(*e.log); }) == 0) {
      std::string v = e.value(OBJ, 10);
      ASSERT_EQ(v.substr(0, 2), "n:");
      EXPECT_LE(std::stoi(v.substr(2)), n10);
    }
    EXPECT_TRUE(obj_undo_empty(*e.log));
  }
  EXPECT_GT(incomplete, 0);
}

// Records of random sizes written and undone at random through logs of several sizes: the
// log always holds the newest records, each undo applies the newest one intact, and what has
// been dropped is never applied.
TEST(UndoLog, RandomWritesAndUndosKeepTheNewestRecordsIntact) {
  struct model {
    std::vector<std::uint16_t> live;  // ids written and not undone, the newest last
    std::uint16_t applied = 0;
    bool intact = true;
  };
  // Client payload: u16 length, u16 id, then bytes derived from the id.
  auto fill = [](mbytes p, std::uint16_t id) {
    st_u16(p.data(), static_cast<std::uint16_t>(p.size()));
    st_u16(p.data() + 2, id);
    for (std::size_t i = 4; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(id * 7 + i);
  };
  obj_undo_size_fn size = [](void*, bytes p) -> std::size_t { return ld_u16(p.data()); };
  obj_undo_apply_fn apply = [](void* c, bytes p) {
    model& m = *static_cast<model*>(c);
    m.applied = ld_u16(p.data() + 2);
    for (std::size_t i = 4; i < p.size(); ++i)
      if (p[i] != static_cast<std::uint8_t>(m.applied * 7 + i)) m.intact = false;
  };
  std::mt19937 rng(12345);
  for (int cap : {40, 100, 997}) {
    SCOPED_TRACE("log of " + std::to_string(cap));
    undo_env e(0);
    model m;
    auto log = obj_undo_create(*e.cl, cap, apply, size, &m);
    std::uint16_t next = 1;
    for (int step = 0; step < 20000; ++step) {
      if (rng() % 3) {
        std::size_t len = 4 + rng() % static_cast<unsigned>(cap - 6);
        fill(obj_undo_reserve(*log, UNDO_CLIENT, len), next);
        m.live.push_back(next++);
      } else if (err_of([&] { obj_undo_one(*log); }) == OBJU_ERR_NO_MORE) {
        m.live.clear();  // whatever the model still holds was dropped
      } else {
        ASSERT_FALSE(m.live.empty());
        ASSERT_EQ(m.applied, m.live.back()) << "step " << step;
        m.live.pop_back();
      }
      ASSERT_TRUE(m.intact) << "step " << step;
    }
  }
}

// A store writes the record of a changed property straight into the log when it fits the free
// gap; the log must come out byte for byte as when every record goes through the log's writer,
// which drops old records and wraps, whatever mix of stores, savepoints and undos meets it.
TEST(UndoLog, RecordsWrittenInPlaceMatchTheLogsOwnWriter) {
  for (int cap : {60, 200, 997}) {
    SCOPED_TRACE("log of " + std::to_string(cap));
    undo_env direct(cap), through(cap);
    through.oh.buf = nullptr;  // no buffer: every record through the writer
    for (undo_env* e : {&direct, &through}) {
      std::fill_n(e->log->objucxbuf.get(), cap, 0);  // the bytes no record has written yet
      e->put(OBJ, record({}, {{10, DAT_NUMBER, num(1)}, {11, DAT_STRING, str("initial")}}));
    }
    std::mt19937 rng(99);
    for (int step = 0; step < 5000; ++step) {
      const unsigned what = rng() % 8;
      const auto prop = static_cast<std::uint16_t>(10 + rng() % 3);
      const std::string text(rng() % 12, 'x');
      const std::int32_t n = static_cast<std::int32_t>(rng() % 1000);
      for (undo_env* e : {&direct, &through}) {
        if (what == 0) {
          obj_undo_savepoint(*e->log);
        } else if (what == 1) {
          err_of([&] { obj_undo_one(*e->log); });
        } else if (what < 5) {
          e->set(OBJ, prop, DAT_NUMBER, num(n));
        } else {
          e->set(OBJ, prop, DAT_STRING, str(text));
        }
      }
      const objucx &a = *direct.log, &b = *through.log;
      ASSERT_EQ(std::vector<int>({a.objucxhead, a.objucxtail, a.objucxlast, a.objucxtop,
                                  static_cast<int>(a.objucxsvp)}),
                std::vector<int>({b.objucxhead, b.objucxtail, b.objucxlast, b.objucxtop,
                                  static_cast<int>(b.objucxsvp)}))
          << "step " << step;
      ASSERT_TRUE(std::equal(a.objucxbuf.get(), a.objucxbuf.get() + cap, b.objucxbuf.get()))
          << "step " << step;
      ASSERT_EQ(state(direct), state(through)) << "step " << step;
    }
  }
}

TEST(UndoLog, ARecordLargerThanTheLogFailsBeforeAnythingChanges) {
  undo_env e(40);
  e.put(OBJ, record({}, {}));
  obj_undo_savepoint(*e.log);
  e.set(OBJ, 11, DAT_STRING, str(std::string(50, 'a')));  // added: a small record
  obj_undo_savepoint(*e.log);
  EXPECT_EQ(err_of([&] { e.set(OBJ, 11, DAT_STRING, str("b")); }), OBJU_ERR_TOO_BIG);
  EXPECT_EQ(e.value(OBJ, 11), "s:" + std::string(50, 'a'));
  EXPECT_EQ(err_of([&] { obj_undo_reserve(*e.log, UNDO_CLIENT, 38); }), OBJU_ERR_TOO_BIG);
  // The log is as it was: one undo takes the savepoint, the next the added property.
  obj_undo_to_savepoint(*e.log);
  obj_undo_to_savepoint(*e.log);
  EXPECT_EQ(e.value(OBJ, 11), "-");
}

TEST(UndoLog, SizeFromTheOption) {
  undo_env off(0);
  EXPECT_EQ(off.log, nullptr);
  undo_env big(100000);
  EXPECT_EQ(big.log->objucxsiz, OBJU_MAX_SIZE);
}

// ---- the parser's records ----

TEST(UndoParser, WordsAndThePlayerObject) {
  undo_env e;
  voctest::B noun = voctest::str("lamp"), adj = voctest::str("brass"), old = voctest::str("old");
  voc_add_string(e.cx, PN_NOUN, OBJ, 0, noun);  // from the game file
  voc_add_string(e.cx, PN_ADJECTIVE, OBJ, 0, adj);
  voc_add_string(e.cx, PN_ADJECTIVE, 2, REL_ADDED, old);  // added in an earlier command
  e.cx.me = 7;
  std::vector<std::string> words = voctest::dump(e.cx);

  obj_undo_savepoint(*e.log);
  voctest::B added = voctest::str("shiny lamp");
  voc_undo_word(e.cx, UNDO_VOC_WORD_ADDED, REL_ADDED, PN_NOUN, OBJ, added);
  voc_add_string(e.cx, PN_NOUN, OBJ, REL_ADDED, added);
  voc_delete(e.cx, OBJ, adj, PN_ADJECTIVE, false, false, true);  // marked deleted
  voc_delete(e.cx, 2, old, PN_ADJECTIVE, false, false, true);    // removed outright
  voc_undo_record_me(e.cx, e.cx.me);
  e.cx.me = 8;
  ASSERT_NE(voctest::dump(e.cx), words);

  obj_undo_to_savepoint(*e.log);
  std::vector<std::string> now = voctest::dump(e.cx);
  std::sort(now.begin(), now.end());
  std::sort(words.begin(), words.end());
  EXPECT_EQ(now, words);
  EXPECT_EQ(e.cx.me, 7);
}

TEST(UndoParser, ObjectsMadeAndDeletedAtRunTime) {
  undo_env e;
  constexpr mcmon CLS = 3, MADE = 20, GONE = 21;
  e.put(CLS, record({}, {{10, DAT_NUMBER, num(1)}}, OBJ_FLAG_CLASS));
  const mcmon sc[] = {CLS};
  vociadd(e.cx, CLS, MCMONINV, std::span<const mcmon>(), OBJREC_CLASS);

  // An object made at run time in an earlier command, with a property and words of its own.
  auto make = [&](mcmon n) {
    e.put(n, record({CLS}, {}));
    vociadd(e.cx, n, MCMONINV, sc, OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);
  };
  make(GONE);
  e.set(GONE, 11, DAT_STRING, str("kept"));
  obj_rebuild_index(*e.cl, GONE);
  voctest::B n1 = voctest::str("box"), n2 = voctest::str("crate"), n3 = voctest::str("hidden");
  voc_add_string(e.cx, PN_NOUN, GONE, REL_ADDED, n1);
  voc_add_string(e.cx, PN_NOUN, GONE, REL_ADDED, n2);
  voc_add_string(e.cx, PN_NOUN, GONE, 0, n3);
  voc_delete(e.cx, GONE, n3, PN_NOUN, false, false, false);  // deleted: not brought back
  std::vector<std::string> gone_words = voctest::dump(e.cx, GONE);

  obj_undo_savepoint(*e.log);
  make(MADE);
  voc_undo_record_new(e.cx, MADE);
  vocadd2(e.cx, PN_NOUN, MADE, REL_ADDED, "thing");
  voc_undo_record_delete(e.cx, GONE);
  voc_delete_object_words(e.cx, GONE);
  voc_free_object(e.cx, GONE);
  mcm_free(*e.cl, GONE);

  obj_undo_to_savepoint(*e.log);
  EXPECT_FALSE(mcm_in_use(*e.cl, MADE));
  EXPECT_EQ(voc_objrec(e.cx, MADE), nullptr);
  EXPECT_TRUE(voctest::dump(e.cx, MADE).empty());

  ASSERT_TRUE(mcm_in_use(*e.cl, GONE));
  EXPECT_EQ(e.value(GONE, 11), "s:kept");
  EXPECT_EQ(obj_find_prop(*e.cl, GONE, 10, false).obj, CLS);  // its superclass again
  {
    mcm_lock_guard g(*e.cl, GONE);
    EXPECT_TRUE(obj_flags(g.get()) & OBJ_FLAG_INDEXED);
  }
  const voc_obj* rec = voc_objrec(e.cx, GONE);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->flags, OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);
  ASSERT_EQ(rec->nsc, 1);
  EXPECT_EQ(rec->supers()[0], CLS);
  std::vector<std::string> words = voctest::dump(e.cx, GONE);
  std::vector<std::string> expect;
  for (const std::string& w : gone_words)
    if (w.find("hidden") == std::string::npos) expect.push_back(w);
  std::sort(words.begin(), words.end());
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(words, expect);
}

TEST(UndoParser, RecordsAreWrittenOnlyWithALog) {
  const std::pair<const char*, void (*)(voccx&, mcmon)> records[] = {
      {"new", voc_undo_record_new}, {"delete", voc_undo_record_delete}, {"me", voc_undo_record_me}};
  // Without a log there is nothing to write to: nothing is signalled (and nothing is left
  // locked, which the environment checks).
  {
    undo_env e(0);
    e.put(OBJ, record({}, {}));
    for (const auto& [name, write] : records)
      EXPECT_EQ(err_of([&] { write(e.cx, OBJ); }), 0) << name;
  }
  // With one, each writes a record.
  undo_env e;
  e.put(OBJ, record({}, {}));
  for (const auto& [name, write] : records) {
    ASSERT_TRUE(obj_undo_empty(*e.log)) << name;
    write(e.cx, OBJ);
    EXPECT_FALSE(obj_undo_empty(*e.log)) << name;
    obj_undo_clear(*e.log);
  }
}

}  // namespace
}  // namespace lumo
