// Game-level declarations and the file's forms: the game-interface slots, preinit, the
// parser's and formatter's tables, the character set and external functions as the game
// reader receives them; version, scrambling, the directory form and the timestamp from the
// source or the command line, each read back the same as the plain file.
#include <gtest/gtest.h>

#include "mk_support.h"
#include "vocab/voccx.h"

namespace lumo {
namespace {

using mktest::game;

// The tests here share this one source, so a declaration added to it must also be added to the
// expected tables in the first test. As a raw string it keeps `\n` as two characters, a backslash
// and an n, leaving the escape for the builder to read.
constexpr const char* GAME = R"(
  object player { noun "me"; location = hall; }
  object hall { short_name says "Hall"; }
  object talk_verb { verb "talk", "speak to"; template direct(v_talk, talk); }
  object string_obj { } object number_obj { }
  function start() { print "Hello.\n"; }
  function setup() { }
  function typed_nothing() { }
  function reparse(words) { return true; }
  external ext_one;
  external ext_two;
  slot me = player;
  slot actor_verb = talk_verb;
  slot strObj = string_obj;
  slot numObj = number_obj;
  slot empty_fn = typed_nothing;
  slot init_fn = start;
  slot preparseCmd = reparse;
  preinit setup;
  format "you" = short_name;
  format "Verb" = v_talk;
  compound "out" "of" = "outof";
  special of = "of";
  special all = "all", "everything";
  special except = "but";
  charset "La1 " "latin1";
)";

// Compiles the game, loads the image through the run-time's reader and compares what the reader
// holds with values built by hand, so the builder and the reader must agree on the layout.
TEST(MkForms, GameDeclarationsReachTheReader) {
  auto g = mktest::load(GAME);
  ASSERT_TRUE(g);
  const fiotest::snapshot s = fiotest::take_snapshot(g->env);
  // Slots up to preparseCmd (14) are written; the rest stay absent.
  std::array<mcmon, VOC_REQ_COUNT> req;
  // Comparing the whole array catches a value that lands in the wrong slot as well as a missing
  // one.
  req.fill(MCMONINV);
  req[FIO_REQ_ME] = g->obj("player");
  req[FIO_REQ_ACTOR_VERB] = g->obj("talk_verb");
  req[FIO_REQ_STROBJ] = g->obj("string_obj");
  req[FIO_REQ_NUMOBJ] = g->obj("number_obj");
  req[FIO_REQ_EMPTY_FN] = g->obj("typed_nothing");
  req[FIO_REQ_INIT_FN] = g->obj("start");
  req[FIO_REQ_PREPARSECMD] = g->obj("reparse");
  EXPECT_EQ(s.req, req);
  EXPECT_EQ(s.me_initial, g->obj("player"));
  EXPECT_EQ(s.preinit, g->obj("setup"));

  // Format strings: property, length counting itself, the name folded to lower case.
  wr_buf fmt;
  fmt.u16(g->prop("short_name"));
  // The length covers its own two bytes: 2 + 3 for "you" gives 5, and 2 + 4 for "verb" gives 6.
  // Entries stand in source order.
  fmt.u16(5);
  fmt.put("you");
  fmt.u16(g->prop("v_talk"));
  fmt.u16(6);
  fmt.put("verb");
  EXPECT_EQ(mktest::hex(s.fmtstr), mktest::hex(fmt.bytes()));
  wr_buf cmpd;
  // A compound is three strings in a row, the two words and then their replacement, each with a
  // length that counts itself: 5, 4 and 7.
  for (std::string_view w : {"out", "of", "outof"}) {
    cmpd.u16(static_cast<std::uint16_t>(w.size() + 2));
    cmpd.put(w);
  }
  EXPECT_EQ(mktest::hex(s.cmpd), mktest::hex(cmpd.bytes()));
  // Each entry is a kind letter, one length byte and the word. Here the length does not count
  // itself, so "of" has 2 and "everything" has 10 (0x0a). The literal is broken after a length
  // wherever the word starts with a hex digit, such as the "a" of "all", because the \x escape
  // would otherwise swallow it.
  const std::string words =
      "O\x02ofA\x03"
      "allA\x0a"
      "everythingX\x03"
      "but";
  EXPECT_EQ(mktest::hex(s.specword), mktest::hex(wr_bytes(words.begin(), words.end())));
  // The id is four characters long, and the trailing space is one of them.
  EXPECT_EQ(s.csid, "La1 ");
  EXPECT_EQ(s.csname, "latin1");
  EXPECT_EQ(s.externals, (std::vector<std::string>{"ext_one", "ext_two"}));
  // The result maps an external's name to its place in the list, counted from zero.
  EXPECT_EQ(g->result().externals.at("ext_two"), 1);
}

// What a header says: the version text, the flags, and whether "XSI" holds seed and increment.
struct header {
  std::string version;
  std::uint16_t flags = 0;
  std::string stamp;
  std::optional<std::pair<int, int>> xsi;
};

// Takes the fields straight from the raw image, without the reader, so it works on scrambled
// images too. The image must hold a full header, and the version and time fields must each contain
// a zero byte, since the position found goes straight to resize.
header header_of(const wr_bytes& f) {
  header h;
  h.version.assign(f.begin() + FIO_HDR_VER_OFS, f.begin() + FIO_HDR_VER_OFS + FIO_HDR_VER_LEN);
  h.version.resize(h.version.find('\0'));
  h.flags = ld_u16(f.data() + FIO_HDR_FLAGS_OFS);
  h.stamp.assign(f.begin() + FIO_HDR_TIME_OFS, f.begin() + FIO_HDR_SIZE);
  h.stamp.resize(h.stamp.find('\0'));
  // The payload starts with the seed, followed by the increment. Without such a resource `xsi`
  // stays empty, which is how the tests tell that no keys were stored.
  for (const fiotest::res_at& r : fiotest::chain_of(f))
    if (r.name == FIO_RES_XSI) h.xsi = std::make_pair(f[r.payload], f[r.payload + 1]);
  return h;
}

TEST(MkForms, EveryFormReadsBackTheSame) {
  auto plain = mktest::load(GAME);
  ASSERT_TRUE(plain);
  const fiotest::snapshot want = fiotest::take_snapshot(plain->env);
  EXPECT_EQ(header_of(plain->result().image).flags, 0);

  // `set` changes default options into the form under test; `flags` is the exact header value
  // expected, and `xsi` tells whether stored keys are expected.
  struct form {
    const char* what;
    std::function<void(mk_options&)> set;
    std::uint16_t flags;
    bool xsi;
  };
  const form forms[] = {
      {"scrambled with a given seed",
       [](mk_options& o) {
         o.scramble = mk_scramble{mk_scramble::mode::given, 17, 3};
       },
       FIO_FLAG_SCRAMBLED, true},
      {"scrambled at random", [](mk_options& o) { o.scramble = mk_scramble{}; }, FIO_FLAG_SCRAMBLED,
       true},
      {"scrambled with the reader's keys",
       [](mk_options& o) {
         // This mode sets the scrambled flag but stores no "XSI", so the game reads back only if
         // the builder used the keys the reader falls back on.
         o.scramble = mk_scramble{mk_scramble::mode::reader_default, 0, 0};
       },
       FIO_FLAG_SCRAMBLED, false},
      {"directory", [](mk_options& o) { o.directory = true; }, FIO_FLAG_FST, false},
      {"directory and scrambled",
       [](mk_options& o) {
         o.directory = true;
         o.scramble = mk_scramble{mk_scramble::mode::given, 200, 99};
       },
       FIO_FLAG_FST | FIO_FLAG_SCRAMBLED, true},
  };
  for (const form& f : forms) {
    SCOPED_TRACE(f.what);
    mk_options opt;
    f.set(opt);
    auto g = mktest::load(GAME, opt);
    ASSERT_TRUE(g);
    const header h = header_of(g->result().image);
    EXPECT_EQ(h.flags, f.flags);
    EXPECT_EQ(h.xsi.has_value(), f.xsi);
    // Only given keys are known in advance; for the random form the presence check above is all
    // that can be asked. The int{} conversions make the pair the same type as the one in `xsi`.
    if (opt.scramble && opt.scramble->how == mk_scramble::mode::given) {
      EXPECT_EQ(h.xsi, std::make_pair(int{opt.scramble->seed}, int{opt.scramble->inc}));
    }
    EXPECT_TRUE(fiotest::take_snapshot(g->env) == want);
  }
}

TEST(MkForms, OptionsInTheSourceAndTheirOverrides) {
  const std::string src = std::string(GAME) +
                          "option version \"v2.0.1\"; option scramble 7, 9; option directory;\n"
                          "option timestamp \"from the source\";\n";
  // Calls mk_compile directly because the helper would fill in its own timestamp and hide the one
  // in the source. The required slots are therefore checked as well, and GAME has to declare them.
  mk_options none;  // nothing from the command line
  none.sources = {"main.lum"};
  mk_result r =
      mk_compile(none, [&](const std::string&) { return std::optional<std::string>(src); });
  ASSERT_TRUE(r.ok) << r.messages();
  header h = header_of(r.image);
  EXPECT_EQ(h.stamp, "from the source");
  EXPECT_EQ(h.version, "v2.0.1");
  EXPECT_EQ(h.flags, FIO_FLAG_FST | FIO_FLAG_SCRAMBLED);
  EXPECT_EQ(h.xsi, std::make_pair(7, 9));

  // The same source is compiled again, so each value below must win over an option the source also
  // sets.
  mk_options over;
  over.version = "v2.2.0";
  over.scramble = mk_scramble{mk_scramble::mode::given, 1, 2};
  over.timestamp = "from the command line";
  r = mktest::compile(src, {}, over);
  ASSERT_TRUE(r.ok) << r.messages();
  h = header_of(r.image);
  EXPECT_EQ(h.version, "v2.2.0");
  EXPECT_EQ(h.xsi, std::make_pair(1, 2));
  EXPECT_EQ(h.stamp, "from the command line");
}

TEST(MkForms, AFixedTimestampMakesTheSameBytes) {
  mk_options opt;
  // The final newline belongs to the stamp and must survive: header_of cuts only at the zero byte.
  opt.timestamp = "Sat Jun  1 12:00:00 2024\n";
  const mk_result a = mktest::compile(GAME, {}, opt), b = mktest::compile(GAME, {}, opt);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.image, b.image);
  EXPECT_EQ(header_of(a.image).stamp, "Sat Jun  1 12:00:00 2024\n");
}

}  // namespace
}  // namespace lumo
