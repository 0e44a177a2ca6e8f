// The property lookup cache: after every kind of change to the objects a kept lookup went
// through, the cached lookup answers as the full lookup does; stores in place keep lookups
// and change exactly what obj_set_prop changes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "errors/err.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "objects/obj_support.h"

namespace lumo {
namespace {

using objtest::B;
using objtest::num;

// Stores recorded as if after a command's savepoint.
constexpr std::uint32_t ONE_SAVEPOINT = 1;
using objtest::Prop;
using objtest::record;

// The lookups every case asks, before and after its change: (object, property, skip_own).
struct Ask {
  mcmon obj;
  std::uint16_t prop;
  bool skip_own;
};
const std::vector<Ask> ASKS = {
    {3, 10, false}, {3, 11, false}, {3, 12, false}, {3, 99, false}, {3, 10, true},
    {2, 10, false}, {2, 11, false}, {4, 10, false}, {4, 20, false}, {4, 21, false},
};

// base (1) <- middle (2) <- thing (3); 4 has two superclasses (not kept by the cache).
class Lookups : public ::testing::Test, public objtest::obj_cache {
 protected:
  Lookups() : obj_cache(nullptr) { build(); }
  // The objects as each test starts with them.
  void build() {
    for (mcmon n : {1, 2, 3, 4, 5})
      if (mcm_in_use(*cl, n)) mcm_free(*cl, n);
    put(1, record({}, {{10, DAT_NUMBER, num(1)}, {11, DAT_NUMBER, num(2)}}, OBJ_FLAG_CLASS));
    put(2, record({1}, {}, OBJ_FLAG_CLASS, 16));
    put(3, record({2}, {{13, DAT_NIL, {}}}, 0, 32));
    put(4, record({2, 1}, {{20, DAT_SYNONYM, {21, 0}}, {21, DAT_TRUE, {}}}));
    set(3, 12, 3);  // a non-initial entry, stored over in place from now on
  }
  ~Lookups() override { expect_unlocked(); }

  // Stores a record as a new object, marked changed as every maker of objects does.
  mcmon put(mcmon n, const B& rec) {
    const mcmon got = objtest::obj_cache::put(n, rec);
    mcm_touch(*cl, got);
    return got;
  }
  void set(mcmon n, std::uint16_t prop, std::int32_t v) {
    B b = num(v);
    obj_set_prop(*cl, n, prop, DAT_NUMBER, b, nullptr);
  }
  B contents(mcmon n) {
    mcm_lock_guard g(*cl, n);
    return B(g.get(), g.get() + g.size());
  }
  // A lookup as text: where it found what and the value's bytes, or the error it signals.
  std::string answer(const std::function<obj_hit()>& lookup) {
    obj_hit h;
    try {
      h = lookup();
    } catch (const err_signal& e) {
      return "error " + std::to_string(e.number());
    }
    if (!h.ofs) return "none";
    const B c = contents(h.obj);
    const std::uint8_t* e = c.data() + h.ofs;
    std::string s = std::to_string(h.obj) + "+" + std::to_string(h.ofs) + " type " +
                    std::to_string(h.type) + ":";
    for (std::size_t i = 0; i < prop_size(e); ++i) s += " " + std::to_string(prop_value(e)[i]);
    return s;
  }
  // Every lookup of ASKS through the cache, checked against the full lookup.
  void expect_agree(const std::string& when) {
    for (const Ask& a : ASKS) {
      SCOPED_TRACE(when + ": object " + std::to_string(a.obj) + " property " +
                   std::to_string(a.prop) + (a.skip_own ? " (inherited)" : ""));
      const std::string full =
          answer([&] { return obj_find_prop(*cl, a.obj, a.prop, a.skip_own); });
      auto cached = [&] { return obj_find_prop_cached(*cl, pc, a.obj, a.prop, a.skip_own); };
      EXPECT_EQ(answer(cached), full);
      // Asked twice: the second answer comes from what the first kept.
      EXPECT_EQ(answer(cached), full);
    }
  }
  bool kept(mcmon obj, std::uint16_t prop) {
    return obj_lookup_find(*cl, pc, obj, prop, false) != nullptr;
  }

  obj_lookups pc;
};

// Every kind of change to an object on a kept lookup's way: the lookups still agree.
TEST_F(Lookups, EveryChangeIsSeen) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"a store in place through the cache",
       [&] {
         B b = num(44);
         EXPECT_TRUE(obj_set_prop_in_place(*cl, pc, 3, 12, DAT_NUMBER, b, nullptr));
       }},
      {"a store in place changing the type",
       [&] { EXPECT_TRUE(obj_set_prop_in_place(*cl, pc, 3, 12, DAT_TRUE, {}, nullptr)); }},
      {"a store in place by obj_set_prop", [&] { set(3, 12, 45); }},
      {"a new entry in the object asked", [&] { set(3, 10, 7); }},
      {"a new entry in a class on the way", [&] { set(2, 11, 8); }},
      {"a new value in the defining class", [&] { set(1, 10, 9); }},
      {"an entry removed", [&] { obj_remove_prop(*cl, 3, 12, false); }},
      {"an entry marked deleted", [&] { obj_remove_prop(*cl, 3, 12, true); }},
      {"deleted entries visible (older games)", [&] { cl->mcmcxflg |= MCMCL_V20X; }},
      {"an initial entry hidden", [&] { obj_remove_prop(*cl, 1, 10, false); }},
      {"the objects reverted",
       [&] {
         for (mcmon n : {1, 2, 3}) obj_revert(*cl, n);
       }},
      {"the index built", [&] { obj_rebuild_index(*cl, 3); }},
      {"an object grown",
       [&] {
         mcm_lock_guard g(*cl, 2);
         g.resize(g.size() + 200);
       }},
      {"a superclass replaced",
       [&] {
         mcm_lock_guard g(*cl, 2);
         st_u16(g.get() + OBJ_HEADER_SIZE, 4);
         g.touch();
       }},
      {"a class freed and its number used again",
       [&] {
         mcm_free(*cl, 1);
         put(1, record({}, {{11, DAT_NUMBER, num(30)}}));
       }},
      {"a class freed, its header used for another object (looked up) and its number again",
       [&] {
         mcm_free(*cl, 1);
         put(5, record({}, {{10, DAT_NUMBER, num(40)}}, OBJ_FLAG_CLASS));
         obj_find_prop_cached(*cl, pc, 5, 10, false);
         put(1, record({}, {{11, DAT_NUMBER, num(30)}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    cl->mcmcxflg = 0;
    expect_agree("before");
    c.change();
    expect_agree("after");
  }
}

// A lookup that reaches a freed object signals as the full lookup does.
TEST_F(Lookups, AFreedClassSignalsAsBefore) {
  expect_agree("warm");
  mcm_free(*cl, 1);
  expect_agree("freed");
  EXPECT_EQ(answer([&] { return obj_find_prop_cached(*cl, pc, 3, 10, false); }), "error 15");
}

// A store in place keeps the lookups that went through the object; other stores do not.
TEST_F(Lookups, StoresInPlaceKeepLookups) {
  expect_agree("warm");
  ASSERT_TRUE(kept(3, 12));
  ASSERT_TRUE(kept(3, 10));
  B b = num(5);
  EXPECT_TRUE(obj_set_prop_in_place(*cl, pc, 3, 12, DAT_NUMBER, b, nullptr));
  EXPECT_TRUE(kept(3, 12));
  EXPECT_TRUE(kept(3, 10));
  EXPECT_EQ(answer([&] { return obj_find_prop_cached(*cl, pc, 3, 12, false); }),
            answer([&] { return obj_find_prop(*cl, 3, 12, false); }));
  EXPECT_TRUE(mcm_objflg(*cl, 3) & MCMO_DIRTY);
  set(3, 14, 1);  // appended
  EXPECT_FALSE(kept(3, 12));
}

// A store leaves the entry it found or made in the cache, so that the next store of the same
// property is made in place without looking: a store in place to a property never looked up, a
// store over an initial entry (a new entry hides it) and a store of a new property.
TEST_F(Lookups, AStoreKeepsTheEntryItFoundOrMade) {
  struct Case {
    const char* name;
    std::uint16_t prop;
    bool in_place;  // the first store overwrites an entry
  };
  for (const Case& c : {Case{"an entry never looked up", 12, true},
                        Case{"an initial entry", 13, false}, Case{"a new property", 40, false}}) {
    SCOPED_TRACE(c.name);
    build();
    pc.entries.reset();
    B first = num(8), next = num(9);
    if (c.in_place)
      EXPECT_TRUE(obj_set_prop_in_place(*cl, pc, 3, c.prop, DAT_NUMBER, first, nullptr));
    else
      obj_set_prop(*cl, 3, c.prop, DAT_NUMBER, first, nullptr, &pc);
    ASSERT_TRUE(kept(3, c.prop));
    EXPECT_EQ(answer([&] { return obj_find_prop_cached(*cl, pc, 3, c.prop, false); }),
              answer([&] { return obj_find_prop(*cl, 3, c.prop, false); }));
    EXPECT_TRUE(obj_set_prop_in_place(*cl, pc, 3, c.prop, DAT_NUMBER, next, nullptr));
    const std::string now = answer([&] { return obj_find_prop(*cl, 3, c.prop, false); });
    EXPECT_EQ(now.substr(now.find(':')), ": 9 0 0 0");
    expect_agree("after the stores");
  }
}

// Where a store needs more than an overwrite, obj_set_prop_in_place changes nothing and says
// so; where it stores, the object and the undo log end as obj_set_prop leaves them.
TEST_F(Lookups, InPlaceStoresMatchObjSetProp) {
  struct Undo {
    std::vector<std::string> recs;
    obj_undo hooks() {
      obj_undo u;
      u.ctx = this;
      u.savepoints = &ONE_SAVEPOINT;
      u.record = [](void* c, std::uint8_t kind, mcmon obj, std::uint16_t prop, bytes entry) {
        // The object is left out: the two copies stored into have different numbers.
        (void)obj;
        std::string s = std::to_string(kind) + " ." + std::to_string(prop) + ":";
        for (std::uint8_t x : entry) s += " " + std::to_string(x);
        static_cast<Undo*>(c)->recs.push_back(s);
      };
      return u;
    }
  };
  const B str = {4, 0, 'a', 'b'};
  struct Case {
    const char* name;
    mcmon obj;
    std::uint16_t prop;
    std::uint8_t type;
    B value;
    bool in_place;
  };
  const std::vector<Case> cases = {
      {"a number over a number", 3, 12, DAT_NUMBER, num(77), true},
      {"a shorter value", 3, 12, DAT_STRING, str, true},
      {"a longer value", 3, 12, DAT_STRING, {6, 0, 'a', 'b', 'c', 'd'}, false},
      {"an initial entry", 3, 13, DAT_NUMBER, num(1), false},
      {"an inherited property", 3, 10, DAT_NUMBER, num(1), false},
      {"a property nowhere", 3, 50, DAT_NUMBER, num(1), false},
  };
  for (bool warm : {false, true}) {
    for (bool indexed : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (warm ? ", lookups kept" : "") +
                     (indexed ? ", indexed" : ""));
        // Two copies of the object: one stored into each way.
        for (mcmon n : {3, 5}) {
          mcm_free(*cl, n);
          put(n, record({2}, {{13, DAT_NIL, {}}}, 0, 32));
          B b = num(3);
          obj_set_prop(*cl, n, 12, DAT_NUMBER, b, nullptr);
          if (indexed) obj_rebuild_index(*cl, n);
        }
        if (warm) obj_find_prop_cached(*cl, pc, 3, c.prop, false);
        Undo u1, u2;
        const obj_undo h1 = u1.hooks(), h2 = u2.hooks();
        const bool stored = obj_set_prop_in_place(*cl, pc, 3, c.prop, c.type, c.value, &h1);
        EXPECT_EQ(stored, c.in_place && !indexed);
        if (!stored) {
          EXPECT_TRUE(u1.recs.empty());
          obj_set_prop(*cl, 3, c.prop, c.type, c.value, &h1);
        }
        obj_set_prop(*cl, 5, c.prop, c.type, c.value, &h2);
        EXPECT_EQ(contents(3), contents(5));
        EXPECT_EQ(u1.recs, u2.recs);
        expect_agree("after");
      }
    }
  }
}

// A store that appends to one object drops the lookups that went through it and keeps the
// others: each lookup is checked against the layouts of its own objects only.
TEST_F(Lookups, AnAppendDropsOnlyTheLookupsThroughTheObject) {
  obj_find_prop_cached(*cl, pc, 2, 10, false);
  obj_find_prop_cached(*cl, pc, 3, 13, false);
  ASSERT_TRUE(kept(2, 10));
  ASSERT_TRUE(kept(3, 13));
  set(3, 30, 1);
  EXPECT_TRUE(kept(2, 10));
  EXPECT_FALSE(kept(3, 13));
  expect_agree("after the append");
}

// A refused undo record leaves the object as it was, as obj_set_prop does.
TEST_F(Lookups, ARefusedUndoRecordStoresNothing) {
  obj_find_prop_cached(*cl, pc, 3, 12, false);
  const B before = contents(3);
  obj_undo u;
  u.ctx = cl->mcmcxgl->mcmcxerr;
  u.savepoints = &ONE_SAVEPOINT;
  u.record = [](void* c, std::uint8_t, mcmon, std::uint16_t, bytes) {
    err_throw(*static_cast<errcx*>(c), ERR_FAC_MORV, 200);
  };
  B b = num(9);
  int got = 0;
  try {
    obj_set_prop_in_place(*cl, pc, 3, 12, DAT_NUMBER, b, &u);
  } catch (const err_signal& e) {
    got = e.number();
  }
  EXPECT_EQ(got, 200);
  EXPECT_EQ(contents(3), before);
}

// Objects discarded and loaded again, with a revert due at the load: the kept lookups are not
// used for what the load brings back.
TEST(LookupsLoaded, DiscardedAndRevertedObjectsAreLookedUpAgain) {
  errcx ec;
  err_init(ec, nullptr, nullptr);
  auto mx = mcm_create(0, MCM_MAX_PAGES, -1, std::tmpfile(), nullptr, ec);
  auto cl = mcm_client_create(*mx, MCM_MAX_MAPS, nullptr, nullptr, obj_revert_callback, nullptr);
  cl->mcmcxrvc = cl.get();
  auto put = [&](mcmon n, const B& rec) {
    std::uint8_t* p = mcm_alloc(*cl, rec.size(), nullptr, n);
    std::memcpy(p, rec.data(), rec.size());
    mcm_touch(*cl, n);
    mcm_unlock(*cl, n);
  };
  put(1, record({}, {{10, DAT_NUMBER, num(1)}}, OBJ_FLAG_CLASS, 32));
  put(2, record({1}, {}, 0, 32));
  B b = num(5);
  obj_set_prop(*cl, 2, 10, DAT_NUMBER, b, nullptr);  // a copy in 2 that the revert drops
  obj_lookups pc;
  EXPECT_EQ(obj_find_prop_cached(*cl, pc, 2, 10, false).obj, 2);
  EXPECT_EQ(obj_find_prop_cached(*cl, pc, 2, 10, false).obj, 2);

  // Every unlocked object discarded: big locked blocks take the memory, then go.
  std::vector<mcmon> big;
  for (;;) {
    mcmon n = MCMONINV;
    try {
      mcm_alloc(*cl, 4000, &n);
    } catch (const err_signal&) {
      break;
    }
    big.push_back(n);
  }
  for (mcmon n : big) {
    mcm_unlock(*cl, n);
    mcm_free(*cl, n);
  }
  ASSERT_FALSE(mcm_objflg(*cl, 2) & MCMO_PRESENT);
  mcm_set_revert(*cl, 2);
  const obj_hit h = obj_find_prop_cached(*cl, pc, 2, 10, false);
  EXPECT_EQ(h.obj, 1);
  EXPECT_EQ(h.ofs, obj_find_prop(*cl, 2, 10, false).ofs);
}

}  // namespace
}  // namespace lumo
