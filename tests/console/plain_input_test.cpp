// The plain console's input: lines and keys from the bytes of standard input, time limits,
// the end of input, and the file prompt's line fallback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "console/os_console.h"
#include "support/pipe_driver.h"

namespace lumo {
namespace {

using test::console_feed;
using test::console_output;

// Every line os_read_line gives (with a buffer of `size`) until the end of input.
std::vector<std::string> lines_of(std::string_view input, std::size_t size) {
  console_feed feed(input);
  std::vector<std::string> lines;
  std::vector<char> buf(size, 'X');
  while (os_read_line(buf.data(), size)) lines.emplace_back(buf.data());
  return lines;
}

TEST(PlainInput, ReadLineTakesLinesApartAndEndsAtTheEndOfInput) {
  using L = std::vector<std::string>;
  struct cs {
    std::string input;
    std::size_t size;
    L lines;
  } cases[] = {
      {"look\ninventory\n", 128, {"look", "inventory"}},
      {"", 128, {}},
      {"\n\n", 128, {"", ""}},
      {"last line without end", 128, {"last line without end"}},
      // A long line is cut to size - 1 bytes; the rest of it is dropped, not a next line.
      {"abcdefghijkl\nxy\n", 6, {"abcde", "xy"}},
      {"abc\n",
       1,
       {
           "",
       }},
      // A tab and the other control bytes a player can type stay; carriage returns, terminal
      // sequences and the bytes a terminal edits a line with or acts on never reach the line.
      {"look\r\ntake\tlamp\x01\x0c!\n", 128, {"look", "take\tlamp\x01\x0c!"}},
      {"go\x1b[Anorth\x1bOP\x1b"
       "x\n",
       128,
       {"gonorth"}},
      {"l\x7fo\x08o\x15k\x17\x12\x16\x03\x04\x11\x13\x1a\x1c\n", 128, {"look"}},
      {std::string("in\0put\n", 7), 128, {"input"}},
      // UTF-8 comes back to code page 437; stray bytes stay as they are.
      {"caf\xC3\xA9 \x82 \xC3(\n", 128, {"caf\x82 \x82 \xC3("}},
      // Typographic characters read as their plain forms, one character as several bytes or
      // as none; each counts against the buffer as the bytes it gives.
      {"x key\xE2\x80\x99s; say \xE2\x80\x9Chi\xE2\x80\x9D \xE2\x80\x98o\xE2\x80\xB2\n",
       128,
       {"x key's; say \"hi\" 'o'"}},
      {"wait\xE2\x80\xA6 a\xC2\xA0"
       "b\xE2\x80\x94"
       "c\xE2\x80\x93"
       "d fl\xC2\xAD"
       "ash\xE2\x80\x8B\n",
       128,
       {"wait... a b-c-d flash"}},
      {"ab\xE2\x80\xA6\n", 4, {"ab."}},
      // Any other character the page lacks is one letter-like byte, never punctuation; so is
      // an encoding longer than its character's own.
      {"x key\xE2\x9C\x93 \xE2\x82\xAC \xF0\x9F\x99\x82 \xE0\x80\xAE\n",
       128,
       {"x key\xA8 \xA8 \xA8 \xA8"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lines_of(c.input, c.size), c.lines) << testing::PrintToString(c.input);
}

TEST(PlainInput, ReadLineFlushesOutputFirstAndCountsCodePageBytesAgainstTheBuffer) {
  console_output out;
  console_feed feed("\xC3\xA9\xC3\xA9\xC3\xA9\n");
  os_write_text(">");
  char buf[3];
  ASSERT_NE(os_read_line(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "\x82\x82");
  EXPECT_EQ(out.text(), ">");
}

// The keys os_get_key gives for `input`, as numbers (an extended key is 0 and its code),
// until the end of input.
std::vector<int> keys_of(std::string_view input) {
  console_feed feed(input);
  std::vector<int> keys;
  for (int k; (k = os_get_key()) != OS_KEY_END;) keys.push_back(k);
  return keys;
}

TEST(PlainInput, KeysFromBytes) {
  using K = std::vector<int>;
  struct cs {
    std::string input;
    K keys;
  } cases[] = {
      {"a", {'a'}},
      {"\n", {13}},
      {"\r\n", {13}},
      {"\r\r", {13, 13}},
      {"\x7f", {8}},
      {"\x08", {8}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0, 1, 0, 2, 0, 3, 0, 4}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1bOF", {0, 6, 0, 5, 0, 6, 0, 5, 0, 6, 0, 5}},
      {"\x1b[3~\x1b[5~\x1b[6~", {0, 9, 0, 12, 0, 13}},
      {"\x1bOP\x1b[12~\x1b[21~\x1b[[A", {0, 11, 0, 16, 0, 24, 0, 11}},
      {"\x1b[1;5D\x1b[1;5C\x1b[5;5~\x1b[6;5~\x1b[1;5H\x1b[1;5F",
       {0, 29, 0, 30, 0, 14, 0, 15, 0, 25, 0, 7}},
      {"\x1b[1;2Q", {0, 27}},
      {"\x1bq\x1bQ\x1b"
       "a",
       {0, 144, 0, 144, 0, 128}},
      // Escape alone is the delete-line key; Escape before a non-letter leaves it a key.
      {"\x1b", {0, 8}},
      {"\x1b"
       "1",
       {0, 8, '1'}},
      // Control keys with an editing meaning; the others are skipped.
      {"\x01\x02\x04\x05\x06\t\x0b\x0e\x10\x15",
       {0, 6, 0, 4, 0, 9, 0, 5, 0, 3, 0, 26, 0, 7, 0, 2, 0, 1, 0, 8}},
      {"\x03\x07\x1a"
       "b",
       {'b'}},
      // Sequences and modifiers that mean nothing are skipped whole.
      {"\x1b[2~\x1b[1;3A\x1b[Zc", {'c'}},
      // A NUL byte passes the next byte on as a scan code; unknown ones are skipped.
      {std::string("\0H\0\x10\0\x01"
                   "d",
                   7),
       {0, 1, 0, 144, 'd'}},
      {"\xC3\xA9", {0x82}},
      // A typographic character's plain form comes as keys one after another, or as none.
      {"\xE2\x80\xA6\xC2\xAD\xE2\x80\x9C"
       "a\xE2\x9C\x93",
       {'.', '.', '.', '"', 'a', 0xA8}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keys_of(c.input), c.keys) << testing::PrintToString(c.input);
}

TEST(PlainInput, ReadEventWithATimeLimit) {
  console_feed feed("", true);
  int key[2] = {-1, -1};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(os_read_event(150, true, key), OS_KEY_TIMEOUT);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(140));
  EXPECT_LT(waited, std::chrono::seconds(3));

  feed.more("\x1b[Bz");
  EXPECT_EQ(os_read_event(150, true, key), OS_EVENT_KEY);
  EXPECT_EQ(key[0], 0);
  EXPECT_EQ(key[1], OS_CMD_DOWN);
  EXPECT_EQ(os_read_event(0, false, key), OS_EVENT_KEY);
  EXPECT_EQ(key[0], 'z');
  feed.close();
  EXPECT_EQ(os_read_event(150, true, key), OS_KEY_END);
  EXPECT_EQ(os_get_key(), OS_KEY_END);
}

TEST(PlainInput, KeysAndLinesShareTheInput) {
  console_feed feed("y\x1b[Aopen door\nq");
  char buf[32];
  EXPECT_EQ(os_get_key(), 'y');
  EXPECT_EQ(os_get_key(), 0);  // the code after it is forgotten by a line read
  ASSERT_NE(os_read_line(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "open door");
  EXPECT_EQ(os_get_key(), 'q');
}

TEST(PlainInput, FilePromptFallsBackToALine) {
  console_output out;
  {
    console_feed feed("saves/game1\n");
    char buf[64] = "old";
    EXPECT_EQ(os_prompt_file("Save game as", buf, sizeof buf, OS_PROMPT_SAVE, 1), 0);
    EXPECT_STREQ(buf, "saves/game1");
  }
  {
    console_feed feed("\n");
    char buf[64] = "old";
    EXPECT_EQ(os_prompt_file("Read script file:", buf, sizeof buf, OS_PROMPT_OPEN, 11), 0);
    EXPECT_STREQ(buf, "");
  }
  {
    // The end of input answers nothing: cancelled, the buffer as it was.
    console_feed feed("");
    char buf[64] = "old";
    EXPECT_EQ(os_prompt_file("File to load", buf, sizeof buf, OS_PROMPT_OPEN, 11), 1);
    EXPECT_STREQ(buf, "old");
  }
  EXPECT_EQ(out.text(), "Save game as >Read script file: >File to load >");
}

TEST(PlainInput, NoStatusLineOrWindowToDraw) {
  console_output out;
  os_show_score(10, 5);
  EXPECT_STREQ(os_score_text(), "10/5");
  os_show_score(3, -1);  // the text last shown again
  EXPECT_STREQ(os_score_text(), "10/5");
  os_show_score_text("Night 3");
  os_show_score_text(nullptr);
  EXPECT_STREQ(os_score_text(), "Night 3");
  os_clear_window();
  os_redraw_window();
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace lumo
