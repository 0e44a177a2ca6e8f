// The full screen's rules on a memory screen: geometry, the status line and its right-hand
// text, the window's bottom row, carriage return, scrolling, highlighting, colours, resize.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/con.h"
#include "support/memory_screen.h"

namespace lumo {
namespace {

using test::memory_console;

void show(concx& cx, std::string_view text) { con_write(cx, text.data(), text.size()); }

// The status line as drawn by the game: mode 1, the text, then the window again.
void status(concx& cx, std::string_view text) {
  con_set_status_mode(cx, 1);
  show(cx, text);
  con_set_status_mode(cx, 0);
}

struct geometry {
  int width = 0, page = 0, calls = 0;
};

void take(void* ctx, int width, int page) {
  auto& g = *static_cast<geometry*>(ctx);
  g.width = width;
  g.page = page;
  ++g.calls;
}

TEST(ConScreen, GeometryOfAnEightyByTwentyFiveScreen) {
  memory_console m;
  geometry g;
  m.cx.con_geometry = take;
  m.cx.con_geometry_ctx = &g;
  con_tell_geometry(m.cx);
  EXPECT_EQ(g.width, 80);
  EXPECT_EQ(g.page, 22);
  EXPECT_EQ(m.cx.con_bottom_row, 24);
  EXPECT_EQ(m.cx.con_top_row, 1);
  // The empty status bar is painted in the status colour at once, the window in normal text.
  for (int c : {0, 40, 79}) EXPECT_EQ(m.screen.attr_at(0, c), CON_ATTR_STATUS) << c;
  EXPECT_EQ(m.screen.attr_at(1, 0), CON_ATTR_NORMAL);
  EXPECT_EQ(m.screen.attr_at(24, 79), CON_ATTR_NORMAL);
}

TEST(ConScreen, TextIsWrittenOnTheBottomRowAndScrollsUp) {
  memory_console m;
  show(m.cx, "first\nsecond\nthird");
  EXPECT_EQ(m.screen.row_text(22), "first");
  EXPECT_EQ(m.screen.row_text(23), "second");
  EXPECT_EQ(m.screen.row_text(24), "third");
  EXPECT_EQ(m.cx.con_out_col, 5);
  EXPECT_EQ(m.screen.cursor_row(), 24);
  EXPECT_EQ(m.screen.cursor_col(), 5);
  // The status line never scrolls.
  for (int i = 0; i < 30; ++i) show(m.cx, "line\n");
  EXPECT_EQ(m.screen.attr_at(0, 10), CON_ATTR_STATUS);
  EXPECT_EQ(m.screen.row_text(1), "line");
}

TEST(ConScreen, CarriageReturnOverwritesTheRowWithoutScrolling) {
  memory_console m;
  show(m.cx, "before\n");
  show(m.cx, "abc\rxyz");
  EXPECT_EQ(m.screen.row_text(24), "xyz");
  EXPECT_EQ(m.screen.row_text(23), "before");
}

TEST(ConScreen, HighlightCodesSwitchTheAttributeAndTakeNoColumn) {
  memory_console m;
  show(m.cx,
       "a\x02"
       "bold\x01"
       "c");
  EXPECT_EQ(m.screen.row_text(24), "aboldc");
  EXPECT_EQ(m.screen.attr_at(24, 0), CON_ATTR_NORMAL);
  EXPECT_EQ(m.screen.attr_at(24, 1), CON_ATTR_HIGHLIGHT);
  EXPECT_EQ(m.screen.attr_at(24, 4), CON_ATTR_HIGHLIGHT);
  EXPECT_EQ(m.screen.attr_at(24, 5), CON_ATTR_NORMAL);
  // The attribute in force at the end carries into the next text.
  show(m.cx, "\x02on\n");
  show(m.cx, "still");
  EXPECT_EQ(m.screen.attr_at(24, 0), CON_ATTR_HIGHLIGHT);
}

TEST(ConScreen, ScoreTextEndsInTheNextToLastColumn) {
  memory_console m;
  con_show_score_text(m.cx, "10/5");
  EXPECT_EQ(m.screen.row(0).substr(75, 5), "10/5 ");
  EXPECT_EQ(m.cx.con_score_col, 75);
  // A shorter text blanks the column its longer forerunner held on the left.
  con_show_score_text(m.cx, "9/6");
  EXPECT_EQ(m.screen.row(0).substr(74, 6), "  9/6 ");
  for (int c = 70; c < 80; ++c) EXPECT_EQ(m.screen.attr_at(0, c), CON_ATTR_STATUS) << c;
  // None redraws the text last shown.
  m.screen.fill({0, 70, 0, 79}, 0);
  con_show_score_text(m.cx, nullptr);
  EXPECT_EQ(m.screen.row(0).substr(76, 4), "9/6 ");
}

TEST(ConScreen, StatusLineIsPaddedUpToTheScoreAndExtraTextIsDiscarded) {
  memory_console m;
  con_show_score_text(m.cx, "3/7");
  status(m.cx, "\nLighthouse\x02!\x01\n");
  const std::string row = m.screen.row(0);
  EXPECT_EQ(row.substr(0, 13), " Lighthouse! ");
  EXPECT_EQ(row.substr(76), "3/7 ");
  EXPECT_EQ(m.screen.attr_at(0, 12), CON_ATTR_STATUS);
  // Mode 2 discards what follows; the window is untouched by the status line.
  con_set_status_mode(m.cx, 1);
  show(m.cx, "Room");
  EXPECT_EQ(m.cx.con_status_mode, 2);
  show(m.cx, "ignored");
  con_set_status_mode(m.cx, 0);
  EXPECT_EQ(m.screen.row(0).substr(0, 12), " Room       ");
  EXPECT_EQ(m.screen.row_text(24), "");
  // A status text longer than its room is written in full over the right-hand text.
  status(m.cx, std::string(79, 'x'));
  EXPECT_EQ(m.screen.row(0).substr(76, 3), "xxx");
}

TEST(ConScreen, TheStatusLineLeavesTheColumnOfAHalfWrittenLine) {
  memory_console m;
  show(m.cx, ">");
  status(m.cx, "Room");
  EXPECT_EQ(m.cx.con_out_col, 1);
  show(m.cx, "look");
  EXPECT_EQ(m.screen.row_text(24), ">look");
}

TEST(ConScreen, ColourFileGivesTheThreeAttributes) {
  struct cs {
    const char* text;
    int normal, highlight, status;
  } cases[] = {
      {"30\n  +14\n-x\n", 30, 14, 0},
      {"  31junk\n", 31, CON_ATTR_HIGHLIGHT, CON_ATTR_STATUS},  // lines it lacks: defaults
      {"", CON_ATTR_NORMAL, CON_ATTR_HIGHLIGHT, CON_ATTR_STATUS},
  };
  for (const auto& c : cases) {
    char name[] = "/tmp/lumo-colorsXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, c.text, std::strlen(c.text)), static_cast<ssize_t>(std::strlen(c.text)));
    close(fd);
    test::memory_screen screen;
    concx cx;
    con_init(cx, screen, false, name);
    std::remove(name);
    EXPECT_EQ(cx.con_attr_normal, c.normal) << c.text;
    EXPECT_EQ(cx.con_attr_highlight, c.highlight) << c.text;
    EXPECT_EQ(cx.con_attr_status, c.status) << c.text;
    EXPECT_EQ(screen.attr_at(0, 5), c.status) << c.text;
    EXPECT_EQ(screen.attr_at(10, 5), c.normal) << c.text;
  }
}

TEST(ConScreen, PlainModeDrawsNothingAndKeepsTheScore) {
  memory_console m(80, 25, true);
  show(m.cx, "text\n");
  status(m.cx, "Room");
  con_show_score_text(m.cx, "1/2");
  con_clear_window(m.cx);
  EXPECT_EQ(m.screen.stream_text(), "text\n");
  EXPECT_STREQ(m.cx.con_score_text, "1/2");
  EXPECT_EQ(m.screen.row_text(0), "");
}

TEST(ConScreen, ResizeTakesTheNewSizeAndRepaintsFromTheRecord) {
  memory_console m;
  geometry g;
  m.cx.con_geometry = take;
  m.cx.con_geometry_ctx = &g;
  con_show_score_text(m.cx, "5/1");
  for (int i = 0; i < 40; ++i) show(m.cx, "line " + std::to_string(i) + "\n");
  show(m.cx, ">");
  m.screen.set_size(100, 30);
  con_resize(m.cx);
  EXPECT_EQ(g.width, 100);
  EXPECT_EQ(g.page, 27);
  EXPECT_EQ(m.cx.con_bottom_row, 29);
  EXPECT_EQ(m.screen.row_text(29), ">");
  EXPECT_EQ(m.screen.row_text(28), "line 39");
  EXPECT_EQ(m.screen.row_text(1), "line 12");
  EXPECT_EQ(m.screen.row(0).substr(96), "5/1 ");
  m.screen.set_size(80, 25);
  con_resize(m.cx);
  EXPECT_EQ(g.width, 80);
  EXPECT_EQ(m.screen.row_text(23), "line 39");
  EXPECT_EQ(m.screen.row(0).substr(76), "5/1 ");
}

TEST(ConScreen, ClearingBlanksTheWindowAndForgetsTheRecord) {
  memory_console m;
  for (int i = 0; i < 30; ++i) show(m.cx, "old\n");
  con_clear_window(m.cx);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(m.screen.row_text(r), "") << r;
  con_redraw_window(m.cx);
  EXPECT_EQ(m.screen.row_text(23), "");
}

}  // namespace
}  // namespace lumo
