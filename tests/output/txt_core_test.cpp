// The formatter core: escapes, format strings, character output, wrapping, flushing and
// paging, checked against the exact bytes the console receives.
#include <random>

#include "txt_support.h"

namespace lumo::txttest {
namespace {

// Rows that stop after the expected bytes get width 80 and double spacing.
struct text_case {
  const char* what;
  std::string text;
  std::string expected;  // the console's bytes after the text and a line end
  int width = 80;
  bool double_space = true;
};

class FormatCase : public ::testing::TestWithParam<text_case> {};

TEST_P(FormatCase, DeliversExactBytes) {
  const text_case& c = GetParam();
  fmt_env env(c.width);
  env.cx->txt_double_space = c.double_space;
  EXPECT_EQ(env.run(c.text), c.expected) << c.what;
}

// A width of w leaves w - 1 columns, but at least one. At width 10 "aaaa bbbb" fills all 9, so
// "cccc" moves down. At width 12 "xx well-known" is 13 long and breaks after its hyphen, while a
// double hyphen allows no break, so "yyyyyyy--z" moves as a whole. Blanks at a break are dropped,
// as are blanks at the end of a line, quoted ones included. The pass escape sends the next two
// bytes through untouched, or as many as are left.
const text_case kTextCases[] = {
    // Blanks and sentence ends.
    {"double space after a stop", "Stop. Go", "Stop.  Go\n"},
    {"two blanks stay two", "Stop.  Go", "Stop.  Go\n"},
    {"single spacing collapses", "Stop.  Go", "Stop. Go\n", 80, false},
    {"after closing characters", "(Hello.) Go", "(Hello.)  Go\n"},
    {"question, exclamation, colon", "a? b! c: d", "a?  b!  c:  d\n"},
    {"blanks at line start dropped", "   a  b", "a b\n"},
    {"other blanks become spaces", "a\tb\rc", "a b c\n"},
    {"quoted spaces kept", "a\\ \\ \\ b", "a   b\n"},
    {"quoted space at line start", "\\ x", " x\n"},
    {"trailing blanks removed at line end", "a   \\ ", "a\n"},
    // Capitalisation.
    {"caps escape", "\\^hello", "Hello\n"},
    {"caps waits for a letter", "x\\^ 'hello", "x 'Hello\n"},
    {"lower escape", "\\vHELLO", "hELLO\n"},
    // Escapes.
    {"newline twice is one", "a\\n\\nb", "a\nb\n"},
    {"newline before any text", "\\na", "a\n"},
    {"blank line", "a\\bb", "a\n\nb\n"},
    {"blank line after a line end", "a\\n\\bb", "a\n\nb\n"},
    {"tab at line start", "\\tx", "   x\n"},
    {"tab to the next stop", "ab\\tx", "ab x\n"},
    {"literal escapes", "\\\\ \\\" \\' \\% \\< \\& \\q", "\\ \" ' % < & q\n"},
    {"pass two bytes", "\\-\\nx", "\\nx\n"},
    {"pass at the end", "ab\\-", "ab\n"},
    {"pass with one byte left", "ab\\-c", "abc\n"},
    {"backslash at the end", "ab\\", "ab\n"},
    {"highlight codes", "\\(x\\)", "\x02x\x01\n"},
    {"markup off shows brackets", "<b>&amp;", "<b>&amp;\n"},
    {"markup switch passes its byte", "\\Hx<b>y", "x\x02y\n"},
    {"markup off again", "\\H+<b>\\H-<b>", "\x02<b>\n"},
    // Format strings without a table entry.
    {"percent pair", "100%% sure", "100% sure\n"},
    {"unknown name", "%foo% bar", "%foo% bar\n"},
    {"unknown name keeps its case", "%Foo%", "%Foo%\n"},
    {"name cut by an escape", "%ab\\ncd", "%ab\ncd\n"},
    {"unterminated name", "50% off", "50% off\n"},
    {"name of 40 bytes is text", "%" + std::string(40, 'a') + "%",
     "%" + std::string(40, 'a') + "%\n"},
    // Wrapping.
    {"word moves to the next line", "aaaa bbbb cccc", "aaaa bbbb\ncccc\n", 10},
    {"blanks before a moved word go", "aaaa bbbb    cccc", "aaaa bbbb\ncccc\n", 10},
    {"long word broken without hyphen", "abcdefghijklmno", "abcdefghi\njklmno\n", 10},
    {"break after a hyphen", "xx well-known", "xx well-\nknown\n", 12},
    {"dash takes the word along", "xx yyyyyyy--z", "xx\nyyyyyyy--z\n", 12},
    {"dash after a blank", "xx yyyyyy --z", "xx\nyyyyyy --z\n", 12},
    {"double space at a break", "aaaaaaa. bbbb", "aaaaaaa.\nbbbb\n", 10},
    {"width of one", "abc", "a\nb\nc\n", 1},
};

INSTANTIATE_TEST_SUITE_P(Texts, FormatCase, ::testing::ValuesIn(kTextCases));

TEST(Format, LinesAtWidth80HoldAtMost79Columns) {
  fmt_env env;
  env.interactive = false;  // no "[More]" among the lines
  std::string text;
  // The fixed seed gives the same words on every run. They contain only letters, so sentence
  // spacing never adds a second blank that the comparison at the end would trip over.
  std::mt19937 rng(7);
  for (int i = 0; i < 800; ++i)
    text += std::string(1 + rng() % 12, static_cast<char>('a' + i % 26)) + " ";
  std::string out = env.run(text);
  std::vector<std::string> lines;
  // Only text followed by a newline becomes a line; the search returns npos after the last one and
  // ends the loop.
  for (std::size_t start = 0, nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  // Keeps the loop below from passing on next to nothing: 800 words averaging 6.5 letters plus a
  // blank come to about 6,000 bytes, or some 76 lines.
  ASSERT_GT(lines.size(), 50u);
  std::string rebuilt;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(line.size(), 79u);
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
    // A line ends only where the next word would not have fitted.
    if (i + 1 < lines.size()) {
      // The find gives the length of the next line's first word. A 70-column line before a
      // 9-letter word passes, since 70 + 1 + 9 = 80 does not fit in 79.
      EXPECT_GT(line.size() + 1 + lines[i + 1].find(' '), 79u) << i;
    }
    // Each break swallowed one blank and the final line end swallowed the blank after the last
    // word, so adding one per line restores the input exactly.
    rebuilt += line + " ";
  }
  EXPECT_EQ(rebuilt, text);  // every word kept, in order, no blank lost or added
}

TEST(Format, LineBufferStaysWithinItsSize) {
  // Highlight codes take no column, tabs skip the wrap check, and a console may be wider
  // than the buffer: none of it may carry a line past 135 bytes.
  std::mt19937 rng(11);
  const char* pieces[] = {"\\(", "\\)", "\\t", " ", "\\ ", "word", "-", ".", "x"};
  for (int width : {10, 80, 135, 136, 300}) {
    // The key queue is empty, so a page prompt gets -1 at once and the 20,000 prints never wait
    // for an answer.
    fmt_env env(width);
    EXPECT_LE(env.cx->txt_width, TXT_LINE_SIZE);
    for (int i = 0; i < 20000; ++i) {
      env.print(pieces[rng() % std::size(pieces)]);
      // Bytes and columns are checked separately because highlight codes add to the first but not
      // to the second. The assertion stops the test at the first overrun instead of printing on
      // past it.
      ASSERT_LE(env.cx->txt_screen.line_len, TXT_LINE_SIZE);
      ASSERT_LE(env.cx->txt_screen.column, TXT_LINE_SIZE);
    }
  }
  fmt_env env(135);
  env.run(std::string(400, 'z'));
  // The first newline at index 134 means 134 letters came before it, the w - 1 rule at a width of
  // 135.
  EXPECT_EQ(env.screen.find('\n'), 134u);
}

TEST(Format, FlushWithoutLineEndKeepsTheColumn) {
  fmt_env env(10);
  env.print(">");
  txt_flush(*env.cx, 0);
  EXPECT_EQ(env.screen, ">");
  env.print("abcdefghij");
  txt_flush(*env.cx, 1);
  // Width 10 leaves 9 columns. The prompt already sent takes one of them, so 8 letters fit and
  // "ij" wraps; had the flush reset the column, "i" would have fitted too.
  EXPECT_EQ(env.screen, ">abcdefgh\nij\n");  // the prompt's column counts on its line
  env.screen.clear();
  env.print("x");
  txt_flush(*env.cx, 0);
  // Nothing is waiting in the buffer now, so the line end depends on the formatter remembering
  // that the console's line is still open.
  txt_flush(*env.cx, 1);
  EXPECT_EQ(env.screen, "x\n");  // a line end after a flush still ends the line
}

// Names are found whatever their case, and the case used decides the output: a capital first
// letter capitalises the first letter, all capitals the whole text, and "yOU" changes nothing. A
// pending capital from the escape carries over into the evaluated text.
TEST(Format, FormatStringsEvaluateOnTheActorWithCapitals) {
  struct cs {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%you% see", "you are see\n"}, {"%You% see", "You are see\n"},
      {"%YOU% see", "YOU ARE see\n"}, {"%yOU%", "you are\n"},
      {"\\^%you%", "You are\n"},
  };
  for (const auto& c : cases) {
    fmt_env env;
    env.formats({{"he", 3}, {"you", 5}});
    env.props[5] = "you are";
    txt_set_actor(*env.cx, 42);
    EXPECT_EQ(env.run(c.text), c.expected) << c.text;
    EXPECT_EQ(env.evaluations, 1);
    // If the flag stayed set, the "see" behind an upper-case name would be shouted too.
    EXPECT_FALSE(env.cx->txt_screen.all_caps);
  }
}

TEST(Format, FormatTableThatRunsPastItsEndIsSearchedUpToThere) {
  fmt_env env;
  // Each entry is a property number and a length, both two bytes with the low byte first, then the
  // name. The length counts itself: 5 is 2 + 3 for "you". The second entry claims 200 bytes but
  // only "me" follows, so it is not accepted and its name prints as ordinary text.
  std::vector<std::uint8_t> t = {5, 0, 5, 0, 'y', 'o', 'u', 9, 0, 200, 0, 'm', 'e'};
  txt_set_format_table(*env.cx, t);
  env.props[5] = "Y";
  EXPECT_EQ(env.run("%you% %me%"), "Y %me%\n");
}

TEST(Format, ErrorInFormatStringLeavesTheFormatterUsable) {
  fmt_env env;
  env.formats({{"boom", 1}});
  txt_set_evaluator(
      *env.cx, [](void*, mcmon, std::uint16_t) { throw std::runtime_error("game error"); },
      nullptr);
  // The upper-case name makes the formatter switch to all capitals and mark the stream busy before
  // the evaluator throws. Both must be undone on the way out, or later text would be capitalised
  // or dropped.
  EXPECT_THROW(env.print("%BOOM%"), std::runtime_error);
  EXPECT_EQ(env.cx->txt_busy_depth, 0);
  EXPECT_FALSE(env.cx->txt_screen.all_caps);
  EXPECT_EQ(env.run("ok"), "ok\n");
}

TEST(Format, BusyStreamExcludesTheOther) {
  fmt_env env;
  // Sets by hand the state that exists while a format string is being evaluated for the
  // transcript. Text offered to the screen must then be ignored, which is what keeps evaluated
  // text from arriving twice when both streams are active.
  env.cx->txt_busy_stream = &env.cx->txt_log;
  env.cx->txt_busy_depth = 1;
  txt_format(*env.cx, env.cx->txt_screen, "x", 1);
  EXPECT_EQ(env.cx->txt_screen.line_len, 0);
}

TEST(Format, PrintStopsAtNulAndLength) {
  fmt_env env;
  // The NUL ends the text after 3 of the 7 bytes, while the next call ends at its length, before
  // the "i". Neither call ends the line, so the pieces join.
  txt_print_len(*env.cx, "abc\0def", 7);
  txt_print_len(*env.cx, "ghi", 2);
  txt_flush(*env.cx, 1);
  EXPECT_EQ(env.screen, "abcgh\n");
}

// Paging: "[More]" after txt_page_lines counted lines since the last input.
TEST(Paging, SpaceGivesAPageReturnGivesALine) {
  fmt_env env;
  env.cx->txt_page_lines = 2;
  // The first prompt skips x and takes Space, which sets the line count to 0. The line held back
  // by the prompt is not counted, so 3, 4 and 5 pass with a page of 2. Return and newline leave
  // the count alone, so just one line passes before the next prompt.
  env.keys = {'x', ' ', '\r', '\n'};
  env.run("1\\n2\\n3\\n4\\n5\\n6\\n7");
  // After each prompt a carriage return, six blanks and another carriage return wipe the six
  // characters of "[More]", so the next line starts on a clean row.
  EXPECT_EQ(env.screen, "1\n2\n[More]\r      \r3\n4\n5\n[More]\r      \r6\n[More]\r      \r7\n");
  EXPECT_TRUE(env.keys.empty());
}

TEST(Paging, NoPromptWithoutInputOrLiveOutput) {
  struct cs {
    const char* what;
    void (*before)(fmt_env&);
    void (*between)(fmt_env&);
  } cases[] = {
      {"nobody to answer", [](fmt_env& e) { e.interactive = false; }, [](fmt_env&) {}},
      {"not live", [](fmt_env& e) { txt_set_live(*e.cx, false); }, [](fmt_env&) {}},
      {"reading a script", [](fmt_env& e) { txt_set_script(*e.cx, true, false); }, [](fmt_env&) {}},
      {"input resets the count", [](fmt_env&) {}, [](fmt_env& e) { txt_reset_line_count(*e.cx); }},
  };
  for (const auto& c : cases) {
    fmt_env env;
    env.cx->txt_page_lines = 2;
    env.keys = {' '};
    c.before(env);
    // The text already ends its line, so the flush in run adds no further newline and the count
    // stands at exactly 2 when the second half starts.
    env.run("1\\n2\\n");
    c.between(env);
    env.run("3\\n4\\n");
    EXPECT_EQ(env.screen, "1\n2\n3\n4\n") << c.what;
  }
}

TEST(Paging, QuietScriptDiscardsScreenOutput) {
  fmt_env env;
  txt_set_script(*env.cx, true, true);
  env.run("hidden\\b");
  txt_set_script(*env.cx, false, false);
  // Neither the discarded word nor its blank line may linger in the formatter and turn up here.
  EXPECT_EQ(env.run("shown"), "shown\n");
}

TEST(Paging, MorePromptSkipsExtendedKeysAndEndsAtEndOfInput) {
  fmt_env env;
  env.cx->txt_screen.lines = 9;
  env.keys = {0, ' ', '\n'};  // an extended key whose second code looks like Space
  txt_more_prompt(*env.cx);
  // The 0 takes the following key with it. Had that Space counted, the line count would be 0; the
  // newline after it ends the prompt and leaves 9.
  EXPECT_EQ(env.cx->txt_screen.lines, 9);
  txt_more_prompt(*env.cx);  // no keys left
  // End of input acts like Space, so output goes on for a page.
  EXPECT_EQ(env.cx->txt_screen.lines, 0);
  EXPECT_EQ(env.screen, "[More]\r      \r[More]\r      \r");
}

TEST(Format, CapsAndNocapsApplyToBothStreams) {
  fmt_env env;
  txt_caps(*env.cx);
  EXPECT_TRUE(env.cx->txt_log.caps_next);
  EXPECT_EQ(env.run("abc"), "Abc\n");
  // The string returned by run is everything received since the last clear, not just the newest
  // text.
  env.screen.clear();
  txt_nocaps(*env.cx);
  EXPECT_EQ(env.run("ABC"), "aBC\n");
}

TEST(Format, BlankLineRequest) {
  fmt_env env;
  env.print("a");
  txt_blank_line(*env.cx);
  txt_blank_line(*env.cx);
  // The first request ends the open line and adds an empty one, the second adds another. Repeated
  // newline escapes would collapse, but these do not, and they appear without a flush.
  EXPECT_EQ(env.screen, "a\n\n\n");
}

}  // namespace
}  // namespace lumo::txttest
