// The full screen's key readers: the break check while game code runs, and time limits kept
// by the device's clock.
#include <gtest/gtest.h>

#include "console/con.h"
#include "console/os_console.h"
#include "support/memory_screen.h"

namespace lumo {
namespace {

using test::memory_console;

TEST(ConKeyReader, BreakCheckTakesCtrlCAndKeepsTheOtherKeysQueued) {
  memory_console m;
  EXPECT_FALSE(con_break_requested(m.cx));
  m.screen.type(
      "n\x03"
      "e\x1b[A");
  EXPECT_TRUE(con_break_requested(m.cx));
  EXPECT_FALSE(con_break_requested(m.cx));  // asked once, answered once
  EXPECT_EQ(con_get_key(m.cx), 'n');
  EXPECT_EQ(con_get_key(m.cx), 'e');
  EXPECT_EQ(con_get_key(m.cx), 0);
  EXPECT_EQ(con_get_key(m.cx), OS_CMD_UP);
  // Ctrl+C at a prompt means nothing.
  m.screen.type("\x03x");
  EXPECT_EQ(con_get_key(m.cx), 'x');
}

TEST(ConKeyReader, PlainStreamsAreNeverReadAheadByTheBreakCheck) {
  memory_console m(80, 25, true);
  m.screen.type("\x03look\n");
  EXPECT_FALSE(con_break_requested(m.cx));
  char buf[16];
  ASSERT_NE(con_read_stream_line(m.cx, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "look");
}

TEST(ConKeyReader, TimeLimitsRunOnTheDeviceClock) {
  memory_console m;
  int key[2] = {-1, -1};
  const std::uint32_t t0 = m.screen.clock();
  EXPECT_EQ(con_read_event(m.cx, 500, true, key), CON_KEY_TIMEOUT);
  EXPECT_EQ(m.screen.clock() - t0, 500u);
  m.screen.type("\x1b[6~");
  EXPECT_EQ(con_read_event(m.cx, 500, true, key), 1);
  EXPECT_EQ(key[0], 0);
  EXPECT_EQ(key[1], OS_CMD_PAGE_DOWN);
  // A lone Escape is told from a sequence by a short wait.
  m.screen.type("\x1b");
  EXPECT_EQ(con_read_event(m.cx, 500, true, key), 1);
  EXPECT_EQ(key[1], OS_CMD_DEL_LINE);
}

}  // namespace
}  // namespace lumo
