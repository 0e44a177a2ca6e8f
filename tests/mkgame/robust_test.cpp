// Sources that are damaged or built to exhaust the builder: each gives messages (or a game),
// never a crash or a hang.
#include <gtest/gtest.h>

#include <chrono>

#include "mk_support.h"

namespace lumo {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

bool has_error(const mk_result& r, std::string_view text) {
  for (const mk_diag& d : r.diags)
    if (d.msg.find(text) != std::string::npos) return true;
  return false;
}

TEST(MkRobust, DeepNestingIsAnErrorNotACrash) {
  const std::string cases[] = {
      "function f() { return " + repeat("(", 20000) + "1" + repeat(")", 20000) + "; }",
      "function f() { return 1" + repeat(" + 1", 100000) + "; }",
      "function f(x) { return x" + repeat(".p", 100000) + "; }",
      "function f() { return " + repeat("-", 100000) + "1; }",
      "function f(x) { " + repeat("if (x) exit; else ", 20000) + "exit; }",
      "function f() { " + repeat("{", 20000) + repeat("}", 20000) + " }",
      "const K = " + repeat("[", 20000) + repeat("]", 20000) + ";",
  };
  for (const std::string& src : cases) {
    const mk_result r = mktest::compile(src);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(has_error(r, "nested too deeply")) << r.messages();
  }
  // Nesting within the limit is fine.
  const mk_result ok = mktest::compile("function f() { return " + repeat("(", 100) + "1" +
                                       repeat(")", 100) + " + 1" + repeat(" + 1", 200) + "; }");
  EXPECT_TRUE(ok.ok) << ok.messages();
}

TEST(MkRobust, LongChainsOfConstantsAndClasses) {
  // A constant defined through thousands of others, the first needing all the rest.
  std::string consts;
  for (int i = 0; i < 3000; ++i)
    consts += "const c" + std::to_string(i) + " = c" + std::to_string(i + 1) + ";\n";
  consts += "const c3000 = 1;\n";
  const mk_result r = mktest::compile(consts);
  EXPECT_TRUE(has_error(r, "constants nested too deeply")) << r.messages();

  // Superclass chains deeper than the run-time follows are refused; the limit itself is not.
  auto chain = [](int n) {
    std::string s = "class k0 { }\n";
    for (int i = 1; i <= n; ++i)
      s += "class k" + std::to_string(i) + " is k" + std::to_string(i - 1) + " { }\n";
    return s + "object o is k" + std::to_string(n) + " { }\n";
  };
  EXPECT_TRUE(has_error(mktest::compile(chain(600)), "levels of superclasses"));
  const mk_result limit = mktest::compile(chain(511));
  EXPECT_TRUE(limit.ok) << limit.messages();

  // Classes that share their ancestors: very many paths, each class visited once.
  std::string diamond = "class d0 { noun \"zero\"; location = nil; }\nclass d1 is d0 { }\n";
  for (int i = 2; i < 80; ++i)
    diamond += "class d" + std::to_string(i) + " is d" + std::to_string(i - 1) + ", d" +
               std::to_string(i - 2) + " { noun \"w" + std::to_string(i) + "\"; }\n";
  diamond += "object o is d79 { }\n";
  const auto start = std::chrono::steady_clock::now();
  const mk_result d = mktest::compile(diamond);
  EXPECT_TRUE(d.ok) << d.messages();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(MkRobust, LimitsOfTheFileFormatAreMessages) {
  struct row {
    std::string src;
    const char* want;
  };
  const row rows[] = {
      {"function f() {\n  print \"" + std::string(70000, 'x') + "\"; }",
       "main.lum:2:9: error: string longer than 65533 bytes"},
      {"object o { s = \"" + std::string(40000, 'y') + "\"; }",
       "main.lum:1:8: error: object 'o' is too large (40028 bytes; at most 32764)"},
      {"function g(a) { if (a) { " + repeat("print \"abcdefghij\"; ", 4000) + "} }",
       "main.lum:1:10: error: cannot assemble 'g': jump distance out of range: 52002"},
  };
  for (const row& r : rows) {
    const mk_result res = mktest::compile(r.src);
    ASSERT_FALSE(res.diags.empty());
    EXPECT_EQ(res.diags[0].text(), r.want);
  }
}

TEST(MkRobust, DamagedSourcesGiveMessages) {
  const std::string src =
      test::read_file(std::string(LUMO_TEST_SOURCE_DIR) + "/fixtures/games/house.lum");
  ASSERT_FALSE(src.empty());
  ASSERT_TRUE(mktest::compile(src).ok);
  // Every cut of the source, and a stray byte put at many places.
  for (std::size_t n = 0; n < src.size(); n += 7) {
    const mk_result cut = mktest::compile(src.substr(0, n));
    EXPECT_EQ(cut.ok, cut.diags.empty());
    std::string bent = src;
    bent[n] = "\"{}();=.@\\\0\xff"[n % 12];
    const mk_result r = mktest::compile(bent);
    EXPECT_EQ(r.ok, r.diags.empty());
    EXPECT_EQ(r.ok, !r.image.empty());
  }
}

}  // namespace
}  // namespace lumo
