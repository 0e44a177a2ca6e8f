// The byte code the builder generates, compared byte for byte with the same code written with
// the assembler: where the encoding is what matters (operand order, jump targets, the bits of
// compound assignments, switch tables, the prologue of every body).
#include <gtest/gtest.h>

#include <functional>

#include "mk_support.h"
#include "objects/lst.h"

namespace lumo {
namespace {

using mktest::game;

// Names in the source, as numbers, for writing the expected code.
struct names {
  // A reference to the loaded game, which must outlive this helper; `run_cases` makes one just for
  // the call that writes the expected code.
  game& g;
  // Numbers are looked up by name instead of being written into the cases, so a change in how the
  // builder numbers things does not break the expected code. They are returned wide, as
  // instruction operands are, and cast where a 16-bit number is wanted.
  std::int64_t o(const char* n) const { return g.obj(n); }
  std::int64_t p(const char* n) const { return g.prop(n); }
  std::int64_t x(const char* n) const { return g.result().externals.at(n); }
};

// One source text and the code it must give. The text pointers are not owned, so a case built from
// computed strings needs those strings to stay alive and in place until it has run. `method` comes
// last with a default so that function cases can leave it out.
struct gen_case {
  const char* what;
  const char* src;  // defines function f (or method m of object obj when `method`)
  std::function<void(wr_asm&, const names&)> want;
  bool method = false;
};

// The common prologue: argument check and frame.
void enter(wr_asm& a, int args, int locals, bool at_least = false) {
  // With `at_least` the count is a minimum: `f(a, ...)` is checked for one argument or more, while
  // `f(a, b)` takes exactly two.
  a.op(OPC_CHECK_ARGC, {at_least ? wr_argc_at_least(args) : wr_argc_exact(args)});
  // The frame is set up even when there are no locals, with a count of 0.
  a.op(OPC_ENTER, {locals});
}

// For each case, loads the source, has the case write its expected code with the assembler, and
// compares the two byte strings. The source has to define a function named `f`, or an object `obj`
// with a method `m`, because the code is fetched under those names.
void run_cases(const std::vector<gen_case>& cases) {
  for (const gen_case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = mktest::load(c.src);
    // A source that does not load has no code to compare; going on lets the remaining cases still
    // run.
    if (!g) continue;
    wr_asm a;
    // The expected code is written after loading because its object and property numbers exist
    // only in the built game.
    c.want(a, names{*g});
    const wr_bytes want = a.finish();
    const wr_bytes got = c.method ? g->own("obj", "m").data : g->code("f");
    // Comparing the hex text makes a failure show the differing bytes in readable form.
    EXPECT_EQ(mktest::hex(got), mktest::hex(want));
  }
}

TEST(MkCodegen, PrologueLocalsAndReturns) {
  run_cases({
      {"no arguments, no value", "function f() { }",
       [](wr_asm& a, const names&) {
         // A body that falls off its end gets a plain return without a value.
         enter(a, 0, 0);
         a.op(OPC_RETURN);
       }},
      {"arguments and locals", "function f(a, b) { var x = b, y; return a; }",
       [](wr_asm& a, const names&) {
         // Arguments are numbered downwards from -1 and locals upwards from 1: here `a` is -1, `b`
         // is -2, `x` is 1 and `y` is 2. Declaring `y` without a value outside a loop adds to the
         // frame size but gives no code.
         enter(a, 2, 2);
         a.op(OPC_GET_LOCAL, {-2});
         a.assign_local(wr_asg::store, 1);
         // An assignment leaves its value on the stack, so one used as a statement is followed by
         // a discard. The same pair recurs throughout these cases.
         a.op(OPC_DISCARD);
         a.op(OPC_GET_LOCAL, {-1});
         // The body ends in a return with a value, and no plain return is added after it.
         a.op(OPC_RETURN_VALUE);
       }},
      {"variable arguments", "function f(a, ...) { return nargs + getarg(2); }",
       [](wr_asm& a, const names&) {
         // Just the named argument is counted; the `...` turns the check into a minimum.
         enter(a, 1, 0, true);
         a.op(OPC_PUSH_ARGC);
         a.op(OPC_PUSH_NUMBER, {2});
         // The operands are the argument count, 1, and the number of the built-in, 13 for
         // `getarg`.
         a.op(OPC_CALL_BUILTIN, {1, 13});
         a.op(OPC_ADD);
         a.op(OPC_RETURN_VALUE);
       }},
      {"a declaration inside a loop starts as nil", "function f() { while (true) { var x; } }",
       [](wr_asm& a, const names&) {
         // Every pass stores nil again, so a value from the previous pass cannot survive in `x`.
         enter(a, 0, 1);
         const wr_label top = a.new_label(), end = a.new_label();
         a.bind(top);
         a.op(OPC_PUSH_NIL);
         a.assign_local(wr_asg::store, 1);
         a.op(OPC_DISCARD);
         a.op(OPC_JUMP, {top});
         // Nothing jumps to `end`, because `while (true)` has no test and the body no break.
         // Binding a label adds no bytes, so the comparison is unaffected.
         a.bind(end);
         a.op(OPC_RETURN);
       }},
  });
}

TEST(MkCodegen, LiteralsAndConstants) {
  run_cases({
      {"every kind of literal",
       R"(object o { } const K = 5 * 2;
          function f() { return [1, "s", nil, true, o, fn f, prop p, [K], -3];
            })",
       [](wr_asm& a, const names& n) {
         // Every element is known when building, so the whole list is one literal in the code. `K`
         // is already worked out: `5 * 2` makes `[K]` the list holding 10, and `-3` is a literal
         // and not a negation.
         enter(a, 0, 0);
         a.op(OPC_PUSH_LIST, {wr_list({wr_num(1), wr_str("s"), wr_nil(), wr_true(),
                                       wr_obj(static_cast<std::uint16_t>(n.o("o"))),
                                       wr_fnptr(static_cast<std::uint16_t>(n.o("f"))),
                                       wr_propptr(static_cast<std::uint16_t>(n.p("p"))),
                                       wr_list({wr_num(10)}), wr_num(-3)})});
         a.op(OPC_RETURN_VALUE);
       }},
      {"each push", R"(object o { } function f() { "s"; nil; true; o; fn f; prop p; 7; })",
       [](wr_asm& a, const names& n) {
         // An expression used as a statement is still evaluated and then discarded, even a bare
         // literal, which makes each kind of push visible here.
         enter(a, 0, 0);
         a.op(OPC_PUSH_STRING, {"s"});
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NIL);
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_TRUE);
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_OBJECT, {n.o("o")});
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_FUNCTION, {n.o("f")});
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_PROPERTY, {n.p("p")});
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NUMBER, {7});
         a.op(OPC_DISCARD);
         a.op(OPC_RETURN);
       }},
      {"a list with a computed element is built at run time", "function f(a) { return [1, a]; }",
       [](wr_asm& a, const names&) {
         enter(a, 1, 0);
         a.op(OPC_GET_LOCAL, {-1});  // the last element is pushed first
         // One computed element is enough to lose the literal form: the constant 1 is now pushed
         // like the rest, and the operand of the build gives the number of elements.
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_BUILD_LIST, {2});
         a.op(OPC_RETURN_VALUE);
       }},
  });
}

TEST(MkCodegen, OperatorsInValueContext) {
  // The spelling of each operator in the source and the instruction expected for it. It is used
  // both to generate the source text and to name the case.
  const std::pair<const char*, opc> binary[] = {
      {"+", OPC_ADD},         {"-", OPC_SUBTRACT},
      {"*", OPC_MULTIPLY},    {"/", OPC_DIVIDE},
      {"%", OPC_MODULO},      {"&", OPC_BIT_AND},
      {"|", OPC_BIT_OR},      {"^", OPC_XOR},
      {"<<", OPC_SHIFT_LEFT}, {">>", OPC_SHIFT_RIGHT},
      {"==", OPC_EQUAL},      {"!=", OPC_NOT_EQUAL},
      {"<", OPC_LESS},        {"<=", OPC_LESS_EQUAL},
      {">", OPC_GREATER},     {">=", OPC_GREATER_EQUAL},
  };
  // Owns the generated sources, since the cases hold just pointers into them. It must live until
  // `run_cases` returns.
  std::vector<std::string> srcs;
  std::vector<gen_case> cases;
  // The reserve is needed for correctness and not for speed: if the vector grew, its strings would
  // move and the `c_str()` pointers already stored in `cases` could dangle. Room for 16 + 3
  // strings covers the binary and unary operators; a new unary row needs the 3 raised.
  srcs.reserve(std::size(binary) + 3);
  for (const auto& [op, code] : binary) {
    srcs.push_back(std::string("function f(a, b) { return a ") + op + " b; }");
    // A plain copy for the lambda to capture, as C++ before C++20 does not allow capturing a
    // structured binding.
    const opc c = code;
    cases.push_back({op, srcs.back().c_str(), [c](wr_asm& a, const names&) {
                       enter(a, 2, 0);
                       // Operands of an operator are pushed left to right, `a` and then `b`, the
                       // opposite of the order used for call arguments and list elements.
                       a.op(OPC_GET_LOCAL, {-1});
                       a.op(OPC_GET_LOCAL, {-2});
                       a.op(c);
                       a.op(OPC_RETURN_VALUE);
                     }});
  }
  // The space in "not " keeps the keyword apart from the operand when the source is put together,
  // giving `return not a;`.
  const std::pair<const char*, opc> unary[] = {
      {"-", OPC_NEGATE}, {"~", OPC_BIT_NOT}, {"not ", OPC_LOGICAL_NOT}};
  for (const auto& [op, code] : unary) {
    srcs.push_back(std::string("function f(a) { return ") + op + "a; }");
    const opc c = code;
    cases.push_back({op, srcs.back().c_str(), [c](wr_asm& a, const names&) {
                       enter(a, 1, 0);
                       a.op(OPC_GET_LOCAL, {-1});
                       a.op(c);
                       a.op(OPC_RETURN_VALUE);
                     }});
  }
  run_cases(cases);
  run_cases({
      {"and keeps the left value when it is false", "function f(a, b) { return a and b; }",
       [](wr_asm& a, const names&) {
         // The jump leaves `a` on the stack when it is false, so `a` itself becomes the result.
         // When `a` is true, `b` takes its place and is the result whatever its value.
         enter(a, 2, 0);
         const wr_label end = a.new_label();
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_JUMP_IF_FALSE_KEEP, {end});
         a.op(OPC_GET_LOCAL, {-2});
         a.bind(end);
         a.op(OPC_RETURN_VALUE);
       }},
      {"or keeps the left value when it is true", "function f(a, b) { return a or b; }",
       [](wr_asm& a, const names&) {
         // The mirror image of `and`: a true `a` is kept and `b` is never evaluated.
         enter(a, 2, 0);
         const wr_label end = a.new_label();
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_JUMP_IF_TRUE_KEEP, {end});
         a.op(OPC_GET_LOCAL, {-2});
         a.bind(end);
         a.op(OPC_RETURN_VALUE);
       }},
      {"conditional expression", "function f(a) { return a ? 1 : 2; }",
       [](wr_asm& a, const names&) {
         // Either branch leaves exactly one value, and both meet at a single return. The plain
         // false jump is used because the tested value is not part of the result.
         enter(a, 1, 0);
         const wr_label els = a.new_label(), end = a.new_label();
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_JUMP_FALSE, {els});
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_JUMP, {end});
         a.bind(els);
         a.op(OPC_PUSH_NUMBER, {2});
         a.bind(end);
         a.op(OPC_RETURN_VALUE);
       }},
      {"indexing", "function f(l, i) { return l[i + 1]; }",
       [](wr_asm& a, const names&) {
         // The list goes first, then the complete index expression, then the indexing instruction.
         enter(a, 2, 0);
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_GET_LOCAL, {-2});
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_ADD);
         a.op(OPC_INDEX);
         a.op(OPC_RETURN_VALUE);
       }},
  });
}

TEST(MkCodegen, ConditionsAndLoops) {
  run_cases({
      {"comparison, and, not: jumps to else without a value",
       "function f(a, b) { if (a == 1 and not b) return 1; else return 2; }",
       [](wr_asm& a, const names&) {
         // A condition becomes jumps and no true or false value is made. Each part jumps away when
         // it fails, so `a == 1` turns into a jump on not equal, and `not b` into a jump when `b`
         // is true.
         enter(a, 2, 0);
         const wr_label els = a.new_label(), end = a.new_label();
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_JUMP_NOT_EQUAL, {els});
         a.op(OPC_GET_LOCAL, {-2});
         a.op(OPC_JUMP_TRUE, {els});
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_RETURN_VALUE);
         // This jump over the else part can never be reached after the return, yet the builder
         // writes it, so the expected bytes must have it. The same holds for the final return.
         a.op(OPC_JUMP, {end});
         a.bind(els);
         a.op(OPC_PUSH_NUMBER, {2});
         a.op(OPC_RETURN_VALUE);
         a.bind(end);
         a.op(OPC_RETURN);
       }},
      {"or in a condition", "function f(a, b) { if (a < 1 or b >= 2) exit; }",
       [](wr_asm& a, const names&) {
         // Both tests use the same instruction for opposite reasons. `a < 1` jumps to the body
         // when it holds, since one true part settles an `or`; the last part, `b >= 2`, jumps past
         // the body when it fails, and its opposite is also "less".
         enter(a, 2, 0);
         const wr_label els = a.new_label(), then = a.new_label();
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_JUMP_LESS, {then});
         a.op(OPC_GET_LOCAL, {-2});
         a.op(OPC_PUSH_NUMBER, {2});
         a.op(OPC_JUMP_LESS, {els});
         a.bind(then);
         a.op(OPC_EXIT);
         a.bind(els);
         a.op(OPC_RETURN);
       }},
      {"while with break and continue",
       "function f(a) { while (a) { if (a > 3) break; continue; } }",
       [](wr_asm& a, const names&) {
         // `break` goes to `end` and `continue` goes back to `top`, where the condition is tested
         // again.
         enter(a, 1, 0);
         const wr_label top = a.new_label(), end = a.new_label(), skip = a.new_label();
         a.bind(top);
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_JUMP_FALSE, {end});
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_PUSH_NUMBER, {3});
         // `a > 3` is turned round: when `a` is 3 or less the jump skips the break.
         a.op(OPC_JUMP_LESS_EQUAL, {skip});
         a.op(OPC_JUMP, {end});
         a.bind(skip);
         // The first of these two jumps is the `continue`, the second the loop's own way back.
         a.op(OPC_JUMP, {top});
         a.op(OPC_JUMP, {top});
         a.bind(end);
         a.op(OPC_RETURN);
       }},
      {"do-while tests at the end", "function f(a) { do a--; while (a); }",
       [](wr_asm& a, const names&) {
         // The body comes first and one jump back on a true value closes the loop, so no jump
         // forward is needed.
         enter(a, 1, 0);
         const wr_label top = a.new_label();
         a.bind(top);
         // The last argument tells which value an update leaves: false for the old one, as in
         // `a--`, and true for the new one. The choice is encoded even though the value is
         // discarded next.
         a.assign_local(wr_asg::dec, -1, false);
         a.op(OPC_DISCARD);
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_JUMP_TRUE, {top});
         a.op(OPC_RETURN);
       }},
      {"for with continue reaching the step",
       "function f() { for (var i = 0; i < 3; ++i) continue; }",
       [](wr_asm& a, const names&) {
         // The initial value is stored ahead of `top`, so it is set once; the test and the step
         // are inside the loop.
         enter(a, 0, 1);
         const wr_label top = a.new_label(), step = a.new_label(), end = a.new_label();
         a.op(OPC_PUSH_NUMBER, {0});
         a.assign_local(wr_asg::store, 1);
         a.op(OPC_DISCARD);
         a.bind(top);
         a.op(OPC_GET_LOCAL, {1});
         a.op(OPC_PUSH_NUMBER, {3});
         a.op(OPC_JUMP_GREATER_EQUAL, {end});
         // `continue` must reach the step and not the test, otherwise `i` would stay the same and
         // the loop would not end. Here the step is the next instruction, and the jump is written
         // all the same.
         a.op(OPC_JUMP, {step});
         a.bind(step);
         a.assign_local(wr_asg::inc, 1, true);
         a.op(OPC_DISCARD);
         a.op(OPC_JUMP, {top});
         a.bind(end);
         a.op(OPC_RETURN);
       }},
      {"switch with a table after the cases",
       R"(object o { } function f(x) {
            switch (x) { case 1, "one": return 1; case o, nil, [2]: break; default: return 3; }
          })",
       [](wr_asm& a, const names& n) {
         // The value is pushed and the switch instruction names a table placed after all the case
         // bodies, so its label is used before it is bound.
         enter(a, 1, 0);
         const wr_label table = a.new_label(), end = a.new_label();
         const wr_label c1 = a.new_label(), c2 = a.new_label(), d = a.new_label();
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_SWITCH, {table});
         a.bind(c1);
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_RETURN_VALUE);
         a.bind(c2);
         a.op(OPC_JUMP, {end});
         a.bind(d);
         a.op(OPC_PUSH_NUMBER, {3});
         a.op(OPC_RETURN_VALUE);
         // Closes the last body by jumping over the table, which is data and must not be run as
         // code. After a return it is unreachable but still written.
         a.op(OPC_JUMP, {end});
         a.bind(table);
         // One entry for each value, in source order. Values sharing a case share its label: 1 and
         // "one" both go to `c1`, and `o`, nil and `[2]` to `c2`. The default is separate and
         // comes last.
         a.case_table({wr_case_of(wr_num(1), c1), wr_case_of(wr_str("one"), c1),
                       wr_case_of(wr_obj(static_cast<std::uint16_t>(n.o("o"))), c2),
                       wr_case_of(wr_nil(), c2), wr_case_of(wr_list({wr_num(2)}), c2)},
                      d);
         a.bind(end);
         a.op(OPC_RETURN);
       }},
      {"switch on self without a default",
       "object obj { m(x) { switch (x) { case self: exit; } } }",
       [](wr_asm& a, const names&) {
         // `self` has no number known when building, so it has its own kind of table entry. It
         // also needs a method, hence the `true` at the end of the case.
         enter(a, 1, 0);
         const wr_label table = a.new_label(), end = a.new_label(), c = a.new_label();
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_SWITCH, {table});
         a.bind(c);
         a.op(OPC_EXIT);
         a.op(OPC_JUMP, {end});
         a.bind(table);
         // Without a default in the source, the table's default leads to the end of the switch.
         a.case_table({wr_case_self(c)}, end);
         a.bind(end);
         a.op(OPC_RETURN);
       },
       true},
  });
}

TEST(MkCodegen, AssignmentsAndUpdates) {
  run_cases({
      {"compound assignment to a local, every operation",
       "function f(x) { x += 1; x -= 2; x *= 3; x /= 4; x %= 5; x &= 6; x |= 7; x ^= 8; "
       "x <<= 9; x >>= 10; }",
       [](wr_asm& a, const names&) {
         enter(a, 1, 0);
         // The order must follow the statements in the source. `k` supplies the matching
         // constants, 1 for `+=` up to 10 for `>>=`, so a swapped operation shows up as a wrong
         // byte. Compound assignments leave the new value.
         const wr_asg ops[] = {wr_asg::add,  wr_asg::sub, wr_asg::mul,  wr_asg::div, wr_asg::mod,
                               wr_asg::band, wr_asg::bor, wr_asg::bxor, wr_asg::shl, wr_asg::shr};
         int k = 1;
         for (wr_asg op : ops) {
           a.op(OPC_PUSH_NUMBER, {k++});
           a.assign_local(op, -1, true);
           a.op(OPC_DISCARD);
         }
         a.op(OPC_RETURN);
       }},
      {"increments: postfix gives the old value, prefix the new",
       "function f(x) { return [x++, ++x, x--, --x]; }",
       [](wr_asm& a, const names&) {
         // The last element is evaluated first, so the code runs through the source list
         // backwards: `--x` (new value), `x--` (old), `++x` (new), `x++` (old).
         enter(a, 1, 0);
         a.assign_local(wr_asg::dec, -1, true);
         a.assign_local(wr_asg::dec, -1, false);
         a.assign_local(wr_asg::inc, -1, true);
         a.assign_local(wr_asg::inc, -1, false);
         a.op(OPC_BUILD_LIST, {4});
         a.op(OPC_RETURN_VALUE);
       }},
      {"properties of a named object, of self, of a value and through a pointer",
       "object obj { m(v, p) { obj.a = v; self.b += v; v.c++; self.(p) = 1; v.(p) *= 2; } }",
       [](wr_asm& a, const names& n) {
         // The order is value, then object, then the assignment, whose operand holds the property.
         // `v` is -1 and `p` is -2.
         enter(a, 2, 0);
         a.op(OPC_GET_LOCAL, {-1});
         // Naming `obj` inside its own method still pushes the object by number; just the word
         // `self` gives the shorter push of self.
         a.op(OPC_PUSH_OBJECT, {n.o("obj")});
         a.assign_prop(wr_asg::store, static_cast<std::uint16_t>(n.p("a")));
         a.op(OPC_DISCARD);
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_PUSH_SELF);
         a.assign_prop(wr_asg::add, static_cast<std::uint16_t>(n.p("b")), true);
         a.op(OPC_DISCARD);
         // An increment brings its own amount, so there is no value to push, just the object.
         a.op(OPC_GET_LOCAL, {-1});
         a.assign_prop(wr_asg::inc, static_cast<std::uint16_t>(n.p("c")), false);
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_PUSH_SELF);
         // With a property pointer the property is not in the instruction: it is pushed last,
         // after the value and the object.
         a.op(OPC_GET_LOCAL, {-2});
         a.assign_prop_ptr(wr_asg::store);
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NUMBER, {2});
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_GET_LOCAL, {-2});
         a.assign_prop_ptr(wr_asg::mul, true);
         a.op(OPC_DISCARD);
         a.op(OPC_RETURN);
       },
       true},
      {"a list element: the new list is stored back",
       "function f(l) { l[2] = 9; l[1] += 1; l[3]++; }",
       [](wr_asm& a, const names&) {
         // The value, the list and the index are pushed, and the list assignment leaves a changed
         // list. Storing that in `l` is what makes the change visible; without the second
         // assignment the variable would keep the old list.
         enter(a, 1, 0);
         a.op(OPC_PUSH_NUMBER, {9});
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_PUSH_NUMBER, {2});
         a.assign_list(wr_asg::store);
         a.assign_local(wr_asg::store, -1);
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_PUSH_NUMBER, {1});
         a.assign_list(wr_asg::add, true);
         a.assign_local(wr_asg::store, -1);
         a.op(OPC_DISCARD);
         // As with other increments no value is pushed, just the list and the index.
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_PUSH_NUMBER, {3});
         a.assign_list(wr_asg::inc, false);
         a.assign_local(wr_asg::store, -1);
         a.op(OPC_DISCARD);
         a.op(OPC_RETURN);
       }},
      {"a nested element of a property of a computed object: parts held once",
       "function g() { return nil; } function f(i) { g().l[i][i + 1] = 0; }",
       [](wr_asm& a, const names& n) {
         // `f` declares no locals, yet the frame has one: the builder adds it for the object that
         // `g()` returns. Calling `g` again for the write could have effects twice or give another
         // object.
         enter(a, 1, 1);
         const auto l = static_cast<std::uint16_t>(n.p("l"));
         // The object is needed twice: it is kept in a temporary (the index is a variable).
         a.op(OPC_CALL_FUNCTION, {0, n.o("g")});
         a.assign_local(wr_asg::store, 1);  // the copy left on the stack goes with the discard
         a.op(OPC_PUSH_NUMBER, {0});
         // the inner list: obj.l[i]
         a.op(OPC_GET_LOCAL, {1});
         // Reads the property `l` with 0 arguments; indexing by `i` then gives the inner list, and
         // `i + 1` is the position to change in it.
         a.op(OPC_GET_PROP, {0, l});
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_INDEX);
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_ADD);
         // The changed inner list stays on the stack and serves as the value for the next
         // assignment, just as the changed outer list does for the property after that. The
         // writing back goes from the innermost list outwards.
         a.assign_list(wr_asg::store);
         // back into obj.l[i]
         a.op(OPC_GET_LOCAL, {1});
         a.op(OPC_GET_PROP, {0, l});
         a.op(OPC_GET_LOCAL, {-1});
         a.assign_list(wr_asg::store, false);
         // and back into obj.l
         a.op(OPC_GET_LOCAL, {1});
         a.assign_prop(wr_asg::store, l);
         a.op(OPC_DISCARD);
         a.op(OPC_RETURN);
       }},
  });
}

TEST(MkCodegen, CallsAndPropertyEvaluation) {
  run_cases({
      {"functions, built-ins, externals and pointers: last argument pushed first",
       "external ext; function g(a, b) { } function f(p) { g(1, 2); length(p); ext(3); p(4); "
       "(fn g)(); }",
       [](wr_asm& a, const names& n) {
         // `g(1, 2)` pushes 2 and then 1. The call's operands are the number of arguments and the
         // function.
         enter(a, 1, 0);
         a.op(OPC_PUSH_NUMBER, {2});
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_CALL_FUNCTION, {2, n.o("g")});
         a.op(OPC_DISCARD);
         a.op(OPC_GET_LOCAL, {-1});
         // Built-ins have their own numbers, and `length` is 3; the 1 is again the argument count.
         a.op(OPC_CALL_BUILTIN, {1, 3});
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NUMBER, {3});
         // Externals are numbered apart from functions, so the number comes from the game's table
         // of externals.
         a.op(OPC_CALL_EXTERNAL, {1, n.x("ext")});
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NUMBER, {4});
         // The function value is pushed after the arguments, so it is on top for the call, and the
         // instruction carries just the argument count.
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_CALL_FUNCTION_PTR, {1});
         a.op(OPC_DISCARD);
         // The parenthesised `fn g` is treated as a value, so it is called through a pointer and
         // not directly. `g` declares two arguments and gets none here, which the builder accepts:
         // the count is checked by the called function's prologue at run time.
         a.op(OPC_PUSH_FUNCTION, {n.o("g")});
         a.op(OPC_CALL_FUNCTION_PTR, {0});
         a.op(OPC_DISCARD);
         a.op(OPC_RETURN);
       }},
      {"property evaluation on each kind of target",
       "object other { } object obj { m(v, p) { other.q(1); self.q; v.q(2, 3); self.(p)(4); "
       "v.(p); } }",
       [](wr_asm& a, const names& n) {
         // A named object is held in the instruction, `self` is implied by it, and a computed
         // object is pushed after the arguments. That gives three instructions for the same
         // property `q`.
         enter(a, 2, 0);
         const auto q = n.p("q");
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_GET_OBJECT_PROP, {1, n.o("other"), q});
         a.op(OPC_DISCARD);
         a.op(OPC_GET_SELF_PROP, {0, q});
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NUMBER, {3});
         a.op(OPC_PUSH_NUMBER, {2});
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_GET_PROP, {2, q});
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NUMBER, {4});
         // The pointer is pushed after the argument; for `v.(p)` below, the object goes first and
         // the pointer on top of it.
         a.op(OPC_GET_LOCAL, {-2});
         a.op(OPC_GET_SELF_PROP_PTR, {1});
         a.op(OPC_DISCARD);
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_GET_LOCAL, {-2});
         a.op(OPC_GET_PROP_PTR, {0});
         a.op(OPC_DISCARD);
         a.op(OPC_RETURN);
       },
       true},
      {"inherited and named evaluation, data-only reads",
       "class base { } object obj is base { m(v, p) { super.q(1); super.(p); super(base).q; "
       "super(base).(p)(2); peek self.q; peek v.q; peek v.(p); } }",
       [](wr_asm& a, const names& n) {
         // Plain `super` names no class in the code, while `super(base)` adds the number of `base`
         // as the last operand. The forms with a pointer take the property from the stack.
         enter(a, 2, 0);
         const auto q = n.p("q");
         a.op(OPC_PUSH_NUMBER, {1});
         a.op(OPC_INHERIT, {1, q});
         a.op(OPC_DISCARD);
         a.op(OPC_GET_LOCAL, {-2});
         a.op(OPC_INHERIT_PTR, {0});
         a.op(OPC_DISCARD);
         a.op(OPC_CALL_NAMED, {0, q, n.o("base")});
         a.op(OPC_DISCARD);
         a.op(OPC_PUSH_NUMBER, {2});
         a.op(OPC_GET_LOCAL, {-2});
         a.op(OPC_CALL_NAMED_PTR, {1, n.o("base")});
         a.op(OPC_DISCARD);
         // `peek` reads take no arguments, so these instructions have no argument count; with a
         // pointer there is no operand at all.
         a.op(OPC_GET_SELF_DATA, {q});
         a.op(OPC_DISCARD);
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_GET_PROP_DATA, {q});
         a.op(OPC_DISCARD);
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_GET_LOCAL, {-2});
         a.op(OPC_GET_PROP_PTR_DATA);
         a.op(OPC_DISCARD);
         a.op(OPC_RETURN);
       },
       true},
      {"new and delete", "class item { } function f() { var x = new item; delete x; new nil; }",
       [](wr_asm& a, const names& n) {
         // The class is pushed as an ordinary object and the new object replaces it on the stack.
         enter(a, 0, 1);
         a.op(OPC_PUSH_OBJECT, {n.o("item")});
         a.op(OPC_NEW_OBJECT);
         a.assign_local(wr_asg::store, 1);
         a.op(OPC_DISCARD);
         a.op(OPC_GET_LOCAL, {1});
         a.op(OPC_DELETE_OBJECT);
         // `delete` is followed by a discard like any other expression statement.
         a.op(OPC_DISCARD);
         // `new nil` takes the same path with nil in the place of the class.
         a.op(OPC_PUSH_NIL);
         a.op(OPC_NEW_OBJECT);
         a.op(OPC_DISCARD);
         a.op(OPC_RETURN);
       }},
  });
}

TEST(MkCodegen, CommandStatementsAndPrinting) {
  run_cases({
      {"exit, abort, asking for objects, pass",
       "object with_prep { } object obj { m { ask direct; ask indirect with_prep; abort; exit; "
       "pass; pass other; } }",
       [](wr_asm& a, const names& n) {
         // These are statements and not expressions, so no discard follows them. Code after
         // `abort` and `exit` is still written, including the final return.
         enter(a, 0, 0);
         a.op(OPC_ASK_DO);
         a.op(OPC_ASK_IO, {n.o("with_prep")});
         a.op(OPC_ABORT);
         a.op(OPC_EXIT);
         // A bare `pass` takes the property of the method it stands in, here `m`; `pass other`
         // names its own.
         a.op(OPC_PASS, {n.p("m")});
         a.op(OPC_PASS, {n.p("other")});
         a.op(OPC_RETURN);
       },
       true},
      {"text as written goes to say; values to the say built-in",
       R"(function f(x) { print "Hello, %you%.\n\t\"", x, "\\"; })",
       [](wr_asm& a, const names&) {
         enter(a, 1, 0);
         // Each item of `print` gets its own code. The escapes stay as typed: the expected text is
         // a raw string, so `\n` is a backslash and an `n` here, not a line break.
         a.op(OPC_SAY, {R"(Hello, %you%.\n\t\")"});
         a.op(OPC_GET_LOCAL, {-1});
         // A value is handed to built-in 0 with one argument, and the call's result is discarded.
         a.op(OPC_CALL_BUILTIN, {1, 0});
         a.op(OPC_DISCARD);
         a.op(OPC_SAY, {R"(\\)"});
         a.op(OPC_RETURN);
       }},
  });
}

TEST(MkCodegen, HandWrittenByteCode) {
  run_cases({
      {"asm inside a function body, with labels and names",
       "object o { } function f(a) { var x; asm { get_local a; jump_false out; "
       "call_builtin 0, randomize; get_object_prop 0, o, weight; asg add local x new; "
       "out: push_number -1; } }",
       [](wr_asm& a, const names& n) {
         // The block sits in an ordinary body, so the prologue and the final return still come
         // from the builder. Names work as elsewhere: `a` is -1, `x` is local 1, `randomize` is
         // built-in 4, and `new` asks for the new value.
         enter(a, 1, 1);
         const wr_label out = a.new_label();
         a.op(OPC_GET_LOCAL, {-1});
         a.op(OPC_JUMP_FALSE, {out});
         a.op(OPC_CALL_BUILTIN, {0, 4});
         a.op(OPC_GET_OBJECT_PROP, {0, n.o("o"), n.p("weight")});
         a.assign_local(wr_asg::add, 1, true);
         a.bind(out);
         a.op(OPC_PUSH_NUMBER, {-1});
         a.op(OPC_RETURN);
       }},
      {"a whole body by hand: no prologue, invalid opcodes and odd tables",
       R"(function f asm {
            bytes 9, 0xC2;
            asg mod prop weight;
            asg xor list new;
            asg shr prop_ptr;
            switch t;
            line_marker "ab";
            skip_block "xyz";
            push_list [1, [2]];
          t: cases { 5 -> t, "s" -> t, self -> t, true -> t, fn f -> t, prop weight -> t,
                     default -> t };
            halt;
          })",
       [](wr_asm& a, const names& n) {
         // A function written entirely as `asm` gets nothing added: no argument check, no frame
         // and no return. The code is never run here, so labels can point anywhere; every entry
         // leads to the table itself.
         const wr_label t = a.new_label();
         // Bytes given by hand are copied as they are, without a check that they form an
         // instruction.
         a.raw(std::vector<std::uint8_t>{9, 0xC2});
         a.assign_prop(wr_asg::mod, static_cast<std::uint16_t>(n.p("weight")));
         a.assign_list(wr_asg::bxor, true);
         a.assign_prop_ptr(wr_asg::shr);
         a.op(OPC_SWITCH, {t});
         a.op(OPC_LINE_MARKER, {"ab"});
         a.op(OPC_SKIP_BLOCK, {"xyz"});
         a.op(OPC_PUSH_LIST, {wr_list({wr_num(1), wr_list({wr_num(2)})})});
         a.bind(t);
         // One entry for each kind of value a case can have, in source order; a property or
         // function value needs its number from the game.
         a.case_table({wr_case_of(wr_num(5), t), wr_case_of(wr_str("s"), t), wr_case_self(t),
                       wr_case_of(wr_true(), t),
                       wr_case_of(wr_fnptr(static_cast<std::uint16_t>(n.o("f"))), t),
                       wr_case_of(wr_propptr(static_cast<std::uint16_t>(n.p("weight"))), t)},
                      t);
         a.op(OPC_HALT);
       }},
  });
}

}  // namespace
}  // namespace lumo
