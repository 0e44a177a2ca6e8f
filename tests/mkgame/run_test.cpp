// Compiled programs run by the interpreter with its built-ins: each case calls function f of a
// small program and checks what it returns and prints (text reaches the output as written,
// before the formatter reads its escapes) or which error it ends with.
#include <gtest/gtest.h>

#include "builtins/bif_support.h"
#include "mk_support.h"
#include "vm/opc.h"

namespace lumo {
namespace {

// A compiled game read into an interpreter with the built-ins and the contents builder.
struct run_env : biftest::bif_env {
  mk_result r;
  bool ok = false;

  explicit run_env(std::string_view src) {
    r = mktest::compile(src);
    if (!r.ok) {
      ADD_FAILURE() << "compilation failed:\n" << r.messages();
      return;
    }
    const std::string path = dir.file("c.gam");
    test::write_file(
        path, std::string_view(reinterpret_cast<const char*>(r.image.data()), r.image.size()));
    load(path);
    bare();
    wire(false);
    ok = true;
  }
  // Calls function `fn` with no arguments: "value" or "error N", then " / " and the output.
  std::string run(const char* fn = "f") {
    if (!ok) return "(not compiled)";
    out.clear();
    reset();
    const std::string v = result(r.objects.at(fn));
    return v + (out.empty() ? "" : " / " + out);
  }
};

struct run_case {
  const char* src;
  const char* want;
};

void run_all(std::initializer_list<run_case> cases) {
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.src);
    run_env e(c.src);
    EXPECT_EQ(e.run(), c.want);
  }
}

TEST(MkRun, ArithmeticComparisonAndLogic) {
  run_all({
      {"function f() { return 1 + 2 * 3 - 8 / 4 % 3; }", "5"},
      {"function f() { var a = 7; return [a / 2, -a / 2, a % -3, -a, ~a]; }", "[3 -3 1 -7 -8]"},
      {"function f() { var a = 6; return [a & 3, a | 9, a ^ 5, a << 2, -a >> 1]; }",
       "[2 15 3 24 -3]"},
      {"function f() { var a = 2; return [a == 2, a != 2, a < 3, a <= 1, a > 1, a >= 3]; }",
       "[true nil true nil true nil]"},
      {"function f() { return [\"abc\" < \"abd\", \"b\" > \"abc\", \"ab\" == \"ab\"]; }",
       "[true true true]"},
      // Short circuit: the right side is not evaluated when the left decides.
      {"function t(x, s) { print s; return x; }\n"
       "function f() { var a = t(nil, \"a\") and t(1, \"b\"); var b = t(true, \"c\") or t(2, "
       "\"d\");"
       " var c = t(3, \"e\") and t(4, \"f\"); return [a, b, c]; }",
       "[nil true 4] / acef"},
      {"function f() { var n = 0; if (n == 0 or 10 / n > 1) return 1; return 2; }", "1"},
      {"function f() { return [not nil, not true, not 0, not 7, true ? 1 : 2, nil ? 1 : 2]; }",
       "[true nil true nil 1 2]"},
      {"function f() { var x, y; x = (y = 5); return [x, y]; }", "[5 5]"},
      {"const K = 6 * 7; function f() { return K - -2147483648 + 1; }", "-2147483605"},
  });
}

TEST(MkRun, StringsListsAndElements) {
  run_all({
      {"function f() { return \"ab\" + \"cd\"; }", "'abcd'"},
      {"function f() { return [1, 2] + 3 + [[4]] - 2; }", "[1 3 [4]]"},
      {"function f() { var l = [1, [2, 3], 4]; return [l[2][2], length(l), car(l), cdr(l)]; }",
       "[3 3 1 [[2 3] 4]]"},
      {"function f() { var l = [1, 2, 3]; var m = l; l[2] = 9; l[1] += 10; l[3]++; return [l, m]; "
       "}",
       "[[11 9 4] [1 2 3]]"},
      {"object o { l = [[1, 2], [3, 4]]; }\n"
       "function f() { o.l[2][1] = 0; o.l[1][2] -= 5; return o.l; }",
       "[[1 -3] [0 4]]"},
      // The object of an element assignment is evaluated once.
      {"object o { l = [1, 2]; }\nfunction get() { print \"get \"; return o; }\n"
       "function f() { get().l[1] = 5; return o.l; }",
       "[5 2] / get "},
      {"function f() { var l = [1, 2]; return l[3]; }", "error 1022"},
  });
}

TEST(MkRun, UpdatesAndTheirValues) {
  run_all({
      {"function f() { var x = 5; var a = x++; var b = ++x; var c = x--; var d = --x; "
       "return [a, b, c, d, x]; }",
       "[5 7 7 5 5]"},
      // Elements (like arguments) are evaluated last first.
      {"function f() { var x = 1; return [x, x++]; }", "[2 1]"},
      {"function f() { var x = 20; x -= 2; x *= 3; x /= 4; x %= 8; x <<= 3; x >>= 1; x |= 1; "
       "x &= 13; x ^= 3; return x; }",
       "6"},
      {"object o { n = 1; }\nfunction f() { o.n += 4; var old = o.n++; return [old, o.n]; }",
       "[5 6]"},
      {"object o { n = 1; }\nfunction f() { var p = prop n; o.(p) = 7; o.(p) *= 2; return o.n; }",
       "14"},
  });
}

TEST(MkRun, StatementsAndLoops) {
  run_all({
      {"function f() { var s = 0; for (var i = 1; i <= 10; i++) { if (i % 2 == 0) continue; "
       "if (i > 7) break; s += i; } return s; }",
       "16"},
      {"function f() { var n = 0; while (n < 5) n++; do n += 10; while (n < 30); return n; }",
       "35"},
      {"function f() { var out = []; for (var i = 1; i <= 4; i++) { switch (i) { case 1: out += "
       "\"one\"; break; case 2, 3: out += \"two or three\"; default: out += \"fell\"; } } "
       "return out; }",
       "['one' 'two or three' 'fell' 'two or three' 'fell' 'fell']"},
      {"object o { } function f() { switch (\"b\") { case o: return 1; case \"b\": return 2; } "
       "return 3; }",
       "2"},
      {"function f() { var i = 0; while (true) { i++; var fresh; if (fresh != nil) return -1; "
       "fresh = i; if (i == 3) return i; } }",
       "3"},
      {"function f() { print \"Hello, %you%.\\n\", 42, \" \", \"two\"; return nil; }",
       "nil / Hello, %you%.\\n42 two"},
      // Items that print by themselves, or give a value to print.
      {"object o { a_name { print \"a lamp\"; } brief says \"(lit)\"; count = 3; "
       "label { return \"brass\"; } }\n"
       "function g() { print \"!\"; } function f() { print \"[\", o.a_name, \" \", o.brief, \" \", "
       "o.count, \" \", o.label, g(), \"]\"; return 0; }",
       "0 / [a lamp (lit) 3 brass!]"},
  });
}

TEST(MkRun, ObjectsMethodsAndInheritance) {
  run_all({
      // Properties with arguments, self, display strings, synonyms and redirects.
      {"object o { base = 10; add(a, b) { return self.base + a + b; } }\n"
       "function f() { return o.add(1, 2); }",
       "13"},
      {"object o { greet says \"Hi there.\"; } function f() { o.greet; return 1; }",
       "1 / Hi there."},
      {"object other { colour = \"red\"; shade = \"dark\"; }\n"
       "object o { tint same_as colour; colour = \"blue\"; shade via other; }\n"
       "function f() { return [o.tint, o.shade]; }",
       "['blue' 'dark']"},
      // super continues above the class that defined the running method.
      {"class a { name { return \"a\"; } }\n"
       "class b is a { name { return \"b>\" + super.name; } }\n"
       "object c is b { name { return \"c>\" + super.name; } }\n"
       "function f() { return c.name; }",
       "'c>b>a'"},
      {"class a { who(x) { return [\"a\", x, self.tag]; } }\n"
       "object c is a { tag = 3; who(x) { pass; } other { return super(a).who(9); } }\n"
       "function f() { return [c.who(1), c.other]; }",
       "[['a' 1 3] ['a' 9 3]]"},
      {"function twice(g, x) { return g(g(x)); } function inc(x) { return x + 1; }\n"
       "function f() { return [twice(fn inc, 5), (fn inc)(0)]; }",
       "[7 1]"},
      {"function count(...) { return [nargs, getarg(nargs)]; }\n"
       "function f() { return count(4, 5, 6); }",
       "[3 6]"},
      // new runs the creation hook; delete the deletion hook.
      {"class item { on_create { print \"made \"; } on_delete { print \"gone \"; } n = 4; }\n"
       "function f() { var x = new item; var n = x.n; delete x; return n; }",
       "4 / made gone "},
      {"object room { } object a { location = room; } object b { location = room; }\n"
       "function f() { return room.contents; }",
       "[#1 #2]"},
  });
}

TEST(MkRun, ErrorsAndCommandSignals) {
  run_all({
      {"function f() { exit; }", "error 1013"},
      {"function f() { abort; }", "error 1014"},
      {"function f() { ask direct; }", "error 1015"},
      {"object into { } function f() { ask indirect into; }", "error 1016"},
      {"function g(a) { } function f() { var p = fn g; p(1, 2); }", "error 1026"},
      {"object o { m { return 1; } } function f() { return peek o.m; }", "error 2020"},
      {"function f() { return 1 / (2 - 2); }", "error 1044"},
      {"function f() { asm { bytes 9; } }", "error 1039"},
  });
}

// Code runs from a translation that joins instructions and keeps what reads and stores of
// properties found: each case checks that what it gives follows every change the bytes or the
// objects underwent, as running the bytes one by one would.
TEST(MkRun, TranslatedCodeFollowsEveryChange) {
  run_all({
      // A kept read follows stores in place, a store that moves the entry, a new type.
      {"object o { n = 1; } function f() { var r = []; for (var i = 0; i < 4; i++) { r += o.n; "
       "if (i == 0) o.n = 5; if (i == 1) o.n = 6; if (i == 2) o.n = \"text\"; } return r; }",
       "[1 5 6 'text']"},
      // A kept read or store follows its entry when another store moves the entries (the
      // longer value does not fit: the next entry takes its place).
      {"object o { n = 1; m = 2; } function f() { var r = []; o.n = 10; o.m = 20; "
       "for (var i = 0; i < 4; i++) { r += o.n; if (i == 1) o.n = \"a longer text\"; } return r; }",
       "[10 10 'a longer text' 'a longer text']"},
      {"object o { n = 1; m = 2; } function f() { o.n = 10; o.m = 20; for (var i = 0; i < 4; i++) "
       "{ "
       "o.n = i; var t = o.n; if (i == 1) o.n = \"a longer text\"; } return [o.n, o.m]; }",
       "[3 20]"},
      // A kept store: the entry it writes stays the one read, whatever else grows meanwhile.
      {"object o { n = 0; } object p { l = []; } function f() { for (var i = 0; i < 5; i++) { "
       "o.n = i; p.l += i; o.m = i * 10; } return [o.n, o.m, p.l]; }",
       "[4 40 [0 1 2 3 4]]"},
      {"object o { n = 0; } function f() { for (var i = 0; i < 3; i++) o.n = i; o.n = \"x\"; "
       "var a = o.n; o.n = 7; return [a, o.n]; }",
       "['x' 7]"},
      // A method that grows its own object (its code may move) goes on with the right code.
      {"object o { n = 1; m() { self.n = [1, 2, 3]; self.k = \"new\"; self.j = [4, 5]; "
       "return self.n + self.j; } } function f() { return o.m(); }",
       "[1 2 3 4 5]"},
      // Loops whose step and test are joined, with a local limit and a test failing at once.
      {"function f() { var s = 0; var n = 5; for (var i = 0; i < n; i++) s += i; "
       "for (var j = 9; j < 3; j++) s += 100; return s; }",
       "10"},
      // A jump into the middle of joined instructions runs the bytes from there; falling
      // into them runs them all.
      {"function f() { var a = 2; asm { push_number 10; push_number 0; jump_false mid; "
       "get_local a; mid: push_number 3; add; return_value; } }",
       "13"},
      {"function f() { var a = 2; asm { push_number 10; push_number 1; jump_false mid; "
       "get_local a; mid: push_number 3; add; return_value; } }",
       "5"},
      {"function f() { var a = \"x\"; return a + \"y\" + a; }", "'xyx'"},
      // Recursion in the loop: arguments, results and the frames of every level.
      {"function g(n) { if (n < 2) return n; return g(n - 1) + g(n - 2); } "
       "function f() { return g(15); }",
       "610"},
  });
  // A joined operation on operands that are not numbers fails where its last part is: the
  // error is placed at the multiply, not at the first local read it was joined with.
  run_env e("function f() { var a = \"x\"; var b = 2; return a * b; }");
  ASSERT_EQ(e.run(), "error 1003");
  const mcmon f = e.r.objects.at("f");
  mcm_lock_guard g(*e.cl, f);
  const bytes code = g.span();
  constexpr std::size_t LOCAL = 1 + opk_size(opk::local);  // get_local and its operand
  std::size_t mul = 0;
  for (std::size_t i = 2 * LOCAL; i < code.size() && !mul; ++i)
    if (code[i] == OPC_MULTIPLY && code[i - LOCAL] == OPC_GET_LOCAL &&
        code[i - 2 * LOCAL] == OPC_GET_LOCAL)
      mul = i;
  ASSERT_NE(mul, 0u) << "no get_local, get_local, multiply in f";
  ASSERT_TRUE(e.rcx->runcxfltset);
  EXPECT_EQ(e.rcx->runcxflt.obj, f);
  EXPECT_EQ(e.rcx->runcxflt.ofs, mul);
}

}  // namespace
}  // namespace lumo
