// The console built-ins over the plain console: answers, keys and timed events from input
// bytes, the file prompt's line form, the score, "[More]", the transcript, hiding and capture
// with their nesting, the system's identity and the clock; argument errors of each.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

#include "bif_support.h"
#include "console/os_console.h"
#include "console/os_sys.h"
#include "output/txt.h"
#include "shell/cmd.h"
#include "support/pipe_driver.h"

namespace lumo::biftest {
namespace {

using test::console_feed;
using test::console_output;

// Drives the console built-ins end to end: a console_feed supplies the input bytes, the built-in
// runs on the interpreter's stack, and the test compares the stack it leaves and, where it
// matters, the text that reached the screen. con_env joins the parts by pointing the built-in
// context at a text formatter and a line reader. Several tests make calls in a row on one
// environment, because hiding, capture, the transcript and unread input persist between calls, so
// the order of those lines matters. Argument errors are checked beside the normal results.
wr_val S(std::string_view s) { return wr_str(s); }
wr_val N(std::int32_t n) { return wr_num(n); }

// The built-ins with a formatter over this process's console and a line reader.
struct con_env : bif_env {
  console_output screen;
  std::unique_ptr<txtcx> txt = std::make_unique<txtcx>();
  cmdcx cmd;
  con_env() {
    // Comes first because it initialises bcx through bif_init; the formatter and reader are
    // attached to it afterwards.
    begin();
    txt_init(*txt);
    bcx.bifcxtxt = txt.get();
    cmd_init(cmd, *txt, nullptr);
    // bcx now points into this object, as the error log context already does, so a con_env must
    // not be copied or moved.
    bcx.bifcxread = {&cmd, cmd_read_fn, cmd_read_file_name_fn};
  }
  // Calls `f` with `args` as the interpreter would (first argument on top) and returns the
  // stack it leaves, or "error N".
  std::string run(const std::function<void(int)>& f, const std::vector<wr_val>& args) {
    // Does the work of bif_env::call for a callable that takes only the argument count.
    reset();
    for (auto it = args.rbegin(); it != args.rend(); ++it) push(*it);
    const int err = err_of([&] { f(static_cast<int>(args.size())); });
    return err ? "error " + std::to_string(err) : stack();
  }
  std::string yorn(const std::vector<wr_val>& args = {}) {
    return run([&](int argc) { bif_yorn(bcx, argc); }, args);
  }
  std::string input(const std::vector<wr_val>& args = {}) {
    return run([&](int argc) { bif_input(bcx, argc); }, args);
  }
  void print(const char* text) { txt_print(*txt, text); }
};

TEST(ConAnswers, YornByTheFirstCharacterAfterBlanks) {
  struct cs {
    const char* typed;
    const char* stack;
  } cases[] = {
      {"  yes\n", "1"},  {"Y\n", "1"},      {"\n", "-1"},       {"Nope\n", "0"},
      {"no way\n", "0"}, {"maybe\n", "-1"}, {"", "error 1017"},
  };
  // A fresh environment for each row, so input left unread or state kept by the reader cannot
  // reach the next one.
  for (const auto& c : cases) {
    con_env e;
    console_feed keys(c.typed);
    EXPECT_EQ(e.yorn(), c.stack) << c.typed;
  }
  con_env e;
  console_feed keys("y\n");
  EXPECT_EQ(e.yorn({N(1)}), "error 1025");
}

TEST(ConAnswers, QuestionStaysOnTheAnswerLineAndScriptsAnswerToo) {
  con_env e;
  console_feed keys("wait\n");
  test::temp_dir dir;
  // Lines that start with ">" are answers, and the ">" is not part of them. The script is used up
  // first: yorn takes "y", the first input takes the second line, and only then is "wait" read
  // from the keyboard.
  test::write_file(dir.file("a.cmd"), ">y\n>Hello, \\world\n");
  ASSERT_EQ(cmd_open_script(e.cmd, dir.file("a.cmd").c_str(), false), 0);
  e.print("Really quit? ");
  EXPECT_EQ(e.yorn(), "1");
  EXPECT_EQ(e.input(), "'Hello, \\\\world'");  // prints as typed
  EXPECT_EQ(e.input(), "'wait'");
  EXPECT_EQ(e.input(), "error 1017");
  EXPECT_EQ(e.input({S("x")}), "error 1025");
  // The two answers from the script are echoed after the question, but the typed "wait" is not
  // printed by the program.
  EXPECT_EQ(e.screen.text(), "Really quit?  y\nHello, \\world\n");
}

// Special keys come back as names in brackets and plain keys as themselves; both line-end bytes
// give the two characters backslash and n. A lone escape or a modified arrow gives "[?]", whereas
// the sequence before "z" is dropped and the next key is returned.
TEST(ConKeys, InputKeyNames) {
  struct cs {
    const char* typed;
    const char* stack;
  } cases[] = {
      {"\x1b[A", "'[up]'"},
      {"\n", "'\\n'"},
      {"\r", "'\\n'"},
      {"\x7f", "'[bksp]'"},
      {"\x1bq", "'[alt-q]'"},
      {"\x1b", "'[?]'"},
      {"a", "'a'"},
      {"\x1bOP", "'[f1]'"},
      {"\x1b[21~", "'[f10]'"},
      {"\t", "'[tab]'"},
      {"\x1b[6~", "'[page down]'"},
      {"\x1b[1;5D", "'[?]'"},
      {"\x1b[3~", "'[del]'"},
      {"\x1b[24~z", "'z'"},
      {"", "error 1017"},
  };
  for (const auto& c : cases) {
    con_env e;
    console_feed keys(c.typed);
    // PrintToString makes the control bytes readable when a case fails.
    EXPECT_EQ(e.call(bif_inputkey, {}), c.stack) << testing::PrintToString(c.typed);
  }
  con_env e;
  console_feed keys("a");
  EXPECT_EQ(e.call(bif_inputkey, {N(1)}), "error 1025");
}

TEST(ConKeys, InputEventWithAndWithoutATimeLimit) {
  con_env e;
  // The second argument keeps the input open while it is empty, so the first call runs into its
  // time limit instead of the end of input.
  console_feed keys("", true);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(e.call(bif_inputevent, {N(200)}), "[2]");
  // The bound is 10 ms under the limit to tolerate timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
  // Both keys arrive at once; each call takes one, so the down arrow has to stay queued for the
  // next call.
  keys.more("x\x1b[B");
  EXPECT_EQ(e.call(bif_inputevent, {N(200)}), "[1 'x']");
  EXPECT_EQ(e.call(bif_inputevent, {}), "[1 '[down]']");
  // With nothing waiting, a limit of zero or less reports a timeout instead of an error.
  EXPECT_EQ(e.call(bif_inputevent, {N(0)}), "[2]");
  EXPECT_EQ(e.call(bif_inputevent, {N(-5)}), "[2]");
  EXPECT_EQ(e.call(bif_inputevent, {S("soon")}), "error 1003");
  EXPECT_EQ(e.call(bif_inputevent, {N(1), N(2)}), "error 1025");
  keys.close();
  // Once the input is closed, its end is reported as an error even though a time limit was given.
  EXPECT_EQ(e.call(bif_inputevent, {N(200)}), "error 1017");
}

TEST(ConKeys, TimeDelayWaitsAndPushesNothing) {
  con_env e;
  e.print("Wait for it");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(e.call(bif_timeDelay, {N(120)}), "-");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(110));
  EXPECT_EQ(e.screen.text(), "Wait for it");  // flushed before the pause
  EXPECT_EQ(e.call(bif_timeDelay, {N(-1)}), "-");
  EXPECT_EQ(e.call(bif_timeDelay, {}), "error 1025");
  EXPECT_EQ(e.call(bif_timeDelay, {S("1")}), "error 1003");
}

TEST(ConFilePrompt, AsksOnALineAndGivesTheNameEscaped) {
  con_env e;
  console_feed keys("saves\\game1\n");
  e.print("Pending, ");
  // The backslash is doubled in the game string so that it prints as the single one typed.
  EXPECT_EQ(e.call(bif_askfile, {S("Save game as")}), "'saves\\\\game1'");
  EXPECT_EQ(e.call(bif_askfile, {S("File to load"), N(1), N(11)}), "nil");  // end of input
  // The question continues the pending text and gains " >". The typed name is not echoed, so the
  // second question follows directly.
  EXPECT_EQ(e.screen.text(), "Pending, Save game as >File to load >");
  // One argument or three are accepted; two, like none, are refused by count before any type
  // matters.
  EXPECT_EQ(e.call(bif_askfile, {S("a"), N(1)}), "error 1025");
  EXPECT_EQ(e.call(bif_askfile, {}), "error 1025");
  EXPECT_EQ(e.call(bif_askfile, {N(1)}), "error 1007");
  EXPECT_EQ(e.call(bif_askfile, {S("a"), S("save"), N(1)}), "error 1003");
  // A question of 128 characters is too long for the buffer it is converted into, the same error
  // bif_to_text gives when the terminator has no room.
  EXPECT_EQ(e.call(bif_askfile, {S(std::string(128, 'p'))}), "error 1038");
}

TEST(ConScreen, ScoreClearAndMore) {
  con_env e;
  console_feed keys("");
  EXPECT_EQ(e.call(bif_setscore, {N(10), N(5)}), "-");
  EXPECT_STREQ(os_score_text(), "10/5");
  // A single string is shown as it is, with its escapes converted: backslash and t become a real
  // tab. Two numbers are joined with a slash instead.
  EXPECT_EQ(e.call(bif_setscore, {S("Night\\t3")}), "-");
  EXPECT_STREQ(os_score_text(), "Night\t3");
  EXPECT_EQ(e.call(bif_setscore, {S(std::string(80, 's'))}), "error 1038");
  // One argument has to be a string; a lone number is reported as a wrong count, not a wrong type.
  EXPECT_EQ(e.call(bif_setscore, {N(10)}), "error 1025");
  EXPECT_EQ(e.call(bif_setscore, {}), "error 1025");
  EXPECT_EQ(e.call(bif_setscore, {S("a"), N(1)}), "error 1003");

  EXPECT_EQ(e.call(bif_clearscreen, {}), "-");
  EXPECT_EQ(e.call(bif_clearscreen, {N(1)}), "error 1025");
  // Nobody at a terminal to answer: the line ends and no "[More]" is shown.
  e.print("abc");
  EXPECT_EQ(e.call(bif_morePrompt, {}), "-");
  EXPECT_EQ(e.call(bif_morePrompt, {N(1)}), "error 1025");
  EXPECT_EQ(e.screen.text(), "abc\n");
}

TEST(ConTranscript, LoggingOpensAndClosesAndSaysWhetherItOpened) {
  con_env e;
  test::temp_dir dir;
  const std::string log = dir.file("game.log");
  EXPECT_EQ(e.call(bif_logging, {wr_true()}), "nil");
  EXPECT_EQ(e.call(bif_logging, {S(log)}), "true");
  EXPECT_EQ(e.call(bif_logging, {wr_true()}), "true");  // only asks
  e.print("Logged.\\n");
  // Closing says whether there was a transcript to close.
  EXPECT_EQ(e.call(bif_logging, {wr_nil()}), "true");
  EXPECT_EQ(e.call(bif_logging, {wr_nil()}), "nil");
  EXPECT_EQ(e.call(bif_logging, {wr_true()}), "nil");
  e.print("Not logged.\\n");
  // Only the text printed while the transcript was open is in the file, with its line-end escape
  // converted.
  EXPECT_EQ(test::read_file(log), "Logged.\n");
  // A file that cannot be created, or a directory, leaves no transcript open.
  for (const std::string& bad : {dir.file("no/such/dir/x.log"), dir.path()}) {
    // Opens a good transcript first, so that the failed attempt has something to close: a failed
    // open must also end the transcript that was running.
    EXPECT_EQ(e.call(bif_logging, {S(log)}), "true");
    EXPECT_EQ(e.call(bif_logging, {S(bad)}), "nil") << bad;
    EXPECT_FALSE(txt_log_is_open(*e.txt)) << bad;
  }
  EXPECT_EQ(e.call(bif_logging, {}), "error 1025");
  EXPECT_EQ(e.call(bif_logging, {N(1)}), "error 1007");
}

// Starting to hide returns the state before it: 0 for not hiding, 1 for hiding with nothing seen,
// 2 for hiding with output seen. Passing that number back ends the stretch and restores the state,
// and the answer says whether the stretch had output. Nil ends hiding just as 0 does.
TEST(ConHiding, OuthideReportsOutputAndNests) {
  con_env e;
  // A stretch with output, then one without.
  EXPECT_EQ(e.call(bif_outhide, {wr_true()}), "0");
  e.print("hidden ");
  EXPECT_EQ(e.call(bif_outhide, {N(0)}), "true");
  e.print("shown ");
  EXPECT_EQ(e.call(bif_outhide, {wr_true()}), "0");
  EXPECT_EQ(e.call(bif_outhide, {wr_nil()}), "nil");
  // Inner stretches: the outer one's state comes back with the value the inner start gave.
  EXPECT_EQ(e.call(bif_outhide, {wr_true()}), "0");
  EXPECT_EQ(e.call(bif_outhide, {wr_true()}), "1");  // hiding, nothing seen yet
  e.print("inner");
  // Restores the outer stretch, but "inner" counts as output there too, which is why the next
  // start returns 2 and not 1.
  EXPECT_EQ(e.call(bif_outhide, {N(1)}), "true");
  EXPECT_EQ(e.call(bif_outhide, {wr_true()}), "2");  // hiding, output seen
  EXPECT_EQ(e.call(bif_outhide, {N(2)}), "nil");     // nothing in it; the outer saw output
  EXPECT_EQ(e.call(bif_outhide, {N(0)}), "true");
  txt_flush(*e.txt, 0);
  // Neither "hidden " nor "inner" may turn up later: hidden text is dropped, not held back.
  EXPECT_EQ(e.screen.text(), "shown ");
  EXPECT_EQ(e.call(bif_outhide, {N(3)}), "error 1024");
  e.push(N(3));
  // Calls the built-in directly, because `call` keeps only the error number and loses the name
  // carried with it.
  EXPECT_EQ(e.err_arg([&] { bif_outhide(e.bcx, 1); }), "outhide");
  EXPECT_EQ(e.call(bif_outhide, {S("x")}), "error 1003");
  EXPECT_EQ(e.call(bif_outhide, {}), "error 1025");
}

TEST(ConCapture, OutcaptureTakesTextAndNests) {
  con_env e;
  // Nil means no capture has been made; after one has ended, the same call gives an empty string,
  // as further down.
  EXPECT_EQ(e.call(bif_outcapture, {N(0)}), "nil");  // no capture yet
  EXPECT_EQ(e.call(bif_outcapture, {wr_true()}), "0");
  e.print("abc");
  EXPECT_EQ(e.call(bif_outcapture, {N(0)}), "'abc'");
  e.print("shown");
  txt_flush(*e.txt, 0);
  EXPECT_EQ(e.screen.text(), "shown");
  // A nested capture gets its own part and leaves capturing on for the outer one.
  EXPECT_EQ(e.call(bif_outcapture, {wr_true()}), "0");
  e.print("a");
  // Gives 1 after the single captured character "a". Passing 1 back returns what was captured
  // after that character, escapes kept as printed, and leaves the capture running.
  EXPECT_EQ(e.call(bif_outcapture, {wr_true()}), "1");
  e.print("b\\(c\\)");
  EXPECT_EQ(e.call(bif_outcapture, {N(1)}), "'b\\(c\\)'");
  e.print("d");
  EXPECT_EQ(e.call(bif_outcapture, {N(9)}), "''");
  EXPECT_EQ(e.call(bif_outcapture, {N(0)}), "'ab\\(c\\)d'");
  EXPECT_EQ(e.call(bif_outcapture, {N(0)}), "''");
  EXPECT_EQ(e.call(bif_outcapture, {S("x")}), "error 1023");
  e.push(wr_nil());
  EXPECT_EQ(e.err_arg([&] { bif_outcapture(e.bcx, 1); }), "outcapture");
  EXPECT_EQ(e.call(bif_outcapture, {}), "error 1025");
}

// Codes without an answer give nil whatever follows them, as 99 does with two extra arguments,
// while codes 1 and 3 refuse extra arguments.
TEST(ConSystem, SystemInfoCodes) {
  con_env e;
  struct cs {
    std::vector<wr_val> args;
    const char* stack;
  } cases[] = {
      {{N(1)}, "true"},
      {{N(2)}, "'2.3.0'"},
      {{N(3)}, "'MSDOS'"},
      {{N(4)}, "0"},
      {{N(14)}, "0"},
      {{N(19)}, "nil"},
      {{N(19), N(5)}, "nil"},
      {{N(99), N(1), N(2)}, "nil"},
      {{N(0)}, "nil"},
      {{N(15)}, "nil"},
      {{N(1), N(5)}, "error 1025"},
      {{N(3), S("a")}, "error 1025"},
      {{}, "error 1025"},
      {{S("x")}, "error 1003"},
  };
  for (const auto& c : cases) EXPECT_EQ(e.call(bif_systemInfo, c.args), c.stack);
  // The answer to code 19 follows the screen's markup setting, so it turns from nil to true.
  e.txt->txt_screen.markup = true;
  EXPECT_EQ(e.call(bif_systemInfo, {N(19)}), "true");
}

TEST(ConSystem, GettimeForms) {
  con_env e;
  for (const std::vector<wr_val>& args : {std::vector<wr_val>{}, std::vector<wr_val>{N(1)}}) {
    // Read before the call and again after it, so the returned seconds must fall between the two.
    const std::time_t before = std::time(nullptr);
    e.call(bif_gettime, args);
    ASSERT_EQ(run_depth(*e.rcx), 1u);
    const val v = run_value(*e.rcx, e.rcx->runcxsp[-1]);
    ASSERT_EQ(v.type, DAT_LIST);
    ASSERT_EQ(lst_count(e.ec, v.blk), 9u);
    std::int32_t n[9];
    bytes rest = lst_content(e.ec, v.blk);
    for (std::int32_t& x : n) {
      // A number in a list takes five bytes, one for the type and four for the value, so the value
      // starts at offset 1 and the next element at 5.
      x = ld_i32(rest.data() + 1);
      rest = rest.subspan(5);
    }
    EXPECT_GE(n[8], before);
    EXPECT_LE(n[8], std::time(nullptr));
    std::tm t{};
    // The expected fields come from the returned seconds, not from a new clock reading, so a
    // second passing in between cannot fail the test.
    const std::time_t at = n[8];
    localtime_r(&at, &t);
    // The C library counts years from 1900, and months, weekdays and days of the year from 0,
    // while the game counts from 1: January is 1 and Sunday is 1.
    const std::int32_t want[8] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday + 1,
                                  t.tm_yday + 1,    t.tm_hour,    t.tm_min,  t.tm_sec};
    EXPECT_EQ(std::vector<std::int32_t>(n, n + 8), std::vector<std::int32_t>(want, want + 8));
  }
  const std::uint32_t t0 = os_clock_ms();
  e.call(bif_gettime, {N(2)});
  const std::uint32_t ms = static_cast<std::uint32_t>(run_num(e.rcx->runcxsp[-1]));
  // The unsigned difference stays right if the millisecond clock wraps, and a value earlier than
  // t0 becomes huge and fails.
  EXPECT_LE(ms - t0, 1000u);
  EXPECT_EQ(e.call(bif_gettime, {N(3)}), "error 1024");
  e.push(N(3));
  EXPECT_EQ(e.err_arg([&] { bif_gettime(e.bcx, 1); }), "gettime");
  EXPECT_EQ(e.call(bif_gettime, {S("x")}), "error 1003");
  EXPECT_EQ(e.call(bif_gettime, {N(1), N(2)}), "error 1025");
}

}  // namespace
}  // namespace lumo::biftest
