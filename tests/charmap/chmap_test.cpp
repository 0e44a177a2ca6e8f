// Character maps: reading map files with every failure code, the automatic map for the game's
// character set (a map file, else a built-in map), the input and output tables and entity
// expansions.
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
// Stores the low byte first and drops anything above 16 bits. The code point 8212, which is
// 0x2014, becomes the bytes 0x14, 0x20.
void put16(bytes_t& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The length is given explicitly because the signature ends in a NUL. Built from the literal
// alone, the string would stop at that NUL and hold 22 bytes instead of 23.
const std::string kSignature("MORV2 charmap S100\x0A\x0D\x01\x61\x00", 23);

// A map file up to and including its two tables: input is the reversed byte order, output
// maps 'a' to 'e'.
bytes_t map_head(const std::string& name = "Latin test") {
  // With the default name the layout is 23 bytes of signature, 4 of identifier with its NUL, 2 of
  // name length, 10 of name and twice 256 of tables, 551 in all. The cases that cut a head short
  // count from these offsets, so a change here moves their cuts.
  bytes_t b;
  put(b, kSignature);
  put(b, "La1");
  b.push_back(0);
  put16(b, static_cast<unsigned>(name.size()));
  put(b, name);
  // This table changes every byte, while the output table changes only 'a'. A test can therefore
  // tell which of the two was applied, and can tell a loaded table from the native one by a single
  // entry.
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(255 - i));
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i == 'a' ? 'e' : i));
  return b;
}

// An entry is the text length, then the code point, then the text without a NUL. The list ends
// with an entry whose length and code are both zero. Zero length with a real code is an error
// instead, so the terminator is written with two u16(0) and not with this function.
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

bytes_t text_bytes(const std::string& s) { return bytes_t(s.begin(), s.end()); }
bytes_t u16(unsigned v) {
  bytes_t b;
  put16(b, v);
  return b;
}

// A name may contain a subdirectory, but that directory must exist already, since fopen creates
// only the file. Binary mode keeps the line feed in the signature from being translated on
// platforms that do so. A second call with the same name overwrites the file.
std::string write_file(const std::string& name, const bytes_t& b) {
  std::string path = ::testing::TempDir() + name;
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  EXPECT_NE(fp, nullptr);
  std::fwrite(b.data(), 1, b.size(), fp);
  std::fclose(fp);
  return path;
}

struct map_env {
  std::unique_ptr<txtcx> txt = std::make_unique<txtcx>();
  chmapcx cm;
  // The map is joined to the formatter before anything is loaded into it. Tests load, reset or
  // select afterwards, and text printed through txt follows those later changes.
  map_env() {
    txt_init(*txt);
    txt_set_chmap(*txt, cm);
  }
  // The expansion printed for a code point (through the formatter's entity table).
  std::string expansion(std::uint32_t code) {
    std::string out;
    // The lambda captures nothing, so it can serve as a plain function pointer, and the string
    // reaches it through ctx. That string is a local, so the sink has to be set anew before
    // anything more is printed after the return.
    txt->txt_console.write = [](void* c, const char* t, std::size_t n) {
      static_cast<std::string*>(c)->append(t, n);
    };
    txt->txt_console.ctx = &out;
    txt_put_code(*txt, txt->txt_screen, code);
    // Text may still be held in the formatter, so it is flushed before the result is read. With 0
    // no newline is added, so the result is the expansion alone. The tests that print whole lines
    // pass 1 and expect a closing "\n".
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

TEST(ChmapLoad, FailureCodesAndWhatStaysLoaded) {
  const bytes_t head = map_head();
  // Cutting 100 of the 551 bytes leaves the input table whole and the output table short. The case
  // expects neither to be installed, so a half-read pair must not reach the map.
  const bytes_t no_tables(head.begin(), head.end() - 100);
  // Each file breaks off or goes wrong one step further on than the reader's previous stage. Codes
  // 2 to 5 come before both tables are complete and leave the map untouched. Codes 6 to 10 concern
  // what follows, so the tables, identifier and name are already in force. Some cases supply every
  // byte announced, such as a 257-byte system section or a 51-byte expansion, so that the length
  // itself is refused and not a short read. An unknown tag ends the reading with success, and the
  // entity after it is ignored.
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
    // A fresh environment for each case keeps tables installed by an earlier file from passing for
    // those of the current one.
    map_env env;
    std::string path = write_file("map.mcp", c.file);
    EXPECT_EQ(chmap_load(env.cm, path.c_str()), c.expected) << c.what;
    // Comparing the test's outcome with the flag checks both directions in one line: entry 0 must
    // be 255 after a load, and must not be 255 when the load failed too early.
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
  std::string path = write_file("ent.mcp", cat({map_head(), text_bytes("ENTY"), entity(8212, "~-~"),
                                                entity(233, "e'"), entity(1, "nothing has 1")}));
  // Each entry takes effect as it is read, so a list that lacks its end still leaves the
  // expansions before the fault in place, although the load returns a failure code.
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
  char line[] = {'\x01', 'A', '\xFF'};
  // The line has no NUL, and its length is passed instead. By the reversed table 0x01 becomes 254,
  // 'A' (65) becomes 190 and 0xFF becomes 0.
  chmap_translate_input(env.cm, line, sizeof line);
  EXPECT_EQ(line[0], '\xFE');
  // The cast is needed where plain char is signed: 190 would otherwise be compared, as an int,
  // with the negative value held in the line.
  EXPECT_EQ(line[1], static_cast<char>(255 - 'A'));
  EXPECT_EQ(line[2], '\x00');
}

TEST(ChmapFileName, DirectoryPartCodePageAndIdentifier) {
  // The name is the game's path up to its last slash, backslash or drive colon, then 437, then at
  // most four identifier characters, then ".mcp". "Latin2" is thus cut to "Lati", and an
  // identifier padded with NULs stops at the first. The id is a std::string so that a case can
  // hold those NULs.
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
  char small[8];
  // The full name, "/games/437La1.mcp", takes 17 characters and a NUL. A buffer too small is
  // reported by the return value, not by a shortened name.
  EXPECT_FALSE(chmap_file_name(small, sizeof small, "La1", "/games/adv.gam"));
}

struct report {
  int number = 0;
  std::string file, charset;
};

// Matches the callback form err_init takes, with ctx being the report the test registered.
// Argument 0 is taken as the map file and argument 1 as the character set name. The number stays 0
// until something is reported, and nothing here sets it back.
void capture_report(void* ctx, const char*, int number, const err_frame& args) {
  auto& r = *static_cast<report*>(ctx);
  r.number = number;
  r.file = args.arg_str(0);
  r.charset = args.arg_str(1);
}

TEST(ChmapForGame, LoadsTheAutomaticMapOrReports700) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / "chmap_game";
  fs::create_directories(dir);
  // Only the path of the game is used, and no such file is created. Its directory decides where
  // the map is looked for.
  std::string game = (dir / "adv.gam").string();
  write_file("chmap_game/437La1.mcp", cat({map_head(), text_bytes("XXXX")}));

  errcx ec;
  report r;
  err_init(ec, capture_report, &r);
  {
    // This block has to come before the failing one: both share the report, so a 700 caught
    // earlier would still be there when 0 is expected.
    map_env env;
    chmap_for_game(env.cm, ec, "La1", "Latin-1 game", game.c_str());
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(env.cm.chmap_output[std::uint8_t{'a'}], 'e');
    // The game's own name for its character set replaces the name stored in the map file, which is
    // "Latin test".
    EXPECT_STREQ(env.cm.chmap_name, "Latin-1 game");
  }
  {
    map_env env;
    chmap_for_game(env.cm, ec, "Xy9", "Other set", game.c_str());
    EXPECT_EQ(r.number, 700);
    EXPECT_EQ(r.file, (dir / "437Xy9.mcp").string());
    EXPECT_EQ(r.charset, "Other set");
    // With neither a file nor a built-in map the output stays native, yet the name is still the
    // one the game gave.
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
    // The three selections run on one map, so their order matters: the missing file and the null
    // name must be seen to leave chmap_explicit false before the good file sets it. A null name
    // counts as success without being a choice.
    EXPECT_NE(chmap_select(env.cm, (::testing::TempDir() + "missing.mcp").c_str()), 0);
    EXPECT_FALSE(env.cm.chmap_explicit);
    EXPECT_EQ(chmap_select(env.cm, nullptr), 0);
    EXPECT_FALSE(env.cm.chmap_explicit);
    EXPECT_EQ(chmap_select(env.cm, good.c_str()), 0);
    EXPECT_TRUE(env.cm.chmap_explicit);
    // "Xy9" has no map and would normally give report 700. The silence and the unchanged name show
    // that an explicit choice ends the search before it starts.
    chmap_for_game(env.cm, ec, "Xy9", "Other set", "/nowhere/adv.gam");
    EXPECT_EQ(r.number, 0);
    EXPECT_STREQ(env.cm.chmap_name, "Latin test");
  }
  {
    map_env env;
    chmap_none(env.cm);
    EXPECT_TRUE(env.cm.chmap_explicit);
    chmap_for_game(env.cm, ec, "Xy9", "Other set", "/nowhere/adv.gam");
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(env.cm.chmap_output[std::uint8_t{'a'}], 'a');
    EXPECT_STREQ(env.cm.chmap_name, "(native/no mapping)");
  }
}

// ---- built-in maps ----

// A game directory without map files, and a report catcher.
struct builtin_env {
  std::string game;
  errcx ec;
  report r;
  // The directory is emptied first, because a map file left by an earlier run would win over the
  // built-in map under test. Tests that want a file must therefore write it after constructing
  // this object. The error context is given the address of r, so the object must not be copied or
  // moved afterwards.
  explicit builtin_env(const std::string& dir_name) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / dir_name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    game = (dir / "adv.gam").string();
    err_init(ec, capture_report, &r);
  }
};

// The text the formatter prints for `text` with the map installed.
std::string printed(map_env& env, const char* text) {
  std::string out;
  env.txt->txt_console.write = [](void* c, const char* t, std::size_t n) {
    static_cast<std::string*>(c)->append(t, n);
  };
  env.txt->txt_console.ctx = &out;
  txt_print(*env.txt, text);
  txt_flush(*env.txt, 1);
  return out;
}

TEST(ChmapBuiltin, Latin1GameWithoutMapFilePrintsCodePage437WithoutWarning) {
  builtin_env b("chmap_builtin_la1");
  map_env env;
  chmap_for_game(env.cm, b.ec, "La1", "Latin-1", b.game.c_str());
  EXPECT_EQ(b.r.number, 0);
  EXPECT_EQ(env.cm.chmap_output[0xE9], 0x82);  // e acute
  EXPECT_STREQ(env.cm.chmap_id, "La1");
  EXPECT_STREQ(env.cm.chmap_name, "Latin-1");
  EXPECT_FALSE(env.cm.chmap_explicit);
  EXPECT_EQ(printed(env, "Caf\xE9 cr\xE8me, \xC7\xE0 et l\xE0, na\xEFve \xFC\xDF."),
            "Caf\x82 cr\x8Ame, \x80\x85 et l\x85, na\x8Bve \x81\xE1.\n");
  char line[] = "caf\x82";  // typed in code page 437
  // The length 4 leaves out the terminating NUL, so the result can still be compared as a C
  // string. Input runs the opposite way to output: 0x82 comes in as 0xE9.
  chmap_translate_input(env.cm, line, 4);
  EXPECT_STREQ(line, "caf\xE9");
}

TEST(ChmapBuiltin, TheGameBuildersPaddedIdentifierAndAnUnknownNameStillFindLatin1) {
  builtin_env b("chmap_builtin_pad");
  map_env env;
  // The name matches no built-in set, so the identifier decides, with its trailing space ignored.
  // Both are stored as given, not replaced by the built-in map's own label.
  chmap_for_game(env.cm, b.ec, "La1 ", "my own set", b.game.c_str());
  EXPECT_EQ(b.r.number, 0);
  EXPECT_EQ(env.cm.chmap_output[0xE9], 0x82);
  EXPECT_STREQ(env.cm.chmap_id, "La1 ");
  EXPECT_STREQ(env.cm.chmap_name, "my own set");
}

TEST(ChmapBuiltin, AMapFileStillWins) {
  builtin_env b("chmap_builtin_file");
  write_file("chmap_builtin_file/437La1.mcp", cat({map_head(), text_bytes("XXXX")}));
  map_env env;
  chmap_for_game(env.cm, b.ec, "La1", "Latin-1", b.game.c_str());
  EXPECT_EQ(b.r.number, 0);
  EXPECT_EQ(env.cm.chmap_output[std::uint8_t{'a'}], 'e');
  EXPECT_EQ(env.cm.chmap_output[0xE9], 0xE9);  // the file's table, not the built-in one
  EXPECT_EQ(env.cm.chmap_input[0x82], 255 - 0x82);
  EXPECT_STREQ(env.cm.chmap_name, "Latin-1");
}

TEST(ChmapBuiltin, AFaultyMapFileIsReportedAndNotReplaced) {
  builtin_env b("chmap_builtin_bad");
  write_file("chmap_builtin_bad/437La1.mcp", text_bytes("not a map"));
  map_env env;
  chmap_for_game(env.cm, b.ec, "La1", "Latin-1", b.game.c_str());
  // The built-in map stands in only for an absent file. A file that is present but cannot be
  // loaded gives the report and leaves the native mapping, where 0xE9 stays 0xE9, although "La1"
  // has a built-in map.
  EXPECT_EQ(b.r.number, 700);
  EXPECT_EQ(env.cm.chmap_output[0xE9], 0xE9);
}

TEST(ChmapBuiltin, ExplicitChoicesStillWin) {
  builtin_env b("chmap_builtin_explicit");
  {
    map_env env;  // "-ctab-"
    chmap_none(env.cm);
    chmap_for_game(env.cm, b.ec, "La1", "Latin-1", b.game.c_str());
    EXPECT_EQ(b.r.number, 0);
    // All 256 entries are checked in both tables, so a built-in map applied only in part would
    // show.
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(env.cm.chmap_output[i], i);
      EXPECT_EQ(env.cm.chmap_input[i], i);
    }
    EXPECT_STREQ(env.cm.chmap_name, "(native/no mapping)");
    EXPECT_STREQ(env.cm.chmap_id, "");
  }
  {
    map_env env;  // "-ctab file"
    std::string good = write_file("explicit2.mcp", cat({map_head(), text_bytes("XXXX")}));
    ASSERT_EQ(chmap_select(env.cm, good.c_str()), 0);
    chmap_for_game(env.cm, b.ec, "La1", "Latin-1", b.game.c_str());
    EXPECT_EQ(b.r.number, 0);
    EXPECT_EQ(env.cm.chmap_output[0xE9], 0xE9);
    EXPECT_STREQ(env.cm.chmap_name, "Latin test");
  }
}

TEST(ChmapBuiltin, AnUnknownSetStillReports700) {
  builtin_env b("chmap_builtin_unknown");
  // The identifier "La2" denotes no set either, so nothing rescues these names. "8859-1x" makes
  // sure that a known name followed by something more is not accepted.
  const char* names[] = {"Latin-2", "ISO 8859-2", "Windows-1250", "8859-1x", ""};
  for (const char* name : names) {
    // Assigning to r clears the last report while keeping the object at the address the error
    // context holds. Without it the 700 of the first name would satisfy the check for the others.
    b.r = report{};
    map_env env;
    chmap_for_game(env.cm, b.ec, "La2", name, b.game.c_str());
    EXPECT_EQ(b.r.number, 700) << name;
    EXPECT_EQ(b.r.charset, name);
    EXPECT_EQ(env.cm.chmap_output[0xE9], 0xE9) << name;
  }
}

TEST(ChmapBuiltin, Windows1252PunctuationBecomesPlainText) {
  builtin_env b("chmap_builtin_1252");
  map_env env;
  chmap_for_game(env.cm, b.ec, "1252", "Windows-1252", b.game.c_str());
  EXPECT_EQ(b.r.number, 0);
  const auto* out = env.cm.chmap_output;
  EXPECT_EQ(out[0x93], '"');
  EXPECT_EQ(out[0x94], '"');
  EXPECT_EQ(out[0x91], '\'');
  EXPECT_EQ(out[0x92], '\'');
  EXPECT_EQ(out[0x96], '-');
  EXPECT_EQ(out[0x97], '-');
  EXPECT_EQ(out[0x80], 'E');   // euro: the code page has none
  // A table gives one byte for one byte, so the ellipsis shrinks to a single full stop.
  EXPECT_EQ(out[0x85], '.');   // ellipsis
  EXPECT_EQ(out[0x83], 0x9F);  // f with hook: the code page has it
  EXPECT_EQ(out[0x8A], 'S');   // S caron
  EXPECT_EQ(out[0x81], '?');   // undefined
  EXPECT_EQ(out[0xA0], 0xFF);  // no-break space: the code page's own
  // The literal is split after \x80 because a hex escape takes in every hex digit that follows.
  // Joined, the '5' would become part of the escape.
  EXPECT_EQ(printed(env,
                    "\x93Na\xEFve\x94, he said \x96 \x80"
                    "5\x85"),
            "\"Na\x8Bve\", he said - E5.\n");
}

TEST(ChmapBuiltin, Latin1MatchesCodePage437CharacterForCharacter) {
  // For ISO 8859-1's bytes 0xA0 to 0xFF, the code page 437 byte of the same character (from
  // Python's codecs), 0 where the code page lacks it.
  constexpr char kExact[] =
      "\xFF\xAD\x9B\x9C\x00\x9D\x00\x00\x00\x00\xA6\xAE\xAA\x00\x00\x00"   // A0
      "\xF8\xF1\xFD\x00\x00\xE6\x00\xFA\x00\x00\xA7\xAF\xAC\xAB\x00\xA8"   // B0
      "\x00\x00\x00\x00\x8E\x8F\x92\x80\x00\x90\x00\x00\x00\x00\x00\x00"   // C0
      "\x00\xA5\x00\x00\x00\x00\x99\x00\x00\x00\x00\x00\x9A\x00\x00\xE1"   // D0
      "\x85\xA0\x83\x00\x84\x86\x91\x87\x8A\x82\x88\x89\x8D\xA1\x8C\x8B"   // E0
      "\x00\xA4\x95\xA2\x93\x00\x94\xF6\x00\x97\xA3\x96\x81\x00\x00\x98";  // F0
  // 96 entries and the literal's NUL. A dropped entry, or an escape that swallowed its neighbour,
  // would change the size and stop compilation instead of shifting the entries behind it.
  static_assert(sizeof kExact == 97);
  const chmap_builtin* m = chmap_builtin_for("La1", "");
  ASSERT_NE(m, nullptr);
  for (int b = 0xA0; b < 0x100; ++b) {
    // The table starts at 0xA0, so 0xE9 is entry 73, the tenth in the E0 row: 0x82. Zero can mark
    // a missing character because none of these has code page byte 0. The cast keeps bytes from
    // 0x80 up positive where char is signed.
    const auto exact = static_cast<std::uint8_t>(kExact[b - 0xA0]);
    if (exact != 0) {
      EXPECT_EQ(m->output[b], exact) << b;
      // An exact match must hold in both directions: 0xE9 prints as 0x82, and a typed 0x82 comes
      // in as 0xE9.
      EXPECT_EQ(m->input[exact], b) << b;
    } else {
      EXPECT_TRUE(m->output[b] >= 0x20 && m->output[b] < 0x7F) << b;  // a plain rendering
    }
  }
  // Accented capitals without a code page form lose the accent.
  EXPECT_EQ(m->output[0xC0], 'A');
  EXPECT_EQ(m->output[0xC8], 'E');
  EXPECT_EQ(m->output[0xD8], 'O');
  EXPECT_EQ(m->output[0xE3], 'a');
  // Code page characters Latin-1 lacks come in as its inverted question mark, a letter-like
  // byte that neither ends a sentence nor splits a word.
  EXPECT_EQ(m->input[0xB3], 0xBF);  // box drawing
  EXPECT_EQ(m->input[0xE0], 0xBF);  // alpha
  EXPECT_EQ(m->input[0x9E], 0xBF);  // peseta
}

TEST(ChmapBuiltin, EveryMapIsPlainBelow128NeverAControlByteAndRoundTrips) {
  for (const char* name : {"Latin-1", "Windows-1252", "ISO 8859-15"}) {
    const chmap_builtin* m = chmap_builtin_for("", name);
    ASSERT_NE(m, nullptr) << name;
    for (int b = 0; b < 128; ++b) {
      EXPECT_EQ(m->output[b], b) << name;
      EXPECT_EQ(m->input[b], b) << name;
    }
    // 0xBF on input normally marks a character the game set lacks, and that does not print back as
    // itself: 0xB3 comes in as 0xBF and goes out as 0xA8. Byte 0xA8 is the inverted question mark
    // itself, so for it 0xBF is a true match and the round trip is still required.
    for (int b = 128; b < 256; ++b) {
      EXPECT_GE(m->output[b], 0x20) << name << " " << b;
      EXPECT_NE(m->output[b], 0x7F) << name << " " << b;
      // A typed character the game set has prints back as itself.
      if (m->input[b] != 0xBF || b == 0xA8) {
        EXPECT_GE(m->input[b], 0x80) << name << " " << b;
        EXPECT_EQ(m->output[m->input[b]], b) << name << " " << b;
      }
    }
  }
}

TEST(ChmapBuiltin, Latin9HasTheEuroAndTheOeLigature) {
  const chmap_builtin* l9 = chmap_builtin_for("", "Latin-9");
  const chmap_builtin* l1 = chmap_builtin_for("", "Latin-1");
  ASSERT_TRUE(l9 && l1);
  EXPECT_EQ(l9->output[0xA4], 'E');   // euro
  EXPECT_EQ(l1->output[0xA4], '?');   // currency sign
  EXPECT_EQ(l9->output[0xBD], 'o');   // oe
  EXPECT_EQ(l1->output[0xBD], 0xAB);  // one half
  EXPECT_EQ(l1->input[0xAB], 0xBD);
  EXPECT_EQ(l9->input[0xAB], 0xBF);  // Latin-9 has no one half
  EXPECT_EQ(l9->output[0xE9], 0x82);
  EXPECT_EQ(l9->output[0x93], '?');  // a C1 control code: not text in Latin-9
  EXPECT_EQ(l1->output[0x93], '"');  // Latin-1 reads it as Windows-1252 does
}

TEST(ChmapBuiltin, WhichSetsTheIdentifierAndNameDenote) {
  const chmap_builtin* l1 = chmap_builtin_for("La1", "");
  const chmap_builtin* w = chmap_builtin_for("", "Windows-1252");
  const chmap_builtin* l9 = chmap_builtin_for("", "ISO 8859-15");
  // An unknown set gives a null pointer, so all three are checked before their labels are read and
  // before they serve as expected values.
  ASSERT_TRUE(l1 && w && l9);
  EXPECT_STREQ(l1->label, "ISO 8859-1");
  EXPECT_STREQ(w->label, "Windows-1252");
  EXPECT_STREQ(l9->label, "ISO 8859-15");
  // Letter case, spaces, hyphens and underscores make no difference in a name, but the rest must
  // match to the end: "ISO 8859-15" is not taken for "ISO 8859-1", and "Latin-1 extended" is
  // nothing. A name that denotes no set does not block the identifier, so "La1" with "Latin-2"
  // still gives Latin-1, while "La2" with the same name gives none.
  struct cs {
    std::string id;
    std::string name;
    const chmap_builtin* expected;
  } cases[] = {
      {"La1", "", l1},
      {"la1", "", l1},
      {"LA1 ", "", l1},
      {std::string("La1\0", 4), "", l1},
      {"", "Latin-1", l1},
      {"", "latin1", l1},
      {"", "LATIN 1", l1},
      {"", "ISO 8859-1", l1},
      {"", "ISO-8859-1", l1},
      {"", "iso_8859-1", l1},
      {"", "8859-1", l1},
      {"", "ISO Latin-1", l1},
      {"", "Windows-1252", w},
      {"", "CP1252", w},
      {"", "cp-1252", w},
      {"", "1252", w},
      {"1252", "", w},
      {"", "ISO 8859-15", l9},
      {"", "Latin-9", l9},
      {"", "Latin9", l9},
      {"", "8859-15", l9},
      // The name is tried first, then the identifier.
      {"La1", "ISO 8859-15", l9},
      {"Xy9", "Latin-1", l1},
      {"La1", "something else", l1},
      {"La1", "Latin-2", l1},
      // No set.
      {"", "", nullptr},
      {"Xy9", "Other set", nullptr},
      {"La2", "Latin-2", nullptr},
      {"", "ISO 8859-2", nullptr},
      {"", "Latin-1 extended", nullptr},
      {"", "88591x", nullptr},
      {"", "Latin\xE9", nullptr},
      {"", std::string(200, 'a'), nullptr},
      {"", std::string(200, '-'), nullptr},
      {"La1x", "", nullptr},
      {"Lat", "", nullptr},
  };
  // The comparison is of addresses, not contents: every spelling of a set must lead to the same
  // map object.
  for (const auto& c : cases)
    EXPECT_EQ(chmap_builtin_for(c.id, c.name), c.expected) << "[" << c.id << "] [" << c.name << "]";
}

}  // namespace
}  // namespace lumo
