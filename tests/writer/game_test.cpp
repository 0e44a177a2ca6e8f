// The game-file writer: header, resource chain, object bodies, value encodings, the scrambled
// and directory forms, the game-interface words, tables and appended blocks. Read back here by
// walking the bytes; round trips through the reader are tested with the reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/bytes.h"
#include "console/os_exe.h"
#include "files/fio_format.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "wr_asm.h"
#include "wr_game.h"

namespace lumo {
namespace {

using B = wr_bytes;

// Fixed so that builds can be compared byte for byte. Its 25 characters leave one byte of zero
// padding in the header's 26-byte field.
constexpr std::string_view STAMP = "Mon Jan  1 00:00:00 2024\n";

struct res {
  std::string name;
  std::size_t at;    // offset of the resource header
  std::size_t data;  // first payload byte
  std::size_t next;  // position of the next resource
  B payload(const B& f) const { return B(f.begin() + data, f.begin() + next); }
};

// Walks the resource chain of a game image, checking that it is well formed.
std::vector<res> chain(const B& f, std::size_t base = 0) {
  std::vector<res> out;
  // The first resource follows the fixed-size header directly. Each one is a name length byte, the
  // name, the four-byte position of the next resource, and then its payload.
  std::size_t pos = base + FIO_HDR_SIZE;
  for (;;) {
    // A failed EXPECT does not stop the function, so the same condition is tested again to leave
    // the loop before reading past the image.
    EXPECT_LT(pos, f.size());
    if (pos >= f.size()) break;
    const std::size_t n = f[pos];
    EXPECT_LE(pos + 1 + n + 4, f.size());
    if (pos + 1 + n + 4 > f.size()) break;
    // The stored next position is relative to the game's first byte; adding the base makes it an
    // index into the vector.
    res r{std::string(f.begin() + pos + 1, f.begin() + pos + 1 + n), pos, pos + 1 + n + 4,
          base + ld_u32(f.data() + pos + 1 + n)};
    EXPECT_LE(r.data, r.next) << r.name;
    out.push_back(r);
    // A next position that does not advance would repeat the walk without end, so it stops the
    // loop just as the end resource does.
    if (r.name == FIO_RES_EOF || r.next <= pos) break;
    pos = r.next;
  }
  return out;
}

// Returns the first resource of that name, which matters where XFCN occurs more than once. A
// missing name records a failure and gives zero offsets, so payload() is then empty and the
// calling test can go on.
res find(const std::vector<res>& c, std::string_view name) {
  for (const res& r : c)
    if (r.name == name) return r;
  ADD_FAILURE() << "no resource " << name;
  return res{};
}

// Keeps file order and repeated names, so a comparison checks the sequence of resources as well as
// their presence.
std::vector<std::string> names(const std::vector<res>& c) {
  std::vector<std::string> n;
  for (const res& r : c) n.push_back(r.name);
  return n;
}

// The shared fixture: class 1, object 2 derived from it, and function 3 with a body of one byte.
// ScrambledForm relies on this record order, on that one-byte body and on the two words being
// added in this order.
wr_game small_game() {
  wr_game g;
  g.set_timestamp(STAMP);
  wr_object& cls = g.add_object(1, {}, true);
  cls.prop(8, wr_dstr("thing"));
  wr_object& o = g.add_object(2, {1});
  o.prop(20, wr_num(7));
  wr_asm a;
  a.op(OPC_RETURN);
  g.add_function(3, a.finish());
  // Uses o after a function has been added, so the reference from add_object has to stay valid
  // across that call.
  g.add_inh_for(o, 0x02, 1);
  g.add_word(2, 3, "lamp");
  g.add_word(2, 2, "pick", "up");
  g.set_req(FIO_REQ_ME, 2);
  g.set_preinit(3);
  return g;
}

TEST(WriterGame, HeaderAndResourceChain) {
  wr_game g = small_game();
  g.add_format_string(30, "You");  // stored folded, as the formatter looks names up
  g.add_compound("get", "up", "getup");
  g.add_special_word('A', "all");
  g.set_chrset("la1 ", "latin1");
  g.add_external("clock", B{0xC3});
  g.add_resource("PRPCNT", {50, 0});
  g.add_symbol(WR_SYM_OBJECT, 2, "lamp");
  g.add_symbol(WR_SYM_PROPERTY, 300, "weight");
  const B f = g.build();

  EXPECT_EQ(B(f.begin(), f.begin() + 13),
            (B{'M', 'O', 'R', 'V', '2', ' ', 'b', 'i', 'n', '\n', '\r', 0x1a, 0}));
  EXPECT_EQ(B(f.begin() + 13, f.begin() + 20), (B{'v', '2', '.', '2', '.', '0', 0}));
  EXPECT_EQ(ld_u16(f.data() + FIO_HDR_FLAGS_OFS), 0);
  B stamp(STAMP.begin(), STAMP.end());
  stamp.resize(FIO_HDR_TIME_LEN, 0);
  EXPECT_EQ(B(f.begin() + 22, f.begin() + 48), stamp);

  const auto c = chain(f);
  EXPECT_EQ(names(c), (std::vector<std::string>{"CHRSET", "EXTCNT", "OBJ", "INH", "VOC", "REQ",
                                                "FMTSTR", "CMPD", "SPECWORD", "PREINIT", "SYMTAB",
                                                "PRPCNT", "XFCN", "$EOF"}));
  EXPECT_EQ(c.back().next, f.size());
  EXPECT_EQ(c.back().data, f.size());
  EXPECT_EQ(find(c, "PREINIT").payload(f), (B{3, 0}));
  EXPECT_EQ(find(c, "EXTCNT").payload(f), (B{1, 0}));
  EXPECT_EQ(find(c, "XFCN").payload(f), (B{1, 0, 5, 'c', 'l', 'o', 'c', 'k', 0xC3}));
  EXPECT_EQ(find(c, "CHRSET").payload(f),
            (B{'l', 'a', '1', ' ', 6, 0, 'l', 'a', 't', 'i', 'n', '1'}));
  EXPECT_EQ(find(c, "INH").payload(f), (B{0x02, 2, 0, 1, 0, 0xFF, 0xFF, 1, 0, 1, 0}));
  EXPECT_EQ(find(c, "VOC").payload(f),
            (B{4, 0, 0, 0, 3, 0, 2, 0, 0, 0, 'l', 'a', 'm', 'p',  //
               4, 0, 2, 0, 2, 0, 2, 0, 0, 0, 'p', 'i', 'c', 'k', 'u', 'p'}));
  EXPECT_EQ(find(c, "FMTSTR").payload(f), (B{7, 0, 30, 0, 5, 0, 'y', 'o', 'u'}));
  EXPECT_EQ(find(c, "CMPD").payload(f),
            (B{16, 0, 5, 0, 'g', 'e', 't', 4, 0, 'u', 'p', 7, 0, 'g', 'e', 't', 'u', 'p'}));
  EXPECT_EQ(find(c, "SPECWORD").payload(f), (B{5, 0, 'A', 3, 'a', 'l', 'l'}));
  // Length, kind, number and name per symbol; a zero byte ends the table.
  EXPECT_EQ(find(c, "SYMTAB").payload(f),
            (B{4, WR_SYM_OBJECT, 2, 0, 'l', 'a', 'm', 'p',  //
               6, WR_SYM_PROPERTY, 0x2C, 0x01, 'w', 'e', 'i', 'g', 'h', 't', 0}));
  // The external function's name record sits among the objects, numbered by its index.
  const B obj = find(c, "OBJ").payload(f);
  const B ext = {FIO_OBJ_EXTERN, 0, 0, 5, 'c', 'l', 'o', 'c', 'k'};
  EXPECT_TRUE(std::equal(ext.rbegin(), ext.rend(), obj.rbegin()));

  EXPECT_EQ(g.build(), f) << "a fixed timestamp makes the output deterministic";
}

TEST(WriterGame, VersionTexts) {
  // Text other than the known versions is written as given; what counts is that it fits the
  // seven-byte field.
  for (std::string_view v : {FIO_VERSION_CURRENT, FIO_VERSION_OLD0, FIO_VERSION_OLD1,
                             std::string_view("v9.9.9"), std::string_view("v2")}) {
    wr_game g = small_game();
    g.set_version(v);
    const B f = g.build();
    B want(v.begin(), v.end());
    want.resize(FIO_HDR_VER_LEN, 0);
    EXPECT_EQ(B(f.begin() + 13, f.begin() + 20), want) << v;
  }
  wr_game g;
  // Seven characters would leave no room for the closing zero, so six is the limit.
  EXPECT_THROW(g.set_version("v2.2.0x"), wr_error);
  EXPECT_THROW(g.set_timestamp(std::string(27, 'x')), wr_error);
}

TEST(WriterGame, ObjectRecordLayout) {
  wr_game g;
  g.set_timestamp(STAMP);
  wr_object& o = g.add_object(5, {3, 0x0104}, true);
  o.prop(0x10, wr_num(-2));
  o.props.push_back(wr_prop{0x11, wr_str("ab"), false, 6});  // room for a longer value
  o.props.push_back(wr_prop{0x12, wr_nil(), true, 0});       // marked deleted
  o.spare = 10;
  const B f = g.build();
  const B rec = find(chain(f), "OBJ").payload(f);
  const B body = {
      0,    0, 1,          0, 2,   0,   3,    0,  // reserved, class flag, 2 superclasses, 3 props
      46,   0, 3,          0, 46,  0,             // free offset; as loaded: the same
      3,    0, 4,          1,                     // superclasses
      0x10, 0, DAT_NUMBER, 4, 0,   1,   0xFE, 0xFF, 0xFF, 0xFF, 0x11,    0, DAT_STRING, 6,
      0,    1, 4,          0, 'a', 'b', 0,    0,    0x12, 0,    DAT_NIL, 0, 0,          5};
  B want = {FIO_OBJ_OBJECT, 5, 0, 56, 0, 46, 0};  // allocation = body + spare
  want.insert(want.end(), body.begin(), body.end());
  EXPECT_EQ(rec, want);
}

TEST(WriterGame, PropertyIndexOrdersLowByteFirst) {
  wr_game g;
  g.set_timestamp(STAMP);
  wr_object& o = g.add_object(0);
  o.indexed = true;
  // The property 0x0105 is given twice to show what the index does with equal numbers.
  o.prop(0x0105, wr_true()).prop(0x0201, wr_true()).prop(0x0105, wr_nil());
  const B f = g.build();
  const B rec = find(chain(f), "OBJ").payload(f);
  const B body(rec.begin() + FIO_OBJREC_HEAD, rec.end());
  EXPECT_EQ(ld_u16(body.data() + 2), OBJ_FLAG_INDEXED);
  // Entries at 14, 20 and 26; the index follows them at the free offset 32.
  EXPECT_EQ(ld_u16(body.data() + 8), 32);
  // Each index entry is a property number and the offset of its entry. 0x0201 comes before 0x0105
  // because its low byte 0x01 is the smaller; the two entries for 0x0105 stay in the order they
  // were added, 14 before 26.
  EXPECT_EQ(B(body.begin() + 32, body.end()),
            (B{0x01, 0x02, 20, 0, 0x05, 0x01, 14, 0, 0x05, 0x01, 26, 0}));
}

TEST(WriterGame, ValueEncodings) {
  wr_tpl_entry t{0xFFFF, 0x21, 0x22, 0x23, 0x24, 0x01};
  struct row {
    const char* what;
    wr_val v;
    std::uint8_t type;
    B data;
  };
  const row rows[] = {
      {"number", wr_num(0x01020304), DAT_NUMBER, {4, 3, 2, 1}},
      {"object", wr_obj(0x0203), DAT_OBJECT, {3, 2}},
      {"string", wr_str("hi"), DAT_STRING, {4, 0, 'h', 'i'}},
      {"nil", wr_nil(), DAT_NIL, {}},
      {"true", wr_true(), DAT_TRUE, {}},
      {"nested list",
       wr_list({wr_num(1), wr_list({})}),
       DAT_LIST,
       {10, 0, DAT_NUMBER, 1, 0, 0, 0, DAT_LIST, 2, 0}},
      {"display string", wr_dstr("x"), DAT_DSTRING, {3, 0, 'x'}},
      {"code", wr_code({OPC_RETURN}), DAT_CODE, {OPC_RETURN}},
      {"function pointer", wr_fnptr(9), DAT_FNPTR, {9, 0}},
      {"property pointer", wr_propptr(0x101), DAT_PROPPTR, {1, 1}},
      {"synonym", wr_synonym(12), DAT_SYNONYM, {12, 0}},
      {"redirect", wr_redirect(13), DAT_REDIRECT, {13, 0}},
      {"demand", wr_demand(), DAT_DEMAND, {}},
      {"short template", wr_tpl({t}), DAT_TPL, {1, 0xFF, 0xFF, 0x21, 0, 0x22, 0, 0x23, 0, 0x24, 0}},
      {"long template",
       wr_tpl2({t}),
       DAT_TPL2,
       {1, 0xFF, 0xFF, 0x21, 0, 0x22, 0, 0x23, 0, 0x24, 0, 0x01, 0, 0, 0, 0, 0}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.v.type, r.type) << r.what;
    EXPECT_EQ(wr_data(r.v), r.data) << r.what;
    // The data length the reader computes agrees with the encoding (code takes its length
    // from the entry).
    if (r.type != DAT_CODE) {
      EXPECT_EQ(val_data_length(r.type, r.data), r.data.size()) << r.what;
    }
  }
  EXPECT_THROW(wr_data(wr_tpl(std::vector<wr_tpl_entry>(256))), wr_error);
  EXPECT_THROW(wr_data(wr_str(std::string(65534, 'x'))), wr_error);
}

TEST(WriterGame, FunctionRecordSizesAreEqual) {
  wr_game g;
  g.set_timestamp(STAMP);
  g.add_function(7, {OPC_PUSH_NIL, OPC_RETURN_VALUE});
  g.add_fixed(FIO_OBJ_FIXED_A, 8, {1, 2, 3});
  const B f = g.build();
  // A function record has two size words, allocation and bytes in use, and both are 2 here. A
  // fixed record has one size word only, so its head is two bytes shorter.
  EXPECT_EQ(find(chain(f), "OBJ").payload(f),
            (B{FIO_OBJ_FUNCTION, 7, 0, 2, 0, 2, 0, OPC_PUSH_NIL, OPC_RETURN_VALUE,  //
               FIO_OBJ_FIXED_A, 8, 0, 3, 0, 1, 2, 3}));
}

TEST(WriterGame, ScrambledForm) {
  struct row {
    bool xsi;
    std::uint8_t seed, inc;
  };
  // The first row has its own seed and increment, which the file must then carry in an XSI
  // resource. The second uses the built-in pair and writes no such resource.
  for (const row& r : {row{true, 0x11, 0x22}, row{false, FIO_SCRAMBLE_SEED, FIO_SCRAMBLE_INC}}) {
    wr_game plain = small_game();
    plain.add_format_string(30, "you");
    plain.add_fixed(FIO_OBJ_FIXED_B, 9, {1, 2, 3});
    // The plain image is built first from the same game, and the expected scrambled bytes are
    // derived from it piece by piece.
    const B p = plain.build();
    plain.set_scrambled(true, r.seed, r.inc, r.xsi);
    const B s = plain.build();
    const auto pc = chain(p), sc = chain(s);

    EXPECT_EQ(ld_u16(s.data() + FIO_HDR_FLAGS_OFS), FIO_FLAG_SCRAMBLED);
    if (r.xsi) {
      ASSERT_EQ(sc[0].name, "XSI");
      EXPECT_EQ(sc[0].payload(s), (B{r.seed, r.inc}));
    } else {
      EXPECT_EQ(names(sc), names(pc));
    }
    auto scrambled = [&](B b) {
      // The argument is a copy, so the plain image stays intact. Each call starts again from the
      // seed, which is why the pieces must be cut exactly where the writer cuts them.
      fio_scramble(b, r.seed, r.inc);
      return b;
    };
    // Each object body on its own; record heads and fixed records stay plain.
    B obj = find(pc, "OBJ").payload(p);
    const std::size_t body1 = FIO_OBJREC_HEAD, len1 = ld_u16(obj.data() + FIO_OBJREC_SIZE_OFS);
    const std::size_t rec2 = body1 + len1;
    const std::size_t body2 = rec2 + FIO_OBJREC_HEAD, len2 = ld_u16(obj.data() + rec2 + 5);
    // Starting from the plain payload means that whatever is not replaced below is also checked to
    // be unscrambled.
    B want = obj;
    const B b1 = scrambled(B(obj.begin() + body1, obj.begin() + body1 + len1));
    const B b2 = scrambled(B(obj.begin() + body2, obj.begin() + body2 + len2));
    std::copy(b1.begin(), b1.end(), want.begin() + body1);
    std::copy(b2.begin(), b2.end(), want.begin() + body2);
    // The third record is the function, also scrambled; the fourth, fixed, is not.
    const std::size_t rec3 = body2 + len2, body3 = rec3 + FIO_OBJREC_HEAD;
    // The function's body is one byte, so scrambling comes down to an exclusive or with the seed;
    // the increment does not come into play.
    want[body3] = static_cast<std::uint8_t>(obj[body3] ^ r.seed);
    EXPECT_EQ(find(sc, "OBJ").payload(s), want);

    // Word texts, each record's two words as one piece; the record heads stay plain.
    B voc = find(pc, "VOC").payload(p);
    const B lamp = scrambled({'l', 'a', 'm', 'p'});
    const B pickup = scrambled({'p', 'i', 'c', 'k', 'u', 'p'});
    // The first text starts after the ten-byte head. The second record begins at 14, so its text
    // is at 24.
    std::copy(lamp.begin(), lamp.end(), voc.begin() + 10);
    std::copy(pickup.begin(), pickup.end(), voc.begin() + 24);
    EXPECT_EQ(find(sc, "VOC").payload(s), voc);

    // Tables after their length; inheritance records and the interface words stay plain.
    B fmt = find(pc, "FMTSTR").payload(p);
    // The two length bytes are skipped and stay readable; the scrambling starts at the first
    // entry.
    const B t = scrambled(B(fmt.begin() + 2, fmt.end()));
    std::copy(t.begin(), t.end(), fmt.begin() + 2);
    EXPECT_EQ(find(sc, "FMTSTR").payload(s), fmt);
    EXPECT_EQ(find(sc, "INH").payload(s), find(pc, "INH").payload(p));
    EXPECT_EQ(find(sc, "REQ").payload(s), find(pc, "REQ").payload(p));
  }
}

TEST(WriterGame, DirectoryForm) {
  wr_game g = small_game();
  g.add_external("dice");
  g.set_directory(true);
  const B f = g.build();
  EXPECT_EQ(ld_u16(f.data() + FIO_HDR_FLAGS_OFS), FIO_FLAG_FST);
  const auto c = chain(f);
  const res obj = find(c, "OBJ");
  const B fst = find(c, "FST").payload(f);
  // Three bodies of 11 bytes each, then the external function's name record.
  ASSERT_EQ(fst.size(), 3 * FIO_FSTREC_SIZE + 8);
  // Walks the records by their sizes, so a gap or a changed order among them shows as a wrong
  // position in the directory.
  std::size_t expect_pos = obj.data;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint8_t* d = fst.data() + i * FIO_FSTREC_SIZE;
    const std::uint32_t pos = ld_u32(d + FIO_FSTREC_POS_OFS);
    EXPECT_EQ(pos, expect_pos);
    // The directory entry repeats the record's type, number and allocation size.
    EXPECT_EQ(B(d, d + 5), B(f.begin() + pos, f.begin() + pos + 5));
    // Steps by the bytes in use and not by the allocation, because spare room is not stored.
    expect_pos = pos + FIO_OBJREC_HEAD + ld_u16(f.data() + pos + FIO_OBJREC_SIZE_OFS);
  }
  EXPECT_EQ(expect_pos, obj.next) << "the store of bodies holds nothing else";
  EXPECT_EQ(B(fst.end() - 8, fst.end()), (B{FIO_OBJ_EXTERN, 0, 0, 4, 'd', 'i', 'c', 'e'}));

  wr_game bad = small_game();
  bad.add_fixed(FIO_OBJ_FIXED_A, 50, {1});
  bad.set_directory(true);
  // Fixed records have no place in the directory form. The refusal comes from build(), not from
  // set_directory().
  EXPECT_THROW(bad.build(), wr_error);
}

TEST(WriterGame, ExternalSectionIsTheTailOfTheChain) {
  wr_game g = small_game();
  g.add_external("one", B{1});
  g.add_external("two", B{2, 2});
  g.add_external("three");  // declared without embedded code
  g.set_directory(true);
  g.set_xfcn_section(true);
  const B f = g.build();
  const auto c = chain(f);
  const B ext = find(c, "EXTCNT").payload(f);
  ASSERT_EQ(ext.size(), FIO_EXTCNT_SECTION_SIZE);
  // The count covers the three declared functions, although only two of them have an XFCN
  // resource.
  EXPECT_EQ(ld_u16(ext.data()), 3);
  const std::size_t section = ld_u32(ext.data() + 2);
  std::vector<std::string> tail;
  for (const res& r : c)
    if (r.at >= section) tail.push_back(r.name);
  // The section position names the header of the first XFCN resource, not its payload.
  EXPECT_EQ(find(c, "XFCN").at, section);
  EXPECT_EQ(tail, (std::vector<std::string>{"XFCN", "XFCN", "$EOF"}));
}

TEST(WriterGame, InterfaceWordsAreAsShortAsTheSlotsAllow) {
  struct row {
    fio_req slot;
    std::size_t bytes;
  };
  // The sizes grow in steps and not slot by slot: two different slots give 26 bytes, and nine
  // words (18 bytes) are written even when only the first slot is set.
  const row rows[] = {{FIO_REQ_ME, 18},
                      {FIO_REQ_PARSE_ERROR_FN, 18},
                      {FIO_REQ_PROMPT_FN, 20},
                      {FIO_REQ_DISAMBIG_FN, 26},
                      {FIO_REQ_DEFAULT_ANNOUNCE_FN, 26},
                      {FIO_REQ_ASK_OBJ_FN, 28},
                      {FIO_REQ_PREPARSECMD, 30},
                      {FIO_REQ_ASK_OBJ_ACTOR_FN, 32},
                      {FIO_REQ_PARSE_ERROR_PARAM_FN, 34},
                      {FIO_REQ_AFTER_READ_FN, 38},
                      {FIO_REQ_RESTORE_FN, 38}};
  for (const row& r : rows) {
    wr_game g;
    g.set_timestamp(STAMP);
    // Set first, so that the row for the same slot replaces the value 1 with 0x0102.
    g.set_req(FIO_REQ_ME, 1);
    g.set_req(r.slot, 0x0102);
    const B f = g.build();
    const B req = find(chain(f), "REQ").payload(f);
    ASSERT_EQ(req.size(), r.bytes) << int(r.slot);
    for (std::size_t k = 0; k < req.size() / 2; ++k) {
      // Slots that were not set but lie within the written length hold 0xFFFF.
      const std::uint16_t want = k == r.slot ? 0x0102 : k == 0 ? 1 : 0xFFFF;
      EXPECT_EQ(ld_u16(req.data() + 2 * k), want) << "slot " << int(r.slot) << " word " << k;
    }
  }
  wr_game g;
  g.set_timestamp(STAMP);
  EXPECT_TRUE(g.set_req("preparseCmd", 4));
  EXPECT_TRUE(g.set_req("me", 2));
  // Names are matched with their case, and an unknown one is reported by the result instead of an
  // exception.
  EXPECT_FALSE(g.set_req("preparsecmd", 4));
  const B f = g.build();
  const B req = find(chain(f), "REQ").payload(f);
  ASSERT_EQ(req.size(), 30u);
  EXPECT_EQ(ld_u16(req.data()), 2);
  // The slot for preparseCmd is word 14, at byte 28, so the payload ends right after it with 30
  // bytes.
  EXPECT_EQ(ld_u16(req.data() + 28), 4);
}

TEST(WriterGame, LargeVocabularyPayload) {
  // More than the reader takes in one piece: the records follow one another unbroken.
  wr_game g;
  g.set_timestamp(STAMP);
  constexpr int N = 5000;
  for (int i = 0; i < N; ++i)
    g.add_word(static_cast<std::uint16_t>(i % 100), 3, "word" + std::to_string(i));
  const B f = g.build();
  const res voc = find(chain(f), "VOC");
  // Makes sure the case is really reached: 5000 records with heads of ten bytes pass 50000 bytes
  // before their texts are counted.
  ASSERT_GT(voc.next - voc.data, FIO_WHOLE_READ_MAX);
  std::size_t pos = voc.data;
  int n = 0;
  while (pos < voc.next) {
    const std::uint8_t* r = f.data() + pos;
    const std::string w(r + FIO_VOCREC_HEAD, r + FIO_VOCREC_HEAD + ld_u16(r));
    EXPECT_EQ(w, "word" + std::to_string(n));
    EXPECT_EQ(ld_u16(r + FIO_VOCREC_OBJ_OFS), n % 100);
    pos += FIO_VOCREC_HEAD + ld_u16(r) + ld_u16(r + FIO_VOCREC_LEN2_OFS);
    ++n;
  }
  // Ending exactly at the next resource shows that there is no padding and no partial record.
  EXPECT_EQ(pos, voc.next);
  EXPECT_EQ(n, N);
}

// Finds the block with `tag` the way the run-time walks the trailer chain from the end of the
// file; returns the offset of its payload or 0.
std::size_t find_block(const B& f, std::string_view tag) {
  std::size_t end = f.size();
  while (end >= OS_EXE_TRAILER_SIZE) {
    const std::size_t t = end - OS_EXE_TRAILER_SIZE;
    if (ld_u32(f.data() + t) != os_exe_check(static_cast<std::uint32_t>(t))) return 0;
    const std::string g(f.begin() + t + 4, f.begin() + t + 8);
    const std::size_t start = ld_u32(f.data() + t + 8);
    if (start + OS_EXE_HEAD_SIZE > f.size()) return 0;
    if (g == tag) {
      const bool ok = ld_u32(f.data() + start) == os_exe_check(static_cast<std::uint32_t>(start)) &&
                      std::string(f.begin() + start + 4, f.begin() + start + 8) == tag;
      return ok ? start + OS_EXE_HEAD_SIZE : 0;
    }
    end = start;
  }
  return 0;
}

TEST(WriterGame, AppendedBlocksFormATrailerChain) {
  const B game = small_game().build();
  B exe(100, 0x7F);
  wr_append_block(exe, OS_EXE_TAG_GAME, game);
  const B cfg = {4, 0, 0, 0, '-', 'p', ' ', 'x'};
  wr_append_block(exe, "RCFG", cfg);
  wr_append_block(exe, "SAVX", B{3, 0, 's', 'a', 'v'});
  ASSERT_EQ(exe.size(), 100 + 3 * (OS_EXE_HEAD_SIZE + OS_EXE_TRAILER_SIZE) + game.size() + 13);

  const std::size_t at = find_block(exe, OS_EXE_TAG_GAME);
  ASSERT_EQ(at, 108u);
  EXPECT_EQ(B(exe.begin() + at, exe.begin() + at + game.size()), game);
  // Positions inside the game are relative to its first byte, so the chain reads the same.
  EXPECT_EQ(names(chain(exe, at)), names(chain(game)));
  EXPECT_EQ(find_block(exe, "RCFG"), 108 + game.size() + 12 + 8);
  EXPECT_EQ(find_block(exe, "SAVX"), exe.size() - 12 - 5);
  EXPECT_EQ(find_block(exe, "NONE"), 0u);
  EXPECT_THROW(wr_append_block(exe, "MGA", cfg), wr_error);
}

TEST(WriterGame, BindsAGameToACopyOfTheExecutable) {
  const std::string dir = ::testing::TempDir();
  const std::string exe = dir + "/wr_exe_in", out = dir + "/wr_exe_out";
  wr_write_file(exe, B{1, 2, 3});
  ASSERT_EQ(::chmod(exe.c_str(), 0750), 0);
  const wr_game g = small_game();
  wr_bind_game(exe, out, g);
  const B f = wr_read_file(out);
  EXPECT_EQ(B(f.begin(), f.begin() + 3), (B{1, 2, 3}));
  EXPECT_EQ(find_block(f, OS_EXE_TAG_GAME), 11u);
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ::unlink(exe.c_str());
  ::unlink(out.c_str());
  EXPECT_THROW(wr_bind_game(dir + "/wr_no_such_file", out, g), wr_error);
}

TEST(WriterGame, RefusesWhatTheReaderCannotHold) {
  wr_game g;
  g.add_object(4);
  EXPECT_THROW(g.add_object(4), wr_error);
  EXPECT_THROW(g.add_function(4, {}), wr_error);
  EXPECT_THROW(g.add_object(32768), wr_error);
  EXPECT_THROW(g.add_function(6, B(MCM_MAX_BLOCK + 1, 0)), wr_error);
  EXPECT_THROW(g.add_fixed(3, 7, {}), wr_error);
  EXPECT_THROW(g.add_external(std::string(40, 'x')), wr_error);
  EXPECT_THROW(g.add_external(""), wr_error);
  EXPECT_THROW(g.add_word(4, 3, std::string(256, 'x')), wr_error);
  EXPECT_THROW(g.set_chrset("abc", "x"), wr_error);
  EXPECT_THROW(g.set_chrset("abcd", std::string(41, 'x')), wr_error);
  EXPECT_THROW(g.add_symbol(WR_SYM_OBJECT, 4, ""), wr_error);
  EXPECT_THROW(g.add_symbol(WR_SYM_OBJECT, 4, std::string(256, 'x')), wr_error);
  EXPECT_THROW(g.add_symbol(9, 4, "x"), wr_error);
  wr_object& big = g.add_object(5);
  big.prop(1, wr_str(std::string(32000, 'x')));
  big.spare = 1000;
  EXPECT_THROW(g.build(), wr_error);

  EXPECT_EQ(g.find_object(4)->num, 4);
  EXPECT_EQ(g.find_object(6), nullptr);

  wr_game n;
  EXPECT_EQ(n.new_number(), 0);
  n.add_object(1);
  n.add_object(0);
  EXPECT_EQ(n.new_number(), 2) << "numbers handed out or defined are skipped";
}

}  // namespace
}  // namespace lumo
