// The full-screen line editor: its keys, lines that wrap onto further rows, the command
// history ring, review mode from the editor, the end of input and a resize while editing.
#include "console/con_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/con.h"
#include "support/memory_screen.h"

namespace lumo {
namespace {

// Terminal bytes of the keys.
#define UP "\x1b[A"
#define DOWN "\x1b[B"
#define RIGHT "\x1b[C"
#define LEFT "\x1b[D"
#define HOME "\x1b[H"
#define END "\x1b[F"
#define DEL "\x1b[3~"
#define WORD_LEFT "\x1b[1;5D"
#define WORD_RIGHT "\x1b[1;5C"
#define PAGE_UP "\x1b[5~"
#define F1 "\x1bOP"
#define BACKSPACE "\x7f"
#define CUT "\x0b"
#define CLEAR "\x15"

// A memory screen that keeps what it showed when the editor waited for a key that never
// came, and that can act just before a given input byte is read (a resize, say).
class watched_screen : public test::memory_screen {
 public:
  using memory_screen::memory_screen;

  int read_byte(int wait_ms) override {
    if (action && read_count == action_at) {
      auto act = std::move(action);
      action = nullptr;
      act();
    }
    if (!input_left() && wait_ms < 0 && !waited) {
      waited = true;
      for (int r = 0; r < size().rows; ++r) shown.push_back(row_text(r));
      shown_cursor = {cursor_row(), cursor_col()};
    }
    if (input_left()) ++read_count;
    return memory_screen::read_byte(wait_ms);
  }

  std::function<void()> action;
  std::size_t action_at = 0;
  std::size_t read_count = 0;
  bool waited = false;
  std::vector<std::string> shown;  // the rows while waiting
  std::pair<int, int> shown_cursor;
};

struct editor {
  explicit editor(int columns = 80, int rows = 25) : screen(columns, rows) {
    con_init(cx, screen, false, nullptr);
  }
  void write(std::string_view text) { con_write(cx, text.data(), text.size()); }
  // Types `keys` and edits one line with a buffer of `size` bytes.
  std::optional<std::string> line(std::string_view keys, std::size_t size = 128) {
    screen.type(keys);
    std::vector<char> buf(size, 'X');
    if (!con_edit_read_line(cx, buf.data(), size)) return std::nullopt;
    return std::string(buf.data());
  }
  std::vector<std::string> rows(int from, int to) const {
    std::vector<std::string> r;
    for (int i = from; i <= to; ++i) r.push_back(screen.row_text(i));
    return r;
  }
  // Blanks the window and paints it again from the review record.
  void repaint_from_record() {
    con_fill(cx, con_window(cx), cx.con_attr_normal);
    con_redraw_window(cx);
  }

  watched_screen screen;
  concx cx;
};

TEST(ConEdit, KeysEditTheLine) {
  struct cs {
    const char* keys;
    const char* line;
  } cases[] = {
      {"look\r", "look"},
      {"lokk" BACKSPACE BACKSPACE "ok\r", "look"},
      {BACKSPACE "look\r", "look"},
      {"ok" HOME "lo\r", "look"},
      {"\x01"
       "go\r",
       "go"},  // Ctrl+A: Home
      {"lk" LEFT "oo\r", "look"},
      {"lk" LEFT LEFT LEFT RIGHT "oo\r", "look"},
      {"lo" RIGHT RIGHT "ok\r", "look"},
      {"ok" HOME END "s\r", "oks"},
      {"xxlook" HOME DEL DEL DEL "l\r", "look"},
      {"look" DEL "\r", "look"},
      {"look" LEFT LEFT CUT "\r", "lo"},
      {"look" HOME "\x1b[1;5F"
       "go\r",
       "go"},  // Ctrl+End cuts like Ctrl+K
      {"look" CUT "\r", "look"},
      {"look" LEFT CLEAR "go\r", "go"},
      {"look\x1b"
       "1\r",
       "1"},  // Escape (no letter after it, so not Alt)
      // Control keys and extended keys without an editing meaning do nothing.
      {"lo\x03\x07\x0c\x1c\x1f\t" PAGE_UP "\x1b[6~\x1bOQ\x1bx\x1b[5;5~\x1b[1;5H"
       "ok\r",
       "look"},
      {"go to the house" WORD_LEFT WORD_LEFT "X\r", "go to Xthe house"},
      {"go north  " WORD_LEFT "X" END "!\r", "go Xnorth  !"},
      {"go nor" LEFT WORD_LEFT "X\r", "go Xnor"},
      {"go" HOME WORD_LEFT "X\r", "Xgo"},
      {"go  to" HOME WORD_RIGHT "X\r", "go  Xto"},
      {"go to" HOME WORD_RIGHT WORD_RIGHT "X\r", "go toX"},
      {"go to" WORD_RIGHT "X\r", "go toX"},
      {"\r", ""},
  };
  for (const auto& c : cases) {
    editor ed;
    ed.write("text\n>");
    EXPECT_EQ(ed.line(c.keys), c.line) << c.keys;
    // The line stays where it was typed, after the prompt; the output goes on below it.
    EXPECT_EQ(ed.rows(22, 24), (std::vector<std::string>{"text", std::string(">") + c.line, ""}))
        << c.keys;
    EXPECT_EQ(ed.cx.con_out_col, 0);
    EXPECT_EQ(ed.screen.cursor_row(), 24);
    EXPECT_EQ(ed.screen.cursor_col(), 0);
    EXPECT_FALSE(ed.cx.con_edit.active);
  }
}

TEST(ConEdit, TypedTextIsDrawnInTheNormalAttributeWithTheCursorAtItsPlace) {
  editor ed;
  ed.cx.con_attr_normal = 0x1E;
  ed.write(">");
  EXPECT_EQ(ed.line("look" LEFT), std::nullopt);
  ASSERT_TRUE(ed.screen.waited);
  EXPECT_EQ(ed.screen.shown[24], ">look");
  EXPECT_EQ(ed.screen.shown_cursor, std::make_pair(24, 4));
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(ed.screen.attr_at(23, c), 0x1E);
}

TEST(ConEdit, TypingBeyondTheBufferIsIgnored) {
  editor ed;
  EXPECT_EQ(ed.line("abcdefgh\r", 6), "abcde");
  EXPECT_EQ(ed.line("abcde" HOME "X" END "Y\r", 6), "abcde");
  EXPECT_EQ(ed.line("abcdefgh" BACKSPACE "z\r", 6), "abcdz");
  EXPECT_EQ(ed.line("abc\r", 1), "");
}

// Typed UTF-8 is inserted as code page bytes: a typographic character as its plain form, byte
// after byte while there is room, any other character the page lacks as one letter-like byte.
// Tab is a key that does nothing here.
TEST(ConEdit, TypedCharactersComeInTheirPlainForms) {
  editor ed;
  ed.write(">");
  EXPECT_EQ(ed.line("x key\xE2\x80\x99s\xE2\x80\xA6\t\xC2\xAD\xE2\x80\x94\xE2\x9C\x93\r"),
            "x key's...-\xA8");
  EXPECT_EQ(ed.rows(23, 24), (std::vector<std::string>{">x key's...-\xA8", ""}));
  EXPECT_EQ(ed.line("abcd\xE2\x80\xA6\r", 6), "abcd.");
}

TEST(ConEdit, TheEndOfInputGivesNoneAndLeavesTheLineStanding) {
  editor ed;
  ed.write(">");
  EXPECT_EQ(ed.line("loo"), std::nullopt);
  EXPECT_EQ(ed.line("k"), std::nullopt);
  EXPECT_EQ(ed.rows(22, 24), (std::vector<std::string>{">loo", "k", ""}));
  EXPECT_EQ(ed.cx.con_out_col, 0);
  EXPECT_FALSE(ed.cx.con_edit.active);
  EXPECT_EQ(ed.cx.con_hist.hist_head, 0u);  // nothing stored
  ed.repaint_from_record();
  EXPECT_EQ(ed.rows(22, 24), (std::vector<std::string>{">loo", "k", ""}));
}

TEST(ConEdit, TheLineAsShownGoesIntoTheReviewRecord) {
  editor ed(20, 6);
  ed.write("Hello\n>");
  EXPECT_EQ(ed.line("look\r"), "look");
  ed.write(">");
  EXPECT_EQ(ed.line("abcdefghijklmnopqrstuvwxy\r"), "abcdefghijklmnopqrstuvwxy");
  const std::vector<std::string> screen = ed.rows(1, 5);
  EXPECT_EQ(screen,
            (std::vector<std::string>{"Hello", ">look", ">abcdefghijklmnopqrs", "tuvwxy", ""}));
  ed.repaint_from_record();
  EXPECT_EQ(ed.rows(1, 5), screen);
}

// ---- lines wider than the screen ----

TEST(ConEdit, ALongLineWrapsAndEditsAcrossTheWrap) {
  const std::string abc = "abcdefghijklmnopqrstuvwxy";  // 25 letters after a prompt: 2 rows
  using R = std::vector<std::string>;
  struct cs {
    std::string keys;
    R rows;  // rows 3 to 5 of the 20 x 6 screen while the editor waits
    int cursor_row, cursor_col;
  } cases[] = {
      {abc, {"", ">abcdefghijklmnopqrs", "tuvwxy"}, 5, 6},
      {abc + LEFT LEFT LEFT LEFT LEFT LEFT, {"", ">abcdefghijklmnopqrs", "tuvwxy"}, 5, 0},
      {abc + LEFT LEFT LEFT LEFT LEFT LEFT LEFT, {"", ">abcdefghijklmnopqrs", "tuvwxy"}, 4, 19},
      {abc + HOME RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT
                 RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT,
       {"", ">abcdefghijklmnopqrs", "tuvwxy"},
       5,
       0},
      {abc + HOME, {"", ">abcdefghijklmnopqrs", "tuvwxy"}, 4, 1},
      // Backspace at the second row's start takes the last character of the first row.
      {abc + LEFT LEFT LEFT LEFT LEFT LEFT BACKSPACE, {"", ">abcdefghijklmnopqrt", "uvwxy"}, 4, 19},
      {abc + LEFT LEFT LEFT LEFT LEFT LEFT LEFT DEL, {"", ">abcdefghijklmnopqrt", "uvwxy"}, 4, 19},
      {abc + HOME "X", {"", ">Xabcdefghijklmnopqr", "stuvwxy"}, 4, 2},
      {abc + HOME DEL, {"", ">bcdefghijklmnopqrst", "uvwxy"}, 4, 1},
      {abc + LEFT WORD_LEFT, {"", ">abcdefghijklmnopqrs", "tuvwxy"}, 4, 1},
      {abc + HOME RIGHT RIGHT RIGHT RIGHT RIGHT CUT, {"", ">abcde", ""}, 4, 6},
      {abc + CLEAR, {"", ">", ""}, 4, 1},
      // Filling the second row to its end puts the cursor on a third.
      {abc + "0123456789abcd", {">abcdefghijklmnopqrs", "tuvwxy0123456789abcd", ""}, 5, 0},
      // Deleting back into the first row does not move the line down again.
      {abc + BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE,
       {"", ">abcdefghijklmnopqr", ""},
       4,
       19},
  };
  for (const auto& c : cases) {
    editor ed(20, 6);
    ed.write(">");
    EXPECT_EQ(ed.line(c.keys), std::nullopt);
    ASSERT_TRUE(ed.screen.waited);
    EXPECT_EQ(R(ed.screen.shown.begin() + 3, ed.screen.shown.end()), c.rows) << c.keys;
    EXPECT_EQ(ed.screen.shown_cursor, std::make_pair(c.cursor_row, c.cursor_col)) << c.keys;
  }
}

TEST(ConEdit, ReturnOnAWrappedLineScrollsOnlyWhenItEndsOnTheBottomRow) {
  using R = std::vector<std::string>;
  struct cs {
    const char* keys;
    const char* line;
    R rows;  // rows 2 to 5 of the 20 x 6 screen afterwards
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxy" HOME "\r",
       "abcdefghijklmnopqrstuvwxy",
       {"", ">abcdefghijklmnopqrs", "tuvwxy", ""}},
      {"abcdefghijklmnopqrstuvwxy" BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE
           BACKSPACE "\r",
       "abcdefghijklmnopqr",
       {"", "", ">abcdefghijklmnopqr", ""}},
      // A line that fills its row has the cursor on the row below: Return ends that row too.
      {"abcdefghijklmnopqrs\r", "abcdefghijklmnopqrs", {"", ">abcdefghijklmnopqrs", "", ""}},
  };
  for (const auto& c : cases) {
    editor ed(20, 6);
    ed.write(">");
    EXPECT_EQ(ed.line(c.keys), c.line);
    EXPECT_EQ(ed.rows(2, 5), c.rows) << c.keys;
    EXPECT_EQ(ed.screen.cursor_row(), 5);
    EXPECT_EQ(ed.screen.cursor_col(), 0);
  }
}

TEST(ConEdit, ALineTallerThanTheWindowNeverDrawsOverTheStatusLine) {
  editor ed(20, 6);  // the window holds 5 x 20 characters
  std::string text;
  for (int i = 0; i < 150; ++i) text += static_cast<char>('a' + i % 26);
  const std::string status = ed.screen.row(0);
  ed.write(">");
  EXPECT_EQ(ed.line(text + HOME "X" END "\r", 200), "X" + text);
  EXPECT_EQ(ed.screen.row(0), status);
  for (int c = 0; c < 20; ++c) EXPECT_EQ(ed.screen.attr_at(0, c), CON_ATTR_STATUS);
  // The window shows the line's last rows.
  EXPECT_EQ(ed.screen.row_text(4), ("X" + text).substr(139));
}

// ---- the history ----

TEST(ConEdit, UpAndDownWalkTheHistoryAndGiveBackTheLineBeingTyped) {
  struct cs {
    const char* keys;
    const char* line;
  } cases[] = {
      {"x" UP "\r", "north"},
      {"x" UP UP "\r", "look"},
      {"x" UP UP UP "\r", "look"},  // Up at the oldest entry does nothing
      {"x" UP UP DOWN "\r", "north"},
      {"x" UP DOWN "\r", "x"},
      {"x" UP UP DOWN DOWN DOWN "\r", "x"},
      {"x" DOWN "\r", "x"},
      {"a much longer line" UP "\r", "north"},  // no letters of it left on the screen
      {UP "s\r", "norths"},
      {UP BACKSPACE BACKSPACE "\r", "nor"},
      {UP "\x10"
          "\x0e"
          "\x0e"
          "\r",
       ""},                              // Ctrl+P and Ctrl+N walk too
      {"go" LEFT UP DOWN "s\r", "gos"},  // the cursor comes back at the line's end
  };
  for (const auto& c : cases) {
    editor ed;
    ed.write(">");
    ASSERT_EQ(ed.line("look\r"), "look");
    ed.write(">");
    ASSERT_EQ(ed.line("north\r"), "north");
    ed.write(">");
    EXPECT_EQ(ed.line(c.keys), c.line) << c.keys;
    EXPECT_EQ(ed.screen.row_text(23), std::string(">") + c.line) << c.keys;
  }
}

TEST(ConEdit, UpShowsTheEntryAtOnceWithTheCursorAtItsEnd) {
  editor ed;
  ed.line("look\r");
  ed.write(">");
  EXPECT_EQ(ed.line("x" UP), std::nullopt);
  EXPECT_EQ(ed.screen.shown[24], ">look");
  EXPECT_EQ(ed.screen.shown_cursor, std::make_pair(24, 5));
}

// The ring's lines from the oldest, a long one shown as its first character and its length.
std::vector<std::string> ring_lines(const con_history& h) {
  std::vector<std::string> lines(1);
  for (std::size_t p = h.hist_tail; p != h.hist_head; p = (p + 1) % HIST_SIZE) {
    if (h.hist_buf[p] != 0) {
      lines.back() += static_cast<char>(h.hist_buf[p]);
      continue;
    }
    if (lines.back().size() > 20)
      lines.back() = lines.back().substr(0, 1) + "*" + std::to_string(lines.back().size());
    lines.emplace_back();
  }
  EXPECT_EQ(lines.back(), "") << "the newest line has no NUL";
  lines.pop_back();
  return lines;
}

TEST(ConEdit, ReturnStoresALineOnceAndNeverAnEmptyOne) {
  editor ed;
  for (const char* keys : {"look\r", "look\r", "\r", "north\r", UP UP "\r", "  \r"}) ed.line(keys);
  EXPECT_EQ(ring_lines(ed.cx.con_hist), (std::vector<std::string>{"look", "north", "look", "  "}));
}

TEST(ConEdit, AFullRingDropsItsOldestLinesWhole) {
  using L = std::vector<std::string>;
  con_history h;
  L lines;
  for (int i = 0; i < 50; ++i) lines.push_back("line " + std::to_string(i) + std::string(93, '.'));
  for (const auto& line : lines) hist_store(h, line.c_str());
  // 40 lines of 100 characters and a NUL fit in the ring's 4095 bytes.
  L kept;
  for (int i = 10; i < 50; ++i) kept.push_back("l*" + std::to_string(lines[i].size()));
  EXPECT_EQ(ring_lines(h), kept);
  EXPECT_EQ(h.hist_buf[(h.hist_tail + 5) % HIST_SIZE], '1');  // "line 10"

  // The editor walks back to the oldest kept line and stops there.
  for (int ups : {40, 41}) {
    editor ed;
    ed.cx.con_hist = h;
    std::string keys;
    for (int i = 0; i < ups; ++i) keys += UP;
    EXPECT_EQ(ed.line(keys + "\r"), lines[10]);
  }

  // A line whose end overwrites exactly the oldest line drops that one alone.
  con_history b;
  for (const char* line : {"ab", "cd"}) hist_store(b, line);
  hist_store(b, std::string(4091, 'x').c_str());
  EXPECT_EQ(ring_lines(b), (L{"cd", "x*4091"}));
  // A line the ring cannot hold with its NUL is not stored; one a byte shorter is, alone.
  hist_store(b, std::string(4095, 'y').c_str());
  EXPECT_EQ(ring_lines(b), (L{"cd", "x*4091"}));
  hist_store(b, std::string(4094, 'z').c_str());
  EXPECT_EQ(ring_lines(b), (L{"z*4094"}));
}

// ---- review mode and resizing ----

TEST(ConEdit, ReviewModeLeavesTheLineAsItWas) {
  // Escape leaves review mode (the Backspace after it is no letter, so it is not Alt).
  for (const char* review : {F1 PAGE_UP "\x1b", F1 F1, F1 PAGE_UP F1}) {
    editor ed;
    for (int i = 0; i < 40; ++i) ed.write("line " + std::to_string(i) + "\n");
    ed.write(">");
    EXPECT_EQ(ed.line(std::string("lo") + review +
                      "\x7f"
                      "ok" LEFT),
              std::nullopt)
        << review;
    EXPECT_EQ(ed.screen.shown[23], "line 39");
    EXPECT_EQ(ed.screen.shown[24], ">lok");
    EXPECT_EQ(ed.screen.shown_cursor, std::make_pair(24, 3));
    // The partly typed line was taken out of the record again: it holds the line once.
    ed.repaint_from_record();
    EXPECT_EQ(ed.rows(22, 24), (std::vector<std::string>{"line 39", ">lok", ""})) << review;
  }
}

TEST(ConEdit, ReviewModeRestoresAWrappedLineThatWasShortenedAgain) {
  editor ed(20, 6);
  for (int i = 0; i < 10; ++i) ed.write("line " + std::to_string(i) + "\n");
  ed.write(">");
  // The line wraps onto a second row and shrinks back to one, leaving the bottom row blank.
  const std::string keys = "abcdefghijklmnopqrstuvwxy" BACKSPACE BACKSPACE BACKSPACE BACKSPACE
      BACKSPACE BACKSPACE BACKSPACE;
  EXPECT_EQ(ed.line(keys + F1 PAGE_UP "\x1b" LEFT), std::nullopt);
  const std::vector<std::string> window{"line 7", "line 8", "line 9", ">abcdefghijklmnopqr", ""};
  EXPECT_EQ(std::vector<std::string>(ed.screen.shown.begin() + 1, ed.screen.shown.end()), window);
  EXPECT_EQ(ed.screen.shown_cursor, std::make_pair(4, 18));
}

TEST(ConEdit, AResizeDuringReviewModeLeavesTheViewAndLaysTheLineOutAgainAfterIt) {
  using R = std::vector<std::string>;
  struct cs {
    const char* after;           // keys after the resize
    R window;                    // rows 1 to 5 of the 20 x 6 screen while waiting
    std::pair<int, int> cursor;  // after review mode
  } cases[] = {
      // Still reviewing: the view's oldest lines, not the line being edited.
      {"", {"line 0", "line 1", "line 2", "line 3", "line 4"}, {5, 0}},
      {"\x1b" LEFT,
       {"line 37", "line 38", "line 39", ">abcdefghijklmnopqrs", "tuvwxyz0123"},
       {5, 10}},
  };
  for (const auto& c : cases) {
    editor ed;
    for (int i = 0; i < 40; ++i) ed.write("line " + std::to_string(i) + "\n");
    ed.write(">");
    const std::string keys = "abcdefghijklmnopqrstuvwxyz0123" F1 PAGE_UP;
    ed.screen.action_at = keys.size();
    ed.screen.action = [&ed] {
      ed.screen.set_size(20, 6);
      con_resize(ed.cx);
    };
    EXPECT_EQ(ed.line(keys + c.after), std::nullopt);
    EXPECT_EQ(R(ed.screen.shown.begin() + 1, ed.screen.shown.end()), c.window) << c.after;
    if (*c.after) {
      EXPECT_EQ(ed.screen.shown_cursor, c.cursor);
    }
  }
}

TEST(ConEdit, F1WithLessThanAWindowfulRecordedDoesNothing) {
  editor ed;
  ed.write("hello\n>");
  EXPECT_EQ(ed.line("lo" F1 "ok\r"), "look");
  ed.repaint_from_record();
  EXPECT_EQ(ed.rows(22, 24), (std::vector<std::string>{"hello", ">look", ""}));
}

TEST(ConEdit, AResizeDrawsTheLineAgainAtTheNewWidth) {
  editor ed;
  ed.write(">");
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  ed.screen.action_at = text.size();
  ed.screen.action = [&ed] {
    ed.screen.set_size(20, 6);
    con_resize(ed.cx);
  };
  EXPECT_EQ(ed.line(text + LEFT), std::nullopt);
  ASSERT_TRUE(ed.screen.waited);
  EXPECT_EQ(std::vector<std::string>(ed.screen.shown.begin() + 3, ed.screen.shown.end()),
            (std::vector<std::string>{"", ">abcdefghijklmnopqrs", "tuvwxyz0123"}));
  EXPECT_EQ(ed.screen.shown_cursor, std::make_pair(5, 10));
}

}  // namespace
}  // namespace lumo
