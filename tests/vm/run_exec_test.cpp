// The byte-code loop: every opcode family as a small program whose result is compared in a
// readable form, run once with each dispatch form; frames and calls; damaged code.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vm/run.h"
#include "vm_support.h"

namespace lumo::vmtest {
namespace {

constexpr std::int32_t MIN32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX32 = std::numeric_limits<std::int32_t>::max();

wr_val N(std::int32_t n) { return wr_num(n); }
wr_val S(const char* s) { return wr_str(s); }
wr_val L(std::vector<wr_val> v) { return wr_list(std::move(v)); }
const wr_val T = wr_true();
const wr_val NIL = wr_nil();

// The instruction that pushes the constant `v`.
void push(wr_asm& x, const wr_val& v) {
  switch (v.type) {
    case DAT_NUMBER: x.op(OPC_PUSH_NUMBER, {v.num}); break;
    case DAT_STRING: x.op(OPC_PUSH_STRING, {std::string(v.text.begin(), v.text.end())}); break;
    case DAT_LIST: x.op(OPC_PUSH_LIST, {v}); break;
    case DAT_TRUE: x.op(OPC_PUSH_TRUE); break;
    case DAT_OBJECT: x.op(OPC_PUSH_OBJECT, {v.num}); break;
    case DAT_FNPTR: x.op(OPC_PUSH_FUNCTION, {v.num}); break;
    case DAT_PROPPTR: x.op(OPC_PUSH_PROPERTY, {v.num}); break;
    default: x.op(OPC_PUSH_NIL); break;
  }
}

// Pushes `values` in order, then runs `ops`.
body_fn prog(std::vector<wr_val> values, std::vector<opc> ops) {
  return [=](wr_asm& x) {
    for (const wr_val& v : values) push(x, v);
    for (opc o : ops) x.op(o);
  };
}

// Leaves "base", "below" and `operands`, runs the jump `op` to a label where the top two
// elements become a list: [x below] when a kept operand is there, [below base] after a jump
// that took its operands, [fell ...] when control fell through.
body_fn jump(std::vector<wr_val> operands, opc op) {
  return [=](wr_asm& x) {
    wr_label l = x.new_label();
    push(x, S("base"));
    push(x, S("below"));
    for (const wr_val& v : operands) push(x, v);
    x.op(op, {l});
    push(x, S("fell"));
    x.bind(l);
    x.op(OPC_BUILD_LIST, {2});
  };
}

// Runs `subject`, switches on its value with `cases` (case i pushes i; an empty case is the
// self case) and a default that pushes -1.
body_fn switch_on(body_fn subject, std::vector<std::optional<wr_val>> cases) {
  return [=](wr_asm& x) {
    wr_label table = x.new_label(), end = x.new_label(), dflt = x.new_label();
    std::vector<wr_label> targets;
    subject(x);
    x.op(OPC_SWITCH, {table});
    for (std::size_t i = 0; i < cases.size(); ++i) {
      targets.push_back(x.new_label());
      x.bind(targets.back());
      push(x, N(static_cast<std::int32_t>(i)));
      x.op(OPC_JUMP, {end});
    }
    x.bind(dflt);
    push(x, N(-1));
    x.op(OPC_JUMP, {end});
    x.bind(table);
    std::vector<wr_case> cs;
    for (std::size_t i = 0; i < cases.size(); ++i)
      cs.push_back(cases[i] ? wr_case_of(*cases[i], targets[i]) : wr_case_self(targets[i]));
    x.case_table(cs, dflt);
    x.bind(end);
  };
}

// Local 1 set to `init`, then compound assignment `op` on it with `rhs` (none for increment
// and decrement); the result is [local-afterwards result-of-the-assignment].
body_fn on_local(wr_val init, wr_asg op, std::optional<wr_val> rhs, bool result_new) {
  return [=](wr_asm& x) {
    push(x, init);
    x.assign_local(wr_asg::store, 1);
    x.op(OPC_DISCARD);
    if (rhs) push(x, *rhs);
    x.assign_local(op, 1, result_new);
    x.op(OPC_GET_LOCAL, {1});
    x.op(OPC_BUILD_LIST, {2});
  };
}

// Local 1 set to the list `init`, then compound assignment `op` on its element `index` with
// `rhs`; the result is [list-in-local-afterwards result-of-the-assignment].
body_fn on_element(wr_val init, int index, wr_asg op, std::optional<wr_val> rhs) {
  return [=](wr_asm& x) {
    push(x, init);
    x.assign_local(wr_asg::store, 1);
    x.op(OPC_DISCARD);
    if (rhs) push(x, *rhs);
    x.op(OPC_GET_LOCAL, {1});
    push(x, N(index));
    x.assign_list(op, false);
    x.op(OPC_GET_LOCAL, {1});
    x.op(OPC_BUILD_LIST, {2});
  };
}

struct row {
  const char* what;
  body_fn body;      // runs in a function with 2 locals; what it leaves on top is returned
  std::string want;  // as vmtest::show writes it, or "error N"
};

// Every row as a function of one game; the stack is emptied between rows.
void run_rows(const std::vector<row>& rows, bool use_goto) {
  vm_env e;
  std::vector<mcmon> fns;
  for (const row& r : rows) fns.push_back(e.fn(returning(r.body, 0, 2)));
  e.start();
  e.rcx->runcxgoto = use_goto && run_has_goto_dispatch();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    e.reset();
    EXPECT_EQ(e.result(fns[i]), rows[i].want) << rows[i].what;
  }
}

class RunExec : public dispatch {};

TEST_P(RunExec, Arithmetic) {
  run_rows(
      {
          {"add", prog({N(2), N(3)}, {OPC_ADD}), "5"},
          {"add wraps", prog({N(MAX32), N(1)}, {OPC_ADD}), std::to_string(MIN32)},
          {"subtract", prog({N(2), N(5)}, {OPC_SUBTRACT}), "-3"},
          {"multiply wraps", prog({N(65536), N(65536)}, {OPC_MULTIPLY}), "0"},
          {"divide truncates toward zero", prog({N(-7), N(2)}, {OPC_DIVIDE}), "-3"},
          {"remainder has the dividend's sign", prog({N(-7), N(2)}, {OPC_MODULO}), "-1"},
          {"lowest number by -1 wraps", prog({N(MIN32), N(-1)}, {OPC_DIVIDE}),
           std::to_string(MIN32)},
          {"its remainder", prog({N(MIN32), N(-1)}, {OPC_MODULO}), "0"},
          {"divide by zero", prog({N(7), N(0)}, {OPC_DIVIDE}), "error 1044"},
          {"modulo by zero", prog({N(7), N(0)}, {OPC_MODULO}), "error 1044"},
          {"divide a string", prog({S("a"), N(2)}, {OPC_DIVIDE}), "error 1003"},
          {"negate", prog({N(5)}, {OPC_NEGATE}), "-5"},
          {"negate a string", prog({S("a")}, {OPC_NEGATE}), "error 1003"},
          {"and", prog({N(12), N(10)}, {OPC_BIT_AND}), "8"},
          {"or", prog({N(12), N(10)}, {OPC_BIT_OR}), "14"},
          {"xor of numbers", prog({N(12), N(10)}, {OPC_XOR}), "6"},
          {"xor of logicals", prog({T, NIL}, {OPC_XOR}), "true"},
          {"xor of equal logicals", prog({T, T}, {OPC_XOR}), "nil"},
          {"xor of a logical and a number", prog({N(1), T}, {OPC_XOR}), "error 1005"},
          {"not", prog({N(0)}, {OPC_BIT_NOT}), "-1"},
          {"shift left by count and 31", prog({N(1), N(33)}, {OPC_SHIFT_LEFT}), "2"},
          {"shift right keeps the sign", prog({N(-8), N(1)}, {OPC_SHIFT_RIGHT}), "-4"},
          {"logical not of 0", prog({N(0)}, {OPC_LOGICAL_NOT}), "true"},
          {"logical not of 7", prog({N(7)}, {OPC_LOGICAL_NOT}), "nil"},
          {"logical not of true", prog({T}, {OPC_LOGICAL_NOT}), "nil"},
          {"logical not of nil", prog({NIL}, {OPC_LOGICAL_NOT}), "true"},
          {"logical not of a string", prog({S("x")}, {OPC_LOGICAL_NOT}), "error 1003"},
          {"multiply nil", prog({NIL, N(2)}, {OPC_MULTIPLY}), "error 1003"},
      },
      GetParam());
}

TEST_P(RunExec, StringsListsAndComparisons) {
  run_rows(
      {
          {"join strings", prog({S("ab"), S("cd")}, {OPC_ADD}), "'abcd'"},
          {"string and number", prog({S("ab"), N(1)}, {OPC_ADD}), "error 1008"},
          {"number and string", prog({N(1), S("ab")}, {OPC_ADD}), "error 1008"},
          {"list gains an element", prog({L({N(1)}), S("x")}, {OPC_ADD}), "[1 'x']"},
          {"list gains a list's elements, one level", prog({L({N(1)}), L({L({N(2)})})}, {OPC_ADD}),
           "[1 [2]]"},
          {"list loses the first equal element",
           prog({L({N(1), N(2), N(2)}), N(2)}, {OPC_SUBTRACT}), "[1 2]"},
          {"list loses every element of a list",
           prog({L({N(1), N(2), N(2)}), L({N(2)})}, {OPC_SUBTRACT}), "[1]"},
          {"list without the value", prog({L({N(1), N(2)}), N(5)}, {OPC_SUBTRACT}), "[1 2]"},
          {"strings do not subtract", prog({S("ab"), S("b")}, {OPC_SUBTRACT}), "error 1009"},
          {"index", prog({L({N(10), S("x"), L({N(2)})}), N(2)}, {OPC_INDEX}), "'x'"},
          {"index a nested list", prog({L({N(10), S("x"), L({N(2)})}), N(3)}, {OPC_INDEX}), "[2]"},
          {"index 0", prog({L({N(10)}), N(0)}, {OPC_INDEX}), "error 1021"},
          {"index past the end", prog({L({N(10)}), N(2)}, {OPC_INDEX}), "error 1022"},
          {"index the empty list", prog({L({}), N(1)}, {OPC_INDEX}), "error 1022"},
          {"index a string", prog({S("abc"), N(1)}, {OPC_INDEX}), "error 1020"},
          {"equal lists", prog({L({N(1), S("a")}), L({N(1), S("a")})}, {OPC_EQUAL}), "true"},
          {"a longer list", prog({L({N(1)}), L({N(1), NIL})}, {OPC_EQUAL}), "nil"},
          {"different types", prog({N(1), S("1")}, {OPC_NOT_EQUAL}), "true"},
          {"nil equals nil", prog({NIL, NIL}, {OPC_EQUAL}), "true"},
          {"string order", prog({S("abc"), S("abd")}, {OPC_LESS}), "true"},
          {"a prefix first", prog({S("ab"), S("abc")}, {OPC_LESS}), "true"},
          {"bytes unsigned", prog({S("\x80"), S("a")}, {OPC_GREATER}), "true"},
          {"number order", prog({N(-1), N(1)}, {OPC_GREATER_EQUAL}), "nil"},
          {"less or equal", prog({N(2), N(2)}, {OPC_LESS_EQUAL}), "true"},
          {"string against number", prog({S("a"), N(1)}, {OPC_LESS}), "error 1007"},
          {"lists have no order", prog({L({}), L({})}, {OPC_LESS}), "error 1006"},
      },
      GetParam());
}

TEST_P(RunExec, BuildingLists) {
  auto build = [](std::vector<wr_val> v, int n) {
    return [=](wr_asm& x) {
      for (const wr_val& e : v) push(x, e);
      x.op(OPC_BUILD_LIST, {n});
    };
  };
  run_rows(
      {
          {"the first popped comes first", build({N(1), S("b"), L({T})}, 3), "[[true] 'b' 1]"},
          {"no elements", build({}, 0), "[]"},
          {"objects and pointers", build({wr_obj(3), wr_fnptr(4), wr_propptr(5), NIL}, 4),
           "[nil &p5 &f4 #3]"},
          {"more than the stack holds", build({N(1)}, 100), "error 1004"},
      },
      GetParam());
}

// A list grown one element at a time (numbers, a string, a list's element, one level
// unwrapped), a copy kept halfway, then elements read in order, backwards, again and from the
// two lists in turn: in a heap that has to compact while the lists grow, and in one that never
// does. What the reads give, last read first, is the result.
TEST_P(RunExec, ListsGrownAndReadElementByElement) {
  const std::vector<std::pair<int, int>> reads = {
      {1, 1},  {1, 2},  {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11},
      {1, 12}, {1, 12}, {1, 3}, {1, 2}, {1, 8}, {2, 6}, {2, 1}, {1, 1}, {2, 2}, {1, 9},  {2, 3}};
  const body_fn grow_and_read = [=](wr_asm& x) {
    push(x, L({}));
    x.assign_local(wr_asg::store, 1);
    x.op(OPC_DISCARD);
    auto append = [&](const wr_val& v) {
      push(x, v);
      x.assign_local(wr_asg::add, 1);
      x.op(OPC_DISCARD);
    };
    for (int k = 1; k <= 6; ++k) append(N(k));
    x.op(OPC_GET_LOCAL, {1});
    x.assign_local(wr_asg::store, 2);
    x.op(OPC_DISCARD);
    append(S("abc"));
    append(L({L({N(5)})}));
    for (int k = 7; k <= 10; ++k) append(N(k));
    for (auto [local, index] : reads) {
      x.op(OPC_GET_LOCAL, {local});
      push(x, N(index));
      x.op(OPC_INDEX);
    }
    x.op(OPC_BUILD_LIST, {static_cast<std::int64_t>(reads.size())});
  };
  const body_fn past_the_end = [=](wr_asm& x) {
    grow_and_read(x);
    x.op(OPC_GET_LOCAL, {1});
    push(x, N(13));
    x.op(OPC_INDEX);
  };
  const std::vector<std::string> l = {"1",     "2",   "3", "4", "5", "6",
                                      "'abc'", "[5]", "7", "8", "9", "10"};
  std::string want;
  for (auto it = reads.rbegin(); it != reads.rend(); ++it)
    want += (want.empty() ? "" : " ") + l[static_cast<std::size_t>(it->second - 1)];
  want = "[" + want + "]";
  for (std::uint32_t heap : {400u, 65535u}) {
    vm_env e;
    const mcmon f = e.fn(returning(grow_and_read, 0, 2));
    const mcmon g = e.fn(returning(past_the_end, 0, 2));
    e.start(512, heap);
    use(e);
    EXPECT_EQ(e.result(f), want) << "heap " << heap;
    e.reset();
    EXPECT_EQ(e.result(g), "error 1022") << "heap " << heap;
  }
}

// A local's list that gains an element grows where it lies only when nothing else holds it:
// a copy in another local, a result left on the stack or the old value given as the result
// keeps the elements it had; a list gaining itself gains its elements once.
TEST_P(RunExec, ListsGrowInPlaceOnlyWhenNothingElseHoldsThem) {
  using A = wr_asg;
  // Local 1 set to [1], then `rest`.
  auto from_one = [](body_fn rest) -> body_fn {
    return [=](wr_asm& x) {
      push(x, L({N(1)}));
      x.assign_local(A::store, 1);
      x.op(OPC_DISCARD);
      rest(x);
    };
  };
  // `l += k` in local 1, its result left on the stack.
  auto add = [](wr_asm& x, std::optional<int> k, bool result_new = true) {
    if (k)
      push(x, N(*k));
    else
      x.op(OPC_GET_LOCAL, {1});
    x.assign_local(A::add, 1, result_new);
  };
  run_rows(
      {
          {"statement by statement", from_one([=](wr_asm& x) {
             for (int k = 2; k <= 4; ++k) {
               add(x, k);
               x.op(OPC_DISCARD);
             }
             x.op(OPC_GET_LOCAL, {1});
           }),
           "[1 2 3 4]"},
          {"a copy in another local", from_one([=](wr_asm& x) {
             x.op(OPC_GET_LOCAL, {1});
             x.assign_local(A::store, 2);
             x.op(OPC_DISCARD);
             for (int k = 2; k <= 3; ++k) {
               add(x, k);
               x.op(OPC_DISCARD);
             }
             x.op(OPC_GET_LOCAL, {2});
             x.op(OPC_GET_LOCAL, {1});
             x.op(OPC_BUILD_LIST, {2});
           }),
           "[[1 2 3] [1]]"},
          {"results left on the stack", from_one([=](wr_asm& x) {
             x.op(OPC_GET_LOCAL, {1});
             add(x, 2);
             add(x, 3);
             x.op(OPC_GET_LOCAL, {1});
             x.op(OPC_BUILD_LIST, {4});
           }),
           "[[1 2 3] [1 2 3] [1 2] [1]]"},
          {"the old value as the result", from_one([=](wr_asm& x) {
             add(x, 2, false);
             add(x, 3);
             x.op(OPC_GET_LOCAL, {1});
             x.op(OPC_BUILD_LIST, {3});
           }),
           "[[1 2 3] [1 2 3] [1]]"},
          {"gaining itself", from_one([=](wr_asm& x) {
             add(x, std::nullopt);
             x.op(OPC_DISCARD);
             add(x, 2);
             x.op(OPC_DISCARD);
             x.op(OPC_GET_LOCAL, {1});
           }),
           "[1 1 2]"},
      },
      GetParam());
}

TEST_P(RunExec, Jumps) {
  run_rows(
      {
          {"jump_false on nil", jump({NIL}, OPC_JUMP_FALSE), "['below' 'base']"},
          {"jump_false on 0", jump({N(0)}, OPC_JUMP_FALSE), "['below' 'base']"},
          {"jump_false on true", jump({T}, OPC_JUMP_FALSE), "['fell' 'below']"},
          {"jump_false on a string", jump({S("s")}, OPC_JUMP_FALSE), "['fell' 'below']"},
          {"jump_true on 5", jump({N(5)}, OPC_JUMP_TRUE), "['below' 'base']"},
          {"jump_true on nil", jump({NIL}, OPC_JUMP_TRUE), "['fell' 'below']"},
          {"jump_equal", jump({S("a"), S("a")}, OPC_JUMP_EQUAL), "['below' 'base']"},
          {"jump_not_equal", jump({N(1), N(1)}, OPC_JUMP_NOT_EQUAL), "['fell' 'below']"},
          {"jump_less", jump({N(1), N(2)}, OPC_JUMP_LESS), "['below' 'base']"},
          {"jump_greater on strings", jump({S("b"), S("a")}, OPC_JUMP_GREATER), "['below' 'base']"},
          {"jump_less_equal", jump({N(3), N(2)}, OPC_JUMP_LESS_EQUAL), "['fell' 'below']"},
          {"jump_greater_equal", jump({N(2), N(2)}, OPC_JUMP_GREATER_EQUAL), "['below' 'base']"},
          // x on top, y below it
          {"unless both: x nil jumps, y stays", jump({T, NIL}, OPC_JUMP_UNLESS_BOTH),
           "[true 'below']"},
          {"unless both: y nil jumps", jump({NIL, T}, OPC_JUMP_UNLESS_BOTH), "['below' 'base']"},
          {"unless both: both true", jump({T, T}, OPC_JUMP_UNLESS_BOTH), "['fell' 'below']"},
          {"unless both: a number", jump({N(1)}, OPC_JUMP_UNLESS_BOTH), "error 1005"},
          {"unless either: x true, y stays", jump({NIL, T}, OPC_JUMP_UNLESS_EITHER),
           "['fell' nil]"},
          {"unless either: both nil", jump({NIL, NIL}, OPC_JUMP_UNLESS_EITHER), "['below' 'base']"},
          {"unless either: y true", jump({T, NIL}, OPC_JUMP_UNLESS_EITHER), "['fell' 'below']"},
          {"true keep: jumps, keeps", jump({T}, OPC_JUMP_IF_TRUE_KEEP), "[true 'below']"},
          {"true keep: nil goes", jump({NIL}, OPC_JUMP_IF_TRUE_KEEP), "['fell' 'below']"},
          {"true keep: a number", jump({N(1)}, OPC_JUMP_IF_TRUE_KEEP), "error 1005"},
          {"false keep: 0 jumps, keeps", jump({N(0)}, OPC_JUMP_IF_FALSE_KEEP), "[0 'below']"},
          {"false keep: nil jumps, keeps", jump({NIL}, OPC_JUMP_IF_FALSE_KEEP), "[nil 'below']"},
          {"false keep: 5 goes", jump({N(5)}, OPC_JUMP_IF_FALSE_KEEP), "['fell' 'below']"},
      },
      GetParam());
}

TEST_P(RunExec, SwitchTables) {
  auto frame_copy = [](wr_asm& x) { x.op(OPC_GET_LOCAL, {0}); };  // the frame marker
  run_rows(
      {
          {"number", switch_on(prog({N(2)}, {}), {N(1), N(2)}), "1"},
          {"string by its bytes", switch_on(prog({S("b")}, {}), {S("ab"), S("b")}), "1"},
          {"no case", switch_on(prog({S("c")}, {}), {S("ab"), S("b")}), "-1"},
          {"list", switch_on(prog({L({N(1)})}, {}), {L({N(2)}), L({N(1)})}), "1"},
          {"nil and true by kind", switch_on(prog({T}, {}), {NIL, T}), "1"},
          {"kinds differ", switch_on(prog({wr_fnptr(3)}, {}), {wr_obj(3), wr_fnptr(3)}), "1"},
          {"property pointer", switch_on(prog({wr_propptr(3)}, {}), {wr_propptr(3)}), "0"},
          {"self in a function is no object", switch_on(prog({wr_obj(3)}, {}), {std::nullopt}),
           "-1"},
          {"a type without a case kind", switch_on(frame_copy, {NIL, N(0)}), "-1"},
          {"first match wins", switch_on(prog({N(5)}, {}), {N(5), N(5)}), "0"},
      },
      GetParam());
}

TEST_P(RunExec, CompoundAssignmentToLocals) {
  using A = wr_asg;
  run_rows(
      {
          {"increment, old value", on_local(N(5), A::inc, {}, false), "[6 5]"},
          {"increment, new value", on_local(N(5), A::inc, {}, true), "[6 6]"},
          {"decrement", on_local(N(5), A::dec, {}, false), "[4 5]"},
          {"add", on_local(N(5), A::add, N(3), true), "[8 8]"},
          {"add a string", on_local(S("a"), A::add, S("b"), false), "['ab' 'a']"},
          {"list minus an absent value", on_local(L({N(1)}), A::sub, N(5), true), "[[1] [1]]"},
          {"list minus", on_local(L({N(1), N(2)}), A::sub, N(1), false), "[[2] [1 2]]"},
          {"multiply", on_local(N(5), A::mul, N(3), true), "[15 15]"},
          {"divide", on_local(N(-7), A::div, N(2), true), "[-3 -3]"},
          {"divide by zero", on_local(N(7), A::div, N(0), true), "error 1044"},
          {"modulo", on_local(N(-7), A::mod, N(2), true), "[-1 -1]"},
          {"modulo by zero", on_local(N(7), A::mod, N(0), true), "error 1044"},
          {"and numbers", on_local(N(12), A::band, N(10), true), "[8 8]"},
          {"or logicals", on_local(NIL, A::bor, T, true), "[true true]"},
          {"and logicals", on_local(T, A::band, NIL, true), "[nil nil]"},
          {"xor logicals", on_local(T, A::bxor, T, true), "[nil nil]"},
          {"xor numbers", on_local(N(12), A::bxor, N(10), true), "[6 6]"},
          {"and a number with a logical", on_local(N(1), A::band, T, true), "error 1003"},
          {"shift left", on_local(N(1), A::shl, N(4), true), "[16 16]"},
          {"shift right", on_local(N(-16), A::shr, N(2), false), "[-4 -16]"},
          {"increment a string", on_local(S("a"), A::inc, {}, true), "error 1003"},
          {"plain store pushes the value", on_local(N(1), A::store, S("v"), false), "['v' 'v']"},
      },
      GetParam());
}

TEST_P(RunExec, CompoundAssignmentToListElements) {
  using A = wr_asg;
  const wr_val abc = L({N(1), N(2), N(3)});
  run_rows(
      {
          {"store: a new list, the old one unchanged", on_element(abc, 2, A::store, N(9)),
           "[[1 2 3] [1 9 3]]"},
          {"add to an element", on_element(abc, 3, A::add, N(10)), "[[1 2 3] [1 2 13]]"},
          {"a string element grows", on_element(L({S("a"), S("b")}), 1, A::add, S("c")),
           "[['a' 'b'] ['ac' 'b']]"},
          {"a list element", on_element(L({L({N(1)}), N(2)}), 1, A::add, N(5)),
           "[[[1] 2] [[1 5] 2]]"},
          {"increment", on_element(abc, 1, A::inc, {}), "[[1 2 3] [2 2 3]]"},
          {"an element past the end", on_element(abc, 4, A::store, N(9)), "error 1022"},
          {"element 0", on_element(abc, 0, A::inc, {}), "error 1021"},
      },
      GetParam());
}

TEST_P(RunExec, StoresFollowedByDiscardPushNothing) {
  // f(a): a := 4; a++ (old value) -- each followed by discard, so nothing is left above the
  // frame and the result is nil. g(a): the same without the last discard returns the old 4.
  auto body = [](bool last_discard) {
    return [=](wr_asm& x) {
      x.op(OPC_ENTER, {0});
      push(x, S("junk"));
      push(x, N(4));
      x.assign_local(wr_asg::store, -1);
      x.op(OPC_DISCARD);
      x.assign_local(wr_asg::inc, -1, false);
      if (last_discard) x.op(OPC_DISCARD);
      x.op(OPC_RETURN_VALUE);
    };
  };
  vm_env e;
  mcmon f = e.fn(body(true));
  mcmon g = e.fn(body(false));
  e.start();
  use(e);
  run_push_nil(*e.rcx);
  EXPECT_EQ(e.result(f, 1), "nil");
  EXPECT_EQ(run_depth(*e.rcx), 1u);
  e.reset();
  run_push_nil(*e.rcx);
  EXPECT_EQ(e.result(g, 1), "4");
}

TEST_P(RunExec, DivisionByZeroIsFoundBeforeTheDividendIsPopped) {
  vm_env e;
  const mcmon div = e.fn(prog({S("under"), N(7), N(0)}, {OPC_DIVIDE}));
  const mcmon mod = e.fn(prog({S("under"), N(7), N(0)}, {OPC_MODULO}));
  e.start();
  use(e);
  for (mcmon f : {div, mod}) {
    e.reset();
    EXPECT_EQ(e.result(f), "error 1044");
    EXPECT_EQ(e.top(), "7");
    EXPECT_EQ(run_depth(*e.rcx), 2u);
  }
}

TEST_P(RunExec, FramesArgumentsAndReturns) {
  vm_env e;
  // minus(a, b) = a - b, with a check of its argument count.
  mcmon minus = e.fn(returning(
      [](wr_asm& x) {
        x.op(OPC_GET_LOCAL, {-1});
        x.op(OPC_GET_LOCAL, {-2});
        x.op(OPC_SUBTRACT);
      },
      2));
  mcmon caller = e.fn(returning([&](wr_asm& x) {
    push(x, N(3));  // the last argument first
    push(x, N(10));
    x.op(OPC_CALL_FUNCTION, {2, minus});
  }));
  mcmon empty = e.fn([](wr_asm& x) {  // return_value with nothing above the frame: nil
    x.op(OPC_ENTER, {0});
    x.op(OPC_RETURN_VALUE);
  });
  mcmon plain = e.fn([](wr_asm& x) {  // return: nothing pushed, arguments gone
    x.op(OPC_ENTER, {1});
    push(x, N(1));
    x.op(OPC_RETURN);
  });
  mcmon counts = e.fn([](wr_asm& x) {
    x.op(OPC_ENTER, {1});
    x.op(OPC_GET_LOCAL, {1});  // locals start as nil
    x.op(OPC_PUSH_ARGC);
    x.op(OPC_BUILD_LIST, {2});
    x.op(OPC_RETURN_VALUE);
  });
  mcmon halts = e.fn([](wr_asm& x) {
    push(x, S("left"));
    x.op(OPC_HALT);
  });
  e.start();
  use(e);
  EXPECT_EQ(e.result(caller), "7");
  EXPECT_EQ(run_depth(*e.rcx), 1u);
  e.reset();
  EXPECT_EQ(e.result(empty), "nil");
  e.reset();
  run_push_string(*e.rcx, bytes());
  run_push_number(*e.rcx, 1);
  run_push_number(*e.rcx, 2);
  EXPECT_EQ(e.result(plain, 2), "''");
  e.reset();
  run_push_number(*e.rcx, 1);
  run_push_number(*e.rcx, 2);
  run_push_number(*e.rcx, 3);
  EXPECT_EQ(e.result(counts, 3), "[3 nil]");
  EXPECT_EQ(run_depth(*e.rcx), 1u);
  e.reset();
  EXPECT_EQ(e.result(halts), "'left'");
  EXPECT_EQ(e.rcx->runcxbp, e.rcx->runcxstk);
  // Argument counts: exact, and at least.
  e.reset();
  run_push_number(*e.rcx, 1);
  const std::optional<err_frame> s = signal_of([&] { run_call_function(*e.rcx, minus, 1); });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->number, 1026);
  EXPECT_STREQ(s->arg_str(0), "<NO SYMBOL TABLE>");
}

TEST_P(RunExec, ArgumentCountAtLeast) {
  vm_env e;
  mcmon f = e.fn([](wr_asm& x) {
    x.op(OPC_CHECK_ARGC, {wr_argc_at_least(2)});
    x.op(OPC_ENTER, {0});
    x.op(OPC_PUSH_ARGC);
    x.op(OPC_RETURN_VALUE);
  });
  e.start();
  use(e);
  for (int n : {1, 2, 3}) {
    e.reset();
    for (int i = 0; i < n; ++i) run_push_number(*e.rcx, i);
    EXPECT_EQ(e.result(f, n), n < 2 ? "error 1026" : std::to_string(n)) << n;
  }
}

TEST_P(RunExec, RecursionAndStackOverflow) {
  vm_env e;
  // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
  mcmon fib = e.g.new_number();
  e.g.add_function(fib, [&] {
    wr_asm x;
    wr_label rec = x.new_label();
    x.op(OPC_CHECK_ARGC, {wr_argc_exact(1)});
    x.op(OPC_ENTER, {0});
    x.op(OPC_GET_LOCAL, {-1});
    push(x, N(2));
    x.op(OPC_JUMP_GREATER_EQUAL, {rec});
    x.op(OPC_GET_LOCAL, {-1});
    x.op(OPC_RETURN_VALUE);
    x.bind(rec);
    x.op(OPC_GET_LOCAL, {-1});
    push(x, N(1));
    x.op(OPC_SUBTRACT);
    x.op(OPC_CALL_FUNCTION, {1, fib});
    x.op(OPC_GET_LOCAL, {-1});
    push(x, N(2));
    x.op(OPC_SUBTRACT);
    x.op(OPC_CALL_FUNCTION, {1, fib});
    x.op(OPC_ADD);
    x.op(OPC_RETURN_VALUE);
    return x.finish();
  }());
  mcmon forever = e.g.new_number();  // calls itself with a frame each time
  e.g.add_function(forever, [&] {
    wr_asm x;
    x.op(OPC_ENTER, {0});
    x.op(OPC_CALL_FUNCTION, {0, forever});
    x.op(OPC_RETURN);
    return x.finish();
  }());
  mcmon frameless = e.g.new_number();  // calls itself without ever using the stack
  e.g.add_function(frameless, [&] {
    wr_asm x;
    x.op(OPC_CALL_FUNCTION, {0, frameless});
    x.op(OPC_RETURN);
    return x.finish();
  }());
  e.start();
  use(e);
  run_push_number(*e.rcx, 15);
  EXPECT_EQ(e.result(fib, 1), "610");
  e.reset();
  EXPECT_EQ(e.result(forever), "error 1001");
  e.reset();
  EXPECT_EQ(e.result(frameless), "error 1001");
  EXPECT_EQ(e.rcx->runcxdep, 0u);
}

// Code that nests without frames is bounded by count even at the largest stack. Calls nest
// inside the loop, using no native stack, and end at the stack's limit; once the loop has no
// frame record left they nest natively, bounded by the native stack they use.
TEST(RunNesting, BoundedByCountAndByNativeStack) {
  vm_env e;
  const mcmon a = e.g.new_number(), b = e.g.new_number(), f = e.g.new_number();
  e.g.add_object(a).prop(70, vm_env::code([&](wr_asm& x) {  // a.70 evaluates a.70, frameless
                           x.op(OPC_GET_OBJECT_PROP, {0, a, 70});
                           x.op(OPC_RETURN);
                         }));
  e.g.add_object(b).prop(70, vm_env::code([&](wr_asm& x) {  // b.70 evaluates b.70, with a frame
                           x.op(OPC_ENTER, {0});
                           x.op(OPC_GET_OBJECT_PROP, {0, b, 70});
                           x.op(OPC_RETURN);
                         }));
  e.g.add_function(f, [&] {  // f calls f, each with a frame
    wr_asm x;
    x.op(OPC_ENTER, {0});
    x.op(OPC_CALL_FUNCTION, {0, f});
    x.op(OPC_RETURN);
    return x.finish();
  }());
  e.start(8191);
  EXPECT_EQ(err_of([&] { run_eval_prop(*e.rcx, nullptr, a, 70, false, 0, a); }), 1001);
  EXPECT_EQ(e.rcx->runcxdep, 0u);
  for (bool method : {true, false}) {
    SCOPED_TRACE(method ? "method" : "function");
    e.reset();
    const bool overflowed =
        method ? err_of([&] { run_eval_prop(*e.rcx, nullptr, b, 70, false, 0, b); }) == 1001
               : e.result(f) == "error 1001";
    EXPECT_TRUE(overflowed);
    EXPECT_EQ(run_depth(*e.rcx), 8191u);  // no native stack used: the stack filled
    EXPECT_EQ(e.rcx->runcxdep, 0u);
    EXPECT_EQ(e.rcx->runcxvn, 0u);
  }
  e.reset();
  e.rcx->runcxvcap = 0;
  e.rcx->runcxnsl = 64 * 1024;
  EXPECT_EQ(e.result(f), "error 1001");
  EXPECT_LT(run_depth(*e.rcx), 8191u);  // the native bound came first
  EXPECT_EQ(e.rcx->runcxdep, 0u);
}

TEST_P(RunExec, OutputMarkersAndSignals) {
  vm_env e;
  mcmon says = e.fn(returning([](wr_asm& x) {
    x.op(OPC_SAY, {"Hello, \\n"});
    x.op(OPC_LINE_MARKER, {wr_bytes{1, 2, 3}});
    x.op(OPC_SKIP_BLOCK, {wr_bytes{OPC_EXIT, OPC_EXIT}});
    x.op(OPC_SAY, {""});
    x.op(OPC_LINE_MARKER2, {wr_bytes{}});
    push(x, N(1));
  }));
  struct sig {
    body_fn body;
    int number;
  };
  const sig sigs[] = {
      {prog({}, {OPC_EXIT}), 1013},
      {prog({}, {OPC_ABORT}), 1014},
      {prog({}, {OPC_ASK_DO}), 1015},
      {[](wr_asm& x) {
         x.op(OPC_GET_FRAME_LOCAL, {1, 2, 3});
       },
       2013},
  };
  std::vector<mcmon> fns;
  for (const sig& s : sigs) fns.push_back(e.fn(returning(s.body)));
  mcmon askio = e.fn(returning([](wr_asm& x) { x.op(OPC_ASK_IO, {77}); }));
  e.start();
  use(e);
  EXPECT_EQ(e.result(says), "1");
  EXPECT_EQ(e.out, "Hello, \\n");
  // The last marker: after check_argc (2 bytes), enter (3), say (12), the first marker (5),
  // the skipped block (5) and the empty say (3).
  EXPECT_EQ(e.rcx->runcxlin.obj, says);
  EXPECT_EQ(e.rcx->runcxlin.ofs, 30u);
  for (std::size_t i = 0; i < fns.size(); ++i)
    EXPECT_EQ(e.result(fns[i]), "error " + std::to_string(sigs[i].number));
  const std::optional<err_frame> s = signal_of([&] { run_call_function(*e.rcx, askio, 0); });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->number, 1016);
  ASSERT_EQ(s->argc, 1);
  EXPECT_EQ(s->args[0].num, 77);
}

TEST_P(RunExec, DamagedCodeSignalsInvalidOpcodeWhereItHappens) {
  struct bad {
    const char* what;
    wr_bytes code;
    std::uint32_t at;  // where the error is reported
  };
  const bad rows[] = {
      {"opcode 0", {OPC_ENTER, 0, 0, 0}, 3},
      {"opcode 9", {9}, 0},
      {"opcode 92", {OPC_PUSH_NIL, 92}, 1},
      {"opcode 191", {191}, 0},
      {"runs off its end", {OPC_PUSH_NIL}, 1},
      {"operand cut short", {OPC_PUSH_NUMBER, 1, 2}, 0},
      {"string longer than the body", {OPC_SAY, 9, 0, 'a'}, 0},
      {"string length below 2", {OPC_PUSH_STRING, 1, 0}, 0},
      {"jump before the start", {OPC_PUSH_NIL, OPC_JUMP, 0xF0, 0xFF}, 1},
      {"jump past the end", {OPC_JUMP, 3, 0}, 0},
      {"switch table outside", {OPC_PUSH_NIL, OPC_SWITCH, 0x40, 0}, 1},
      {"switch table cut short", {OPC_PUSH_NIL, OPC_SWITCH, 2, 0, 1, 0, OPC_CASE_NUMBER, 1}, 1},
      {"unknown case kind", {OPC_PUSH_NIL, OPC_SWITCH, 2, 0, 1, 0, 99, 0, 0, 0, 0}, 1},
      {"local outside the stack", {OPC_GET_LOCAL, 0x00, 0x80}, 0},
      {"line marker of length 0", {OPC_LINE_MARKER, 0}, 0},
      {"skipped block too long", {OPC_SKIP_BLOCK, 9, 0}, 0},
      {"return without a frame", {OPC_PUSH_NIL, OPC_RETURN}, 1},
      {"extended assignment byte 7",
       {OPC_PUSH_NUMBER, 1, 0, 0, 0, opc_asg_code(OPC_ASG_LOCAL, OPC_ASG_EXT, true), 7, 1, 0},
       5},
  };
  vm_env e;
  const std::vector<mcmon> fns = e.raw_functions(rows);
  e.start();
  use(e);
  for (std::size_t i = 0; i < fns.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    e.reset();
    // The error of running off the stack base is the underflow; all others are 1039.
    const std::string want =
        std::string(rows[i].what) == "return without a frame" ? "error 1004" : "error 1039";
    EXPECT_EQ(e.result(fns[i]), want);
    EXPECT_EQ(e.rcx->runcxflt.obj, fns[i]);
    EXPECT_EQ(e.rcx->runcxflt.ofs, rows[i].at);
  }
}

TEST_P(RunExec, BreakCheckEveryThousandLoopTurns) {
  vm_env e;
  // An endless loop of one jump.
  mcmon loop = e.fn([](wr_asm& x) {
    wr_label l = x.new_label();
    x.bind(l);
    x.op(OPC_JUMP, {l});
  });
  // An endless loop with its test at the top (the jump back does the test in place, and the
  // turn goes on after the test's bytes).
  mcmon tested = e.fn([](wr_asm& x) {
    wr_label top = x.new_label(), out = x.new_label();
    x.op(OPC_ENTER, {1});
    push(x, N(0));
    x.assign_local(wr_asg::store, 1);
    x.op(OPC_DISCARD);
    x.bind(top);
    x.op(OPC_GET_LOCAL, {1});
    push(x, N(10));
    x.op(OPC_JUMP_EQUAL, {out});
    x.op(OPC_PUSH_NIL);
    x.op(OPC_DISCARD);
    x.op(OPC_JUMP, {top});
    x.bind(out);
    x.op(OPC_RETURN);
  });
  e.start();
  use(e);
  struct asks {
    int calls = 0;
  } a;
  e.rcx->runcxbrc = &a;
  e.rcx->runcxbrk = [](void* ctx) { return ++static_cast<asks*>(ctx)->calls == 3; };
  EXPECT_EQ(e.result(loop), "error 990");
  EXPECT_EQ(a.calls, 3);
  e.reset();
  a.calls = 0;
  EXPECT_EQ(e.result(tested), "error 990");
  EXPECT_EQ(a.calls, 3);
}

// Writes `to` over the number `from` that the code of object `obj` pushes (the one push of
// it there), as a change of the object's memory.
void change_pushed_number(vm_env& e, mcmon obj, std::int32_t from, std::int32_t to) {
  mcm_lock_guard g(*e.cl, obj);
  mbytes m = g.span();
  for (std::size_t i = 0; i + 5 <= m.size(); ++i) {
    if (m[i] == OPC_PUSH_NUMBER && ld_i32(m.data() + i + 1) == from) {
      st_u32(m.data() + i + 1, static_cast<std::uint32_t>(to));
      g.touch();
      return;
    }
  }
  ADD_FAILURE() << "object " << obj << " pushes no " << from;
}

TEST_P(RunExec, CalleesChangedBetweenCallsRunTheirNewCode) {
  vm_env e;
  constexpr std::uint16_t P_M = 70;
  mcmon g = e.fn(returning([](wr_asm& x) { push(x, N(12345)); }));
  const mcmon o = e.g.new_number();
  e.g.add_object(o).prop(P_M, vm_env::code(returning([](wr_asm& x) { push(x, N(23456)); })));
  mcmon f = e.fn(returning([&](wr_asm& x) {
    x.op(OPC_CALL_FUNCTION, {0, g});
    x.op(OPC_PUSH_OBJECT, {o});
    x.op(OPC_GET_PROP, {0, P_M});
    x.op(OPC_BUILD_LIST, {2});
  }));
  e.start();
  use(e);
  EXPECT_EQ(e.result(f), "[23456 12345]");  // the list starts with the last pushed
  e.reset();
  EXPECT_EQ(e.result(f), "[23456 12345]");  // now with every object loaded
  // Called again from the same code, each callee runs what its object holds now.
  change_pushed_number(e, g, 12345, 1);
  change_pushed_number(e, o, 23456, 2);
  e.reset();
  EXPECT_EQ(e.result(f), "[2 1]");
}

// A built-in for the tests: pops its arguments (a number each) and pushes their sum; it also
// notes whether the calling function was locked while it ran.
struct bif_probe {
  vm_env* env = nullptr;
  mcmon caller = MCMONINV;
  bool caller_locked = true;
  int argc = -1;
};
bif_probe* probe = nullptr;

void sum_bif(bifcx&, int argc) {
  probe->argc = argc;
  probe->caller_locked = mcm_objflg(*probe->env->cl, probe->caller) & MCMO_LOCKED;
  std::int32_t s = 0;
  for (int i = 0; i < argc; ++i) s += run_pop_number(*probe->env->rcx);
  run_push_number(*probe->env->rcx, s);
}

TEST_P(RunExec, BuiltinsAreCalledThroughTheirSlotWithTheCodeUnlocked) {
  vm_env e;
  mcmon f = e.fn(returning([](wr_asm& x) {
    push(x, N(2));
    push(x, N(5));
    x.op(OPC_CALL_BUILTIN, {2, 7});
  }));
  mcmon empty_slot = e.fn(returning([](wr_asm& x) { x.op(OPC_CALL_BUILTIN, {0, 8}); }));
  mcmon beyond = e.fn(returning([](wr_asm& x) { x.op(OPC_CALL_BUILTIN, {0, 100}); }));
  e.start();
  use(e);
  bif_probe pr{&e, f};
  probe = &pr;
  int dummy = 0;
  e.rcx->runcxbcx = reinterpret_cast<bifcx*>(&dummy);
  e.rcx->runcxbi[7] = sum_bif;
  EXPECT_EQ(e.result(f), "7");
  EXPECT_EQ(pr.argc, 2);
  EXPECT_FALSE(pr.caller_locked);
  EXPECT_EQ(e.result(empty_slot), "error 1039");
  EXPECT_EQ(e.result(beyond), "error 1039");
  probe = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Dispatch, RunExec, ::testing::Bool(), dispatch_name);

}  // namespace
}  // namespace lumo::vmtest
