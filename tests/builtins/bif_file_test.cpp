// The file built-ins: what each safety level lets the game open, mode strings, binary records
// and text lines in both directions, handles, positioning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "bif_support.h"

namespace lumo::biftest {
namespace {

// Runs the file built-ins by number through call(), which gives the outcome as text: a value, "-"
// where none is left, or "error" and its number. Every test starts from a fresh file_env, whose
// working directory is a scratch "play" directory, so relative names land there. probe() asks only
// whether a name opens, while open() yields a handle for the calls that follow. What was written
// is compared with the raw bytes on disk as well as read back.
constexpr int FOPEN = 56, FCLOSE = 57, FWRITE = 58, FREAD = 59, FSEEK = 60, FSEEKEOF = 61,
              FTELL = 62;

wr_val S(std::string_view s) { return wr_str(s); }
wr_val N(std::int32_t n) { return wr_num(n); }

// A game running in directory "play" of a scratch directory, which holds "notes.txt" and
// "sub/notes.txt"; the scratch directory itself holds "outside.txt".
struct file_env : bif_env {
  // Stays ahead of `play`, whose initializer calls it: members are built in declaration order.
  test::temp_dir top;
  std::string play = top.file("play");
  std::unique_ptr<test::scoped_cwd> cwd;

  file_env() {
    begin();
    ::mkdir(play.c_str(), 0777);
    ::mkdir((play + "/sub").c_str(), 0777);
    test::write_file(play + "/notes.txt", "n");
    test::write_file(play + "/sub/notes.txt", "s");
    test::write_file(top.file("outside.txt"), "keep");
    cwd = std::make_unique<test::scoped_cwd>(play);
  }
  // Ends the scoped working directory while the scratch directory inside `top` still exists.
  ~file_env() { cwd.reset(); }

  // Opens and closes at once; "open" or what fopen left.
  std::string probe(const std::string& name, const std::string& mode) {
    std::string reply = call(FOPEN, {S(name), S(mode)});
    // Any other reply is a handle number. Closing it here matters because fopen gives nil once
    // BIF_FILES handles are open, which the level test would mistake for a refusal.
    if (reply != "nil" && reply.rfind("error", 0) != 0) {
      EXPECT_EQ(call(FCLOSE, {N(std::stoi(reply))}), "-");
      return "open";
    }
    return reply;
  }
  // Opens `name` with `mode` and returns the handle.
  wr_val open(const std::string& name, const std::string& mode) {
    const std::string reply = call(FOPEN, {S(name), S(mode)});
    EXPECT_TRUE(!reply.empty() && std::isdigit(static_cast<unsigned char>(reply[0]))) << reply;
    // After a failed open the handle is -1, which the built-ins refuse with error 1048, so later
    // calls cannot reach another file.
    return N(std::isdigit(static_cast<unsigned char>(reply[0])) ? std::stoi(reply) : -1);
  }
};

TEST(FileBuiltins, SafetyLevels) {
  file_env e;
  const std::string abs = e.play + "/notes.txt";
  struct access {
    std::string name, mode;
    std::string allowed_at;  // one character per level -1, 0, 1, 2, 3, 4, 5: Y opens
  };
  // Writing is refused from level 2 in the working directory and from level 1 elsewhere; reading
  // from level 4 and level 3. The spelling of the name decides: "sub/../dots.txt" lands in "play",
  // and `abs` is the same file as "notes.txt", yet both count as elsewhere.
  const std::vector<access> table = {
      {"notes.txt", "w", "YYYNNNN"},
      {"sub/notes.txt", "w", "YYNNNNN"},
      {"sub/../dots.txt", "w", "YYNNNNN"},
      {abs, "w", "YYNNNNN"},
      {"sub\\\\x.txt", "w", "YYNNNNN"},  // sub\x.txt: a backslash is a directory part
      {"notes.txt", "r", "YYYYYNN"},
      {"sub/notes.txt", "r", "YYYYNNN"},
      {abs, "r", "YYYYNNN"},
      {"notes.txt", "r+", "YYYNNNN"},  // update writes too
      {"sub/notes.txt", "r+", "YYNNNNN"},
      {"notes.txt", "w+", "YYYNNNN"},
  };
  for (const access& a : table) {
    for (int level = -1; level <= 5; ++level) {
      e.bcx.bifcxsafe = level;
      // Level -1 is character 0, so "notes.txt" with "w" at level 2 looks up character 3, an N,
      // and expects nil.
      const std::string want =
          a.allowed_at[static_cast<std::size_t>(level + 1)] == 'Y' ? "open" : "nil";
      EXPECT_EQ(e.probe(a.name, a.mode), want) << a.mode << " " << a.name << " at level " << level;
    }
  }
}

TEST(FileBuiltins, NoWriteThroughLinksWhereWritesAreLocal) {
  file_env e;
  // The target is relative to the link's own directory, so it reaches "outside.txt" one level
  // above "play" although the name "link.txt" looks local.
  ASSERT_EQ(::symlink("../outside.txt", "link.txt"), 0);
  e.bcx.bifcxsafe = BIF_SAFE_WRITE_LOCAL;
  EXPECT_EQ(e.probe("link.txt", "w"), "nil");
  EXPECT_EQ(e.probe("link.txt", "r+"), "nil");
  EXPECT_EQ(e.probe("link.txt", "r"), "open");
  // The text must survive, since a "w" open that got through would have emptied the file.
  EXPECT_EQ(test::read_file(e.top.file("outside.txt")), "keep");
  e.bcx.bifcxsafe = 0;
  EXPECT_EQ(e.probe("link.txt", "w"), "open");
  // Now empty, which shows that the open at level 0 did follow the link.
  EXPECT_EQ(test::read_file(e.top.file("outside.txt")), "");
}

TEST(FileBuiltins, Modes) {
  file_env e;
  // "t" does not go with "+", and "b" must come after the "+", not before it.
  for (const char* bad : {"r+t", "rw", "", "x", "wb+", "rtb", "w+T"})
    EXPECT_EQ(e.probe("notes.txt", bad), "error 1024") << bad;
  e.reset();
  // Arguments are pushed last first, so the bad mode goes below the name. The error must carry the
  // name of the built-in.
  e.push(S("q"));
  e.push(S("notes.txt"));
  EXPECT_EQ(e.err_arg([&] { bif_fopen(e.bcx, 2); }), "fopen");
  for (const char* good : {"r", "R", "rb", "r+B", "Rt", "W", "wT", "w+b"})
    EXPECT_EQ(e.probe("notes.txt", good), "open") << good;
  EXPECT_EQ(e.call(FOPEN, {S("notes.txt"), N(1)}), "error 1007");
  EXPECT_EQ(e.call(FOPEN, {N(1), S("r")}), "error 1007");
  EXPECT_EQ(e.call(FOPEN, {S("notes.txt")}), "error 1025");
  EXPECT_EQ(e.call(FOPEN, {S(std::string(300, 'n')), S("r")}), "error 1038");
  EXPECT_EQ(e.probe("missing/none.txt", "r"), "nil");

  // "W" writes binary records.
  const wr_val h = e.open("mode.bin", "W");
  e.call(FWRITE, {h, N(7)});
  e.call(FCLOSE, {h});
  // A number is a type byte 1 and four little-endian bytes. The explicit length 5 keeps the zero
  // bytes in the expected string.
  EXPECT_EQ(test::read_file(e.play + "/mode.bin"), std::string("\x01\x07\x00\x00\x00", 5));
}

TEST(FileBuiltins, BinaryRecords) {
  file_env e;
  wr_val h = e.open("data.bin", "w");
  EXPECT_EQ(e.call(FWRITE, {h, N(-2)}), "nil");
  EXPECT_EQ(e.call(FWRITE, {h, S("hi")}), "nil");
  EXPECT_EQ(e.call(FWRITE, {h, wr_true()}), "nil");
  // Other types are refused before anything is written.
  EXPECT_EQ(e.call(FWRITE, {h, wr_nil()}), "error 1023");
  EXPECT_EQ(e.call(FWRITE, {h, wr_list({})}), "error 1023");
  EXPECT_EQ(e.call(FCLOSE, {h}), "-");
  // The string's length field counts its own two bytes, so "hi" is stored with 4. True is a lone
  // type byte: 5 + 5 + 1 = 11 bytes.
  EXPECT_EQ(test::read_file(e.play + "/data.bin"),
            std::string("\x01\xfe\xff\xff\xff\x03\x04\x00hi\x08", 11));

  h = e.open("data.bin", "r");
  EXPECT_EQ(e.call(FREAD, {h}), "-2");
  EXPECT_EQ(e.call(FREAD, {h}), "'hi'");
  EXPECT_EQ(e.call(FREAD, {h}), "true");
  EXPECT_EQ(e.call(FREAD, {h}), "nil");
  e.call(FCLOSE, {h});

  // Records that cannot be read give nil.
  for (const std::string& bad : {std::string("\x03\x01\x00", 3), std::string("\x01\x00\x00", 3),
                                 std::string("\x03\x09\x00"
                                             "ab",
                                             5),
                                 std::string("\x09")}) {
    // In turn: a length of 1, too small for its own field; a number cut after two bytes; a length
    // of 9 with only two characters present; an unknown type byte.
    test::write_file(e.play + "/bad.bin", bad);
    h = e.open("bad.bin", "r");
    EXPECT_EQ(e.call(FREAD, {h}), "nil");
    e.call(FCLOSE, {h});
  }
}

TEST(FileBuiltins, TextLines) {
  file_env e;
  wr_val h = e.open("t.txt", "wt");
  // The doubled backslashes reach fwrite as single ones, and it does the unescaping. An unknown
  // escape such as \q loses its backslash, and a lone one at the end is written as it is.
  for (const char* s : {"line1", "\\n", "line2", "\\n", "x\\ty\\\\z\\qend\\"})
    EXPECT_EQ(e.call(FWRITE, {h, S(s)}), "nil");
  EXPECT_EQ(e.call(FWRITE, {h, N(1)}), "error 1023");
  EXPECT_EQ(e.call(FWRITE, {h, S(std::string(600, 'L') + "\\n")}), "nil");
  e.call(FCLOSE, {h});
  // No line end is added by fwrite, so the 600 letters continue the line begun by the previous
  // call.
  EXPECT_EQ(test::read_file(e.play + "/t.txt"),
            "line1\nline2\nx\ty\\zqend\\" + std::string(600, 'L') + "\n");

  h = e.open("t.txt", "rt");
  EXPECT_EQ(e.call(FREAD, {h}), "'line1\\n'");
  EXPECT_EQ(e.call(FREAD, {h}), "'line2\\n'");
  // Reading escapes the text again and must deliver this line of 611 characters whole, in one
  // call.
  EXPECT_EQ(e.call(FREAD, {h}), "'x\\ty\\\\zqend\\\\" + std::string(600, 'L') + "\\n'");
  EXPECT_EQ(e.call(FREAD, {h}), "nil");
  e.call(FCLOSE, {h});

  // Carriage returns end lines (a CR LF pair once); a last line without an end is delivered.
  test::write_file(e.play + "/cr.txt", "a\tb\\c\r\nd\re");
  h = e.open("cr.txt", "rt");
  EXPECT_EQ(e.call(FREAD, {h}), "'a\\tb\\\\c\\n'");
  EXPECT_EQ(e.call(FREAD, {h}), "'d\\n'");
  EXPECT_EQ(e.call(FREAD, {h}), "'e'");
  EXPECT_EQ(e.call(FREAD, {h}), "nil");
}

TEST(FileBuiltins, Handles) {
  file_env e;
  for (int i = 0; i < BIF_FILES; ++i)
    EXPECT_EQ(e.call(FOPEN, {S("notes.txt"), S("r")}), std::to_string(i));
  EXPECT_EQ(e.call(FOPEN, {S("notes.txt"), S("r")}), "nil");
  EXPECT_EQ(e.call(FCLOSE, {N(3)}), "-");
  EXPECT_EQ(e.call(FCLOSE, {N(3)}), "error 1048");
  // Slot 3 is the only free one, so its number is given out again.
  EXPECT_EQ(e.call(FOPEN, {S("notes.txt"), S("r")}), "3");
  for (const wr_val& bad : {N(10), N(-1)}) {
    EXPECT_EQ(e.call(FCLOSE, {bad}), "error 1048");
    EXPECT_EQ(e.call(FREAD, {bad}), "error 1048");
    EXPECT_EQ(e.call(FTELL, {bad}), "error 1048");
  }
  EXPECT_EQ(e.call(FCLOSE, {S("0")}), "error 1003");
  EXPECT_EQ(e.call(FCLOSE, {}), "error 1025");
  // The handle is checked before the value is taken.
  EXPECT_EQ(e.call(FWRITE, {N(12), N(5)}), "error 1048");
  // Only the handle was popped; the value 5 is still on the stack.
  EXPECT_EQ(e.stack(), "5");
}

TEST(FileBuiltins, Positions) {
  file_env e;
  wr_val h = e.open("pos.bin", "w+");
  for (int n : {10, 20, 30}) e.call(FWRITE, {h, N(n)});
  // Three number records of 5 bytes each, so offset 5 is the start of the second.
  EXPECT_EQ(e.call(FTELL, {h}), "15");
  EXPECT_EQ(e.call(FSEEK, {h, N(5)}), "-");
  EXPECT_EQ(e.call(FTELL, {h}), "5");
  EXPECT_EQ(e.call(FREAD, {h}), "20");
  // A write straight after a read, and a read straight after a write.
  EXPECT_EQ(e.call(FWRITE, {h, N(99)}), "nil");
  // Reading 20 left the position at 10, so 99 replaced the 30 in bytes 10 to 14. The position is
  // now 15, the end, and the size is unchanged.
  EXPECT_EQ(e.call(FREAD, {h}), "nil");
  EXPECT_EQ(e.call(FSEEKEOF, {h}), "-");
  EXPECT_EQ(e.call(FTELL, {h}), "15");
  e.call(FSEEK, {h, N(0)});
  std::string all;
  for (int i = 0; i < 4; ++i) all += e.call(FREAD, {h}) + " ";
  EXPECT_EQ(all, "10 20 99 nil ");
  EXPECT_EQ(e.call(FSEEK, {h, S("0")}), "error 1003");
  EXPECT_EQ(e.call(FSEEK, {h}), "error 1025");
}

}  // namespace
}  // namespace lumo::biftest
