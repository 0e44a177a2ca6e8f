// Calls and property evaluation: each value type, inheritance of methods, data-only reads,
// demand values, stores with undo, objects made and deleted at run time, external functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "objects/undo.h"
#include "vm/run.h"
#include "vm_support.h"
#include "vocab/voc.h"
#include "vocab/voc_undo.h"

namespace lumo::vmtest {
namespace {

constexpr std::uint16_t P_NUM = 60, P_DSTR = 61, P_CODE = 62, P_REDIR = 63, P_STR = 64, P_M = 65,
                        P_NONE = 66, P_NAME = 67, P_SPARE = 68;

// A method returning [self argc `tag`].
wr_val who(const char* tag) {
  // The list takes its first element from the top of the stack, so the values are pushed in
  // reverse: tag, argument count, self.
  return vm_env::code([=](wr_asm& x) {
    x.op(OPC_ENTER, {0});
    x.op(OPC_PUSH_STRING, {tag});
    x.op(OPC_PUSH_ARGC);
    x.op(OPC_PUSH_SELF);
    x.op(OPC_BUILD_LIST, {3});
    x.op(OPC_RETURN_VALUE);
  });
}

// A method returning `tag` + (the value of `then`, run after it), for chains of inheritance.
wr_val chain(const char* tag, const body_fn& then) {
  // `then` must leave exactly one value above the tag, since the addition joins the top two.
  // Nested chains therefore read in the order in which the methods were entered.
  return vm_env::code([=](wr_asm& x) {
    x.op(OPC_ENTER, {0});
    x.op(OPC_PUSH_STRING, {tag});
    then(x);
    x.op(OPC_ADD);
    x.op(OPC_RETURN_VALUE);
  });
}

// Evaluates a property and shows the top of the stack, or gives a signalled error as text, so that
// one comparison covers both. The caller pushes the `argc` arguments beforehand. Results stay on
// the stack, so a test that looks at the depth or expects an empty stack resets first.
std::string eval(vm_env& e, mcmon obj, std::uint16_t prop, int argc = 0) {
  const int err = err_of([&] { run_eval_prop(*e.rcx, nullptr, obj, prop, false, argc, obj); });
  return err ? "error " + std::to_string(err) : e.top();
}

TEST(RunCall, EvaluationByValueType) {
  vm_env e;
  const mcmon a = e.g.new_number(), b = e.g.new_number();
  e.g.add_object(a)
      .prop(P_NUM, wr_num(5))
      .prop(P_DSTR, wr_dstr("Hi\\n"))
      .prop(P_CODE, who("a"))
      .prop(P_REDIR, wr_redirect(b))
      .prop(P_STR, wr_str("str"));
  e.g.add_object(b).prop(P_REDIR, who("b"));
  e.start();
  EXPECT_EQ(eval(e, a, P_NUM), "5");
  EXPECT_EQ(eval(e, a, P_STR), "'str'");
  EXPECT_EQ(eval(e, a, P_CODE), "[#" + std::to_string(a) + " 0 'a']");
  // A display string prints and pushes nothing.
  e.reset();
  EXPECT_EQ(eval(e, a, P_DSTR), "(empty)");
  EXPECT_EQ(e.out, "Hi\\n");
  // Nothing found: nil, with the arguments left beneath it.
  e.reset();
  run_push_string(*e.rcx, bytes());
  run_push_number(*e.rcx, 1);
  EXPECT_EQ(eval(e, a, P_NONE, 2), "nil");
  // The two arguments and the nil.
  EXPECT_EQ(run_depth(*e.rcx), 3u);
  // A redirect evaluates the same property of its object, which becomes self; the arguments
  // go with it.
  e.reset();
  run_push_number(*e.rcx, 9);
  EXPECT_EQ(eval(e, a, P_REDIR, 1), "[#" + std::to_string(b) + " 1 'b']");
  // The method took its argument, so only its list is left.
  EXPECT_EQ(run_depth(*e.rcx), 1u);
  EXPECT_EQ(eval(e, MCMONINV, P_NUM), "error 1040");
}

// Each object redirects the same property to the other, so the evaluation has no end of its own
// and only an error can stop it.
TEST(RunCall, RedirectCyclesEndInsteadOfRunningForever) {
  vm_env e;
  const mcmon a = e.g.new_number(), b = e.g.new_number();
  e.g.add_object(a).prop(P_REDIR, wr_redirect(b));
  e.g.add_object(b).prop(P_REDIR, wr_redirect(a));
  e.start();
  EXPECT_EQ(eval(e, a, P_REDIR), "error 1001");
  // The error leaves from deep within nested evaluations; a count left above zero would burden the
  // evaluations that follow it.
  EXPECT_EQ(e.rcx->runcxdep, 0u);
}

// The classes form the line obj, sub, mid, base, while `other` stands apart. Where a result
// carries self, it shows whether the call kept obj as self or changed it.
TEST(RunCall, InheritedPassedNamedAndSelfEvaluations) {
  vm_env e;
  const mcmon base = e.g.new_number(), mid = e.g.new_number(), sub = e.g.new_number(),
              obj = e.g.new_number(), other = e.g.new_number();
  e.g.add_object(base, {}, true)
      .prop(P_M, who("base"))
      .prop(P_REDIR, who("base"))
      .prop(P_NAME, wr_str("base"));
  // mid's method inherits through a pointer: the search goes on above mid, though self's
  // class (sub) redefines the property below mid.
  e.g.add_object(mid, {base}, true).prop(P_STR, chain("ptr ", [](wr_asm& x) {
                                           // The property to inherit comes from the stack here and
                                           // not from the instruction, so P_STR's method can
                                           // inherit P_NAME.
                                           x.op(OPC_PUSH_PROPERTY, {P_NAME});
                                           x.op(OPC_INHERIT_PTR, {0});
                                         }));
  e.g.add_object(sub, {mid}, true)
      .prop(P_NAME, wr_str("sub"))
      .prop(P_CODE, vm_env::code([](wr_asm& x) {
              // pass: the frame goes, the arguments stay, and base's method sees them and self.
              x.op(OPC_ENTER, {2});
              x.op(OPC_PASS, {P_REDIR});
            }))
      .prop(P_DSTR, vm_env::code([&](wr_asm& x) {
              // Named calls keep self; self calls evaluate on self; an object call makes its
              // object self.
              x.op(OPC_ENTER, {0});
              // The operands are the argument count, the property and the object whose method is
              // wanted; `base` is named although sub and mid lie nearer to self.
              x.op(OPC_CALL_NAMED, {0, P_M, base});
              x.op(OPC_PUSH_PROPERTY, {P_NAME});
              x.op(OPC_GET_SELF_PROP_PTR, {0});
              x.op(OPC_GET_SELF_PROP, {0, P_NAME});
              x.op(OPC_PUSH_PROPERTY, {P_M});
              x.op(OPC_CALL_NAMED_PTR, {0, base});
              x.op(OPC_GET_OBJECT_PROP, {0, other, P_NAME});
              // The last value pushed becomes the first element, so the expected list begins with
              // 'other' and ends with the result of the first named call.
              x.op(OPC_BUILD_LIST, {5});
              x.op(OPC_RETURN_VALUE);
            }));
  e.g.add_object(obj, {sub});
  e.g.add_object(other).prop(P_NAME, wr_str("other"));
  e.start();
  const std::string o = "#" + std::to_string(obj);
  // 'ptr sub' would mean that the search had started again from self's class.
  EXPECT_EQ(eval(e, obj, P_STR), "'ptr base'");
  e.reset();
  run_push_number(*e.rcx, 8);
  run_push_number(*e.rcx, 7);
  // The count of 2 shows that the arguments passed on are the caller's 8 and 7, not the two locals
  // of the frame that was dropped.
  EXPECT_EQ(eval(e, obj, P_CODE, 2), "[" + o + " 2 'base']");
  EXPECT_EQ(run_depth(*e.rcx), 1u);  // base's method took the arguments
  e.reset();
  EXPECT_EQ(eval(e, obj, P_DSTR),
            "['other' [" + o + " 0 'base'] 'sub' 'sub' [" + o + " 0 'base']]");
}

// obj has no method of its own, so d's runs first and inherits c's, which inherits top's. Self is
// obj throughout: a search that began again at self would find d's method each time and not come
// to an end.
TEST(RunCall, InheritStartsAboveTheDefiningClass) {
  vm_env e;
  const mcmon c = e.g.new_number(), d = e.g.new_number(), obj = e.g.new_number(),
              top = e.g.new_number();
  auto inherit = [](wr_asm& x) { x.op(OPC_INHERIT, {0, P_M}); };
  e.g.add_object(top, {}, true).prop(P_M, vm_env::code([](wr_asm& x) {
                                       x.op(OPC_ENTER, {0});
                                       x.op(OPC_PUSH_STRING, {"top"});
                                       x.op(OPC_RETURN_VALUE);
                                     }));
  e.g.add_object(c, {top}, true).prop(P_M, chain("c ", inherit));
  e.g.add_object(d, {c}, true).prop(P_M, chain("d ", inherit));
  e.g.add_object(obj, {d});
  e.start();
  EXPECT_EQ(eval(e, obj, P_M), "'d c top'");
}

// A data-only read may return a stored value but must not run code or print. The functions wrap
// the read instructions, so that errors raised inside running code are seen as well as those of a
// direct call.
TEST(RunCall, DataOnlyReads) {
  vm_env e;
  const mcmon a = e.g.new_number();
  e.g.add_object(a).prop(P_NUM, wr_num(5)).prop(P_CODE, who("a")).prop(P_DSTR, wr_dstr("x"));
  auto read = [&](std::uint16_t prop) {
    return e.fn(returning([=](wr_asm& x) {
      x.op(OPC_PUSH_OBJECT, {a});
      x.op(OPC_GET_PROP_DATA, {prop});
    }));
  };
  const mcmon num = read(P_NUM), code = read(P_CODE), dstr = read(P_DSTR), none = read(P_NONE);
  const mcmon by_ptr = e.fn(returning([=](wr_asm& x) {
    x.op(OPC_PUSH_OBJECT, {a});
    x.op(OPC_PUSH_PROPERTY, {P_NUM});
    x.op(OPC_GET_PROP_PTR_DATA);
  }));
  const mcmon of_self = e.fn(returning([](wr_asm& x) { x.op(OPC_GET_SELF_DATA, {P_NUM}); }));
  const mcmon of_nil = e.fn(returning([](wr_asm& x) {
    x.op(OPC_PUSH_NIL);
    x.op(OPC_GET_PROP_DATA, {P_NUM});
  }));
  e.start();
  EXPECT_EQ(e.result(num), "5");
  EXPECT_EQ(e.result(by_ptr), "5");
  EXPECT_EQ(e.result(none), "nil");
  EXPECT_EQ(e.result(code), "error 2020");
  EXPECT_EQ(e.result(dstr), "error 2020");
  // The display string was refused before any of it was printed.
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.result(of_self), "error 1010");  // a function has no self
  EXPECT_EQ(e.result(of_nil), "error 1010");
  // The direct call keeps to the same rule as the instructions: code is refused, a number is not.
  EXPECT_EQ(err_of([&] { run_eval_data(*e.rcx, a, P_CODE); }), 2020);
  EXPECT_EQ(err_of([&] { run_eval_data(*e.rcx, a, P_NUM); }), 0);
}

// State shared with the callback through its context pointer: `calls` counts its runs, and `store`
// decides whether it supplies a value.
struct demand_probe {
  vm_env* e = nullptr;
  int calls = 0;
  bool store = true;
};

TEST(RunCall, DemandValuesAreProducedOnceByTheCallback) {
  vm_env e;
  const mcmon a = e.g.new_number(), b = e.g.new_number();
  e.g.add_object(a).prop(17, wr_demand());
  e.g.add_object(b).prop(17, wr_demand());
  e.start();
  demand_probe pr{&e};
  e.rcx->runcxdmc = &pr;
  e.rcx->runcxdmd = [](void* ctx, mcmon obj, std::uint16_t prop) {
    auto* p = static_cast<demand_probe*>(ctx);
    ++p->calls;
    if (!p->store) return;
    // The list's first two bytes are its length, low byte first, counting themselves: 2 for the
    // length, 1 for the type and 2 for the object number 9 make 5.
    const std::uint8_t list[] = {5, 0, DAT_OBJECT, 9, 0};
    obj_set_prop(*p->e->cl, obj, prop, DAT_LIST, bytes(list), nullptr);
  };
  EXPECT_EQ(eval(e, a, 17), "[#9]");
  EXPECT_EQ(eval(e, a, 17), "[#9]");
  // The second evaluation found the stored list in place of the demand value, so the callback was
  // not asked again.
  EXPECT_EQ(pr.calls, 1);
  // From here the callback runs but leaves the value unproduced, which must be an error; b is used
  // because a already has its list.
  pr.store = false;
  EXPECT_EQ(eval(e, b, 17), "error 1036");
  EXPECT_EQ(pr.calls, 2);
  // With no callback the error is the same as with one that stores nothing.
  e.rcx->runcxdmd = nullptr;
  EXPECT_EQ(eval(e, b, 17), "error 1036");
}

TEST(RunCall, PropertyStoresAreLoggedAndGrowTheRunningObject) {
  vm_env e;
  const mcmon a = e.g.new_number();
  // A method of `a` that stores into `a` itself, so that the store grows (and may move) the
  // object whose code is running: a := a.P_NUM + 1 (new value), then a long string, then
  // through a pointer; the result is [P_NUM P_STR-length P_SPARE].
  const std::string longtext(200, 's');
  e.g.add_object(a).prop(P_NUM, wr_num(5)).prop(P_M, vm_env::code([&](wr_asm& x) {
                                                  x.op(OPC_ENTER, {0});
                                                  x.op(OPC_PUSH_SELF);
                                                  // Adds 1 to the 5 and leaves the new value, 6, which
                                                  // the method discards; the property itself is read
                                                  // back further down.
                                                  x.assign_prop(wr_asg::inc, P_NUM, true);
                                                  x.op(OPC_DISCARD);
                                                  x.op(OPC_PUSH_STRING, {longtext});
                                                  // For an assignment the new value lies beneath the
                                                  // object; the form through a pointer wants the
                                                  // property above both.
                                                  x.op(OPC_PUSH_SELF);
                                                  x.assign_prop(wr_asg::store, P_STR);
                                                  x.op(OPC_DISCARD);
                                                  x.op(OPC_PUSH_NUMBER, {3});
                                                  x.op(OPC_PUSH_SELF);
                                                  x.op(OPC_PUSH_PROPERTY, {P_SPARE});
                                                  x.assign_prop_ptr(wr_asg::store);
                                                  x.op(OPC_DISCARD);
                                                  // The read-back runs in reverse, P_SPARE first and
                                                  // P_NUM last, because the list begins with the value
                                                  // pushed last: [6 200 3].
                                                  x.op(OPC_PUSH_SELF);
                                                  x.op(OPC_GET_PROP_DATA, {P_SPARE});
                                                  x.op(OPC_PUSH_SELF);
                                                  x.op(OPC_GET_PROP_DATA, {P_STR});
                                                  x.op(OPC_CALL_BUILTIN, {1, 3});
                                                  x.op(OPC_PUSH_SELF);
                                                  x.op(OPC_GET_PROP_DATA, {P_NUM});
                                                  x.op(OPC_BUILD_LIST, {3});
                                                  x.op(OPC_RETURN_VALUE);
                                                }));
  e.start();
  // Built-in 3 stands in for `length` here.
  int dummy = 0;
  e.rcx->runcxbcx = reinterpret_cast<bifcx*>(&dummy);
  // A lambda that becomes a plain function pointer cannot capture, so it reaches the environment
  // through this static pointer, which is cleared at the end because `e` goes with the test.
  static vm_env* env = nullptr;
  env = &e;
  e.rcx->runcxbi[3] = [](bifcx&, int) {
    run_val s = run_pop_string(*env->rcx);
    // The block includes its 2-byte length, so 202 bytes make a string of 200.
    run_push_number(*env->rcx, static_cast<std::int32_t>(run_block(*env->rcx, s).size() - 2));
  };
  std::unique_ptr<objucx> log = obj_undo_create(*e.cl, 4000, voc_undo_apply, voc_undo_size, &e.vcx);
  const obj_undo hooks = obj_undo_hooks(*log);
  // The context keeps only a pointer, so `hooks` and the log must live as long as stores are made.
  e.rcx->runcxundo = &hooks;
  // Set before the method runs, so that one undo takes back all three of its stores.
  obj_undo_savepoint(*log);
  const std::uint16_t before = mcm_objsiz(*e.cl, a);
  EXPECT_EQ(eval(e, a, P_M), "[6 200 3]");
  // Confirms that the object did grow while its own code was running, which is the case this test
  // is for.
  EXPECT_GT(mcm_objsiz(*e.cl, a), before);
  // Undo takes every store back.
  obj_undo_to_savepoint(*log);
  e.reset();
  EXPECT_EQ(eval(e, a, P_NUM), "5");
  // P_STR and P_SPARE did not exist before the method ran, so undo must remove them and not just
  // restore a value.
  EXPECT_EQ(eval(e, a, P_STR), "nil");
  EXPECT_EQ(eval(e, a, P_SPARE), "nil");
  env = nullptr;
}

// Every compound assignment to a property through `self`, each run three times (the first
// store hides the entry as loaded or inherited, the next ones overwrite the object's own): the
// results and errors are the same whether the value starts in the object or in its class.
TEST(RunCall, CompoundAssignmentsToAPropertyGiveTheirResultsOnEveryRun) {
  struct Case {
    wr_asg op;
    std::int32_t rhs;  // pushed unless the operation is ++ or --
    // True pushes the value after the assignment, false the one before it.
    bool result_new;
    const char* results;
  };
  // The value starts at 20 and each run goes on from what the last one left. Division cuts toward
  // zero: by 3 it gives 6, 2, 0; by -3 it gives -6, 2, 0. Xor with 3 gives 23 and then 20 again.
  // The last case pushes old values, so adding 3 shows 20, 23, 26. Division by zero must fail on
  // every run.
  const std::vector<Case> cases = {
      {wr_asg::store, 4, true, "4 4 4"},
      {wr_asg::add, 3, true, "23 26 29"},
      {wr_asg::sub, 3, true, "17 14 11"},
      {wr_asg::mul, 3, true, "60 180 540"},
      {wr_asg::div, 3, true, "6 2 0"},
      {wr_asg::mod, 3, true, "2 2 2"},
      {wr_asg::div, -3, true, "-6 2 0"},
      {wr_asg::div, 0, true, "error 1044 error 1044 error 1044"},
      {wr_asg::mod, 0, true, "error 1044 error 1044 error 1044"},
      {wr_asg::band, 6, true, "4 4 4"},
      {wr_asg::bor, 3, true, "23 23 23"},
      {wr_asg::bxor, 3, true, "23 20 23"},
      {wr_asg::shl, 3, true, "160 1280 10240"},
      {wr_asg::shr, 3, true, "2 0 0"},
      {wr_asg::inc, 0, false, "20 21 22"},
      {wr_asg::inc, 0, true, "21 22 23"},
      {wr_asg::dec, 0, true, "19 18 17"},
      {wr_asg::add, 3, false, "20 23 26"},
  };
  for (const Case& c : cases) {
    for (bool inherited : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " " + std::to_string(c.rhs) +
                   (inherited ? ", from the class" : ""));
      // A fresh environment for each case, so that no stored value carries over to the next.
      vm_env e;
      const mcmon cls = e.g.new_number(), a = e.g.new_number();
      e.g.add_object(cls, {}, true).prop(P_NUM, wr_num(20));
      // In the inherited form the object has no P_NUM of its own until the first store, and the
      // class holds the 20.
      wr_object& o =
          inherited ? e.g.add_object(a, {cls}) : e.g.add_object(a).prop(P_NUM, wr_num(20));
      o.prop(P_M, vm_env::code([&](wr_asm& x) {
               x.op(OPC_ENTER, {0});
               // The right-hand value goes beneath the object; ++ and -- take none, and one pushed
               // for them would be left over on the stack.
               if (c.op != wr_asg::inc && c.op != wr_asg::dec) x.op(OPC_PUSH_NUMBER, {c.rhs});
               x.op(OPC_PUSH_SELF);
               x.assign_prop(c.op, P_NUM, c.result_new);
               x.op(OPC_RETURN_VALUE);
             }));
      e.start();
      std::string got;
      for (int run = 0; run < 3; ++run) got += (run ? " " : "") + eval(e, a, P_M);
      EXPECT_EQ(got, c.results);
    }
  }
}

// ---- new and delete ----

struct new_env : vm_env {
  mcmon cls = 0, loaded = 0;
  int inherited = 0;
  std::unique_ptr<objucx> log;

  // Builds a class with both hooks and one object of it, `loaded`, which belongs to the game and
  // not to run time. The class carries a noun and the flag for inherited vocabulary, so that
  // objects made from it can take over its words.
  new_env() {
    cls = g.new_number();
    loaded = g.new_number();
    // The class's creation hook names the new object; its deletion hook prints.
    wr_object& c = g.add_object(cls, {}, true);
    c.prop(PN_ON_NEW, code([](wr_asm& x) {
             x.op(OPC_ENTER, {0});
             x.op(OPC_PUSH_STRING, {"made"});
             x.op(OPC_PUSH_SELF);
             x.assign_prop(wr_asg::store, P_NAME);
             x.op(OPC_DISCARD);
             x.op(OPC_RETURN);
           }));
    c.prop(PN_ON_DELETE, code([](wr_asm& x) {
             x.op(OPC_ENTER, {0});
             x.op(OPC_SAY, {"bye"});
             x.op(OPC_RETURN);
           }));
    g.add_inh_for(c, OBJREC_CLASS | OBJREC_VOCAB_INHERITED);
    g.add_word(cls, PN_NOUN, "widget");
    // Flags of 0 leave out OBJREC_DYNAMIC, the mark that objects made by `new` carry.
    g.add_inh_for(g.add_object(loaded, {cls}), 0);
  }
  // Starts logging through the vocabulary's undo hooks and sets a savepoint at once. It uses
  // contexts that the tests set up with `start`, so it comes after that.
  void with_undo() {
    log = obj_undo_create(*cl, 8000, voc_undo_apply, voc_undo_size, &vcx);
    vcx.voccxundo = voc_undo_hooks(*log);
    obj_undo_savepoint(*log);
  }
  // Runs `new` on `sc` (MCMONINV: nil) and returns the object it pushed.
  mcmon make(mcmon sc) {
    if (sc == MCMONINV)
      run_push_nil(*rcx);
    else
      run_push_element(*rcx, run_typed(DAT_OBJECT, sc));
    // The superclass, or nil, is taken from the stack; the new object is found there afterwards
    // and popped.
    run_new_object(*rcx, nullptr);
    return run_pop_object(*rcx);
  }
  // Returns the error number, or 0 when the object was deleted.
  int remove(mcmon obj) {
    run_push_element(*rcx, run_typed(DAT_OBJECT, obj));
    return err_of([&] { run_delete_object(*rcx, nullptr); });
  }
};

TEST(RunCall, NewMakesAnObjectOfItsClassAndRunsItsHook) {
  new_env e;
  e.start();
  e.rcx->runcxinc = &e;
  // Counts the reports of inherited words: one is expected for the object of a class, none for the
  // object without one.
  e.rcx->runcxinh = [](void* ctx, mcmon) { ++static_cast<new_env*>(ctx)->inherited; };
  const mcmon o = e.make(e.cls);
  EXPECT_EQ(e.top(), "(empty)");  // the hook returned nothing
  EXPECT_EQ(obj_first_superclass(*e.cl, o), e.cls);
  EXPECT_EQ(eval(e, o, P_NAME), "'made'");  // the hook ran with self = the new object
  const voc_obj* rec = voc_objrec(e.vcx, o);
  ASSERT_NE(rec, nullptr);
  // The new record has the class's vocabulary flag but not OBJREC_CLASS, and is marked as made at
  // run time.
  EXPECT_EQ(rec->flags, OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);
  EXPECT_EQ(rec->loc, MCMONINV);
  EXPECT_EQ(e.inherited, 1);
  // Without a class: no superclass, and the nil stays beneath the new object (whose missing
  // hook pushes nil too).
  e.reset();
  const mcmon bare = e.make(MCMONINV);
  EXPECT_EQ(obj_first_superclass(*e.cl, bare), MCMONINV);
  EXPECT_EQ(run_depth(*e.rcx), 2u);
  EXPECT_EQ(e.inherited, 1);
  // An object made by `new` cannot be a class for `new`.
  e.reset();
  run_push_element(*e.rcx, run_typed(DAT_OBJECT, o));
  EXPECT_EQ(err_of([&] { run_new_object(*e.rcx, nullptr); }), 1046);
  // A number is neither an object nor nil, so it is refused by its type.
  run_push_number(*e.rcx, 1);
  EXPECT_EQ(err_of([&] { run_new_object(*e.rcx, nullptr); }), 1010);
}

TEST(RunCall, DeleteRunsTheHookFreesTheObjectAndTheParserForgetsIt) {
  new_env e;
  e.start();
  const mcmon o = e.make(e.cls);
  // The parser's references are a mixture of the object to be deleted and the class that stays, to
  // show which of them are dropped.
  e.vcx.it_obj = e.vcx.her_obj = o;
  e.vcx.him_obj = e.cls;
  e.vcx.them_count = 2;
  e.vcx.them_list[0] = e.cls;
  e.vcx.them_list[1] = o;
  e.vcx.last_verb = e.cls;
  e.vcx.last_iobj = o;
  EXPECT_EQ(e.remove(o), 0);
  EXPECT_EQ(e.out, "bye");
  EXPECT_FALSE(mcm_in_use(*e.cl, o));
  EXPECT_EQ(voc_objrec(e.vcx, o), nullptr);
  EXPECT_EQ(e.vcx.it_obj, MCMONINV);
  EXPECT_EQ(e.vcx.her_obj, MCMONINV);
  EXPECT_EQ(e.vcx.him_obj, e.cls);
  // One deleted member empties the whole list, although the class in it still exists.
  EXPECT_EQ(e.vcx.them_count, 0);
  // last_verb held the class, not the deleted object: the last command is forgotten as a whole
  // once one of its objects is gone.
  EXPECT_EQ(e.vcx.last_verb, MCMONINV);
  // Objects from the game file cannot be deleted; the hook does not run.
  e.out.clear();
  e.reset();
  // Neither the loaded object nor its class was made by `new`; both must be refused before the
  // hook prints anything.
  EXPECT_EQ(e.remove(e.loaded), 1045);
  EXPECT_EQ(e.remove(e.cls), 1045);
  EXPECT_EQ(e.out, "");
  EXPECT_TRUE(mcm_in_use(*e.cl, e.loaded));
}

TEST(RunCall, NewAndDeleteAreUndone) {
  new_env e;
  e.start();
  e.with_undo();
  const mcmon made = e.make(e.cls);
  ASSERT_TRUE(mcm_in_use(*e.cl, made));
  // Undoing `new` must take away both the object and its vocabulary record.
  obj_undo_to_savepoint(*e.log);
  EXPECT_FALSE(mcm_in_use(*e.cl, made));
  EXPECT_EQ(voc_objrec(e.vcx, made), nullptr);

  // The second half starts with an empty log. Its savepoint comes after `make`, so the undo
  // reverses only the deletion and leaves the creation standing.
  obj_undo_clear(*e.log);
  const mcmon o = e.make(e.cls);
  obj_undo_savepoint(*e.log);
  e.reset();
  ASSERT_EQ(e.remove(o), 0);
  obj_undo_to_savepoint(*e.log);
  ASSERT_TRUE(mcm_in_use(*e.cl, o));
  // The name was stored by the creation hook at run time, so it can only come back from what the
  // log kept of the deleted object.
  EXPECT_EQ(eval(e, o, P_NAME), "'made'");
  ASSERT_NE(voc_objrec(e.vcx, o), nullptr);
  // The flag must return with the record, since it is what tells the object from those of the game
  // file.
  EXPECT_TRUE(voc_objrec(e.vcx, o)->flags & OBJREC_DYNAMIC);
}

// ---- external functions ----

struct xfn_env : vm_env {
  // A function's place in this table is the index that the call instruction gives.
  std::vector<fio_xfn> table;
  std::map<std::string, int> loads;

  explicit xfn_env(std::vector<std::string> names) {
    for (const std::string& n : names) {
      table.emplace_back();
      // Writes at most the size of the name field, with the ending zero included.
      std::snprintf(table.back().name, sizeof table.back().name, "%s", n.c_str());
    }
  }
  void wire() {
    rcx->runcxext = table;
    rcx->runcxxlc = this;
    // The loader finds a function by its name; a null result stands for a failed load. It notes
    // each request in `loads`, so that the tests can tell a kept function from one looked up
    // again.
    rcx->runcxxld = [](void* ctx, const char* name) -> os_xfn {
      auto* self = static_cast<xfn_env*>(ctx);
      ++self->loads[name];
      const std::string n = name;
      if (n == "adder")
        return [](void* c) {
          auto* x = static_cast<run_xcx*>(c);
          std::int32_t s = 0;
          // Pops exactly as many numbers as were passed, then pushes one result: 2, 5 and 10 give
          // 17.
          for (int i = 0; i < x->argc; ++i) s += x->cb->pop_number(x->rcx);
          x->cb->push_number(x->rcx, s);
          return 0;
        };
      if (n == "strings")
        return [](void* c) {
          auto* x = static_cast<run_xcx*>(c);
          const std::uint8_t* in = x->cb->pop_string(x->rcx);
          // The popped string begins with a 2-byte length that counts itself: 5 for "hey", so 3
          // characters.
          const std::size_t len = ld_u16(in) - 2u;
          // One byte more than the argument, for the exclamation mark; the reserved text counts as
          // a result only once push_string has been given it.
          std::uint8_t* text = x->cb->reserve_string(x->rcx, len + 1);
          std::memcpy(text, in + 2, len);
          text[len] = '!';
          x->cb->push_string(x->rcx, text);
          x->cb->push_text(x->rcx, "text");
          x->cb->push_logical(x->rcx, DAT_TRUE);
          // A result other than 0 would make the call fail, so this also checks that the type on
          // top is the one just pushed.
          return x->cb->top_type(x->rcx) == DAT_TRUE ? 0 : 1;
        };
      if (n == "failing") return [](void*) { return 3; };
      if (n == "misuse")
        return [](void* c) {
          // The argument is a string: the callback fails, the function goes on regardless.
          auto* x = static_cast<run_xcx*>(c);
          x->cb->pop_number(x->rcx);
          x->cb->push_number(x->rcx, 1);
          return 0;
        };
      return nullptr;
    };
  }
};

TEST(RunCall, ExternalFunctionsWorkTheStackThroughTheirCallbacks) {
  xfn_env e({"adder", "strings", "failing", "misuse", "missing"});
  auto call = [&](int index, std::vector<wr_val> args) {
    return e.fn(returning([=](wr_asm& x) {
      // Arguments are pushed from last to first, so that the first one ends on top of the stack.
      for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (it->type == DAT_NUMBER)
          x.op(OPC_PUSH_NUMBER, {it->num});
        else
          x.op(OPC_PUSH_STRING, {std::string(it->text.begin(), it->text.end())});
      }
      x.op(OPC_CALL_EXTERNAL, {static_cast<int>(args.size()), index});
    }));
  };
  const mcmon add = call(0, {wr_num(2), wr_num(5), wr_num(10)});
  const mcmon fail = call(2, {});
  const mcmon misuse = call(3, {wr_str("s")});
  const mcmon missing = call(4, {});
  // The table has five entries, so index 9 lies outside it and there is no name to load.
  const mcmon beyond = call(9, {});
  e.start();
  e.wire();
  EXPECT_EQ(e.result(add), "17");
  EXPECT_EQ(e.result(add), "17");
  EXPECT_EQ(e.loads["adder"], 1);  // loaded once
  e.reset();
  run_push_string(*e.rcx, bytes(reinterpret_cast<const std::uint8_t*>("hey"), 3));
  // Called directly and not through a function, because a function returns one value and this test
  // looks at all three that were pushed.
  run_call_external(*e.rcx, 1, 1);
  ASSERT_EQ(run_depth(*e.rcx), 3u);
  EXPECT_EQ(e.top(), "true");
  EXPECT_EQ(e.show(e.rcx->runcxsp[-2]), "'text'");
  EXPECT_EQ(e.show(e.rcx->runcxsp[-3]), "'hey!'");
  // The error frame is caught whole, since the number alone would not show that it names the
  // function that failed.
  std::optional<err_frame> s = signal_of([&] { run_call_function(*e.rcx, fail, 0); });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->number, 1042);
  EXPECT_STREQ(s->arg_str(0), "failing");
  EXPECT_EQ(e.result(misuse), "error 1003");  // the first error the callbacks met
  s = signal_of([&] { run_call_function(*e.rcx, missing, 0); });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->number, 1041);
  EXPECT_STREQ(s->arg_str(0), "missing");
  EXPECT_EQ(e.result(missing), "error 1041");
  EXPECT_EQ(e.loads["missing"], 2);  // a failed load is tried again at the next call
  // An index past the table gives the same error as a function that could not be loaded.
  EXPECT_EQ(e.result(beyond), "error 1041");
}

}  // namespace
}  // namespace lumo::vmtest
