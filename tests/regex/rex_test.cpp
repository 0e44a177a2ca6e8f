// Pattern compiler and matcher: syntax, the longest-choice rule and group registers, the
// search, and termination and bounded work on patterns and texts that defeat naive recursion.
#include "regex/rex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "errors/err.h"

namespace lumo {
namespace {

bytes B(const std::string& s) {
  return bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
std::string S(bytes b) { return std::string(b.begin(), b.end()); }

struct Rex : ::testing::Test {
  errcx ec;
  rex_context cx;
  Rex() {
    err_init(ec, nullptr, nullptr);
    rex_init(cx, ec);
  }
  ~Rex() override { rex_release(cx); }
};

// What a group is expected to hold: none, or its offset and text.
struct Grp {
  int n;
  int pos;  // -1: the group took no part
  const char* text;
};
constexpr Grp NONE(int n) { return {n, -1, ""}; }

struct Case {
  const char* pattern;
  std::string text;
  int pos;  // offset of the match, -1 none
  int len;
  std::vector<Grp> groups;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // literals, repetition, longest match at the leftmost position
      {"b+", "abbbc", 1, 3, {}},
      {"A", "a", -1, 0, {}},
      {"a**", "aaa", 0, 3, {}},
      {"a+?", "baac", 1, 2, {}},  // "?" after "+" is ignored
      {"*a", "x*a", 1, 2, {}},    // "*" with nothing before stands for itself
      {"a|ab", "abc", 0, 2, {}},
      {"a|", "xa", 1, 1, {}},  // an empty alternative adds nothing
      {"x.z", "xyz", 0, 3, {}},
      // the choice leading to the longer whole match wins
      {"(a|ab)(c|bcd)", "abcd", 0, 4, {{1, 0, "a"}, {2, 1, "bcd"}}},
      // on equal length the second transition wins: the first star skips, the alternatives
      // pick the later one
      {"(a*)(a*)", "aaa", 0, 3, {{1, 0, ""}, {2, 0, "aaa"}}},
      {"(a)|(a)", "a", 0, 1, {NONE(1), {2, 0, "a"}}},
      // word assertions and anchors see the whole text
      {"%<the%>", "other", -1, 0, {}},
      {"%<the%>", "other the", 6, 3, {}},
      {"%<the", "other", -1, 0, {}},
      {"%Bhe", "the", 1, 2, {}},
      {"%bx", "ax x", 3, 1, {}},
      {"the%>", "bathe", 2, 3, {}},
      {"%b*", "a*", 1, 1, {}},  // no repetition after an assertion
      {"^a", "ba", -1, 0, {}},
      {"^a", "ab", 0, 1, {}},
      {"b|^a", "ab", 0, 1, {}},  // "^" starts an alternative
      {"(^a)", "ab", 0, 1, {{1, 0, "a"}}},
      {"x^", "ax^", 1, 2, {}},  // "^" elsewhere is literal
      {"^*", "*", 0, 1, {}},
      {"a$", "aba", 2, 1, {}},
      {"a$b", "xa$b", 1, 3, {}},  // "$" elsewhere is literal
      {"(a$)", "aa", 1, 1, {{1, 1, "a"}}},
      {"$", "abc", -1, 0, {}},  // no attempt starts at the end
      // sets
      {"[]-a]+", "x]-a-]y", 1, 5, {}},
      {"[^0-9]", "123x4", 3, 1, {}},
      {"[a-]x]+", "bx]^_`axb", 1, 7, {}},  // range "]".."a", then x, closed by "]"
      {"[z-a]", "m", 0, 1, {}},            // reversed bounds
      {"[a-", "-a", 1, 1, {}},             // "-" last in the pattern: only "a"
      {"[", "[", -1, 0, {}},               // unterminated and empty
      {"[^", "q", 0, 1, {}},
      {"[ab", "cab", 1, 1, {}},
      // escapes
      {"50%%", "it is 50%", 6, 3, {}},
      {"%.", "a.b", 1, 1, {}},
      {"%(x%)", "(x)", 0, 3, {}},
      {"a%", "a", 0, 1, {}},  // trailing "%" ignored
      {"%w+", "  ab1_", 2, 3, {}},
      {"%W+", "ab, c", 2, 2, {}},
      {"%0", "90", 1, 1, {}},
      // literal bytes 1 to 21 act as the codes of those values
      {"\x02", "z", 0, 1, {}},
      {"\x0b", "\x0b", -1, 0, {}},  // a set code with no set matches nothing
      {"\x0c", "q", 0, 1, {}},
      // malformed groups
      {"a)b", "ab", 0, 2, {}},
      {"ab(cd", "xcd abcd", 4, 4, {{1, 6, "cd"}}},  // an open group closes at the end
      {"()*", "x", 0, 0, {NONE(1)}},
      {"()+", "x", 0, 0, {{1, 0, ""}}},
      // empty text and empty pattern
      {"", "", -1, 0, {}},
      {"", "abc", 0, 0, {}},
      {"a*", "", -1, 0, {}},
      {"a*", "bbb", 0, 0, {}},
      // back-references
      {"(a)(b)%2", "abb", 0, 3, {{1, 0, "a"}, {2, 1, "b"}, NONE(3)}},
      {"(%w+) %1", "say hello hello there", 4, 11, {{1, 4, "hello"}}},
      {"(a|b)%1", "xabba", 2, 2, {{1, 2, "b"}}},
      {"%1(a)", "aa", -1, 0, {}},  // group not yet matched
      {"(a%1)", "aa", -1, 0, {}},  // group not yet closed
      {"(a)?b%1", "b", -1, 0, {}},
      {"(a*)%1", "aaaa", 0, 4, {{1, 0, "aa"}}},
      {"(x(a|b%2))*", "xaxb", 0, 2, {{2, 1, "a"}}},  // group 2 restarted: reference fails
      // groups 1 to 10 have registers; the 11th has none
      {"(1)(2)(3)(4)(5)(6)(7)(8)(9)(x)(y)", "123456789xy", 0, 11, {{10, 9, "x"}, NONE(11)}},
      // repeated parts that can match the empty string
      {"(a*)*", "aa", 0, 2, {{1, 0, "aa"}}},
      {"(a*)*b", "aab", 0, 3, {}},
      {"(a?)*b", "ab", 0, 2, {}},
      {"(a|)*b", "aab", 0, 3, {}},
      {"(%<)*a", "a", 0, 1, {}},
      {"(^)*a", "ba", 1, 1, {}},
  };
  return table;
}

std::string describe(const Case& c) {
  return std::string("pattern \"") + c.pattern + "\" on \"" + c.text + "\"";
}

TEST_F(Rex, SearchTable) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(describe(c));
    std::int32_t len = -7;
    std::int32_t at = rex_search(cx, B(c.pattern), B(c.text), &len);
    ASSERT_EQ(at, c.pos);
    if (at >= 0) {
      EXPECT_EQ(len, c.len);
    }
    for (const Grp& g : c.groups) {
      SCOPED_TRACE("group " + std::to_string(g.n));
      std::optional<rex_span> got = rex_get_group(cx, g.n);
      if (g.pos < 0) {
        EXPECT_FALSE(got.has_value());
      } else {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->pos, g.pos);
        EXPECT_EQ(S(got->text), g.text);
        EXPECT_EQ(got->len, static_cast<int>(got->text.size()));
      }
    }
  }
}

// The search is the first offset where an anchored match succeeds, with the same length and
// groups: the one-pass search must agree with trying each offset in turn.
TEST_F(Rex, SearchAgreesWithMatchAtEachOffset) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(describe(c));
    std::int32_t len = 0;
    std::int32_t at = rex_search(cx, B(c.pattern), B(c.text), &len);
    rex_group search_regs[REX_NREGS];
    std::copy(cx.rexcxreg, cx.rexcxreg + REX_NREGS, search_regs);

    rex_machine m;
    ASSERT_EQ(rex_compile(cx, B(c.pattern), m), 0);
    std::int32_t want = -1, want_len = 0;
    rex_group regs[REX_NREGS];
    for (std::size_t p = 0; p < c.text.size(); ++p) {
      std::int32_t l = rex_match(cx, B(c.text), p, m, regs);
      if (l >= 0) {
        want = static_cast<std::int32_t>(p);
        want_len = l;
        break;
      }
    }
    ASSERT_EQ(at, want);
    if (at < 0) continue;
    EXPECT_EQ(len, want_len);
    for (int g = 0; g < REX_NREGS; ++g) {
      EXPECT_EQ(search_regs[g].start, regs[g].start) << "group " << g + 1;
      EXPECT_EQ(search_regs[g].end, regs[g].end) << "group " << g + 1;
    }
  }
}

// An alternative that can never match ("%9": no such group) changes no result but sends the
// pattern to the backtracking matcher, which walks the choices literally: both matchers must
// agree on position, length and groups.
TEST_F(Rex, BacktrackingAgreesWithSimulation) {
  for (const Case& c : cases()) {
    const std::string p = c.pattern;
    int depth = 0;
    for (char ch : p) depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
    if (p.empty() || depth != 0 || p.find('[') != std::string::npos || p.back() == '%')
      continue;  // the extra alternative would replace an empty pattern or land inside a
                 // group, a set or an escape
    SCOPED_TRACE(describe(c));
    std::int32_t len = 0, len2 = 0;
    std::int32_t at = rex_search(cx, B(p), B(c.text), &len);
    rex_group regs[REX_NREGS];
    std::copy(cx.rexcxreg, cx.rexcxreg + REX_NREGS, regs);
    std::int32_t at2 = rex_search(cx, B(p + "|%9"), B(c.text), &len2);
    ASSERT_EQ(at, at2);
    if (at < 0) continue;
    EXPECT_EQ(len, len2);
    for (int g = 0; g < REX_NREGS; ++g) {
      EXPECT_EQ(regs[g].start, cx.rexcxreg[g].start) << "group " << g + 1;
      EXPECT_EQ(regs[g].end, cx.rexcxreg[g].end) << "group " << g + 1;
    }
  }
}

// The matching rule written as the plain recursion it describes, over the compiled states: at
// a choice both branches run with their own registers, the longer wins, the second on a tie; a
// path that returns to a state at the same position fails. Usable only for small inputs.
class Reference {
 public:
  Reference(const rex_context& cx, const rex_machine& m, bytes text)
      : cx_(cx), m_(m), text_(text), nslots_(2 * std::min(cx.rexcxgrp, REX_NREGS)) {}

  // The first offset with a match, its length and groups; -1 when none.
  int search(int& len, std::array<int, 2 * REX_NREGS>& regs) {
    for (int p = 0; p < static_cast<int>(text_.size()); ++p) {
      regs.fill(-1);
      if (m_.start == m_.end) {
        len = 0;
        return p;
      }
      int e = match(m_.start, p, regs);
      if (e >= 0) {
        len = e - p;
        return p;
      }
    }
    regs.fill(-1);
    return -1;
  }

 private:
  static bool word(std::uint8_t c) { return std::isalnum(c) != 0; }

  int match(int si, int p, std::array<int, 2 * REX_NREGS>& regs) {
    if (!path_.insert({si, p}).second) return -1;
    int r = step(si, p, regs);
    path_.erase({si, p});
    return r;
  }

  int step(int si, int p, std::array<int, 2 * REX_NREGS>& regs) {
    const rex_state& s = cx_.rexcxst[static_cast<std::size_t>(si)];
    const int n = static_cast<int>(text_.size());
    if (s.marker && s.token >= 1 && 2 * s.token <= nslots_)
      regs[static_cast<std::size_t>(2 * (s.token - 1) + (s.marker == REX_GROUP_END))] = p;
    if (si == m_.end) return p;
    if (s.marker || s.token == REX_EMPTY) {
      if (s.next2 < 0) return match(s.next1, p, regs);
      auto r1 = regs, r2 = regs;
      int e1 = match(s.next1, p, r1);
      int e2 = match(s.next2, p, r2);
      if (e2 >= 0 && e2 >= e1) return regs = r2, e2;
      if (e1 >= 0) return regs = r1, e1;
      return -1;
    }
    const bool prev = p > 0 && word(text_[static_cast<std::size_t>(p - 1)]);
    const bool cur = p < n && word(text_[static_cast<std::size_t>(p)]);
    bool ok;
    int next = p;
    switch (s.token) {
      case REX_TEXT_START: ok = p == 0; break;
      case REX_TEXT_END: ok = p == n; break;
      case REX_WORD_START: ok = !prev && cur; break;
      case REX_WORD_END: ok = prev && !cur; break;
      case REX_BOUNDARY: ok = prev != cur; break;
      case REX_NOT_BOUNDARY: ok = prev == cur; break;
      default:
        if (s.token >= REX_BACKREF_1 && s.token <= REX_BACKREF_9) {
          int g = s.token - REX_BACKREF_1;
          int gs = 2 * g < nslots_ ? regs[static_cast<std::size_t>(2 * g)] : -1;
          int ge = 2 * g < nslots_ ? regs[static_cast<std::size_t>(2 * g + 1)] : -1;
          ok = gs >= 0 && ge >= gs && ge - gs <= n - p &&
               std::equal(text_.begin() + gs, text_.begin() + ge, text_.begin() + p);
          next = p + (ok ? ge - gs : 0);
          break;
        }
        ok = p < n && takes(s, text_[static_cast<std::size_t>(p)]);
        next = p + 1;
    }
    return ok ? match(s.next1, next, regs) : -1;
  }

  bool takes(const rex_state& s, std::uint8_t c) const {
    switch (s.token) {
      case REX_ANY: return true;
      case REX_WORD_CHAR: return word(c);
      case REX_NONWORD_CHAR: return !word(c);
      case REX_IN_SET:
      case REX_NOT_IN_SET: {
        bool in = (cx_.rexcxset[static_cast<std::size_t>(s.set)][c / 8] >> (c % 8)) & 1;
        return in == (s.token == REX_IN_SET);
      }
      default: return c == s.token;
    }
  }

  const rex_context& cx_;
  rex_machine m_;
  bytes text_;
  int nslots_;
  std::set<std::pair<int, int>> path_;
};

// Random small patterns and texts: the search agrees with the plain recursion in position,
// length and every group, for both matchers (back-references send a pattern to backtracking).
TEST_F(Rex, RandomPatternsAgreeWithTheRecursiveRule) {
  static const char* const pieces[] = {"a",  "b",  ".", "[ab]", "[^a]", "(",  "(",    ")",   ")",
                                       "|",  "*",  "+", "?",    "^",    "$",  "%<",   "%>",  "%b",
                                       "%B", "%w", " ", "%1",   "%2",   "()", "(a*)", "(|b)"};
  std::mt19937 rng(12345);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 4000; ++round) {
    std::string pat, text;
    for (std::size_t k = 1 + pick(8); k > 0; --k) pat += pieces[pick(std::size(pieces))];
    for (std::size_t k = pick(8); k > 0; --k) text += "ab "[pick(3)];
    SCOPED_TRACE("pattern \"" + pat + "\" on \"" + text + "\"");

    std::int32_t len = 0;
    const std::int32_t at = rex_search(cx, B(pat), B(text), &len);
    rex_group got[REX_NREGS];
    std::copy(cx.rexcxreg, cx.rexcxreg + REX_NREGS, got);

    rex_machine m;
    ASSERT_EQ(rex_compile(cx, B(pat), m), 0);
    int want_len = 0;
    std::array<int, 2 * REX_NREGS> want{};
    const int want_at = Reference(cx, m, B(text)).search(want_len, want);
    ASSERT_EQ(at, want_at);
    if (at < 0) continue;
    ASSERT_EQ(len, want_len);
    for (int g = 0; g < std::min(cx.rexcxgrp, REX_NREGS); ++g) {
      ASSERT_EQ(got[g].start, want[static_cast<std::size_t>(2 * g)]) << "group " << g + 1;
      ASSERT_EQ(got[g].end, want[static_cast<std::size_t>(2 * g + 1)]) << "group " << g + 1;
    }
  }
}

TEST_F(Rex, FindGivesMatchTextAndGroupsFollowTheLastSearch) {
  std::optional<rex_span> m = rex_find(cx, B("(o+)(x)?"), B("foo bar"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->pos, 1);
  EXPECT_EQ(m->len, 2);
  EXPECT_EQ(S(m->text), "oo");
  EXPECT_EQ(S(rex_get_group(cx, 1)->text), "oo");
  EXPECT_FALSE(rex_get_group(cx, 2).has_value());  // took no part
  EXPECT_FALSE(rex_get_group(cx, 3).has_value());  // no such group
  EXPECT_FALSE(rex_get_group(cx, 0).has_value());
  EXPECT_FALSE(rex_get_group(cx, 11).has_value());

  // Searching a group's own text (which lives in the context's copy) works, and a failed
  // search leaves no groups behind.
  bytes inner = rex_get_group(cx, 1)->text;
  m = rex_find(cx, B("(o)$"), inner);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->pos, 1);
  EXPECT_EQ(S(rex_get_group(cx, 1)->text), "o");
  EXPECT_FALSE(rex_find(cx, B("(z)"), B("abc")).has_value());
  EXPECT_FALSE(rex_get_group(cx, 1).has_value());
}

TEST_F(Rex, GroupNesting) {
  rex_machine m;
  const std::string ok(REX_MAX_OPEN_GROUPS, '(');
  EXPECT_EQ(rex_compile(cx, B(ok + "a"), m), 0);
  EXPECT_EQ(rex_search(cx, B(ok + "a"), B("xa"), nullptr), 1);
  EXPECT_EQ(cx.rexcxgrp, REX_MAX_OPEN_GROUPS);

  const std::string deep = ok + "(a";
  EXPECT_EQ(rex_compile(cx, B(deep), m), 1);
  EXPECT_EQ(rex_search(cx, B(deep), B("a"), nullptr), -1);
  EXPECT_FALSE(rex_get_group(cx, 1).has_value());
  // Many groups in sequence are fine: only open ones count.
  std::string seq;
  for (int i = 0; i < 300; ++i) seq += "(a)";
  EXPECT_EQ(rex_search(cx, B(seq), B(std::string(300, 'a')), nullptr), 0);
  EXPECT_EQ(rex_get_group(cx, 10)->pos, 9);
}

TEST_F(Rex, PatternTooLargeSignalsOutOfMemory) {
  rex_machine m;
  int number = 0;
  try {
    rex_compile(cx, B(std::string(REX_MAX_STATES / 2, 'a')), m);
  } catch (const err_signal& e) {
    number = e.number();
  }
  EXPECT_EQ(number, 1);
  // The context stays usable.
  EXPECT_EQ(rex_search(cx, B("b"), B("abc"), nullptr), 1);
}

// Long texts against patterns whose repeated part can match the empty string, or that make a
// recursive matcher go one level deeper per character.
TEST_F(Rex, LongTextsFinishWithoutDeepRecursion) {
  const std::string as(100000, 'a');
  std::string ab;
  for (int i = 0; i < 50000; ++i) ab += "ab";
  const std::string ys(100000, 'y');
  struct Long {
    const char* pattern;
    std::string text;
    int pos, len;
  };
  const Long table[] = {
      {"(a*)*b", as, -1, 0},
      {"(a*)*b", as + "b", 0, 100001},
      {"(a|b)*c", ab, -1, 0},
      {"(a|b)*c", ab + "c", 0, 100001},
      {".*x", ys, -1, 0},
      {".*x", ys + "x", 0, 100001},
      {"(a?)*$", as, 0, 100000},
      {"(a)%1*", as, 0, 100000},  // back-reference: the backtracking matcher
      {"(y)%1*x", ys + "x", 0, 100001},
  };
  for (const Long& c : table) {
    SCOPED_TRACE(c.pattern);
    auto t0 = std::chrono::steady_clock::now();
    std::int32_t len = 0;
    EXPECT_EQ(rex_search(cx, B(c.pattern), B(c.text), &len), c.pos);
    if (c.pos >= 0) {
      EXPECT_EQ(len, c.len);
    }
    EXPECT_FALSE(cx.rexcxovr);
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 30.0);  // generous for sanitizer builds; a quadratic matcher takes minutes
  }
  ASSERT_EQ(rex_search(cx, B("(a*)*b"), B(as + "b"), nullptr), 0);
  EXPECT_EQ(rex_get_group(cx, 1)->pos + rex_get_group(cx, 1)->len, 100000);
}

// Work that would grow without bound fails cleanly: no match, and the context says why.
TEST_F(Rex, StepBudgetEndsSearchCleanly) {
  const std::string as(100000, 'a');
  // Backtracking with a back-reference: every offset rescans the rest of the text.
  cx.rexcxbud = 2'000'000;
  EXPECT_EQ(rex_search(cx, B("(a)%1*b"), B(as), nullptr), -1);
  EXPECT_TRUE(cx.rexcxovr);
  EXPECT_FALSE(rex_get_group(cx, 1).has_value());

  // The same budget limit holds for the simulation, and a fresh search starts over.
  cx.rexcxbud = 1000;
  EXPECT_EQ(rex_search(cx, B(".*x"), B(as), nullptr), -1);
  EXPECT_TRUE(cx.rexcxovr);
  EXPECT_EQ(rex_search(cx, B("a"), B("ba"), nullptr), 1);
  EXPECT_FALSE(cx.rexcxovr);
}

}  // namespace
}  // namespace lumo
