// Hiding, capture into a cache object, and the transcript.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "errors/err.h"
#include "txt_support.h"

namespace lumo::txttest {
namespace {

std::string file_text(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Members are destroyed in reverse order, so the client goes before the cache it was created on,
// and the error context that mcm_create was given goes last. The capture tests declare this before
// their fmt_env, so the formatter that was handed the client is gone before the client itself.
struct cache_for_capture {
  errcx ec;
  std::unique_ptr<mcmcx> cx;
  std::unique_ptr<mcmcl> cl;
  cache_for_capture() {
    err_init(ec, nullptr, nullptr);
    cx = mcm_create(-1, MCM_MAX_PAGES, -1, std::tmpfile(), nullptr, ec);
    cl = mcm_client_create(*cx, MCM_MAX_MAPS, nullptr, nullptr, nullptr, nullptr);
  }
};

// The handle is an offset into the captured bytes: 0 takes everything and ends the capture, a
// length noted earlier takes only what came after it and leaves the capture running.
std::string take(fmt_env& env, std::uint32_t handle) {
  std::vector<char> out;
  txt_capture_take(*env.cx, handle, out);
  return std::string(out.begin(), out.end());
}

// The result of txt_hide_end depends on an attempt to produce output, not on the call made: empty
// text and a bare flush do not count, while a blank line or an explicit mark does, even with no
// characters.
TEST(Hiding, ReportsWhetherOutputWasAttempted) {
  struct cs {
    const char* what;
    void (*act)(txtcx&);
    bool seen;
  } cases[] = {
      {"text", [](txtcx& c) { txt_print(c, "x"); }, true},
      {"empty text", [](txtcx& c) { txt_print(c, ""); }, false},
      {"blank line", [](txtcx& c) { txt_blank_line(c); }, true},
      {"flush", [](txtcx& c) { txt_flush(c, 0); }, false},
      {"marked", [](txtcx& c) { txt_mark_seen(c); }, true},
  };
  for (const auto& c : cases) {
    fmt_env env;
    // No line end is sent here, so this text is still on an open line while hiding runs. A hidden
    // blank line that leaked would split the final "before after".
    env.print("before");
    txt_hide_start(*env.cx);
    // Both start at the opposite of the expected value, so the checks fail unless txt_hide_state
    // writes both.
    bool hiding = false, seen = true;
    txt_hide_state(*env.cx, hiding, seen);
    EXPECT_TRUE(hiding);
    EXPECT_FALSE(seen);
    c.act(*env.cx);
    EXPECT_EQ(txt_hide_end(*env.cx), c.seen) << c.what;
    env.run(" after");
    EXPECT_EQ(env.screen, "before after\n") << c.what;  // nothing hidden came out
  }
}

TEST(Capture, GrowsPast256BytesAndKeepsEverything) {
  cache_for_capture cache;
  fmt_env env;
  txt_capture_set(*env.cx, *cache.cl, true);
  mcmon obj = txt_capture_object(*env.cx);
  ASSERT_NE(obj, MCMONINV);
  EXPECT_EQ(mcm_objsiz(*cache.cl, obj), 256);
  std::string text;
  // 700 bytes is more than twice the starting 256, so a single doubling of the object would not
  // hold them.
  for (int i = 0; i < 700; ++i) text += static_cast<char>('a' + i % 26);
  env.print(text);
  EXPECT_EQ(txt_capture_length(*env.cx), 700u);
  EXPECT_GE(mcm_objsiz(*cache.cl, obj), 700);
  EXPECT_EQ(take(env, 0), text);
  EXPECT_FALSE(env.cx->txt_screen.capturing);
  EXPECT_EQ(txt_capture_length(*env.cx), 0u);
  // The line end sent by run would push out anything the capture had left behind in the screen's
  // line buffer.
  EXPECT_EQ(env.run(""), "");  // nothing reached the screen
  txt_capture_set(*env.cx, *cache.cl, true);
  EXPECT_EQ(txt_capture_object(*env.cx), obj);  // made once, kept
}

TEST(Capture, NestedHandlesLeaveTheirTextForTheOuterCapture) {
  cache_for_capture cache;
  fmt_env env;
  txt_capture_set(*env.cx, *cache.cl, true);
  env.print("outer ");
  // "outer " is 6 bytes, so the inner handle is 6. Taking from 6 returns "inner" without removing
  // it, " end" is then added behind it, and taking from 0 yields all three parts.
  std::uint32_t inner = txt_capture_length(*env.cx);
  env.print("inner");
  EXPECT_EQ(take(env, inner), "inner");
  EXPECT_TRUE(env.cx->txt_screen.capturing);
  env.print(" end");
  EXPECT_EQ(take(env, 0), "outer inner end");
}

TEST(Capture, EscapesAreStoredAsWrittenAndReplayTheSame) {
  cache_for_capture cache;
  fmt_env env;
  env.formats({{"you", 5}});
  env.props[5] = "you\\n";
  txt_capture_set(*env.cx, *cache.cl, true);
  // Case changes and format strings are resolved while capturing: the first letter arrives as "A"
  // and the property's "you" as "YOU", though the n of its newline escape keeps its case. The lone
  // backslash at the end leaves nothing in the capture.
  env.print("\\^a\\nb\\bc\\td\\ e\\(f\\)\\-\\ng\\H+<b>h</b>%YOU%\\");
  std::string captured = take(env, 0);
  // "\\H" is stored, not performed, so the tags are captured as text too.
  EXPECT_EQ(captured, "A\\nb\\bc\\td\\ e\\(f\\)\\-\\ng\\H+<b>h</b>YOU\\n");
  // A second formatter prints the source text directly, and its bytes are the reference for the
  // replay. The format table and property must match those of env, or the two would differ for
  // reasons unrelated to capturing.
  fmt_env direct;
  direct.formats({{"you", 5}});
  direct.props[5] = "you\\n";
  direct.run("\\^a\\nb\\bc\\td\\ e\\(f\\)\\-\\ng\\H+<b>h</b>%YOU%");
  env.screen.clear();
  env.run(captured);
  EXPECT_EQ(env.screen, direct.screen);
}

TEST(Capture, LayoutTagsAreStoredAsEscapesNotShown) {
  cache_for_capture cache;
  fmt_env env;
  const std::string text = "Hello<br>world<p>x<br><br height=2>y<tab>z<hr>";
  // Markup has to be on before the capture starts. Sent during the capture, the switch would be
  // stored as text and the tags after it would be stored unparsed, as in the test above.
  env.print("\\H+");
  txt_capture_set(*env.cx, *cache.cl, true);
  env.print(text);
  std::string captured = take(env, 0);
  EXPECT_EQ(env.screen, "");
  // A br becomes one newline escape, a p one blank-line escape, and a br with height 2 three of
  // them. The hr turns into a newline, 79 underscores (width 80 less one) and a blank line.
  EXPECT_EQ(captured, "Hello\\nworld\\bx\\n\\b\\b\\by\\tz\\n" + std::string(79, '_') + "\\b");
  fmt_env direct;
  direct.run("\\H+" + text);
  env.run(captured);
  EXPECT_EQ(env.screen, direct.screen);
}

TEST(Capture, TranscriptStillReceivesCapturedText) {
  cache_for_capture cache;
  fmt_env env;
  std::string name = ::testing::TempDir() + "capture_log.txt";
  ASSERT_EQ(txt_log_open(*env.cx, name.c_str()), 0);
  txt_capture_set(*env.cx, *cache.cl, true);
  // The line end from run reaches the transcript but adds nothing to the capture, hence "secret"
  // in one and "secret" plus a newline in the other.
  env.run("secret");
  EXPECT_EQ(take(env, 0), "secret");
  txt_log_close(*env.cx);
  EXPECT_EQ(env.screen, "");
  EXPECT_EQ(file_text(name), "secret\n");
}

TEST(Transcript, FormatStringRunsOncePerStreamAndTextArrivesOnceEach) {
  fmt_env env;
  env.formats({{"you", 5}});
  env.props[5] = "you";
  std::string name = ::testing::TempDir() + "transcript.txt";
  ASSERT_EQ(txt_log_open(*env.cx, name.c_str()), 0);
  env.run("%You% win.");
  // One evaluation for the screen and one for the transcript. The text printed by each evaluation
  // must reach only the stream being formatted, otherwise "You" would show up twice in both
  // places.
  EXPECT_EQ(env.evaluations, 2);
  EXPECT_EQ(env.screen, "You win.\n");
  txt_log_close(*env.cx);
  EXPECT_EQ(file_text(name), "You win.\n");
  EXPECT_FALSE(txt_log_is_open(*env.cx));
}

TEST(Transcript, TypedLineIsWrittenOnceWhileOutputIsNotLive) {
  // What the command-line reader does around reading a line.
  fmt_env env;
  std::string name = ::testing::TempDir() + "typed.txt";
  ASSERT_EQ(txt_log_open(*env.cx, name.c_str()), 0);
  env.run("Room.");
  // While this is off, txt_print reaches the screen but not the transcript, so the prompt has to
  // be logged separately below. The returned value is handed back before the reply is printed, or
  // the reply would be missing from the file.
  bool live = txt_set_live(*env.cx, false);
  txt_print(*env.cx, ">");
  // With false no line end is written, so the typed "look" joins the prompt on the same line; the
  // later call with true ends it.
  txt_log_raw(*env.cx, ">", false);
  txt_flush(*env.cx, 0);
  txt_reset_line_count(*env.cx);
  txt_set_live(*env.cx, live);
  txt_log_raw(*env.cx, "look", true);
  env.run("You see nothing.");
  txt_log_close(*env.cx);
  EXPECT_EQ(file_text(name), "Room.\n>look\nYou see nothing.\n");
  EXPECT_EQ(env.screen, "Room.\n>You see nothing.\n");  // the typed line is the console's
}

TEST(Transcript, OpeningAgainReplacesTheOldOneAndFailureLeavesNone) {
  fmt_env env;
  std::string a = ::testing::TempDir() + "log_a.txt";
  std::string b = ::testing::TempDir() + "log_b.txt";
  ASSERT_EQ(txt_log_open(*env.cx, a.c_str()), 0);
  env.run("one");
  ASSERT_EQ(txt_log_open(*env.cx, b.c_str()), 0);
  env.run("two");
  // Even a failing open first closes the current transcript, which is why log_b.txt is complete
  // without a call to txt_log_close and why "three" reaches neither file.
  EXPECT_EQ(txt_log_open(*env.cx, (::testing::TempDir() + "no/such/dir/x").c_str()), 1);
  EXPECT_FALSE(txt_log_is_open(*env.cx));
  env.run("three");
  txt_log_raw(*env.cx, "nowhere", true);
  EXPECT_EQ(file_text(a), "one\n");
  EXPECT_EQ(file_text(b), "two\n");
}

}  // namespace
}  // namespace lumo::txttest
