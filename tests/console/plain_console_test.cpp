// The plain console: code page 437 out as UTF-8, no escape sequences, no highlighting, no
// status line, and the line width from COLUMNS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/os_console.h"
#include "output/txt.h"

namespace lumo {
namespace {

// Collects what the console writes.
struct console_capture {
  // tmpfile opens for reading and writing, so what the console wrote can be read back through the
  // same stream. The file disappears when it is closed.
  std::FILE* fp = std::tmpfile();
  console_capture() { os_set_output(fp); }
  ~console_capture() {
    // The console is taken off the stream before the close, or it would keep a pointer to a closed
    // FILE.
    os_set_output(nullptr);
    std::fclose(fp);
  }
  std::string text() {
    // Flushing first brings buffered bytes into the file. The rewind then starts from the first
    // byte and is also required by C between writing a stream and reading it. A second call gives
    // the whole text again.
    os_flush();
    std::rewind(fp);
    std::string s;
    // c is an int so that the byte 0xFF stays distinct from EOF.
    for (int c; (c = std::fgetc(fp)) != EOF;) s += static_cast<char>(c);
    return s;
  }
};

TEST(PlainConsole, WritesCodePage437AsUtf8WithoutControlSequences) {
  console_capture cap;
  os_write_text("caf\x82 \x9C\xB3\xDB\xFA\xE1 \x7F");
  // The literal is in pieces because "\x01b" would be read as the single byte 0x1B. The length is
  // passed because of the NUL inside: a, 01, b, 02, c, 00, d, tab, e, CR and LF make 11 bytes.
  // Bytes 01, 02 and 00 are dropped, while tab, CR and LF pass.
  os_write_len(
      "a\x01"
      "b\x02"
      "c\0d\te\r\n",
      11);
  os_write_text("\x1B[31m\x07\x08");
  EXPECT_EQ(cap.text(),
            "caf\xC3\xA9 \xC2\xA3\xE2\x94\x82\xE2\x96\x88\xC2\xB7\xC3\x9F \xE2\x8C\x82"
            "abcd\te\r\n"
            "\xE2\x86\x90[31m\xE2\x80\xA2\xE2\x97\x98");
}

TEST(PlainConsole, NoHighlightingAndNoStatusLine) {
  EXPECT_EQ(os_highlight_code(1), 0);
  EXPECT_EQ(os_highlight_code(2), 0);
  console_capture cap;
  // Text written in modes 1 and 2 vanishes, though the mode itself is remembered. Back in mode 0
  // only "text" comes out.
  os_set_status_mode(1);
  os_write_text("Room  Score: 5");
  EXPECT_EQ(os_status_mode(), 1);
  os_set_status_mode(2);
  os_write_text("more status");
  os_set_status_mode(0);
  os_write_text("text");
  EXPECT_EQ(cap.text(), "text");
}

TEST(PlainConsole, FormatterOutputReachesTheConsole) {
  console_capture cap;
  auto cx = std::make_unique<txtcx>();
  txt_init(*cx);
  txt_print(*cx, "\\(Caf\x82\\) au lait.\\bDone");
  txt_flush(*cx, 1);
  EXPECT_EQ(cap.text(), "Caf\xC3\xA9 au lait.\n\nDone\n");
}

// Sets COLUMNS (or removes it, with none) for a scope.
struct scoped_columns {
  std::string old;
  bool had;
  explicit scoped_columns(const char* value) {
    // The value is copied into old because a later setenv or unsetenv may invalidate getenv's
    // pointer.
    const char* o = std::getenv("COLUMNS");
    had = o != nullptr;
    if (had) old = o;
    if (value)
      ::setenv("COLUMNS", value, 1);
    else
      ::unsetenv("COLUMNS");
  }
  ~scoped_columns() {
    if (had)
      ::setenv("COLUMNS", old.c_str(), 1);
    else
      ::unsetenv("COLUMNS");
  }
};

TEST(PlainConsole, WidthFromColumnsWithinTheLineBuffer) {
  struct cs {
    const char* columns;
    int console;
    int formatter;
  } cases[] = {
      {nullptr, 80, 80},
      {"", 80, 80},
      {"132", 132, 132},
      {"40", 40, 40},
      {"abc", 80, 80},
      {"12x", 80, 80},
      {"0", 80, 80},
      {"-5", 80, 80},
      {"135", 135, 135},
      {"136", 136, 135},
      {"99999999999", 100000, 135},
  };
  for (const auto& c : cases) {
    // COLUMNS must be set before txt_init, which takes the width from it. The two columns differ
    // above 135: "136" gives 136 from the console but 135 in the formatter, and a huge number
    // stops at 100000.
    scoped_columns env(c.columns);
    EXPECT_EQ(os_screen_columns(), c.console) << (c.columns ? c.columns : "unset");
    auto cx = std::make_unique<txtcx>();
    txt_init(*cx);
    EXPECT_EQ(cx->txt_width, c.formatter) << (c.columns ? c.columns : "unset");
  }
}

TEST(PlainConsole, InitRemovesTrailingConsoleOptions) {
  char a0[] = "lumo", a1[] = "-b", a2[] = "game.gam", a3[] = "/B7", a4[] = "-bw";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  int argc = 5;
  // "/B7" and "-bw" are cut off the end, so argc falls from 5 to 3 and the null terminator moves
  // to argv[3].
  os_console_init(argc, argv);
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(argv[3], nullptr);
  EXPECT_STREQ(argv[1], "-b");  // not trailing: kept
}

}  // namespace
}  // namespace lumo
