// The pattern built-ins: matches and groups reported as [position length text] lists.
#include <gtest/gtest.h>

#include "bif_support.h"

namespace lumo::biftest {
namespace {

// Runs searches and group queries through the built-in table and compares the dumped stack with
// the expected list, nil or error number. A group query takes neither pattern nor text: it answers
// from the last search, so the order of calls in the test matters.
constexpr int RESEARCH = 68, REGETGROUP = 69;

TEST(PatternBuiltins, SearchAndGroups) {
  bif_env e;
  e.begin();
  EXPECT_EQ(e.call(RESEARCH, {wr_str("b+"), wr_str("abbbc")}), "[2 3 'bbb']");
  EXPECT_EQ(e.call(RESEARCH, {wr_str("(a|ab)(c|bcd)"), wr_str("abcd")}), "[1 4 'abcd']");
  EXPECT_EQ(e.call(RESEARCH, {wr_str("%<the%>"), wr_str("other")}), "nil");
  EXPECT_EQ(e.call(RESEARCH, {wr_str(""), wr_str("")}), "nil");
  EXPECT_EQ(e.call(RESEARCH, {wr_str(""), wr_str("x")}), "[1 0 '']");

  // %2 repeats what group 2 matched, so in 'xabb' the match is 'a', 'b', 'b' from position 2,
  // length 3.
  EXPECT_EQ(e.call(RESEARCH, {wr_str("(a)(b)%2"), wr_str("xabb")}), "[2 3 'abb']");
  EXPECT_EQ(e.call(REGETGROUP, {wr_num(1)}), "[2 1 'a']");
  EXPECT_EQ(e.call(REGETGROUP, {wr_num(2)}), "[3 1 'b']");
  EXPECT_EQ(e.call(REGETGROUP, {wr_num(3)}), "nil");
  // 10 is still a valid group number and gives nil for a group the pattern lacks; 11 is out of
  // range.
  EXPECT_EQ(e.call(REGETGROUP, {wr_num(10)}), "nil");

  EXPECT_EQ(e.call(REGETGROUP, {wr_num(0)}), "error 1024");
  EXPECT_EQ(e.call(REGETGROUP, {wr_num(11)}), "error 1024");
  e.reset();
  e.push(wr_num(11));
  EXPECT_EQ(e.err_arg([&] { bif_reGetGroup(e.bcx, 1); }), "reGetGroup");
  EXPECT_EQ(e.call(REGETGROUP, {wr_str("1")}), "error 1003");
  EXPECT_EQ(e.call(RESEARCH, {wr_num(1), wr_str("x")}), "error 1007");
  EXPECT_EQ(e.call(RESEARCH, {wr_str("x"), wr_nil()}), "error 1007");
  EXPECT_EQ(e.call(RESEARCH, {wr_str("x")}), "error 1025");
}

}  // namespace
}  // namespace lumo::biftest
