// The parser's object table (records, their reuse and limits, descent), verb templates found
// through inheritance, reverting the game state, and setting up the parser context.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/fio_format.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "voc_support.h"
#include "vocab/voc.h"

namespace lumo {
namespace {

using namespace voctest;
using M = std::vector<mcmon>;

class VocObj : public ::testing::Test {
 protected:
  voc_env env;
  voccx& cx = env.cx;
  mcmcl& cl = *env.cl;

  void add(mcmon obj, const M& sc, std::uint8_t flags = 0, mcmon loc = MCMONINV) {
    vociadd(cx, obj, loc, sc, flags);
  }
  bool desc(mcmon obj, mcmon cls) { return voc_is_descendant(cx, *voc_objrec(cx, obj), cls); }

  // A cache object with superclasses `sc`, as obj_create leaves it (an empty initial area).
  mcmon make(const M& sc) {
    mcmon n = obj_create(cl, static_cast<std::uint16_t>(sc.size()), 512, false);
    mcm_lock_guard g(cl, n);
    for (std::size_t i = 0; i < sc.size(); ++i) st_u16(g.get() + OBJ_HEADER_SIZE + 2 * i, sc[i]);
    g.touch();
    return n;
  }
  void set(mcmon obj, std::uint16_t prop, std::uint8_t type, const B& value) {
    obj_set_prop(cl, obj, prop, type, value, nullptr);
  }
};

TEST_F(VocObj, RecordsKeepWhatTheyAreGiven) {
  add(7, {3, 4}, OBJREC_CLASS | OBJREC_SC_STREAM | OBJREC_OWN_LOC, 9);
  voc_obj* r = voc_objrec(cx, 7);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->flags, OBJREC_CLASS | OBJREC_OWN_LOC);
  EXPECT_EQ(r->loc, 9);
  EXPECT_EQ(r->iloc, MCMONINV);
  EXPECT_EQ(M(r->supers().begin(), r->supers().end()), (M{3, 4}));

  // The game file's form: little-endian numbers at any alignment.
  B stream = {0xEE, 0x34, 0x12, 0x02, 0x00, 0xEE};
  vociadd(cx, 300, 5, 2, bytes(stream).subspan(1), OBJREC_SC_STREAM | OBJREC_VOCAB_INHERITED);
  r = voc_objrec(cx, 300);
  ASSERT_TRUE(r);
  EXPECT_EQ(M(r->supers().begin(), r->supers().end()), (M{0x1234, 2}));
  EXPECT_EQ(r->flags, OBJREC_VOCAB_INHERITED);

  EXPECT_EQ(voc_objrec(cx, 8), nullptr);
  EXPECT_EQ(voc_objrec(cx, 40000), nullptr);

  M many(256, 1);
  struct Case {
    const char* what;
    std::function<void()> call;
    int err;
  } cases[] = {
      {"second record", [&] { add(7, {}); }, 450},
      {"object beyond the table", [&] { add(32768, {}); }, 607},
      {"256 superclasses", [&] { add(10, many); }, 607},
      {"stream cut short", [&] { vociadd(cx, 11, 0, 3, bytes(stream).subspan(1, 5), 0); }, 607},
  };
  for (const Case& c : cases) EXPECT_EQ(err_of(c.call), c.err) << c.what;
  EXPECT_EQ(voc_objrec(cx, 7)->loc, 9);  // the refused second record changed nothing
  EXPECT_EQ(voc_objrec(cx, 10), nullptr);
  EXPECT_EQ(voc_objrec(cx, 11), nullptr);
}

TEST_F(VocObj, FreedRecordsAreReusedBestFit) {
  add(1, {0, 0, 0});
  add(2, {0});
  add(3, {0, 0, 0, 0, 0});
  add(4, {0, 0, 0});
  voc_obj* rec[5] = {nullptr};
  for (mcmon o = 1; o <= 4; ++o) rec[o] = voc_objrec(cx, o);
  for (mcmon o = 1; o <= 4; ++o) voc_free_object(cx, o);
  voc_free_object(cx, 1);  // no record: nothing happens
  EXPECT_EQ(voc_objrec(cx, 1), nullptr);

  struct Case {
    mcmon obj;
    std::size_t nsc;
    voc_obj* want;  // null: a fresh record
  } cases[] = {
      {10, 3, rec[4]},                                     // exact fit, the newest freed first
      {11, 2, rec[1]},                                     // the fewest more slots: 3 rather than 5
      {12, 1, rec[2]}, {13, 4, rec[3]}, {14, 0, nullptr},  // the free list is empty
  };
  for (const Case& c : cases) {
    add(c.obj, M(c.nsc, 42));
    voc_obj* got = voc_objrec(cx, c.obj);
    if (c.want) {
      EXPECT_EQ(got, c.want) << c.obj;
    } else {
      for (voc_obj* r : rec) EXPECT_NE(got, r) << c.obj;
    }
    EXPECT_EQ(got->nsc, c.nsc);
    EXPECT_EQ(M(got->supers().begin(), got->supers().end()), M(c.nsc, 42));
  }
}

TEST_F(VocObj, ThirtyThreeRecordBlocksAreTooMany) {
  // A record with 255 superclasses takes 520 bytes: 15 fit a block, 480 fill 32 blocks.
  M full(255, 1);
  for (mcmon o = 0; o < 480; ++o) ASSERT_EQ(err_of([&] { add(o, full); }), 0) << o;
  EXPECT_EQ(err_of([&] { add(480, full); }), 1);
  EXPECT_EQ(voc_objrec(cx, 480), nullptr);
  voc_free_object(cx, 17);  // a freed record still serves
  EXPECT_EQ(err_of([&] { add(480, {5}); }), 0);
}

TEST_F(VocObj, Descent) {
  add(1, {});
  add(2, {1});
  add(3, {1});
  add(4, {2, 3});
  add(5, {4, 99});  // 99 has no record
  struct Case {
    mcmon obj, cls;
    bool want;
  } cases[] = {
      {5, 1, true},  {5, 3, true},  {5, 99, true}, {4, 5, false},
      {5, 5, false}, {1, 1, false}, {2, 3, false}, {5, 100, false},
  };
  for (const Case& c : cases) EXPECT_EQ(desc(c.obj, c.cls), c.want) << c.obj << " " << c.cls;

  add(7, {8});
  add(8, {7});
  EXPECT_TRUE(desc(7, 8));
  EXPECT_EQ(err_of([&] { desc(7, 100); }), 612);  // a loop in a damaged file
}

// A template value: u8 count, then entries of 10 or 16 bytes.
struct Tpl {
  mcmon prep;
  std::uint16_t vi, ai, vd, ad;
  std::uint8_t flags = 0;
};
B tpl(bool is_long, const std::vector<Tpl>& es) {
  B v{static_cast<std::uint8_t>(es.size())};
  for (const Tpl& e : es) {
    std::size_t at = v.size();
    v.resize(at + (is_long ? TPL2_RECORD_SIZE : TPL_RECORD_SIZE), 0);
    st_u16(&v[at + TPL_PREP], e.prep);
    st_u16(&v[at + TPL_VERIFY_IOBJ], e.vi);
    st_u16(&v[at + TPL_ACTION_IOBJ], e.ai);
    st_u16(&v[at + TPL_VERIFY_DOBJ], e.vd);
    st_u16(&v[at + TPL_ACTION_DOBJ], e.ad);
    if (is_long) v[at + TPL_FLAGS] = e.flags;
  }
  return v;
}

TEST_F(VocObj, TemplatesThroughInheritance) {
  // cls: long form for "with" (50); verb: short form for "on" (60) and the bare form.
  mcmon cls = make({});
  set(cls, PN_TEMPLATE_LONG, DAT_TPL2,
      tpl(true, {{0xFFFF, 1, 2, 3, 4}, {50, 5, 6, 7, 8, TPL_DOBJ_FIRST}}));
  mcmon verb = make({cls});
  set(verb, PN_TEMPLATE_SHORT, DAT_TPL, tpl(false, {{60, 9, 10, 11, 12}}));
  // base: short form for "in" (70); sub: short form for the bare form only.
  mcmon base = make({});
  set(base, PN_TEMPLATE_SHORT, DAT_TPL, tpl(false, {{70, 13, 14, 15, 16}}));
  mcmon sub = make({base});
  set(sub, PN_TEMPLATE_SHORT, DAT_TPL, tpl(false, {{0xFFFF, 17, 18, 19, 20}}));
  // odd: its own long-form property is a number, which holds no entries.
  mcmon odd = make({cls});
  B four(4, 0);
  set(odd, PN_TEMPLATE_LONG, DAT_NUMBER, four);

  struct Case {
    mcmon verb, prep;
    bool found, is_long;
    std::uint16_t action_dobj;
    std::uint8_t flags;
  } cases[] = {
      {verb, 50, true, true, 8, TPL_DOBJ_FIRST},  // the nearest long form wins
      {verb, 0xFFFF, true, true, 4, 0},
      {verb, 60, false, false, 0, 0},  // a long form exists: the verb's short form is not seen
      {sub, 0xFFFF, true, false, 20, 0},
      {sub, 70, true, false, 16, 0},  // not in sub's list: the search goes on above it
      {sub, 71, false, false, 0, 0},
      {odd, 50, true, true, 8, TPL_DOBJ_FIRST},
  };
  for (const Case& c : cases) {
    voc_tpl t = voc_get_template(cx, c.verb, c.prep);
    EXPECT_EQ(t.found, c.found) << c.verb << " " << c.prep;
    if (!c.found) continue;
    EXPECT_EQ(t.is_long, c.is_long);
    EXPECT_EQ(ld_u16(t.entry + TPL_PREP), c.prep);
    EXPECT_EQ(ld_u16(t.entry + TPL_ACTION_DOBJ), c.action_dobj);
    EXPECT_EQ(t.entry[TPL_FLAGS], c.flags);
  }
}

TEST_F(VocObj, TemplateListLongerThanItsValue) {
  // A record as a damaged game file could hold it: one entry, property 46, whose count says 3
  // entries but whose value holds 4 bytes.
  B r(OBJ_HEADER_SIZE, 0);
  B e = {PN_TEMPLATE_LONG, 0, DAT_TPL2, 5, 0, PROP_FLAG_INITIAL, 3, 0xFF, 0xFF, 0, 0};
  r.insert(r.end(), e.begin(), e.end());
  st_u16(&r[OBJ_OFS_NPROP], 1);
  st_u16(&r[OBJ_OFS_FREE], static_cast<std::uint16_t>(r.size()));
  st_u16(&r[OBJ_OFS_INIT_NPROP], 1);
  st_u16(&r[OBJ_OFS_INIT_FREE], static_cast<std::uint16_t>(r.size()));
  mcmon n = MCMONINV;
  std::uint8_t* p = mcm_alloc(cl, r.size(), &n);
  std::memcpy(p, r.data(), r.size());
  mcm_unlock(cl, n);
  EXPECT_EQ(err_of([&] { voc_get_template(cx, n, 0xFFFF); }), 612);
}

TEST_F(VocObj, RevertRestoresTheGameFile) {
  mcmon lamp = make({});
  vociadd(cx, lamp, MCMONINV, M{}, 0);
  vocadd2(cx, PN_NOUN, lamp, 0, "lamp");
  set(lamp, 100, DAT_NUMBER, B{1, 0, 0, 0});
  vocadd2(cx, PN_ADJECTIVE, lamp, REL_ADDED, "shiny");
  env.del(lamp, "lamp", PN_NOUN);

  mcmon made = make({lamp});
  M sc{lamp};
  vociadd(cx, made, MCMONINV, sc, OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);
  vocadd2(cx, PN_NOUN, made, REL_ADDED | REL_INHERITED, "lamp");

  vociadd(cx, 900, MCMONINV, M{}, 0);  // a record without a cache object

  voc_revert(cx);
  EXPECT_FALSE(mcm_in_use(cl, made));
  EXPECT_EQ(voc_objrec(cx, made), nullptr);
  EXPECT_TRUE(mcm_in_use(cl, lamp));
  ASSERT_TRUE(voc_objrec(cx, lamp));
  EXPECT_EQ(obj_find_own_prop(cl, lamp, 100), 0u);  // the property set in play is gone
  EXPECT_EQ(dump(cx), std::vector<std::string>{"lamp/" + std::to_string(lamp) + "/3/0"});
  EXPECT_TRUE(voc_objrec(cx, 900));
}

TEST(VocContext, InitClearsAndSetsUp) {
  voc_env env(true);
  voccx& cx = env.cx;
  env.add(PN_NOUN, 1, "lamp");
  vociadd(cx, 1, MCMONINV, M{}, 0);
  cx.me = 5;
  cx.them_count = 3;
  cx.voc_flags = VF_TRACE;

  voc_init(cx, env.ec, *env.cl, nullptr, nullptr, 3, 4, 5);
  EXPECT_EQ(dump(cx), std::vector<std::string>{});
  EXPECT_EQ(voc_objrec(cx, 1), nullptr);
  EXPECT_EQ(cx.voccxerr, &env.ec);
  EXPECT_EQ(cx.voccxmem, env.cl.get());
  EXPECT_EQ(cx.voccxundo.record, nullptr);
  for (std::size_t k = 0; k < VOC_REQ_COUNT; ++k) EXPECT_EQ(voc_req_slot(cx, k), MCMONINV) << k;
  EXPECT_EQ(cx.me_initial, MCMONINV);
  EXPECT_EQ(cx.it_obj, MCMONINV);
  EXPECT_EQ(cx.him_obj, MCMONINV);
  EXPECT_EQ(cx.her_obj, MCMONINV);
  EXPECT_EQ(cx.them_count, 0);
  EXPECT_EQ(cx.last_verb, MCMONINV);
  EXPECT_EQ(cx.voc_flags, 0);
  EXPECT_EQ(cx.voccxfuc, 3);
  EXPECT_EQ(cx.voccxdmc, 4);
  EXPECT_EQ(cx.voccxalc, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cx.voccxalm[i].owner, MCMONINV);
  env.add(PN_NOUN, 1, "lamp");  // usable again
  EXPECT_EQ(dump(cx), std::vector<std::string>{"lamp/1/3/0"});

  // The slots by name, in the order the game file's words fill them.
  struct Slot {
    std::size_t word;
    mcmon voccx::*field;
  } slots[] = {
      {FIO_REQ_ME, &voccx::me},
      {FIO_REQ_ACTOR_VERB, &voccx::actor_verb},
      {FIO_REQ_STROBJ, &voccx::strObj},
      {FIO_REQ_NUMOBJ, &voccx::numObj},
      {FIO_REQ_EMPTY_FN, &voccx::empty_fn},
      {FIO_REQ_AGAIN_VERB, &voccx::again_verb},
      {FIO_REQ_INIT_FN, &voccx::init_fn},
      {FIO_REQ_PREPARSE_FN, &voccx::preparse_fn},
      {FIO_REQ_PARSE_ERROR_FN, &voccx::parse_error_fn},
      {FIO_REQ_PROMPT_FN, &voccx::prompt_fn},
      {FIO_REQ_DISAMBIG_FN, &voccx::disambig_fn},
      {FIO_REQ_NO_HANDLER_FN, &voccx::no_handler_fn},
      {FIO_REQ_DEFAULT_ANNOUNCE_FN, &voccx::default_announce_fn},
      {FIO_REQ_ASK_OBJ_FN, &voccx::ask_obj_fn},
      {FIO_REQ_PREPARSECMD, &voccx::preparseCmd},
      {FIO_REQ_ASK_OBJ_ACTOR_FN, &voccx::ask_obj_actor_fn},
      {FIO_REQ_PARSE_ERROR_PARAM_FN, &voccx::parse_error_param_fn},
      {FIO_REQ_AFTER_READ_FN, &voccx::after_read_fn},
      {FIO_REQ_RESTORE_FN, &voccx::restore_fn},
  };
  for (const Slot& s : slots) EXPECT_EQ(&voc_req_slot(cx, s.word), &(cx.*s.field)) << s.word;
}

}  // namespace
}  // namespace lumo
