// Parser messages: every default text as printed, the game's replacements through both hooks
// with the arguments they receive, the message buffer's limits, and when messages keep quiet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/txt.h"
#include "parser/vocmsg.h"
#include "tok_env.h"

namespace lumo::parsetest {
namespace {

// Each message printed between "<" and ">" with the arguments its text asks for.
TEST(ParserMessages, DefaultTexts) {
  parse_env e;
  e.go();
  struct row {
    int num;
    std::vector<voc_arg> args;
    const char* printed;
  };
  // These are the texts after formatting and printing, so quotes stand bare here although the
  // stored defaults write them with a backslash for the formatter.
  const std::vector<row> rows = {
      {1, {'#'}, "I don't understand the punctuation \"#\"."},
      {2, {"zorkmid"}, "I don't know the word \"zorkmid\"."},
      {3, {"lamp"}, "The word \"lamp\" refers to too many objects."},
      {4, {}, "I think you left something out after \"all of\"."},
      {5, {}, "There's something missing after \"both of\"."},
      {6, {}, "I expected a noun after \"of\"."},
      {7, {}, "An article must be followed by a noun."},
      {9, {"red lamp"}, "I don't see any red lamp here."},
      {10, {"lamp"}, "You're referring to too many objects with \"lamp\"."},
      {11, {}, "You're referring to too many objects."},
      {12, {}, "You can only speak to one person at a time."},
      {13, {"it"}, "I don't know what you're referring to with 'it'."},
      {14, {}, "I don't know what you're referring to."},
      {15, {}, "I don't see what you're referring to."},
      {16, {}, "I don't see that here."},
      {17, {}, "There's no verb in that sentence!"},
      {18, {}, "I don't understand that sentence."},
      {19, {}, "There are words after your command I couldn't use."},
      {20, {"up"}, "I don't know how to use the word \"up\" like that."},
      {21, {}, "There appear to be extra words after your command."},
      {23, {}, "internal error: verb has no action, doAction, or ioAction"},
      {24, {}, "I don't recognize that sentence."},
      {25, {}, "You can't use multiple indirect objects."},
      {26, {}, "There's no command to repeat."},
      {27, {}, "You can't repeat that command."},
      {28, {}, "You can't use multiple objects with this command."},
      {29, {}, "I think you left something out after \"any of\"."},
      {30, {2}, "I only see 2 of those."},
      {31, {}, "You can't talk to that."},
      {32, {}, "Internal game error: preparseCmd returned an invalid list"},
      {33, {}, "Internal game error: preparseCmd command too long"},
      {34, {}, "Internal game error: preparseCmd loop"},
      {100, {}, "Let's try it again: "},
      {101, {"book"}, "Which book do you mean, "},
      {102, {}, ", "},
      {103, {}, "or "},
      {104, {}, "?"},
      {110, {}, "I don't know how to "},
      {111, {}, " "},
      {112, {}, " anything "},
      {113, {}, "to"},
      {114, {}, " "},
      {115, {}, "."},
      {120, {}, ": "},
      {130, {}, "("},
      {131, {}, ")"},
      {132, {}, " "},
      {140, {}, "What do you want to "},
      {141, {}, " it "},
      {142, {}, "to"},
      {143, {}, "?"},
      {144, {}, " them "},
      {145, {}, " him "},
      {146, {}, " her "},
      {147, {}, " them "},
      {148, {}, "What do you want "},
      {149, {}, " to "},
      {160, {"button"}, "You'll have to be more specific about which button you mean."},
      {200, {}, ": "},
  };
  for (const row& r : rows) {
    // One environment serves all rows, so the previous message has to be cleared first.
    e.clear_output();
    // The brackets keep blanks at either end of a message from standing at the edge of the line:
    // message 111 is a single blank and must come out as "< >".
    txt_print(*e.fmt.cx, "<");
    const char* fmt = voc_msg_default(r.num);
    // Stops the test at a number without text, before the null pointer could reach the formatting
    // call.
    ASSERT_NE(fmt, nullptr) << r.num;
    char out[VOC_MSG_SIZE];
    voc_msg_format(out, sizeof out, fmt, r.args);
    txt_print(*e.fmt.cx, out);
    txt_print(*e.fmt.cx, ">");
    EXPECT_EQ(e.output(), "<" + std::string(r.printed) + ">") << "message " << r.num;
  }
  // The numbers the parser leaves unused have no text.
  EXPECT_EQ(voc_msg_default(8), nullptr);
  EXPECT_EQ(voc_msg_default(22), nullptr);
}

// The texts the game is given keep the formatter's escapes.
TEST(ParserMessages, GameHooksReceiveNumberTextAndParameters) {
  struct row {
    const char* name;
    bool param_fn;  // the hook with parameters, else the plain one
    int num;
    std::vector<voc_arg> args;
    // A string replaces the default text and still has its % codes filled in; nil, true or a
    // number leaves the default in place.
    wr_val ret;
    // The arguments of the hook's one call: the number, the unformatted text, then any parameters.
    const char* log;
    const char* printed;
  };
  const std::vector<row> rows = {
      {"param, a phrase",
       true,
       9,
       {"red lamp"},
       wr_str("You see no %s."),
       "[[9 'I don't see any %s here.' 'red lamp']]",
       "You see no red lamp."},
      {"param, a character",
       true,
       1,
       {'#'},
       wr_str("Bad: %c!"),
       "[[1 'I don't understand the punctuation \\\"%c\\\".' '#']]",
       "Bad: #!"},
      {"param, a number",
       true,
       30,
       {2},
       wr_str("Just %d."),
       "[[30 'I only see %d of those.' 2]]",
       "Just 2."},
      {"param, no parameters",
       true,
       17,
       {},
       wr_nil(),
       "[[17 'There's no verb in that sentence!']]",
       "There's no verb in that sentence!"},
      {"plain, two arguments",
       false,
       9,
       {"red lamp"},
       wr_str("No %s, sorry."),
       "[[9 'I don't see any %s here.']]",
       "No red lamp, sorry."},
      {"plain, true keeps the text",
       false,
       16,
       {},
       wr_true(),
       "[[16 'I don't see that here.']]",
       "I don't see that here."},
      {"plain, a number keeps the text",
       false,
       16,
       {},
       wr_num(5),
       "[[16 'I don't see that here.']]",
       "I don't see that here."},
  };
  for (const row& r : rows) {
    parse_env e;
    // A hook receives the number and the text, and the parameter hook one more argument for each
    // parameter: 3 for "red lamp", 2 for message 17, which has none.
    const mcmon hook = e.logger(r.param_fn ? 2 + static_cast<int>(r.args.size()) : 2, r.ret);
    // The hook is installed before go(), as in the other tests that use one.
    e.g.set_req(r.param_fn ? "parse_error_param_fn" : "parse_error_fn", hook);
    e.go();
    // Rows hold at most one argument. The default branch passes only the first, so a row with two
    // would need a case of its own.
    switch (r.args.size()) {
      case 0: voc_msg(e.io, r.num); break;
      default: voc_msg(e.io, r.num, {r.args[0]}); break;
    }
    // For a plain hook this shows that the parameter is withheld from the call, even though "No
    // %s, sorry." is still filled in with "red lamp" afterwards.
    EXPECT_EQ(e.log(), r.log) << r.name;
    EXPECT_EQ(e.output(), r.printed) << r.name;
    // The run stack must be empty again, with neither the hook's arguments nor its returned value
    // left on it.
    EXPECT_EQ(run_depth(*e.rcx), 0u) << r.name;
  }
}

// With both hooks the one that takes parameters is the one called.
TEST(ParserMessages, ParameterHookWinsOverPlainHook) {
  parse_env e;
  const mcmon plain = e.logger(2, wr_str("plain"));
  const mcmon param = e.logger(3, wr_str("param %s"));
  e.g.set_req("parse_error_fn", plain);
  e.g.set_req("parse_error_param_fn", param);
  e.go();
  voc_msg(e.io, 2, {"xyzzy"});
  // A single entry in the log shows that the plain hook was not called as well, not merely that
  // its text was ignored.
  EXPECT_EQ(e.log(), "[[2 'I don't know the word \\\"%s\\\".' 'xyzzy']]");
  EXPECT_EQ(e.output(), "param xyzzy");
}

TEST(ParserMessages, LongReplacementIsCutTo399Bytes) {
  parse_env e;
  // The 500 bytes contain no % codes and message 16 takes no arguments, so the length of the
  // hook's text alone causes the cut. The 399 bytes left are VOC_MSG_SIZE less the terminating
  // zero.
  e.g.set_req("parse_error_fn", e.logger(2, wr_str(std::string(500, 'x'))));
  e.go();
  voc_msg(e.io, 16);
  std::string out = e.output();
  std::erase(out, '\n');  // the formatter breaks the long word over lines
  EXPECT_EQ(out, std::string(399, 'x'));
}

// Formatting stays inside the buffer whatever the arguments, and a cut never leaves half of a
// backslash pair behind.
TEST(ParserMessages, FormattingStaysInsideTheBuffer) {
  const std::string big(300, 'a');
  char out[VOC_MSG_SIZE];
  struct row {
    const char* fmt;
    std::vector<voc_arg> args;
    // Counts the terminating zero, so size 1 leaves room for an empty string only.
    std::size_t size;
    std::string want;
  };
  // The first row would need 902 bytes; 300 + 1 + 98 fill the 399 available. A %s without an
  // argument prints nothing, while an unknown code such as %x stays as written. In the size 6 row
  // five bytes fit, "ab" and three backslashes; the odd one is dropped, as it would otherwise pair
  // with whatever is printed next.
  const std::vector<row> rows = {
      {"%s-%s-%s",
       {big.c_str(), big.c_str(), big.c_str()},
       VOC_MSG_SIZE,
       big + "-" + std::string(98, 'a')},
      {"100%% %d%c%s", {7, 'z', "end"}, VOC_MSG_SIZE, "100% 7zend"},
      {"%x stays, %s is gone", {}, VOC_MSG_SIZE, "%x stays,  is gone"},
      {"trailing %", {}, VOC_MSG_SIZE, "trailing %"},
      {"ab\\\\\\\"cd", {}, 6, "ab\\\\"},  // cut after three backslashes: two remain
      {"ab\\\"cd", {}, 4, "ab"},          // cut after one: none remains
      {"abc", {}, 1, ""},
  };
  for (const row& r : rows) {
    // The same buffer serves every row, with r.size as the limit, so each result must end with its
    // own zero or bytes of the row before would show.
    const std::size_t n = voc_msg_format(out, r.size, r.fmt, r.args);
    EXPECT_EQ(std::string(out), r.want) << r.fmt;
    // The returned length is what remains after the cut and after a dropped backslash, without the
    // terminating zero.
    EXPECT_EQ(n, r.want.size()) << r.fmt;
  }
}

// Pending unknown words silence voc_msg but not voc_msg_always; a message ends hiding.
TEST(ParserMessages, QuietWhileUnknownWordsArePending) {
  parse_env e;
  e.go();
  // A count above zero is enough to silence voc_msg, with or without arguments; the code that asks
  // the player for something uses voc_msg_always to get through.
  e.vcx.unknown_count = 1;
  voc_msg(e.io, 16);
  voc_msg(e.io, 9, {"lamp"});
  EXPECT_EQ(e.output(), "");
  voc_msg_always(e.io, 140);
  EXPECT_EQ(e.output(), "What do you want to ");
  e.clear_output();
  // Back to zero first, since otherwise voc_msg would stay silent and the check on hidden output
  // would prove nothing.
  e.vcx.unknown_count = 0;
  // Output is hidden from here on, so the message can be seen only if voc_msg itself ends the
  // hiding before it prints.
  txt_hide_start(*e.fmt.cx);
  voc_msg(e.io, 16);
  EXPECT_EQ(e.output(), "I don't see that here.");
  EXPECT_TRUE(e.fmt.cx->txt_shown);
  voc_msg(e.io, 19, VOC_MSG_UNUSED_WORDS_THAT, {});
  EXPECT_EQ(e.output(),
            "I don't see that here.There are words after your command that I couldn't use.");
}

}  // namespace
}  // namespace lumo::parsetest
