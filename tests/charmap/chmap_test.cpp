// Character maps: reading map files with every failure code, the automatic map for the game's
// character set, the input and output tables and entity expansions.
#include "charmap/chmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "errors/err.h"
#include "output/txt.h"

namespace lumo {
namespace {

using bytes_t = std::vector<std::uint8_t>;

void put(bytes_t& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
// The low byte goes first whatever the host's byte order: 8212 is 0x2014, so it is stored as 0x14,
// 0x20.
void put16(bytes_t& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The length is given because the last of the 23 bytes is a zero, which a plain string literal
// would drop.
const std::string kSignature("MORV2 charmap S100\x0A\x0D\x01\x61\x00", 23);

// A map file up to and including its two tables: input is the reversed byte order, output
// maps 'a' to 'e'.
bytes_t map_head(const std::string& name = "Latin test") {
  // The layout is 23 signature bytes, a 4-byte identifier, a 2-byte name length, the name, then
  // two 256-byte tables. With the default name the tables start at offset 39 and the whole is 551
  // bytes; the cuts made in the failure cases rely on these offsets.
  bytes_t b;
  put(b, kSignature);
  put(b, "La1");
  b.push_back(0);
  put16(b, static_cast<unsigned>(name.size()));
  put(b, name);
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(255 - i));
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i == 'a' ? 'e' : i));
  return b;
}

// The length comes before the code, and it counts only the text. An entry with both fields zero
// ends the list, which the cases write as two zero u16 values.
bytes_t entity(unsigned code, const std::string& text) {
  bytes_t b;
  put16(b, static_cast<unsigned>(text.size()));
  put16(b, code);
  put(b, text);
  return b;
}

bytes_t cat(std::initializer_list<bytes_t> parts) {
  bytes_t b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Copies by the string's own length, so the zero at the end of the signature is kept.
bytes_t text_bytes(const std::string& s) { return bytes_t(s.begin(), s.end()); }
bytes_t u16(unsigned v) {
  bytes_t b;
  put16(b, v);
  return b;
}

// Mode "wb" empties an existing file, so a short case written under a reused name keeps no tail
// from a longer one before it.
std::string write_file(const std::string& name, const bytes_t& b) {
  std::string path = ::testing::TempDir() + name;
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  EXPECT_NE(fp, nullptr);
  std::fwrite(b.data(), 1, b.size(), fp);
  std::fclose(fp);
  return path;
}

// The map context is given a pointer to the formatter, so the formatter is declared first: it is
// built before the map and destroyed after it.
struct map_env {
  std::unique_ptr<txtcx> txt = std::make_unique<txtcx>();
  chmapcx cm;
  map_env() {
    txt_init(*txt);
    chmap_init(cm, txt.get());
  }
  // The expansion printed for a code point (through the formatter's entity table).
  std::string expansion(std::uint32_t code) {
    std::string out;
    // The lambda captures nothing, so it can serve as a plain function pointer; the string to
    // append to travels through ctx instead.
    txt->txt_console.write = [](void* c, const char* t, std::size_t n) {
      static_cast<std::string*>(c)->append(t, n);
    };
    txt->txt_console.ctx = &out;
    txt_put_code(*txt, txt->txt_screen, code);
    // The text is read only after a flush. With 0 no newline is added, so the result can be
    // compared with the bare expansion, unlike the flush with 1 that ends "benene" with one.
    txt_flush(*txt, 0);
    return out;
  }
};

struct load_case {
  const char* what;
  bytes_t file;
  int expected;
  bool tables_loaded;
};

// Codes up to 5 leave the default tables in place, while 6 and above come after both tables were
// read and leave them active. A nonzero result therefore doesn't mean that nothing was loaded.
TEST(ChmapLoad, FailureCodesAndWhatStaysLoaded) {
  const bytes_t head = map_head();
  // Cutting 100 bytes leaves the whole input table and 156 bytes of the output table. Neither may
  // take effect, not even the complete one.
  const bytes_t no_tables(head.begin(), head.end() - 100);
  const load_case cases[] = {
      {"bad signature", cat({text_bytes("MORV2 charmap S101"), bytes_t(5, 0), head}), 2, false},
      {"short signature", text_bytes("MORV2 char"), 2, false},
      {"identifier missing", cat({text_bytes(kSignature), text_bytes("La")}), 3, false},
      {"name length missing", cat({text_bytes(kSignature), text_bytes("La1"), bytes_t(1, 0)}), 4,
       false},
      {"name too long", map_head(std::string(42, 'n')), 4, false},
      {"name incomplete", bytes_t(head.begin(), head.begin() + 33), 4, false},
      {"tables incomplete", no_tables, 5, false},
      {"no tag after the tables", head, 6, true},
      {"short tag", cat({head, text_bytes("EN")}), 6, true},
      {"other tag", cat({head, text_bytes("XXXX"), entity(8212, "zz")}), 0, true},
      {"system section too long", cat({head, text_bytes("SYSI"), u16(257), bytes_t(257, 1)}), 7,
       true},
      {"system section incomplete", cat({head, text_bytes("SYSI"), u16(10), bytes_t(5, 1)}), 7,
       true},
      {"system section without length", cat({head, text_bytes("SYSI"), bytes_t(1, 0)}), 7, true},
      {"no tag after the system section", cat({head, text_bytes("SYSI"), u16(2), u16(0)}), 8, true},
      {"system section then entities",
       cat({head, text_bytes("SYSI"), u16(1), bytes_t(1, 9), text_bytes("ENTY"), u16(0), u16(0)}),
       0, true},
      {"entities without their end", cat({head, text_bytes("ENTY"), entity(8212, "--")}), 9, true},
      {"entity header cut", cat({head, text_bytes("ENTY"), u16(2)}), 9, true},
      {"entity text too long", cat({head, text_bytes("ENTY"), entity(8212, std::string(51, 'x'))}),
       10, true},
      {"entity text empty", cat({head, text_bytes("ENTY"), entity(8212, ""), u16(0), u16(0)}), 10,
       true},
      {"entity text incomplete",
       cat({head, text_bytes("ENTY"), u16(5), u16(8212), text_bytes("ab")}), 10, true},
  };
  for (const auto& c : cases) {
    // A fresh context for each case keeps tables loaded by one from hiding a failure to load in
    // the next.
    map_env env;
    std::string path = write_file("map.mcp", c.file);
    EXPECT_EQ(chmap_load(env.cm, path.c_str()), c.expected) << c.what;
    // Comparing with the flag checks both directions: the file's input table turns 0 into 255, and
    // a failed load must not show that value.
    EXPECT_EQ(env.cm.chmap_input[0] == 255, c.tables_loaded) << c.what;
    EXPECT_EQ(env.cm.chmap_output[std::uint8_t{'a'}] == 'e', c.tables_loaded) << c.what;
    if (c.tables_loaded) {
      EXPECT_STREQ(env.cm.chmap_id, "La1") << c.what;
      EXPECT_STREQ(env.cm.chmap_name, "Latin test") << c.what;
    }
  }
  map_env env;
  EXPECT_EQ(chmap_load(env.cm, (::testing::TempDir() + "no-such-map.mcp").c_str()), 1);
}

TEST(ChmapLoad, EntityExpansionsAreAttachedAndKeptOnFailure) {
  map_env env;
  // Code 1 matches no formatter entity, yet reading goes on past it to the end of the file, so the
  // result is 9 and the two expansions before it stay attached.
  std::string path = write_file("ent.mcp", cat({map_head(), text_bytes("ENTY"), entity(8212, "~-~"),
                                                entity(233, "e'"), entity(1, "nothing has 1")}));
  EXPECT_EQ(chmap_load(env.cm, path.c_str()), 9);  // no terminating entry
  EXPECT_EQ(env.expansion(8212), "~-~");
  EXPECT_EQ(env.expansion(233), "e'");
  EXPECT_EQ(env.expansion(8211), "\xC4");  // no expansion: the default mapping
  chmap_reset(env.cm);                     // expansions survive a reset
  EXPECT_EQ(env.cm.chmap_input[0], 0);
  EXPECT_STREQ(env.cm.chmap_name, "(native/no mapping)");
  EXPECT_EQ(env.expansion(8212), "~-~");
}

TEST(ChmapLoad, OutputTableAppliesToPrintedTextAndInputTableToTypedLines) {
  map_env env;
  // The unknown tag after the tables makes the load return 0; with nothing there it would return
  // 6.
  std::string path = write_file("tables.mcp", cat({map_head(), text_bytes("XXXX")}));
  ASSERT_EQ(chmap_load(env.cm, path.c_str()), 0);
  std::string out;
  env.txt->txt_console.write = [](void* c, const char* t, std::size_t n) {
    static_cast<std::string*>(c)->append(t, n);
  };
  env.txt->txt_console.ctx = &out;
  txt_print(*env.txt, "banana");
  txt_flush(*env.txt, 1);
  EXPECT_EQ(out, "benene\n");
  // The input table gives 255 minus the byte, taken as unsigned: 0x01 becomes 0xFE, 'A' (65)
  // becomes 190 and 0xFF becomes 0. The expected values are cast to char so that both sides
  // compare alike where char is signed.
  char line[] = {'\x01', 'A', '\xFF'};
  chmap_translate_input(env.cm, line, sizeof line);
  EXPECT_EQ(line[0], '\xFE');
  EXPECT_EQ(line[1], static_cast<char>(255 - 'A'));
  EXPECT_EQ(line[2], '\x00');
}

// The directory part runs through the last slash, backslash or drive colon. The identifier ends at
// its first zero and is cut to four characters, so "Latin2" gives "Lati".
TEST(ChmapFileName, DirectoryPartCodePageAndIdentifier) {
  struct cs {
    const char* path;
    std::string id;
    const char* expected;
  } cases[] = {
      {"C:\\games\\adv.gam", "La1", "C:\\games\\437La1.mcp"},
      {"/games/adv.gam", "La1", "/games/437La1.mcp"},
      {"adv.gam", "La1", "437La1.mcp"},
      {"C:adv.gam", "La1", "C:437La1.mcp"},
      {"/g/adv.gam", std::string("La\0\0", 4), "/g/437La.mcp"},
      {"/g/adv.gam", "Latin2", "/g/437Lati.mcp"},
  };
  for (const auto& c : cases) {
    char out[64];
    ASSERT_TRUE(chmap_file_name(out, sizeof out, c.id, c.path)) << c.path;
    EXPECT_STREQ(out, c.expected) << c.path;
  }
  // The full name needs 17 characters and a terminator, so 8 bytes must be refused.
  char small[8];
  EXPECT_FALSE(chmap_file_name(small, sizeof small, "La1", "/games/adv.gam"));
}

struct report {
  int number = 0;
  std::string file, charset;
};

// Only the latest report is kept, and a number still at 0 means that none was made.
void capture_report(void* ctx, const char*, int number, const err_frame& args) {
  auto& r = *static_cast<report*>(ctx);
  r.number = number;
  r.file = args.arg_str(0);
  r.charset = args.arg_str(1);
}

TEST(ChmapForGame, LoadsTheAutomaticMapOrReports700) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / "chmap_game";
  // The directory must exist before the map is written into it, since opening a file for writing
  // doesn't create directories.
  fs::create_directories(dir);
  std::string game = (dir / "adv.gam").string();
  write_file("chmap_game/437La1.mcp", cat({map_head(), text_bytes("XXXX")}));

  errcx ec;
  report r;
  err_init(ec, capture_report, &r);
  {
    map_env env;
    chmap_for_game(env.cm, ec, "La1", "Latin-1 game", game.c_str());
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(env.cm.chmap_output[std::uint8_t{'a'}], 'e');
    // The name passed by the caller replaces "Latin test" from the file, and it is also set when
    // the map can't be loaded.
    EXPECT_STREQ(env.cm.chmap_name, "Latin-1 game");
  }
  {
    map_env env;
    chmap_for_game(env.cm, ec, "Xy9", "Other set", game.c_str());
    EXPECT_EQ(r.number, 700);
    EXPECT_EQ(r.file, (dir / "437Xy9.mcp").string());
    EXPECT_EQ(r.charset, "Other set");
    EXPECT_EQ(env.cm.chmap_output[std::uint8_t{'a'}], 'a');
    EXPECT_STREQ(env.cm.chmap_name, "Other set");
  }
}

TEST(ChmapOptions, ExplicitChoicesWinOverTheGame) {
  errcx ec;
  report r;
  err_init(ec, capture_report, &r);
  std::string good = write_file("explicit.mcp", cat({map_head(), text_bytes("XXXX")}));
  {
    map_env env;
    // A failed load and a null path both leave the choice open, though the null path returns 0.
    // Only a successful load marks it as explicit.
    EXPECT_NE(chmap_select(env.cm, (::testing::TempDir() + "missing.mcp").c_str()), 0);
    EXPECT_FALSE(env.cm.chmap_explicit);
    EXPECT_EQ(chmap_select(env.cm, nullptr), 0);
    EXPECT_FALSE(env.cm.chmap_explicit);
    EXPECT_EQ(chmap_select(env.cm, good.c_str()), 0);
    EXPECT_TRUE(env.cm.chmap_explicit);
    // There is no map under this path, so an attempt to load one would be reported as 700. The
    // number staying 0 shows that the explicit choice stopped the search, and the name from the
    // file is kept too.
    chmap_for_game(env.cm, ec, "Xy9", "Other set", "/nowhere/adv.gam");
    EXPECT_EQ(r.number, 0);
    EXPECT_STREQ(env.cm.chmap_name, "Latin test");
  }
  {
    map_env env;
    // Choosing no map counts as an explicit choice as well, so the game's character set changes
    // neither the tables nor the name.
    chmap_none(env.cm);
    EXPECT_TRUE(env.cm.chmap_explicit);
    chmap_for_game(env.cm, ec, "Xy9", "Other set", "/nowhere/adv.gam");
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(env.cm.chmap_output[std::uint8_t{'a'}], 'a');
    EXPECT_STREQ(env.cm.chmap_name, "(native/no mapping)");
  }
}

}  // namespace
}  // namespace lumo
