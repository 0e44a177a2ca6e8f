// Markup tags and character entities in markup mode.
#include <cstring>

#include "charmap/chmap.h"
#include "txt_support.h"

namespace lumo::txttest {
namespace {

// Checks the exact bytes that tags and entities leave on the console once a printed "\H+" has
// turned markup on. A table of inputs and expected screens drives one parameterised test, which
// builds a new formatter for each row, prints its texts in order, ends the line and compares the
// whole screen. The separate tests below look at what that screen cannot show: the window title,
// the transcript file and expansions taken from a character map. In the expected strings byte 2
// starts highlighting and byte 1 ends it.
struct markup_case {
  const char* what;
  std::vector<std::string> texts;  // printed one after the other, markup on from the first
  std::string expected;
  int width = 80;
};

class MarkupCase : public ::testing::TestWithParam<markup_case> {};

TEST_P(MarkupCase, DeliversExactBytes) {
  const markup_case& c = GetParam();
  fmt_env env(c.width);
  env.print("\\H+");
  // The texts go in by separate calls with no flush between them, so an open tag or quoted value
  // has to survive from one call to the next: "a<b", ">b</b", ">c" still gives one highlighted b.
  for (const std::string& t : c.texts) env.print(t);
  // Ends the last line, which is why the expected strings close with a newline even where the
  // input has none.
  txt_flush(*env.cx, 1);
  EXPECT_EQ(env.screen, c.expected) << c.what;
}

// Some literals are split after \x02 or \x01 because a hex escape takes in every hex digit that
// follows: "\x02bold" would read the b as part of the escape.
const markup_case kMarkupCases[] = {
    // Line breaks.
    {"br ends the line", {"Hello<br>world"}, "Hello\nworld\n"},
    {"br on an empty line", {"<br>x"}, "\nx\n"},
    {"br height=0 on an empty line", {"a\\n<br height=0>x"}, "a\nx\n"},
    {"br height=3", {"a\\n<br height=3>x"}, "a\n\n\n\n\nx\n"},
    {"br height=1 changes nothing", {"a<br height='1'>x"}, "a\nx\n"},
    {"p is a blank line", {"a<p>b</p>c"}, "a\n\nb\n\nc\n"},
    {"tab tag", {"ab<tab>c"}, "ab c\n"},
    {"hr", {"a<hr>b"}, "a\n_________\n\nb\n", 10},
    // Highlighting.
    {"B in capitals",
     {"<B>bold</B>"},
     "\x02"
     "bold\x01\n"},
    {"em, closing with a backslash", {"<em>x<\\em>y"}, "\x02x\x01y\n"},
    {"highlight before a sentence end's blank", {"<b>Stop.</b> Go"}, "\x02Stop.\x01  Go\n"},
    // Quotes.
    {"nested q", {"<q>a <q>b</q> c</q>"}, "\"a 'b' c\"\n"},
    // Hidden content.
    {"title is hidden", {"<title>My game</title>Start"}, "Start\n"},
    {"aboutbox is hidden", {"<aboutbox>by me \\n %x% &amp;</aboutbox>shown"}, "shown\n"},
    {"stray closing tags hide nothing", {"</title></aboutbox>still"}, "still\n"},
    {"unknown tags are ignored", {"a<font color=red size=\"2\">b</font>"}, "ab\n"},
    // Attributes and state across texts.
    {"img alt in single quotes", {"<img src=x alt='A map'>"}, "A map\n"},
    {"sound alt unquoted", {"<sound alt=Boom>"}, "Boom\n"},
    {"alt outside img is not shown", {"<a alt='no'>x"}, "x\n"},
    {"tag split over texts",
     {"a<b", ">b</b", ">c"},
     "a\x02"
     "b\x01"
     "c\n"},
    {"quoted value split over texts", {"<img alt=\"x>", "y\" >z"}, "x>z\n"},
    {"a quoted '>' does not end the tag", {"<font face=\"a>b\">c"}, "c\n"},
    {"tag name cut after 49 bytes", {"<" + std::string(60, 'q') + ">x"}, "x\n"},
    // Entities.
    {"amp with semicolon", {"a&amp;b"}, "a&b\n"},
    {"decimal reference", {"&#38;"}, "&\n"},
    {"hexadecimal reference", {"&#x26;&#X26"}, "&&\n"},
    {"amp without semicolon", {"&amp b"}, "& b\n"},
    {"unknown entity as written", {"&foo;"}, "&foo;\n"},
    {"names are case-sensitive", {"&AMP;"}, "&AMP;\n"},
    {"nbsp does not collapse", {"a&nbsp;&nbsp; &nbsp;b"}, "a   b\n"},
    {"named letters map to code page 437",
     {"&eacute;&uuml;&copy;&mdash;&ndash;"},
     "\x82\x81(c)--\xC4\n"},
    {"code points without a match",
     {"&#8364;&#x1F600;&#99999999999999;&alpha;"},
     "\xFA\xFA\xFA\xFA\n"},
    {"replaced code points", {"&#8482;&#8220;&#338;"}, "(tm)\"\xFA\n"},
    {"entity after a format name cuts it", {"%ab&amp;"}, "%ab&\n"},
    {"ten letters are not a name", {"&amp;&aaaaaaaaaaa;"}, "&&aaaaaaaaaaa;\n"},
};

// Tests are numbered by their position in the table, so inserting a row renumbers those after it;
// the failure message prints the row's own description.
INSTANTIATE_TEST_SUITE_P(Markup, MarkupCase, ::testing::ValuesIn(kMarkupCases));

TEST(Markup, TitleGoesToTheWindowTitle) {
  fmt_env env;
  env.print("\\H+<title>My <b>game</b></title>x");
  EXPECT_EQ(env.title, "My game");
  std::string long_title(300, 't');
  // Markup is still on from the first print. Of the 300 letters 255 are kept, and the new title
  // replaces the old one.
  env.print("<title>" + long_title + "</title>");
  EXPECT_EQ(env.title, std::string(255, 't'));
}

TEST(Markup, TranscriptGetsNoHighlightCodes) {
  fmt_env env;
  std::string name = ::testing::TempDir() + "markup_log.txt";
  // Has to come before the log is opened, since the log takes its markup setting from the screen
  // at that moment.
  env.print("\\H+");
  ASSERT_EQ(txt_log_open(*env.cx, name.c_str()), 0);
  EXPECT_TRUE(env.cx->txt_log.markup);  // copied from the screen stream
  env.run("<B>bold</B> \\(x\\)");
  // Closed before the file is read back, so that all buffered text has reached it.
  txt_log_close(*env.cx);
  EXPECT_EQ(env.screen,
            "\x02"
            "bold\x01 \x02x\x01\n");
  std::FILE* fp = std::fopen(name.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  char buf[64] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, fp);
  std::fclose(fp);
  EXPECT_EQ(std::string(buf, n), "bold x\n");
}

TEST(Markup, ExpansionsFromTheCharacterMapGoToTheFirstNameOfACodePoint) {
  fmt_env env;
  // Code point 8212 is reachable as both &emdash; and &mdash;. Only the first name and the numeric
  // reference take the new "~~"; &mdash; keeps its "--".
  txt_set_expansion(*env.cx, 8212, "~~", 2);
  txt_set_expansion(*env.cx, 12345, "no row", 6);  // ignored
  chmapcx cm;
  txt_set_chmap(*env.cx, cm);
  // Set after the map was installed, so the test relies on the formatter reading this very map. A
  // '#' in the output would mean an expansion was translated again, while 'a' coming out as 'b'
  // proves that the map is in use.
  cm.chmap_output[std::uint8_t{'~'}] = '#';  // expansions are not translated again
  cm.chmap_output[std::uint8_t{'a'}] = 'b';
  EXPECT_EQ(env.run("\\H+&emdash;&#8212;&mdash;a"), "~~~~--b\n");
}

}  // namespace
}  // namespace lumo::txttest
