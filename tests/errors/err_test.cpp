// Error signals, argument slots, message expansion and the message table.
#include "errors/err.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "errors/msg.h"

namespace lumo {
namespace {

// Gets a frame the way callers do: throws error 604 with the arguments, catches the signal and
// returns a copy of its frame, which outlives the exception. The throw also puts the string cursor
// of ec back to 0, so strings for one frame must be saved after the previous call.
err_frame frame_of(std::initializer_list<err_arg> args, errcx& ec) {
  try {
    err_throw_args(ec, 604, ERR_FAC_MORV, args);
  } catch (const err_signal& e) {
    return e.frame;
  }
  // Reached only if err_throw_args returned instead of throwing.
  return err_frame();
}

// The size must not exceed the 256 bytes of the local buffer, since err_expand takes it as the
// limit.
std::string expand(const char* fmt, const err_frame& fr, std::size_t size = 256) {
  char out[256];
  err_expand(out, size, fmt, fr);
  return out;
}

TEST(Err, SignalCarriesNumberFacilityAndArguments) {
  errcx ec;
  err_init(ec, nullptr, nullptr);
  try {
    err_arg name = err_save_string(ec, "lamp");
    err_throw_args(ec, 604, "MORVIAN-LONG", {name, err_num(-3)});
    FAIL() << "err_throw_args returned";
  } catch (const err_signal& e) {
    EXPECT_EQ(e.number(), 604);
    EXPECT_STREQ(e.frame.facility, "MORVIA");  // cut to six characters
    // An assertion that ends the test, because the checks below index the arguments.
    ASSERT_EQ(e.frame.argc, 2);
    EXPECT_STREQ(e.frame.arg_str(0), "lamp");
    EXPECT_EQ(e.frame.args[1].num, -3);
  }
  EXPECT_EQ(ec.errcxofs, 0u);  // the string cursor goes back to 0 at every signal
}

TEST(Err, RethrowDeliversTheSameError) {
  errcx ec;
  err_init(ec, nullptr, nullptr);
  try {
    try {
      err_throw_args(ec, 617, ERR_FAC_MORV, {err_save_string(ec, "res.dat")});
    } catch (const err_signal& e) {
      err_rethrow(e);
    }
  } catch (const err_signal& outer) {
    EXPECT_EQ(outer.number(), 617);
    EXPECT_STREQ(outer.frame.arg_str(0), "res.dat");
  }
}

TEST(Err, SavedStringsAreCutToTheBuffer) {
  errcx ec;
  err_init(ec, nullptr, nullptr);
  std::string big(600, 'x');
  err_arg first = err_save_string(ec, big);
  // Both strings are saved before any signal; a throw in between would reset the cursor and give
  // this one room again.
  err_arg second = err_save_string(ec, "after");
  err_frame fr = frame_of({first, second}, ec);
  EXPECT_EQ(std::strlen(fr.arg_str(0)), ERR_STRBUF_SIZE - 1);
  EXPECT_STREQ(fr.arg_str(1), "");  // no room left: an empty text, never past the buffer
}

TEST(Err, ExpandDirectives) {
  errcx ec;
  err_init(ec, nullptr, nullptr);
  err_frame none = frame_of({}, ec);
  // Later saves start again at offset 0, so the check on this frame also shows that "lamp"
  // survives them.
  err_frame name = frame_of({err_save_string(ec, "lamp")}, ec);
  err_frame two = frame_of({err_save_string(ec, "a"), err_num(7)}, ec);
  err_frame neg = frame_of({err_num(-1), err_num(-1)}, ec);
  EXPECT_EQ(expand("undefined object \"%s\"", name), "undefined object \"lamp\"");
  // A directive without an argument expands to nothing, so both blanks around it remain.
  EXPECT_EQ(expand("count %d here", none), "count  here");
  EXPECT_EQ(expand("only %s", two), "only a");
  // The same -1 read as unsigned 32 bits is 4294967295.
  EXPECT_EQ(expand("%d %u", neg), "-1 4294967295");
  EXPECT_EQ(expand("100%% sure, %q gone", none), "100% sure,  gone");
  EXPECT_EQ(expand("a\\%b\\", none), "a%b");
  EXPECT_EQ(expand("trailing %", none), "trailing ");
}

TEST(Err, ExpandStopsAtTheLimitAndReportsTheFullLength) {
  errcx ec;
  err_init(ec, nullptr, nullptr);
  err_frame none = frame_of({}, ec);
  char out[8];
  std::memset(out, '#', sizeof out);
  // Twenty letters meet an 8-byte buffer: seven and the terminator are stored, yet 20 is returned,
  // so a result of at least the size means the text was cut.
  EXPECT_EQ(err_expand(out, sizeof out, "abcdefghijklmnopqrst", none), 20u);
  EXPECT_STREQ(out, "abcdefg");
}

TEST(Err, ReportCallsTheLogFunctionWithoutUnwinding) {
  struct seen {
    int number = 0;
    std::string text;
  } got;
  errcx ec;
  err_init(
      ec,
      [](void* ctx, const char*, int number, const err_frame& fr) {
        auto* s = static_cast<seen*>(ctx);
        s->number = number;
        s->text = fr.arg_str(0);
      },
      &got);
  // There is no try block here, so a signal thrown by the report would fail the test.
  err_report(ec, 1037, ERR_FAC_MORV, {err_save_string(ec, "room")});
  EXPECT_EQ(got.number, 1037);
  EXPECT_EQ(got.text, "room");
}

TEST(Msg, LookupByNumber) {
  struct {
    int number;
    const char* text;
  } cases[] = {
      {1, "fatal: out of memory"},
      {3118, ""},
      {3100, "usage: lumo [options] file"},
      {0, "unknown error"},
      {17, "unknown error"},
      {-5, "unknown error"},
      {99999, "unknown error"},
      {700, "character table file \"%s\" not found for internal character set \"%s\""},
      {4004, "can't find object \"%s\" (it's used in an icon resource)"},
  };
  // Known numbers with an empty text, like 3118, stay distinct from unlisted ones, and "%s" comes
  // back unexpanded.
  for (const auto& c : cases) {
    char buf[128];
    msg_lookup(buf, sizeof buf, c.number);
    EXPECT_STREQ(buf, c.text) << c.number;
  }
  // Five bytes hold four characters and the terminator.
  char small[5];
  msg_lookup(small, sizeof small, 1);
  EXPECT_STREQ(small, "fata");
}

}  // namespace
}  // namespace lumo
