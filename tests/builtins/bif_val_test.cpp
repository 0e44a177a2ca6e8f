// The value built-ins, called with the calling convention the interpreter uses: argument
// counts, type and range errors, results and what stays on the stack.
#include <gtest/gtest.h>

#include "bif_support.h"
#include "output/txt.h"
#include "vocab/voccx.h"

namespace lumo::biftest {
namespace {

struct val_case {
  int bif;                   // built-in number
  std::vector<wr_val> args;  // first argument first
  std::string stack;         // what the stack holds afterwards, or "error N"
  std::string printed = "";
};

class ValueBuiltins : public ::testing::TestWithParam<val_case> {};

constexpr int SAY = 0, CAR = 1, CDR = 2, LENGTH = 3, RAND = 5, SUBSTR = 6, CVTSTR = 7, CVTNUM = 8,
              UPPER = 9, LOWER = 10, FIND = 12, DATATYPE = 14, SETVERSION = 17, DEBUGTRACE = 36,
              INTERSECT = 45, G_SOUND = 74;

wr_val L(std::vector<wr_val> v) { return wr_list(std::move(v)); }
wr_val S(std::string_view s) { return wr_str(s); }
wr_val N(std::int32_t n) { return wr_num(n); }

TEST_P(ValueBuiltins, Case) {
  bif_env e;
  e.begin();
  const val_case& c = GetParam();
  EXPECT_EQ(e.call(c.bif, c.args), c.stack);
  EXPECT_EQ(e.out, c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValueBuiltins,
    ::testing::Values(
        // say: numbers, strings, nil; a second argument stays; anything else 1023
        val_case{SAY, {N(-42)}, "-", "-42"}, val_case{SAY, {S("hi\\n")}, "-", "hi\\n"},
        val_case{SAY, {wr_nil()}, "-"}, val_case{SAY, {S("a"), N(7)}, "7", "a"},
        val_case{SAY, {wr_obj(1)}, "error 1023"}, val_case{SAY, {}, "error 1025"},
        val_case{SAY, {N(1), N(2), N(3)}, "error 1025"},
        // car, cdr
        val_case{CAR, {L({S("x"), N(2)})}, "'x'"},
        val_case{CAR, {L({L({N(1), N(2)}), N(3)})}, "[1 2]"}, val_case{CAR, {L({})}, "nil"},
        val_case{CAR, {S("ab")}, "error 1023"},
        val_case{CDR, {L({N(1), S("a"), wr_nil()})}, "['a' nil]"},
        val_case{CDR, {L({S("long first"), N(9)})}, "[9]"}, val_case{CDR, {L({N(1)})}, "[]"},
        val_case{CDR, {L({})}, "nil"}, val_case{CDR, {N(1)}, "error 1023"},
        // length
        val_case{LENGTH, {S("hello")}, "5"}, val_case{LENGTH, {S("")}, "0"},
        val_case{LENGTH, {L({N(1), L({N(2), N(3)}), S("x")})}, "3"}, val_case{LENGTH, {L({})}, "0"},
        val_case{LENGTH, {N(5)}, "error 1023"},
        // rand: the same sequence in every run, 0 for 0
        val_case{RAND, {N(10)}, "6"}, val_case{RAND, {N(0)}, "0"},
        val_case{RAND, {S("x")}, "error 1023"},
        // substr
        val_case{SUBSTR, {S("hello"), N(6), N(3)}, "''"},
        val_case{SUBSTR, {S("hello"), N(4), N(10)}, "'lo'"},
        val_case{SUBSTR, {S("hello"), N(2), N(3)}, "'ell'"},
        val_case{SUBSTR, {S("hello"), N(1), N(0)}, "''"},
        val_case{SUBSTR, {S("hello"), N(0), N(1)}, "error 1024"},
        val_case{SUBSTR, {S("hello"), N(1), N(-1)}, "error 1024"},
        val_case{SUBSTR, {N(5), N(1), N(1)}, "error 1023"},
        val_case{SUBSTR, {S("h"), S("1"), N(1)}, "error 1023"},
        val_case{SUBSTR, {S("h"), N(1), wr_nil()}, "error 1023"},
        val_case{SUBSTR, {S("h"), N(1)}, "error 1025"},
        // cvtstr: numbers, nil and true; any other type 1023
        val_case{CVTSTR, {N(-7)}, "'-7'"}, val_case{CVTSTR, {wr_nil()}, "'nil'"},
        val_case{CVTSTR, {wr_true()}, "'true'"}, val_case{CVTSTR, {S("5")}, "error 1023"},
        val_case{CVTSTR, {L({})}, "error 1023"},
        // cvtnum
        val_case{CVTNUM, {S("  -  42abc")}, "-42"}, val_case{CVTNUM, {S("abc")}, "0"},
        val_case{CVTNUM, {S("nil")}, "nil"}, val_case{CVTNUM, {S("true")}, "true"},
        val_case{CVTNUM, {S(" nil")}, "0"}, val_case{CVTNUM, {S("\t\r\n17")}, "17"},
        val_case{CVTNUM, {S("4294967297")}, "1"}, val_case{CVTNUM, {N(5)}, "error 1007"},
        // upper, lower: escapes are left alone, only ASCII letters change
        val_case{UPPER, {S("a\\tb")}, "'A\\tB'"}, val_case{UPPER, {S("\\n")}, "'\\n'"},
        val_case{UPPER, {S("mIxEd 9\xe9z\\")}, "'MIXED 9\xe9Z\\'"},
        val_case{LOWER, {S("ABC\\N")}, "'abc\\N'"}, val_case{UPPER, {N(5)}, "error 1023"},
        // find: strings and lists
        val_case{FIND, {S("hello"), S("ll")}, "3"}, val_case{FIND, {S("hello"), S("")}, "1"},
        val_case{FIND, {S(""), S("")}, "1"}, val_case{FIND, {S("hello"), S("lo!")}, "nil"},
        val_case{FIND, {L({N(1), wr_nil(), S("a"), wr_true()}), wr_nil()}, "2"},
        val_case{FIND, {L({N(1), wr_nil(), S("a"), wr_true()}), wr_true()}, "4"},
        val_case{FIND, {L({N(1), S("a")}), S("a")}, "2"},
        val_case{FIND, {L({N(0), L({N(1), N(2)})}), L({N(1), N(2)})}, "2"},
        val_case{FIND, {L({wr_obj(3)}), wr_fnptr(3)}, "nil"},
        val_case{FIND, {S("hello"), N(5)}, "error 1007"},
        val_case{FIND, {N(5), N(5)}, "error 1023"},
        // datatype
        val_case{DATATYPE, {N(5)}, "1"}, val_case{DATATYPE, {wr_obj(2)}, "2"},
        val_case{DATATYPE, {S("x")}, "3"}, val_case{DATATYPE, {wr_nil()}, "5"},
        val_case{DATATYPE, {L({})}, "7"}, val_case{DATATYPE, {wr_true()}, "8"},
        val_case{DATATYPE, {wr_fnptr(2)}, "10"}, val_case{DATATYPE, {wr_propptr(2)}, "13"},
        // intersect: order and repetitions of the shorter list (the first on a tie)
        val_case{INTERSECT, {L({N(1), N(2), N(3)}), L({N(3), N(2)})}, "[3 2]"},
        val_case{INTERSECT, {L({N(1), N(1), N(2)}), L({N(1), N(5), N(6), N(7)})}, "[1 1]"},
        val_case{INTERSECT, {L({N(1), S("a")}), L({S("a"), N(1)})}, "[1 'a']"},
        val_case{INTERSECT, {L({}), L({N(1)})}, "[]"},
        val_case{INTERSECT, {L({N(1)}), N(1)}, "error 1020"},
        // setversion
        val_case{SETVERSION, {S("2.2")}, "-"}, val_case{SETVERSION, {N(2)}, "error 1007"},
        // debugTrace: asking pushes true; setting the trace pushes nothing
        val_case{DEBUGTRACE, {}, "true"}, val_case{DEBUGTRACE, {N(1), wr_true()}, "-"},
        val_case{DEBUGTRACE, {N(2), wr_true()}, "error 1024"},
        val_case{DEBUGTRACE, {N(1), N(1)}, "error 1005"},
        val_case{DEBUGTRACE, {N(1)}, "error 1025"},
        // the graphical built-ins take anything and leave it
        val_case{G_SOUND, {N(1), S("x")}, "'x' | 1"}));

TEST(ValueBuiltins, ErrorsNameTheBuiltin) {
  bif_env e;
  e.begin();
  e.push(N(0));
  EXPECT_EQ(e.err_arg([&] { bif_getarg(e.bcx, 1); }), "getarg");
  e.reset();
  e.push(N(1));
  e.push(N(0));
  e.push(S("x"));
  EXPECT_EQ(e.err_arg([&] { bif_substr(e.bcx, 3); }), "substr");
  e.reset();
  e.push(wr_obj(1));
  EXPECT_EQ(e.err_arg([&] { bif_say(e.bcx, 1); }), "say");
}

TEST(ValueBuiltins, CountIsCheckedBeforeTheStackIsTouched) {
  bif_env e;
  e.begin();
  EXPECT_EQ(e.call(SUBSTR, {S("hello"), N(1)}), "error 1025");
  EXPECT_EQ(e.stack(), "1 | 'hello'");
}

TEST(ValueBuiltins, RandomSequences) {
  bif_env e;
  e.begin();
  // The first generator: seed := (seed * 1033 + 5) mod 16384 from 0.
  std::uint32_t seed = 0;
  for (int i = 0; i < 5; ++i) {
    seed = (seed * 1033 + 5) % 16384;
    EXPECT_EQ(e.call(RAND, {N(1000)}), std::to_string(seed % 1000 + 1));
  }
  // The second: 16807, 282475249, ... from seed 1.
  e.bcx.bifcxseed = 1;
  e.bcx.bifcxrnd = true;
  EXPECT_EQ(e.call(RAND, {N(100000)}), "16808");
  EXPECT_EQ(e.call(RAND, {N(100000)}), "75250");
  // randomize switches for good and draws within range.
  EXPECT_EQ(e.call(4, {}), "-");
  EXPECT_TRUE(e.bcx.bifcxrnd);
  for (int i = 0; i < 50; ++i) {
    const int r = std::stoi(e.call(RAND, {N(6)}));
    EXPECT_GE(r, 1);
    EXPECT_LE(r, 6);
  }
  EXPECT_EQ(e.call(4, {N(1)}), "error 1025");
}

TEST(ValueBuiltins, TraceFlagAndCaps) {
  bif_env e;
  e.begin();
  e.call(DEBUGTRACE, {N(1), wr_true()});
  EXPECT_TRUE(e.vcx.voc_flags & VF_TRACE);
  e.call(DEBUGTRACE, {N(1), wr_nil()});
  EXPECT_FALSE(e.vcx.voc_flags & VF_TRACE);

  txtcx t;
  e.bcx.bifcxtxt = &t;
  EXPECT_EQ(e.call(11, {}), "-");
  EXPECT_TRUE(t.txt_screen.caps_next && t.txt_log.caps_next);
  EXPECT_EQ(e.call(51, {}), "-");
  EXPECT_TRUE(t.txt_screen.lower_next && t.txt_log.lower_next);
  EXPECT_FALSE(t.txt_screen.caps_next);
  EXPECT_EQ(e.call(11, {N(1)}), "error 1025");
}

// New strings and lists are built while the heap is nearly full: the arguments, which dead
// blocks below them make the compaction move, must survive it and the result must be right.
TEST(ValueBuiltins, ResultsSurviveCompaction) {
  struct tight_case {
    int bif;
    std::vector<wr_val> args;
    std::size_t result_size;  // bytes of the result block
    std::string stack;
  };
  const std::string f150(150, 'f');
  const std::vector<tight_case> cases = {
      {CDR, {L({N(1), S(f150)})}, 155, "['" + f150 + "']"},
      {INTERSECT, {L({S("abc"), N(2)}), L({N(2), S("abc"), N(3)})}, 13, "['abc' 2]"},
      {SUBSTR, {S(f150 + "xyz"), N(151), N(3)}, 5, "'xyz'"},
      {UPPER, {S(f150)}, 152, "'" + std::string(150, 'F') + "'"},
  };
  for (const tight_case& c : cases) {
    bif_env e;
    e.start(512, 1000);
    e.wire(false);
    // A dead block that leaves room for the arguments but not for the result beside them.
    std::size_t args = 0;
    for (const wr_val& v : c.args)
      if (v.type == DAT_STRING || v.type == DAT_LIST) args += wr_data(v).size();
    const std::size_t leave = args + 1 + c.result_size / 2;
    e.push(S(std::string(run_heap_free(*e.rcx) - leave - 2, 'g')));
    run_pop(*e.rcx);
    ASSERT_EQ(run_heap_free(*e.rcx), leave);
    EXPECT_EQ(e.call(c.bif, c.args), c.stack) << c.bif;
  }
}

// getarg reads the arguments of the function that calls it.
TEST(ValueBuiltins, GetargThroughByteCode) {
  bif_env e;
  auto getarg_of = [&](int n) {
    return e.fn(vmtest::returning(
        [n](wr_asm& a) {
          a.op(OPC_PUSH_NUMBER, {n});
          a.op(OPC_CALL_BUILTIN, {1, 13});
        },
        2));
  };
  const mcmon f1 = getarg_of(1), f2 = getarg_of(2), f0 = getarg_of(0), f3 = getarg_of(3);
  e.begin();
  for (auto [f, want] :
       {std::pair{f1, "'first'"}, {f2, "[2]"}, {f0, "error 1024"}, {f3, "error 1024"}}) {
    e.reset();
    e.push(L({N(2)}));
    e.push(S("first"));
    EXPECT_EQ(e.result(f, 2), want);
  }
  EXPECT_EQ(e.call(13, {S("1")}), "error 1023");
}

// A function of a variable argument count: getarg past the count it was called with does not
// read the caller's values below its arguments.
TEST(ValueBuiltins, GetargStopsAtTheCallsArgumentCount) {
  bif_env e;
  const mcmon f = e.fn([](wr_asm& a) {
    a.op(OPC_CHECK_ARGC, {wr_argc_at_least(0)});
    a.op(OPC_ENTER, {0});
    a.op(OPC_PUSH_NUMBER, {2});
    a.op(OPC_CALL_BUILTIN, {1, 13});
    a.op(OPC_RETURN_VALUE);
  });
  e.begin();
  e.push(L({N(2)}));
  e.push(S("first"));
  EXPECT_EQ(e.result(f, 1), "error 1024");
}

// A call of a built-in from byte code: the arguments pushed last first, the result on top.
TEST(ValueBuiltins, CallFromByteCode) {
  bif_env e;
  const mcmon f = e.fn(vmtest::returning([](wr_asm& a) {
    a.op(OPC_PUSH_NUMBER, {3});
    a.op(OPC_PUSH_NUMBER, {2});
    a.op(OPC_PUSH_STRING, {"hello"});
    a.op(OPC_CALL_BUILTIN, {3, SUBSTR});
  }));
  // say of two arguments leaves the second, which the function then returns.
  const mcmon say2 = e.fn(vmtest::returning([](wr_asm& a) {
    a.op(OPC_PUSH_NUMBER, {7});
    a.op(OPC_PUSH_STRING, {"said"});
    a.op(OPC_CALL_BUILTIN, {2, SAY});
  }));
  e.begin();
  EXPECT_EQ(e.result(f), "'ell'");
  e.reset();
  EXPECT_EQ(e.result(say2), "7");
  EXPECT_EQ(e.out, "said");
}

}  // namespace
}  // namespace lumo::biftest
