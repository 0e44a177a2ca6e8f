// Object records in the cache: lookup, inheritance, synonyms, storing, removing, the index,
// revert, undo records and damaged records.
#include "objects/obj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "errors/err.h"
#include "objects/lst.h"
#include "objects/obj_support.h"

namespace lumo {
namespace {

using objtest::B;
using objtest::num;
using objtest::Prop;
using objtest::record;

B u16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

struct Undo {
  std::uint32_t savepoints = 1;
  bool refuse = false;  // signal 200, as a full log does
  errcx* ec = nullptr;
  struct Rec {
    std::uint8_t kind;
    mcmon obj;
    std::uint16_t prop;
    B entry;
  };
  std::vector<Rec> recs;
  obj_undo hooks() {
    obj_undo u;
    u.ctx = this;
    u.savepoints = &savepoints;
    u.record = [](void* c, std::uint8_t kind, mcmon obj, std::uint16_t prop, bytes entry) {
      Undo* self = static_cast<Undo*>(c);
      if (self->refuse) err_throw(*self->ec, ERR_FAC_MORV, 200);
      self->recs.push_back({kind, obj, prop, B(entry.begin(), entry.end())});
    };
    return u;
  }
};

// Objects over a cache without a swap file.
class Obj : public ::testing::Test, public objtest::obj_cache {
 protected:
  Obj() : obj_cache(nullptr) {}
  ~Obj() override { expect_unlocked(); }

  B contents(mcmon n) {
    mcm_lock_guard g(*cl, n);
    return B(g.get(), g.get() + g.size());
  }
  std::uint16_t field(mcmon n, std::size_t ofs) { return ld_u16(contents(n).data() + ofs); }
  // The value of the entry that obj_find_prop finds, as a number.
  std::int32_t number_of(mcmon n, std::uint16_t prop) {
    obj_hit h = obj_find_prop(*cl, n, prop, false);
    if (!h.ofs) return -999;
    B c = contents(h.obj);
    return ld_i32(prop_value(c.data() + h.ofs));
  }
  void set_number(mcmon n, std::uint16_t prop, std::int32_t v, const obj_undo* undo = nullptr) {
    B b = num(v);
    obj_set_prop(*cl, n, prop, DAT_NUMBER, b, undo);
  }
  int error_of(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const err_signal& e) {
      return e.number();
    }
    return 0;
  }
};

// The own lookup finds the same entries with and without the index.
TEST_F(Obj, OwnLookupVisibilityWithAndWithoutIndex) {
  const std::vector<Prop> props = {
      {10, DAT_NUMBER, num(1), PROP_FLAG_INITIAL | PROP_FLAG_SUPERSEDED},  // hidden by the next
      {11, DAT_NIL, {}},
      {10, DAT_NUMBER, num(2), 0},
      {12, DAT_NUMBER, num(3), PROP_FLAG_INITIAL | PROP_FLAG_SUPERSEDED},  // only a hidden one
      {13, DAT_NUMBER, num(4), PROP_FLAG_INITIAL | PROP_FLAG_DELETED},
      {0x0105, DAT_TRUE, {}},
      {0x0201, DAT_NIL, {}},
  };
  const B r = record({}, props);
  // Offsets of the entries above.
  std::vector<std::size_t> at;
  for (std::size_t off = OBJ_HEADER_SIZE, i = 0; i < props.size(); ++i) {
    at.push_back(off);
    off += PROP_HEADER_SIZE + props[i].value.size();
  }
  for (bool indexed : {false, true}) {
    mcmon o = put(indexed ? 2 : 1, r);
    if (indexed) obj_rebuild_index(*cl, o);
    SCOPED_TRACE(indexed ? "indexed" : "scanned");
    std::uint8_t type = 0;
    EXPECT_EQ(obj_find_own_prop(*cl, o, 10, &type), at[2]);
    EXPECT_EQ(type, DAT_NUMBER);
    EXPECT_EQ(obj_find_own_prop(*cl, o, 11), at[1]);
    EXPECT_EQ(obj_find_own_prop(*cl, o, 12), at[3]);  // the superseded entry as a fallback
    EXPECT_EQ(obj_find_own_prop(*cl, o, 99), 0u);
    EXPECT_EQ(obj_find_own_prop(*cl, o, 0x0105), at[5]);
    EXPECT_EQ(obj_find_own_prop(*cl, o, 0x0201), at[6]);
    // A deleted entry is invisible, except in games of the two oldest versions. (With the
    // index, the only entry of a number is returned even when hidden.)
    EXPECT_EQ(obj_find_own_prop(*cl, o, 13), indexed ? at[4] : 0u);
    cl->mcmcxflg |= MCMCL_V20X;
    EXPECT_EQ(obj_find_own_prop(*cl, o, 13), at[4]);
    cl->mcmcxflg &= static_cast<std::uint16_t>(~MCMCL_V20X);
  }
  // Index order: low byte first, so 0x0201 comes before 0x0105; equal numbers keep entry order.
  B c = contents(2);
  ASSERT_TRUE(obj_flags(c.data()) & OBJ_FLAG_INDEXED);
  std::vector<std::uint16_t> order;
  for (std::size_t i = 0; i < props.size(); ++i)
    order.push_back(ld_u16(c.data() + obj_free(c.data()) + 4 * i));
  EXPECT_EQ(order, (std::vector<std::uint16_t>{0x0201, 0x0105, 10, 10, 11, 12, 13}));
  EXPECT_EQ(ld_u16(c.data() + obj_free(c.data()) + 4 * 2 + 2), at[0]);
  EXPECT_EQ(ld_u16(c.data() + obj_free(c.data()) + 4 * 3 + 2), at[2]);
}

TEST_F(Obj, InheritancePrefersTheMoreSpecificClass) {
  // 1 base (p=1)   2 sub of base (p=2)   3 unrelated A (q=3)   4 unrelated B (q=4)
  // 5 object listing base first, then sub, then A and B.   6 has no superclasses.
  put(1, record({}, {{20, DAT_NUMBER, num(1)}, {30, DAT_NUMBER, num(10)}}, OBJ_FLAG_CLASS));
  put(2, record({1}, {{20, DAT_NUMBER, num(2)}}, OBJ_FLAG_CLASS));
  put(3, record({}, {{21, DAT_NUMBER, num(3)}}, OBJ_FLAG_CLASS));
  put(4, record({}, {{21, DAT_NUMBER, num(4)}}, OBJ_FLAG_CLASS));
  put(5, record({1, 2, 3, 4}, {{30, DAT_NUMBER, num(50)}}));
  put(6, record({}, {}));
  put(7, record({5}, {}));  // three levels above: 5, then 1..4

  EXPECT_EQ(number_of(5, 20), 2);   // the subclass's definition, though listed second
  EXPECT_EQ(number_of(5, 21), 3);   // unrelated classes: the first in the list
  EXPECT_EQ(number_of(5, 30), 50);  // own definition first
  EXPECT_EQ(obj_find_prop(*cl, 5, 30, true).obj, 1);  // skipping its own
  EXPECT_EQ(number_of(7, 20), 2);
  obj_hit h = obj_find_inherited(*cl, 7, 30, false);
  EXPECT_EQ(h.obj, 5);
  EXPECT_EQ(h.type, DAT_NUMBER);
  EXPECT_EQ(obj_find_inherited(*cl, 7, 99, false).ofs, 0u);

  EXPECT_EQ(obj_first_superclass(*cl, 6), MCMONINV);
  EXPECT_EQ(obj_first_superclass(*cl, 5), 1);
  EXPECT_TRUE(obj_is_descendant(*cl, 7, 1));
  EXPECT_TRUE(obj_is_descendant(*cl, 2, 1));
  EXPECT_FALSE(obj_is_descendant(*cl, 1, 2));
  EXPECT_FALSE(obj_is_descendant(*cl, 5, 5));  // not its own descendant
  EXPECT_FALSE(obj_is_descendant(*cl, 6, 1));
}

TEST_F(Obj, ManySuperclassesAreAllSearched) {
  std::vector<mcmon> supers;
  for (mcmon n = 100; n < 120; ++n) {
    put(n, record({}, {}, OBJ_FLAG_CLASS));
    supers.push_back(n);
  }
  put(120, record({}, {{40, DAT_NUMBER, num(7)}}, OBJ_FLAG_CLASS));
  supers.push_back(120);
  put(1, record(supers, {}));
  EXPECT_EQ(number_of(1, 40), 7);
  EXPECT_TRUE(obj_is_descendant(*cl, 1, 120));
}

// With a cache of one chunk and a swap file, visiting the classes of a lookup discards and
// reloads objects along the way: nothing may be held across the visits but object numbers.
TEST(ObjCache, LookupsSurviveDiscardsInASmallCache) {
  errcx ec;
  err_init(ec, nullptr, nullptr);
  std::unique_ptr<mcmcx> gl = mcm_create(16384, MCM_MAX_PAGES, -1, std::tmpfile(), nullptr, ec);
  std::unique_ptr<mcmcl> cl =
      mcm_client_create(*gl, MCM_MAX_MAPS, nullptr, nullptr, nullptr, nullptr);
  const B filler(1500, 0);
  std::vector<mcmon> classes;
  for (mcmon n = 1; n <= 40; ++n) {  // 40 classes of 1.5 KB: more than the chunk holds
    B r = record({},
                 {{static_cast<std::uint16_t>(n), DAT_NUMBER, num(n)},
                  {1000, DAT_STRING,
                   [&] {
                     B s = filler;
                     st_u16(s.data(), static_cast<std::uint16_t>(s.size()));
                     return s;
                   }()}},
                 OBJ_FLAG_CLASS);
    mcmon got;
    std::uint8_t* p = mcm_alloc(*cl, r.size(), &got, n);
    std::memcpy(p, r.data(), r.size());
    mcm_touch(*cl, got);
    mcm_unlock(*cl, got);
    classes.push_back(n);
  }
  int swapped = 0;
  for (mcmon n : classes) swapped += !(mcm_objflg(*cl, n) & MCMO_PRESENT);
  EXPECT_GT(swapped, 10);
  mcmon obj;
  B r = record(classes, {});
  std::memcpy(mcm_alloc(*cl, r.size(), &obj, 100), r.data(), r.size());
  mcm_unlock(*cl, obj);
  for (std::uint16_t p : {40, 1, 25}) {
    obj_hit h = obj_find_prop(*cl, obj, p, false);
    ASSERT_EQ(h.obj, p);
    mcm_lock_guard g(*cl, h.obj);
    EXPECT_EQ(ld_i32(prop_value(g.get() + h.ofs)), p);
  }
  EXPECT_TRUE(obj_is_descendant(*cl, obj, 40));
  EXPECT_FALSE(obj_is_descendant(*cl, obj, 41));
}

TEST_F(Obj, SynonymsAreFollowedAndCyclesEndIn1043) {
  std::vector<Prop> props = {
      {1, DAT_SYNONYM, u16(2)}, {2, DAT_NUMBER, num(22)}, {3, DAT_SYNONYM, u16(3)},  // itself
      {4, DAT_SYNONYM, u16(5)}, {5, DAT_SYNONYM, u16(4)},  // a loop of two
  };
  // A chain of twenty synonyms to a number, and one of twenty that loops to its start.
  for (std::uint16_t p = 100; p < 120; ++p) props.push_back({p, DAT_SYNONYM, u16(p + 1)});
  props.push_back({120, DAT_NUMBER, num(120)});
  for (std::uint16_t p = 200; p < 220; ++p)
    props.push_back({p, DAT_SYNONYM, u16(p == 219 ? 200 : p + 1)});
  put(1, record({}, {}, OBJ_FLAG_CLASS));
  put(2, record({1}, props));
  put(3, record({2}, {{2, DAT_NUMBER, num(33)}}));  // the target is looked up again from here

  EXPECT_EQ(number_of(2, 1), 22);
  EXPECT_EQ(number_of(3, 1), 33);
  EXPECT_EQ(number_of(2, 100), 120);
  for (std::uint16_t p : {3, 4, 5, 200, 210})
    EXPECT_EQ(error_of([&] { obj_find_prop(*cl, 2, p, false); }), OBJ_ERR_CIRCULAR_SYNONYM) << p;
  EXPECT_EQ(obj_find_inherited(*cl, 2, 3, false).type, DAT_SYNONYM);  // not followed here
}

TEST_F(Obj, StoringOverwritesAppendsAndHides) {
  put(1, record({}, {{10, DAT_NUMBER, num(1)}}));
  put(2, record({}, {}));  // a neighbour, so that growing object 1 moves it
  // A new property is appended (the object grows: the record has no spare room).
  set_number(1, 20, 5);
  EXPECT_EQ(number_of(1, 20), 5);
  std::size_t at20 = obj_find_own_prop(*cl, 1, 20);
  EXPECT_EQ(field(1, OBJ_OFS_NPROP), 2);
  EXPECT_GE(mcm_objsiz(*cl, 1), field(1, OBJ_OFS_FREE) + OBJ_GROW_SPARE);

  // A shorter value goes in place and the value size stays.
  const B str = {4, 0, 'a', 'b'};
  obj_set_prop(*cl, 1, 20, DAT_STRING, str, nullptr);
  EXPECT_EQ(obj_find_own_prop(*cl, 1, 20), at20);
  B c = contents(1);
  EXPECT_EQ(prop_size(c.data() + at20), 4);
  EXPECT_EQ(prop_type(c.data() + at20), DAT_STRING);
  obj_set_prop(*cl, 1, 20, DAT_NIL, {}, nullptr);
  EXPECT_EQ(obj_find_own_prop(*cl, 1, 20), at20);
  EXPECT_EQ(prop_size(contents(1).data() + at20), 4);

  // A longer value moves to a new entry at the end and the old one is cut out.
  const B longer = {8, 0, '1', '2', '3', '4', '5', '6'};
  obj_set_prop(*cl, 1, 20, DAT_STRING, longer, nullptr);
  EXPECT_EQ(field(1, OBJ_OFS_NPROP), 2);
  std::size_t moved = obj_find_own_prop(*cl, 1, 20);
  EXPECT_EQ(moved, at20);  // the old entry was last, so the new one lands where it began
  EXPECT_EQ(prop_size(contents(1).data() + moved), 8);

  // An initial entry is never overwritten: hidden, with a new copy; revert brings it back.
  std::size_t at10 = obj_find_own_prop(*cl, 1, 10);
  set_number(1, 10, 99);
  EXPECT_EQ(number_of(1, 10), 99);
  EXPECT_NE(obj_find_own_prop(*cl, 1, 10), at10);
  EXPECT_TRUE(prop_flags(contents(1).data() + at10) & PROP_FLAG_SUPERSEDED);
  EXPECT_EQ(field(1, OBJ_OFS_NPROP), 3);
  obj_revert(*cl, 1);
  EXPECT_EQ(number_of(1, 10), 1);
  EXPECT_EQ(obj_find_own_prop(*cl, 1, 20), 0u);
  EXPECT_EQ(field(1, OBJ_OFS_NPROP), 1);
  EXPECT_EQ(prop_flags(contents(1).data() + at10), PROP_FLAG_INITIAL);
}

TEST_F(Obj, RemovingAnEntry) {
  put(1, record({}, {{10, DAT_NUMBER, num(1)}}, 0, 64));
  set_number(1, 20, 2);
  set_number(1, 30, 3);
  std::uint16_t free_before = field(1, OBJ_OFS_FREE);
  obj_remove_prop(*cl, 1, 20, false);  // cut out; 30 moves down
  EXPECT_EQ(obj_find_own_prop(*cl, 1, 20), 0u);
  EXPECT_EQ(number_of(1, 30), 3);
  EXPECT_EQ(field(1, OBJ_OFS_FREE), free_before - (PROP_HEADER_SIZE + 4));
  obj_remove_prop(*cl, 1, 30, true);  // only marked deleted
  EXPECT_EQ(obj_find_own_prop(*cl, 1, 30), 0u);
  EXPECT_EQ(field(1, OBJ_OFS_NPROP), 2);
  obj_remove_prop(*cl, 1, 10, false);  // an initial entry is only hidden, and found as fallback
  std::size_t at10 = obj_find_own_prop(*cl, 1, 10);
  EXPECT_EQ(at10, OBJ_HEADER_SIZE);
  EXPECT_TRUE(prop_flags(contents(1).data() + at10) & PROP_FLAG_SUPERSEDED);
  obj_remove_prop(*cl, 1, 77, false);  // absent: nothing happens
}

TEST_F(Obj, IndexStaysTrueThroughStoresAndRemovals) {
  put(1, record({}, {{0x0105, DAT_NUMBER, num(1)}, {0x0201, DAT_NUMBER, num(2)}}));
  obj_rebuild_index(*cl, 1);
  for (std::uint16_t p = 0x300; p < 0x340; p += 3) set_number(1, p, p);
  set_number(1, 0x0105, 11);
  obj_remove_prop(*cl, 1, 0x300, false);
  obj_rebuild_index(*cl, 1);
  set_number(1, 0x0306, 6);  // in place: the index holds as it is
  EXPECT_EQ(number_of(1, 0x0306), 6);
  EXPECT_EQ(number_of(1, 0x0105), 11);
  EXPECT_EQ(number_of(1, 0x0201), 2);
  EXPECT_EQ(number_of(1, 0x0303), 0x0303);
  EXPECT_EQ(number_of(1, 0x0300), -999);
  B c = contents(1);
  EXPECT_NO_THROW(obj_check_record(ec, 612, c));
  obj_revert(*cl, 1);
  EXPECT_EQ(number_of(1, 0x0105), 1);
  EXPECT_EQ(number_of(1, 0x0303), -999);
  EXPECT_TRUE(field(1, OBJ_OFS_FLAGS) & OBJ_FLAG_INDEXED);
}

TEST_F(Obj, UndoRecordsEachKindOnlyWithASavepoint) {
  put(1, record({}, {{10, DAT_NUMBER, num(1)}}, 0, 64));
  Undo u;
  u.ec = &ec;
  obj_undo hooks = u.hooks();
  set_number(1, 20, 2, &hooks);  // new
  set_number(1, 20, 3, &hooks);  // a non-initial entry: its old copy is kept
  set_number(1, 10, 4, &hooks);  // an initial entry is hidden
  set_number(1, 10, 5, &hooks);  // now its non-initial copy changes
  ASSERT_EQ(u.recs.size(), 4u);
  EXPECT_EQ(u.recs[0].kind, UNDO_PROP_ADDED);
  EXPECT_EQ(u.recs[0].prop, 20);
  EXPECT_TRUE(u.recs[0].entry.empty());
  EXPECT_EQ(u.recs[1].kind, UNDO_PROP_CHANGED);
  EXPECT_EQ(u.recs[1].obj, 1);
  ASSERT_EQ(u.recs[1].entry.size(), PROP_HEADER_SIZE + 4);
  EXPECT_EQ(prop_num(u.recs[1].entry.data()), 20);
  EXPECT_EQ(ld_i32(prop_value(u.recs[1].entry.data())), 2);
  EXPECT_EQ(u.recs[2].kind, UNDO_PROP_INITIAL_HIDDEN);
  EXPECT_EQ(u.recs[3].kind, UNDO_PROP_CHANGED);
  EXPECT_EQ(ld_i32(prop_value(u.recs[3].entry.data())), 4);

  u.savepoints = 0;
  set_number(1, 30, 1, &hooks);
  EXPECT_EQ(u.recs.size(), 4u);

  // A record the log refuses fails the store before anything changes.
  u.savepoints = 1;
  u.refuse = true;
  B before = contents(1);
  EXPECT_EQ(error_of([&] { set_number(1, 20, 9, &hooks); }), 200);
  EXPECT_EQ(error_of([&] { set_number(1, 40, 9, &hooks); }), 200);
  EXPECT_EQ(contents(1), before);
}

TEST_F(Obj, AFailedGrowthPassesTheErrorOnAndKeepsTheIndexTrue) {
  put(1, record({}, {}, 0, 40));
  set_number(1, 10, 1);
  set_number(1, 11, 2);
  obj_rebuild_index(*cl, 1);
  const B huge = [] {
    B b(MCM_MAX_BLOCK, 'x');
    st_u16(b.data(), static_cast<std::uint16_t>(b.size()));
    return b;
  }();
  int err = error_of([&] { obj_set_prop(*cl, 1, 10, DAT_STRING, huge, nullptr); });
  EXPECT_TRUE(err == 11 || err == 12) << err;
  // The old entry of 10 is gone (as the store removes before it grows); 11 is still found
  // through an index that matches the entries left.
  EXPECT_EQ(obj_find_own_prop(*cl, 1, 10), 0u);
  EXPECT_EQ(number_of(1, 11), 2);
  B c = contents(1);
  EXPECT_NO_THROW(obj_check_record(ec, 612, c));
}

TEST_F(Obj, StoredValuesMustFitTheirData) {
  put(1, record({}, {}, 0, 64));
  const B lying = {9, 0, 'a'};
  EXPECT_EQ(error_of([&] { obj_set_prop(*cl, 1, 5, DAT_STRING, lying, nullptr); }),
            LST_ERR_BAD_STRING);
  EXPECT_EQ(error_of([&] {
              obj_set_prop(*cl, 1, 5, DAT_NUMBER, B{1, 2}, nullptr);
            }),
            LST_ERR_BAD_LIST);
  const B code = {1, 2, 3, 4, 5};
  obj_set_prop(*cl, 1, 5, DAT_CODE, code, nullptr);  // code takes all the bytes it is given
  EXPECT_EQ(prop_size(contents(1).data() + obj_find_own_prop(*cl, 1, 5)), 5);
}

TEST_F(Obj, HideSupersededAfterARestore) {
  B r = record({}, {{10, DAT_NUMBER, num(1)}, {11, DAT_NUMBER, num(2)}, {10, DAT_NUMBER, num(3)}},
               0, 64);
  put(1, r);
  // What a restore does: append saved entries beyond the initial area.
  set_number(1, 10, 7);  // hides the first 10 itself; clear that to see obj_hide_superseded work
  {
    mcm_lock_guard g(*cl, 1);
    g.get()[OBJ_HEADER_SIZE + PROP_OFS_FLAGS] = PROP_FLAG_INITIAL;
  }
  set_number(1, 12, 8);
  obj_hide_superseded(*cl, 1);
  B c = contents(1);
  EXPECT_TRUE(prop_flags(c.data() + OBJ_HEADER_SIZE) & PROP_FLAG_SUPERSEDED);  // first 10 only
  EXPECT_FALSE(prop_flags(c.data() + OBJ_HEADER_SIZE + 10) & PROP_FLAG_SUPERSEDED);
  EXPECT_FALSE(prop_flags(c.data() + OBJ_HEADER_SIZE + 20) & PROP_FLAG_SUPERSEDED);
}

TEST_F(Obj, CreateGivesAnEmptyObject) {
  mcmon n = obj_create(*cl, 2, 20, true);
  ASSERT_NE(n, MCMONINV);
  B c = contents(n);
  EXPECT_GE(c.size(), OBJ_HEADER_SIZE + 4 + 20);
  EXPECT_EQ(ld_u16(c.data()), 0);
  EXPECT_EQ(obj_flags(c.data()), OBJ_FLAG_CLASS);
  EXPECT_EQ(obj_nsc(c.data()), 2);
  EXPECT_EQ(obj_nprop(c.data()), 0);
  EXPECT_EQ(obj_free(c.data()), OBJ_HEADER_SIZE + 4);
  EXPECT_EQ(ld_u16(c.data() + OBJ_OFS_INIT_NPROP), 0);
  EXPECT_EQ(ld_u16(c.data() + OBJ_OFS_INIT_FREE), OBJ_HEADER_SIZE + 4);
  EXPECT_TRUE(mcm_objflg(*cl, n) & MCMO_DIRTY);
  {
    mcm_lock_guard g(*cl, n);
    st_u16(g.get() + OBJ_HEADER_SIZE, 7);
  }
  EXPECT_EQ(obj_first_superclass(*cl, n), 7);
  set_number(n, 5, 55);
  obj_revert(*cl, n);  // a created object has nothing initial
  EXPECT_EQ(obj_find_own_prop(*cl, n, 5), 0u);

  obj_init_header(*cl, 0, n, false);
  EXPECT_EQ(obj_flags(contents(n).data()), 0);
  EXPECT_EQ(obj_first_superclass(*cl, n), MCMONINV);
}

// Records whose offsets or sizes point outside the object: every operation signals 612 and
// obj_check_record signals the number it is given.
TEST_F(Obj, DamagedRecordsSignalInsteadOfReadingOutside) {
  auto with = [](B r, std::size_t ofs, std::uint16_t v) {
    st_u16(r.data() + ofs, v);
    return r;
  };
  const B good = record({}, {{10, DAT_NUMBER, num(1)}, {11, DAT_NIL, {}}});
  const B indexed = [&] {
    B r = good;
    st_u16(r.data() + OBJ_OFS_FLAGS, OBJ_FLAG_INDEXED);
    B idx = {10, 0, OBJ_HEADER_SIZE, 0, 11, 0, OBJ_HEADER_SIZE + 10, 0};
    r.insert(r.end(), idx.begin(), idx.end());
    return r;
  }();
  struct Case {
    const char* name;
    B rec;
    std::uint16_t lookup;  // a lookup that meets the damage
    bool store_fails;      // a store rebuilds a damaged index from the entries instead
  };
  const Case damaged[] = {
      {"free past the end", with(good, OBJ_OFS_FREE, 200), 11, true},
      {"too many entries", with(good, OBJ_OFS_NPROP, 3), 12, true},
      {"value size past free", with(good, OBJ_HEADER_SIZE + PROP_OFS_SIZE, 50), 12, true},
      {"superclasses past the end", with(good, OBJ_OFS_NSC, 40), 11, true},
      {"index past the end", with(indexed, OBJ_OFS_NPROP, 9), 11, true},
      {"index offset outside", with(indexed, good.size() + 2, 300), 10, false},
      {"index offset to another number", with(indexed, good.size() + 2, OBJ_HEADER_SIZE + 10), 10,
       false},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.name);
    B padded = c.rec;
    while (padded.size() % 4) padded.push_back(0);  // the cache rounds sizes up to 4
    EXPECT_EQ(error_of([&] { obj_check_record(ec, 607, padded); }), 607);
    mcmon o = put(MCMONINV, padded);
    EXPECT_EQ(error_of([&] { obj_find_own_prop(*cl, o, c.lookup); }), OBJ_ERR_BAD_RECORD);
    EXPECT_EQ(error_of([&] { obj_find_prop(*cl, o, c.lookup, false); }), OBJ_ERR_BAD_RECORD);
    int store = error_of([&] { set_number(o, 12, 1); });
    if (c.store_fails) {
      EXPECT_EQ(store, OBJ_ERR_BAD_RECORD);
    } else {
      EXPECT_EQ(store, 0);
      EXPECT_EQ(number_of(o, 10), 1);
    }
    mcm_free(*cl, o);
  }
  EXPECT_NO_THROW(obj_check_record(ec, 607, good));
  EXPECT_NO_THROW(obj_check_record(ec, 607, indexed));
  EXPECT_EQ(error_of([&] { obj_check_record(ec, 607, B(10, 0)); }), 607);

  // A class graph that loops back on itself.
  put(1, record({2}, {}));
  put(2, record({1}, {}));
  EXPECT_EQ(error_of([&] { obj_find_prop(*cl, 1, 5, false); }), OBJ_ERR_BAD_RECORD);
  EXPECT_EQ(error_of([&] { obj_is_descendant(*cl, 1, 9); }), OBJ_ERR_BAD_RECORD);
}

}  // namespace
}  // namespace lumo
