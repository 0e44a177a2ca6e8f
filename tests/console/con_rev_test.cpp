// The review record and review mode on a memory screen: what the record keeps of the text
// written to the window (line ends, wrapping at the window's width, carriage returns,
// highlighting, the ring's overflow), the window painted again from it, and review mode's
// keys, status line and return to the live window.
#include "console/con_rev.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/con.h"
#include "support/memory_screen.h"

namespace lumo {
namespace {

using test::memory_console;
using test::memory_screen;

constexpr const char* UP = "\x1b[A";
constexpr const char* DOWN = "\x1b[B";
constexpr const char* PAGE_UP = "\x1b[5~";
constexpr const char* PAGE_DOWN = "\x1b[6~";
constexpr const char* ESC = "\x1b";

void show(concx& cx, std::string_view text) { con_write(cx, text.data(), text.size()); }

std::string numbered(const char* format, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// A screen that, each time the console waits for a key with nothing typed, keeps a picture of
// itself and then runs the next step of a script (typing keys, perhaps resizing first as a
// resize signal would before the read). With the script done the input ends.
class scripted_screen : public memory_screen {
 public:
  using memory_screen::memory_screen;
  int read_byte(int wait_ms) override {
    if (wait_ms < 0 && !input_left()) {
      shots.push_back(picture());
      if (next_ < steps.size()) steps[next_++]();
    }
    return memory_screen::read_byte(wait_ms);
  }
  std::vector<std::string> picture() {
    std::vector<std::string> rows;
    for (int r = 0; r < size().rows; ++r) rows.push_back(row_text(r));
    return rows;
  }

  std::vector<std::function<void()>> steps;
  std::vector<std::vector<std::string>> shots;

 private:
  std::size_t next_ = 0;
};

// The game's status line: draws "Hall" and counts its redraws.
struct status_line {
  concx* cx = nullptr;
  int redraws = 0;
};

void draw_status(void* ctx) {
  auto& s = *static_cast<status_line*>(ctx);
  ++s.redraws;
  con_set_status_mode(*s.cx, 1);
  show(*s.cx, "Hall");
}

struct review_console {
  explicit review_console(int columns = 80, int rows = 25) : screen(columns, rows) {
    con_init(cx, screen, false, nullptr);
    status.cx = &cx;
    cx.con_status = draw_status;
    cx.con_status_ctx = &status;
  }
  // Types each step's keys at a wait for a key, then runs review mode until the script ends.
  void review(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) screen.steps.push_back([this, k] { screen.type(k); });
    ASSERT_EQ(rev_enter_leave(cx, true), 0);
    rev_loop(cx);
    EXPECT_FALSE(cx.con_rev.rev_viewing);
  }
  scripted_screen screen;
  concx cx;
  status_line status;
};

// The window's rows of a picture (the status line left out).
std::vector<std::string> window(const std::vector<std::string>& picture) {
  return {picture.begin() + 1, picture.end()};
}

// `count` rows "line N" from `first` on.
std::vector<std::string> lines(int first, int count) {
  std::vector<std::string> rows;
  for (int n = first; n < first + count; ++n) rows.push_back("line " + std::to_string(n));
  return rows;
}

TEST(ConReview, LinesAndPagesBackAndLeavesTheWindowAsItWas) {
  review_console f;
  for (int n = 1; n <= 100; ++n) show(f.cx, "line " + std::to_string(n) + "\n");
  show(f.cx, ">");
  const std::vector<std::string> live = window(f.screen.picture());
  std::vector<std::string> live_rows = lines(78, 23);
  live_rows.push_back(">");
  ASSERT_EQ(live, live_rows);

  f.review({PAGE_UP, UP, "q\x7f", DOWN, PAGE_DOWN, DOWN, ESC});

  const auto& shots = f.screen.shots;
  ASSERT_EQ(shots.size(), 7u);
  EXPECT_EQ(shots[0][0], " (Review Mode)");
  EXPECT_EQ(f.screen.attr_at(0, 1), f.cx.con_attr_status);
  EXPECT_EQ(f.screen.attr_at(0, 79), f.cx.con_attr_status);
  EXPECT_EQ(window(shots[0]), live);
  EXPECT_EQ(window(shots[1]), lines(55, 24)) << "Page Up: back by the height less one";
  EXPECT_EQ(window(shots[2]), lines(54, 24)) << "Up";
  EXPECT_EQ(window(shots[3]), lines(54, 24)) << "ordinary keys and Backspace do nothing";
  EXPECT_EQ(window(shots[4]), lines(55, 24)) << "Down";
  EXPECT_EQ(window(shots[5]), live) << "Page Down stops at the live window";
  EXPECT_EQ(window(shots[6]), live) << "Down at the newest line does nothing";

  EXPECT_EQ(window(f.screen.picture()), live);
  EXPECT_EQ(f.screen.row_text(0), " Hall");
  EXPECT_EQ(f.status.redraws, 1);
}

// Lines of 30 bytes with the newline: the ring's end falls inside one of them.
std::string entry(int n) { return numbered("entry %04d ..................", n); }

TEST(ConReview, OverflowDropsTheOldestLinesWholeAndUpStopsAtTheOldest) {
  review_console f;
  // Eight lines to a write, so that one write runs over whole old lines.
  for (int n = 1; n <= 1000; n += 8) {
    std::string text;
    for (int k = n; k < n + 8; ++k) text += entry(k) + "\n";
    show(f.cx, text);
  }
  show(f.cx, ">");
  // 30001 bytes went in: a line was dropped when the head came back to its first byte, which
  // happened to every line starting at or before byte 30000 - 16384, the 454th.
  constexpr int OLDEST = 455, LIVE_TOP = 978;
  EXPECT_EQ(f.cx.con_rev.rev_lines, 1000 - OLDEST + 1);

  std::vector<std::string> keys{std::string(), UP};
  for (int i = 0; i < 25; ++i) keys[0] += PAGE_UP;
  for (int i = 0; i < 24; ++i) keys.push_back(PAGE_DOWN);
  keys.push_back(ESC);
  f.review(keys);

  // Every row of every view is a whole line, in order, the line across the ring's end too.
  auto expect_view = [](const std::vector<std::string>& shot, int first, const char* what) {
    for (int row = 1; row <= 24; ++row) {
      const int n = first + row - 1;
      EXPECT_EQ(shot[row], n <= 1000 ? entry(n) : ">") << what << ", row " << row;
    }
  };
  const auto& shots = f.screen.shots;
  ASSERT_EQ(shots.size(), 27u);
  expect_view(shots[0], LIVE_TOP, "entered");
  expect_view(shots[1], OLDEST, "Page Up to the oldest");
  expect_view(shots[2], OLDEST, "Up at the oldest");
  for (int k = 1; k <= 24; ++k)
    expect_view(shots[2 + k], std::min(OLDEST + 23 * k, LIVE_TOP), "Page Down");
}

struct recording_case {
  const char* what;
  std::vector<std::string> writes;
  std::vector<std::string> rows;   // the window's last rows, painted from the record
  std::vector<std::string> attrs;  // per column: 'h' highlighted, '.' normal
};

// The highlight attribute of each column of a row's text, as 'h' and '.'.
std::string attrs_of(const memory_screen& s, int row, const concx& cx) {
  std::string a;
  const std::size_t width = s.row_text(row).size();
  for (std::size_t c = 0; c < width; ++c) {
    const int attr = s.attr_at(row, static_cast<int>(c));
    a += attr == cx.con_attr_highlight ? 'h' : attr == cx.con_attr_normal ? '.' : '?';
  }
  return a;
}

TEST(ConReview, WhatTheRecordKeepsIsPaintedBackWithTheLineBeingWrittenAtTheBottom) {
  const std::string a100(100, 'a'), b85(85, 'b');
  const recording_case cases[] = {
      {"complete lines above the one being written",
       {"one\ntwo\nthr"},
       {"one", "two", "thr"},
       {"...", "...", "..."}},
      {"a line ended: the bottom row is empty", {"top\n"}, {"top", ""}, {"...", ""}},
      {"a carriage return drops the line being written", {"abcdef\rxy"}, {"xy"}, {".."}},
      {"a carriage return at a line's end", {"top\n", "abc\r"}, {"top", ""}, {"...", ""}},
      {"a line wider than the window is kept as two",
       {a100 + "\n"},
       {std::string(80, 'a'), std::string(20, 'a'), ""},
       {std::string(80, '.'), std::string(20, '.'), ""}},
      {"highlight carried over a line end",
       {"\x02hot\ncold\x01 warm\n"},
       {"hot", "cold warm", ""},
       {"hhh", "hhhh.....", ""}},
      {"highlight left on by an earlier write",
       {"\x02on", "\nnext"},
       {"on", "next"},
       {"hh", "hhhh"}},
      {"highlight carried over a wrap",
       {"\x02" + b85},
       {std::string(80, 'b'), "bbbbb"},
       {std::string(80, 'h'), "hhhhh"}},
      {"highlight carried over a carriage return",
       {"\x02"
        "abc\rxyz"},
       {"xyz"},
       {"hhh"}},
  };
  for (const recording_case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_console mc;
    for (const std::string& w : c.writes) show(mc.cx, w);
    rev_paint_live(mc.cx);
    const int first = mc.cx.con_bottom_row - static_cast<int>(c.rows.size()) + 1;
    for (int row = mc.cx.con_top_row; row < first; ++row)
      EXPECT_EQ(mc.screen.row_text(row), "") << "row " << row;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const int row = first + static_cast<int>(i);
      EXPECT_EQ(mc.screen.row_text(row), c.rows[i]) << "row " << row;
      EXPECT_EQ(attrs_of(mc.screen, row, mc.cx), c.attrs[i]) << "row " << row;
    }
  }
}

TEST(ConReview, EntersOnlyWithMoreThanAWindowfulRecorded) {
  struct {
    int lines;
    int result;
  } const cases[] = {{23, 1}, {24, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    review_console f;
    for (int n = 1; n <= c.lines; ++n) show(f.cx, "line " + std::to_string(n) + "\n");
    show(f.cx, ">");
    const std::vector<std::string> before = f.screen.picture();
    EXPECT_EQ(rev_enter_leave(f.cx, true), c.result);
    EXPECT_EQ(f.cx.con_rev.rev_viewing, c.result == 0);
    EXPECT_EQ(f.screen.row_text(0), c.result == 0 ? " (Review Mode)" : "");
    if (c.result == 0) {
      EXPECT_EQ(rev_enter_leave(f.cx, true), 0);
      EXPECT_FALSE(f.cx.con_rev.rev_viewing);
      EXPECT_EQ(f.screen.row_text(0), " Hall");
    }
    EXPECT_EQ(window(f.screen.picture()), window(before));
  }

  review_console f;
  for (int n = 1; n <= 100; ++n) show(f.cx, "line " + std::to_string(n) + "\n");
  con_clear_window(f.cx);
  for (int row = f.cx.con_top_row; row <= f.cx.con_bottom_row; ++row)
    EXPECT_EQ(f.screen.row_text(row), "");
  EXPECT_EQ(rev_enter_leave(f.cx, true), 1) << "a clear empties the record";
}

TEST(ConReview, WithoutMemoryTheConsoleSaysSoAndGoesOnWithoutReview) {
  memory_console mc;
  EXPECT_FALSE(rev_create(mc.cx, SIZE_MAX));
  EXPECT_EQ(mc.screen.row_text(22), "Sorry, there is no memory for review mode.");
  for (int n = 1; n <= 100; ++n) show(mc.cx, "line " + std::to_string(n) + "\n");
  EXPECT_EQ(rev_enter_leave(mc.cx, true), 1);
  rev_paint_live(mc.cx);
  for (int row = mc.cx.con_top_row; row <= mc.cx.con_bottom_row; ++row)
    EXPECT_EQ(mc.screen.row_text(row), "");
}

TEST(ConReview, TruncatingToAMarkTakesTheTypedLineBackOut) {
  memory_console mc;
  show(mc.cx, "a\nb\n> ");
  const std::size_t mark = rev_mark(mc.cx);
  rev_record(mc.cx, std::string(100, 'x').data(), 100);  // wraps once in the record
  EXPECT_EQ(mc.cx.con_rev.rev_lines, 3);
  rev_truncate(mc.cx, mark);
  EXPECT_EQ(mc.cx.con_rev.rev_lines, 2);
  EXPECT_EQ(mc.cx.con_rev.rev_column, 2);
  // The line goes on from its two columns: 78 more fill it to the window's width.
  rev_record(mc.cx, (std::string(78, 'y') + "z\n").data(), 80);
  rev_paint_live(mc.cx);
  EXPECT_EQ(mc.screen.row_text(21), "b");
  EXPECT_EQ(mc.screen.row_text(22), "> " + std::string(78, 'y'));
  EXPECT_EQ(mc.screen.row_text(23), "z");
  EXPECT_EQ(mc.screen.row_text(24), "");
}

TEST(ConReview, AResizeWhileReviewingLaysTheViewOutForTheNewWindow) {
  review_console f;
  for (int n = 1; n <= 100; ++n) show(f.cx, "line " + std::to_string(n) + "\n");
  show(f.cx, ">");
  f.screen.steps.push_back([&f] { f.screen.type(PAGE_UP); });
  f.screen.steps.push_back([&f] {
    f.screen.set_size(80, 13);
    con_resize(f.cx);
    f.screen.type(PAGE_DOWN);
  });
  f.screen.steps.push_back([&f] { f.screen.type(PAGE_DOWN); });
  f.screen.steps.push_back([&f] { f.screen.type(ESC); });
  ASSERT_EQ(rev_enter_leave(f.cx, true), 0);
  rev_loop(f.cx);

  const auto& shots = f.screen.shots;
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(window(shots[1]), lines(55, 24));
  // Twelve rows now: the view keeps its top line and pages by eleven; leaving shows the live
  // window at its new height.
  EXPECT_EQ(shots[2][0], " (Review Mode)");
  EXPECT_EQ(window(shots[2]), lines(66, 12));
  EXPECT_EQ(window(shots[3]), lines(77, 12));
  std::vector<std::string> live = lines(90, 11);
  live.push_back(">");
  EXPECT_EQ(window(f.screen.picture()), live);
  EXPECT_EQ(f.screen.row_text(0), " Hall");
}

}  // namespace
}  // namespace lumo
