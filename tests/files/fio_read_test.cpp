// Reading games back: what the writer writes, the reader reads the same way in every form of
// the file; the game-interface slots by resource length; preloading; payloads too big to read
// in one piece; and the numbered errors of damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "fio_support.h"
#include "objects/lst.h"

namespace lumo {
namespace {

using namespace fiotest;

struct ReadTest : ::testing::Test {
  test::temp_dir dir;
  std::string path = dir.file("game.gam");

  // Writes `g` and reads it into `e`.
  void load(game_env& e, const wr_game& g, bool preload = false) {
    g.write_file(path);
    e.load(path, preload);
  }
  // The error number reading the file `bytes` signals (0 for none).
  int read_error(const wr_bytes& bytes) {
    wr_write_file(path, bytes);
    game_env e;
    return err_of([&] { e.load(path); });
  }
};

// The value of a number property, looked up through the superclasses.
std::int32_t number_of(game_env& e, mcmon obj, std::uint16_t prop, mcmon* where = nullptr) {
  obj_hit h = obj_find_prop(*e.cl, obj, prop, false);
  EXPECT_EQ(h.type, DAT_NUMBER);
  if (where) *where = h.obj;
  mcm_lock_guard g(*e.cl, h.obj);
  return ld_i32(g.get() + h.ofs + PROP_HEADER_SIZE);
}

TEST_F(ReadTest, SampleGameReadsBack) {
  game_env e;
  load(e, sample_game());
  EXPECT_EQ(e.got.preinit, S_FN);
  EXPECT_EQ(e.got.flags, 0);
  EXPECT_EQ(e.objects(), (std::vector<mcmon>{S_THING, S_LAMP, S_FN, S_VERB}));
  EXPECT_EQ(e.cl->mcmcxflg & MCMCL_V20X, 0);

  // Objects: own and inherited properties; the function's body is its code.
  mcmon where = 0;
  EXPECT_EQ(number_of(e, S_LAMP, P_WEIGHT, &where), 7);
  EXPECT_EQ(where, S_LAMP);
  EXPECT_EQ(obj_find_prop(*e.cl, S_LAMP, PN_SHORT_NAME, false).obj, S_THING);
  EXPECT_EQ(obj_find_prop(*e.cl, S_LAMP, P_PARTS, false).type, DAT_LIST);
  std::vector<std::uint8_t> fn = e.body(S_FN);
  const wr_bytes code = sample_code();
  ASSERT_GE(fn.size(), code.size());
  EXPECT_TRUE(std::equal(code.begin(), code.end(), fn.begin()));
  EXPECT_TRUE(std::all_of(fn.begin() + static_cast<std::ptrdiff_t>(code.size()), fn.end(),
                          [](std::uint8_t b) { return b == 0; }));

  snapshot s = take_snapshot(e);
  // Words are stored folded; the class's word keeps its class flag.
  std::sort(s.words.begin(), s.words.end());
  using w = std::tuple<std::string, std::string, mcmon, int, int>;
  EXPECT_EQ(s.words,
            (std::vector<w>{w{"brass", "", S_LAMP, PN_ADJECTIVE, 0},
                            w{"lamp", "", S_LAMP, PN_NOUN, 0}, w{"pick", "up", S_VERB, PN_VERB, 0},
                            w{"thing", "", S_THING, PN_NOUN, REL_CLASS}}));
  using r = std::tuple<int, mcmon, mcmon, std::vector<mcmon>>;
  EXPECT_EQ(s.records,
            (std::map<mcmon, r>{
                {S_THING, r{OBJREC_CLASS | OBJREC_VOCAB_INHERITED, MCMONINV, MCMONINV, {}}},
                {S_LAMP, r{OBJREC_OWN_LOC, S_THING, S_THING, {S_THING}}}}));

  // Interface slots: the two set, every other absent; me is also the initial player.
  for (std::size_t k = 0; k < VOC_REQ_COUNT; ++k) {
    mcmon want = k == FIO_REQ_ME ? S_LAMP : k == FIO_REQ_PREPARSECMD ? S_FN : MCMONINV;
    EXPECT_EQ(s.req[k], want) << "slot " << k;
  }
  EXPECT_EQ(e.vcx.me_initial, S_LAMP);

  EXPECT_EQ(s.cmpd, S_CMPD);
  EXPECT_EQ(s.specword, S_SPECWORD);
  EXPECT_EQ(s.fmtstr, S_FMTSTR);
  EXPECT_EQ(s.csid, "La1 ");
  EXPECT_EQ(s.csname, "latin1");
  EXPECT_EQ(s.externals, (std::vector<std::string>{"xfirst", "xsecond"}));
  for (const fio_xfn& x : e.ld.fiolcxxfn) EXPECT_EQ(x.entry, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.ld.fiolcxts)), STAMP);
  EXPECT_EQ(e.ld.fiolcxdir, dir.path());
}

// Every form of the file reads back exactly as the plain standalone file does.
TEST_F(ReadTest, EveryFormReadsTheSame) {
  game_env plain;
  load(plain, sample_game());
  const snapshot want = take_snapshot(plain);

  struct form {
    const char* name;
    std::function<void(wr_game&)> set;
    std::uint16_t flags;
  };
  const form forms[] = {
      {"scrambled with XSI", [](wr_game& g) { g.set_scrambled(true, 0x11, 0x23); },
       FIO_FLAG_SCRAMBLED},
      {"scrambled with the default key",
       [](wr_game& g) { g.set_scrambled(true, FIO_SCRAMBLE_SEED, FIO_SCRAMBLE_INC, false); },
       FIO_FLAG_SCRAMBLED},
      {"directory", [](wr_game& g) { g.set_directory(true); }, FIO_FLAG_FST},
      {"directory with an XFCN section",
       [](wr_game& g) {
         g.set_directory(true);
         g.set_xfcn_section(true);
       },
       FIO_FLAG_FST},
      {"scrambled directory",
       [](wr_game& g) {
         g.set_directory(true);
         g.set_scrambled(true, 0xC5, 0x07);
       },
       FIO_FLAG_SCRAMBLED | FIO_FLAG_FST},
      {"older version", [](wr_game& g) { g.set_version("v2.0.1"); }, 0},
  };
  for (const form& f : forms) {
    SCOPED_TRACE(f.name);
    wr_game g = sample_game();
    f.set(g);
    game_env e;
    load(e, g);
    EXPECT_EQ(e.got.flags, f.flags);
    EXPECT_TRUE(take_snapshot(e) == want);
    if (f.flags & FIO_FLAG_SCRAMBLED) {
      // The texts really are scrambled in the file.
      const std::string file = test::read_file(path);
      EXPECT_EQ(file.find("brass"), std::string::npos);
    }
    EXPECT_EQ((e.cl->mcmcxflg & MCMCL_V20X) != 0, std::string(f.name) == "older version");
  }

  // Appended to an executable: positions count from the start of the game data.
  const std::string exe = dir.file("player");
  test::write_file(exe, std::string(1000, '\x7f'));
  wr_bind_game(exe, dir.file("bound"), sample_game());
  game_env e;
  e.load(dir.file("bound"), false, true);
  EXPECT_TRUE(take_snapshot(e) == want);
  game_env none;
  EXPECT_EQ(err_of([&] { none.load(exe, false, true); }), FIO_ERR_OPEN);
}

TEST_F(ReadTest, PreloadPutsEveryObjectInMemory) {
  for (bool fst : {false, true}) {
    SCOPED_TRACE(fst ? "directory" : "plain");
    wr_game g = sample_game();
    g.set_directory(fst);
    g.set_scrambled(true);
    for (bool preload : {false, true}) {
      game_env e;
      load(e, g, preload);
      ASSERT_EQ(e.objects().size(), 4u);
      for (mcmon n : e.objects())
        EXPECT_EQ((mcm_objflg(*e.cl, n) & MCMO_PRESENT) != 0, preload) << "object " << n;
    }
  }
}

// Records of types 7 and 8 are in memory at once, never unscrambled, the rest zeroed.
TEST_F(ReadTest, FixedRecordsLoadAtOnce) {
  wr_game g = sample_game();
  g.set_scrambled(true);
  g.add_fixed(FIO_OBJ_FIXED_A, 10, {1, 2, 3, 4, 5});
  g.add_fixed(FIO_OBJ_FIXED_B, 11, {});
  game_env e;
  load(e, g);
  EXPECT_NE(mcm_objflg(*e.cl, 10) & MCMO_PRESENT, 0);
  std::vector<std::uint8_t> b = e.body(10);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_TRUE(mcm_in_use(*e.cl, 11));
}

// Word k is read only from a resource long enough to hold it; the others are absent.
TEST_F(ReadTest, ReqSlotsByLength) {
  const struct {
    std::size_t bytes, words;
  } cases[] = {{18, 9},  {19, 9},  {20, 10}, {25, 10}, {26, 13}, {28, 14},
               {30, 15}, {32, 16}, {34, 17}, {37, 17}, {38, 19}, {44, 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    wr_bytes req;
    for (std::size_t i = 0; i < c.bytes; ++i) req.push_back(static_cast<std::uint8_t>(i / 2));
    wr_game g = sample_game();
    g.add_resource("REQ", req);
    game_env e;
    load(e, g);
    for (std::size_t k = 0; k < VOC_REQ_COUNT; ++k)
      EXPECT_EQ(voc_req_slot(e.vcx, k), k < c.words ? (k << 8 | k) : MCMONINV) << "slot " << k;
    EXPECT_EQ(e.vcx.me_initial, 0);
  }

  // The writer's shortest form sets only words 0 to 8.
  wr_game g;
  g.set_req(FIO_REQ_PARSE_ERROR_FN, 5);
  g.write_file(path);
  EXPECT_EQ(find_res(wr_read_file(path), "REQ").next - find_res(wr_read_file(path), "REQ").payload,
            18u);
  game_env e;
  e.load(path);
  EXPECT_EQ(e.vcx.parse_error_fn, 5);
  for (std::size_t k = 9; k < VOC_REQ_COUNT; ++k) EXPECT_EQ(voc_req_slot(e.vcx, k), MCMONINV);
}

// Directory, inheritance and vocabulary payloads above 65279 bytes are read record by record
// with the same result.
TEST_F(ReadTest, LargePayloadsReadRecordByRecord) {
  constexpr mcmon N = 7000;
  wr_game g;
  g.set_directory(true);
  g.set_scrambled(true);
  g.add_object(0, {}, true).prop(P_WEIGHT, wr_num(-1));
  g.add_inh(wr_inh{0, OBJREC_CLASS, MCMONINV, MCMONINV, {}});
  for (mcmon n = 1; n < N; ++n) {
    wr_object& o = g.add_object(n, {0});
    if (n % 2) o.prop(P_WEIGHT, wr_num(n));
    g.add_inh_for(o, 0, static_cast<mcmon>(n - 1));
    g.add_word(n, PN_NOUN, "word" + std::to_string(n));
  }
  g.write_file(path);
  const wr_bytes f = wr_read_file(path);
  for (const char* name : {"FST", "INH", "VOC"}) {
    const res_at r = find_res(f, name);
    EXPECT_GT(r.next - r.payload, FIO_WHOLE_READ_MAX) << name;
  }
  game_env e;
  e.load(path);
  ASSERT_EQ(e.objects().size(), N);
  for (mcmon n = 1; n < N; ++n) {
    SCOPED_TRACE(n);
    const voc_obj* r = voc_objrec(e.vcx, n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->loc, n - 1);
    ASSERT_EQ(r->supers().size(), 1u);
    EXPECT_EQ(r->supers()[0], 0);
    const std::string w = "word" + std::to_string(n);
    voc_cursor cur;
    const voc_rel* rel = voc_find(e.vcx, cur, w, {}, PN_NOUN);
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel->obj, n);
    if (n % 97 == 0) {
      EXPECT_EQ(number_of(e, n, P_WEIGHT), n % 2 ? n : -1);
    }
  }
}

TEST_F(ReadTest, DamagedFilesAreRefused) {
  const wr_bytes good = sample_game().build();
  const res_at obj = find_res(good, "OBJ");
  const res_at inh = find_res(good, "INH");
  const std::size_t lamp_rec = [&] {
    // The second "OBJ" record, the lamp's, follows the class's.
    const std::size_t first_size = ld_u16(&good[obj.payload + FIO_OBJREC_SIZE_OFS]);
    return obj.payload + FIO_OBJREC_HEAD + first_size;
  }();

  using edit = std::function<void(wr_bytes&)>;
  const struct {
    const char* what;
    edit change;
    int error;
  } cases[] = {
      {"signature", [](wr_bytes& f) { f[3] ^= 1; }, FIO_ERR_HEADER},
      {"version", [](wr_bytes& f) { f[FIO_HDR_VER_OFS + 3] = '1'; }, FIO_ERR_VERSION},
      {"version without its zero byte", [](wr_bytes& f) { f[FIO_HDR_VER_OFS + 6] = '0'; },
       FIO_ERR_VERSION},
      {"header cut short", [](wr_bytes& f) { f.resize(30); }, FIO_ERR_READ},
      {"resource chain pointing at itself",
       [&](wr_bytes& f) { put32(f, inh.payload - 4, static_cast<std::uint32_t>(inh.head)); },
       FIO_ERR_READ},
      {"resource chain pointing backwards",
       [&](wr_bytes& f) { put32(f, inh.payload - 4, static_cast<std::uint32_t>(obj.head)); },
       FIO_ERR_READ},
      {"unknown resource", [&](wr_bytes& f) { f[inh.head + 1] = 'X'; }, FIO_ERR_RESOURCE},
      {"unknown record type", [&](wr_bytes& f) { f[lamp_rec] = 5; }, FIO_ERR_OBJTYPE},
      {"allocation size beyond the cache's largest object",
       [&](wr_bytes& f) { put16(f, lamp_rec + FIO_OBJREC_ALLOC_OFS, MCM_MAX_BLOCK + 1); },
       FIO_ERR_TOO_BIG},
      {"object number twice", [&](wr_bytes& f) { put16(f, lamp_rec + FIO_REC_NUM_OFS, S_THING); },
       FIO_ERR_READ},
      {"object number beyond the table",
       [&](wr_bytes& f) { put16(f, lamp_rec + FIO_REC_NUM_OFS, 0x8000); }, FIO_ERR_READ},
      {"inheritance record twice",
       [&](wr_bytes& f) {
         const std::size_t second = inh.payload + fio_inhrec_size(0);
         put16(f, second + FIO_INHREC_OBJ_OFS, S_THING);
       },
       FIO_ERR_READ},
      {"external functions before their count",
       [&](wr_bytes& f) {
         const res_at x = find_res(f, "EXTCNT");
         std::copy_n("PRPCNT", 6, f.begin() + static_cast<std::ptrdiff_t>(x.head + 1));
       },
       FIO_ERR_EXTERN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wr_bytes f = good;
    c.change(f);
    EXPECT_EQ(read_error(f), c.error);
  }

  // Resources that the writer writes as given.
  const struct {
    const char* name;
    wr_bytes payload;
    int error;
  } extra[] = {
      {"REQ", wr_bytes(16, 0), FIO_ERR_READ},
      {"CHRSET",
       [] {
         wr_bytes b = {'L', 'a', '1', ' ', 41, 0};
         b.resize(b.size() + 41, 'x');
         return b;
       }(),
       FIO_ERR_READ},
      {"FMTSTR", {10, 0, 1, 2}, FIO_ERR_READ},
      {"PREINIT", {1}, FIO_ERR_READ},
      {"MORVPP", {}, FIO_ERR_RESOURCE},
      {"OBJ",
       [] {
         // An external function's name longer than its table entry holds.
         wr_bytes b = {FIO_OBJ_EXTERN, 0, 0, 40};
         b.resize(b.size() + 40, 'n');
         return b;
       }(),
       FIO_ERR_READ},
      {"OBJ", {FIO_OBJ_EXTERN, 2, 0, 1, 'n'}, FIO_ERR_EXTERN},
  };
  for (const auto& c : extra) {
    SCOPED_TRACE(c.name);
    wr_game g = sample_game();
    g.add_resource(c.name, c.payload);
    EXPECT_EQ(read_error(g.build()), c.error);
  }
  wr_game g;
  g.add_resource("XFCN", {0, 0, 1, 'x'});
  EXPECT_EQ(read_error(g.build()), FIO_ERR_EXTERN);

  game_env e;
  EXPECT_EQ(err_of([&] { e.load(dir.file("missing.gam")); }), FIO_ERR_OPEN);
  EXPECT_EQ(err_of([&] { e.load(dir.path()); }), FIO_ERR_OPEN);
  EXPECT_EQ(e.ld.fiolcxfp, nullptr);
}

// A body that is no sound record, or larger than its allocation, is refused when it is
// loaded: on demand, or while reading with preloading.
TEST_F(ReadTest, BadBodiesAreRefusedWhenLoaded) {
  const wr_bytes good = sample_game().build();
  const res_at obj = find_res(good, "OBJ");
  const std::size_t body = obj.payload + FIO_OBJREC_HEAD;  // the class's body
  const struct {
    const char* what;
    std::function<void(wr_bytes&)> change;
    int error;
  } cases[] = {
      {"free offset outside the object",
       [&](wr_bytes& f) { put16(f, body + OBJ_OFS_FREE, 0x7000); }, OBJ_ERR_BAD_RECORD},
      {"entry size outside the object",
       [&](wr_bytes& f) { put16(f, body + OBJ_HEADER_SIZE + PROP_OFS_SIZE, 0x6000); },
       OBJ_ERR_BAD_RECORD},
      {"body larger than its allocation",
       [&](wr_bytes& f) { put16(f, obj.payload + FIO_OBJREC_ALLOC_OFS, 4); }, FIO_ERR_TOO_BIG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wr_bytes f = good;
    c.change(f);
    wr_write_file(path, f);
    game_env lazy;
    lazy.load(path);
    EXPECT_EQ(err_of([&] { lazy.body(S_THING); }), c.error);
    EXPECT_EQ(err_of([&] { lazy.body(S_LAMP); }), 0);
    game_env eager;
    EXPECT_EQ(err_of([&] { eager.load(path, true); }), c.error);
  }

  // The file went away between reading and loading.
  game_env e;
  load(e, sample_game());
  fio_close(e.ld);
  EXPECT_EQ(err_of([&] { e.body(S_LAMP); }), OBJ_ERR_BAD_RECORD);
}

// Scrambling twice with the same key gives back the bytes it started with.
TEST(Unscramble, IsItsOwnInverse) {
  std::uint8_t b[300];
  for (int i = 0; i < 300; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  fio_unscramble(b, sizeof b, 0x3F, 0x40);
  EXPECT_EQ(b[0], 0x3F);
  EXPECT_EQ(b[1], 7 ^ 0x7F);
  fio_unscramble(b, sizeof b, 0x3F, 0x40);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(b[i], static_cast<std::uint8_t>(i * 7));
}

}  // namespace
}  // namespace lumo
