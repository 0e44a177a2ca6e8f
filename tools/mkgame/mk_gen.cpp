// mk_gen: code generation and game assembly.
#include "mk_gen.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "vm/sup.h"
#include "vocab/voc.h"
#include "vocab/voccx.h"
#include "wr_asm.h"

namespace lumo {

namespace {

// Turns a checked program model into byte code and fills the game with it. game_gen passes over
// the numbered symbols to build objects and functions, then again to write inheritance records and
// words, which need the facts gathered about every object. Each function or method gets its own
// fn_gen, which walks the syntax tree and emits stack-machine instructions through one assembler.
// Errors gather in the shared mk_diags, and code whose generation added an error is dropped. The
// property count goes in last, because hand-written code can still add properties.
constexpr std::uint16_t NONE = 0xFFFF;
constexpr std::uint8_t BIF_SAY = 0;  // the built-in that prints a value

// ---- expressions with a value known at compile time ----

bool is_constant(const mk_expr& e) {
  // Judges the shape only: `1 / 0` passes here, and value() then finds no value and emits the
  // division. Comparisons, `and`, `or` and `not` are answered false, so code is emitted for them.
  switch (e.kind) {
    case mk_ek::number:
    case mk_ek::string:
    case mk_ek::nil:
    case mk_ek::true_:
    case mk_ek::fn_ptr:
    case mk_ek::prop_ptr: return true;
    case mk_ek::name:
      return e.local == 0 && e.sym &&
             (e.sym->kind == mk_symk::object || e.sym->kind == mk_symk::constant);
    case mk_ek::list:
      return std::all_of(e.args.begin(), e.args.end(),
                         [](const mk_eptr& x) { return is_constant(*x); });
    case mk_ek::unary: return e.op != "not" && is_constant(*e.a);
    case mk_ek::binary: {
      static constexpr std::string_view arith[] = {"+", "-", "*", "/",  "%",
                                                   "&", "|", "^", "<<", ">>"};
      return std::find(std::begin(arith), std::end(arith), e.op) != std::end(arith) &&
             is_constant(*e.a) && is_constant(*e.b);
    }
    default: return false;
  }
}

// The object named by `e` when it is a plain object name.
const mk_sym* object_name(const mk_expr& e) {
  if (e.kind == mk_ek::name && e.local == 0 && e.sym && e.sym->kind == mk_symk::object)
    return e.sym;
  return nullptr;
}

// ---- one function or method ----

class fn_gen {
 public:
  // Keeps references, so the model, the messages and the function must outlive the generator.
  fn_gen(mk_model& m, mk_diags& d, const mk_func& f) : m_(m), d_(d), f_(f) {}

  // Returns the finished code, or nothing once an error has been reported, so a caller can leave
  // the function out without a message of its own.
  std::optional<wr_bytes> run() {
    // Compared with the count at the end, so that errors from functions generated earlier do not
    // spoil this one.
    const std::size_t errors = d_.errors();
    std::size_t enter_at = 0;
    try {
      // A raw function gets just its own lines: no argument check, no ENTER and no closing return,
      // so the source must write those it needs.
      if (f_.raw) {
        asm_lines(f_.asm_body);
      } else {
        const int n = static_cast<int>(f_.params.size());
        a_.op(OPC_CHECK_ARGC, {f_.varargs ? wr_argc_at_least(n) : wr_argc_exact(n)});
        enter_at = a_.pos();
        a_.op(OPC_ENTER, {0});  // the count is known at the end (temporaries)
        for (const mk_sptr& s : f_.body) stmt(*s, true);
        // Looks at the last top-level statement alone. A body ending in an `if` whose arms both
        // return still gets this return, so control cannot run off the end.
        if (f_.body.empty() || f_.body.back()->kind != mk_sk::return_) a_.op(OPC_RETURN);
      }
      if (d_.errors() != errors) return std::nullopt;
      wr_bytes code = a_.finish();
      if (!f_.raw) {
        // With 3 declared locals and 2 temporaries, ENTER gets 5.
        const int locals = f_.nlocals + temps_;
        if (locals > 0x7FFF) {
          d_.error(f_.name.pos, "too many local variables");
          return std::nullopt;
        }
        // enter_at is the offset of the ENTER opcode byte, so the operand starts one byte on; the
        // placeholder 0 is overwritten there.
        st_u16(code.data() + enter_at + 1, static_cast<std::uint16_t>(locals));
      }
      return code;
    } catch (const wr_error& e) {
      d_.error(f_.name.pos, "cannot assemble '" + f_.name.text + "': " + e.what());
      return std::nullopt;
    }
  }

 private:
  // ---- helpers ----

  void error(mk_pos pos, const std::string& msg) { d_.error(pos, msg); }

  // Temporaries follow the declared locals and are not reused within a function: with nlocals 3
  // the first is number 4, the second 5.
  int temp() { return f_.nlocals + ++temps_; }

  // Nil stands in for a value that cannot be computed, so that generation can go on; an error
  // reported to d_ on the way makes run() drop the code.
  wr_val constant(const mk_expr& e) {
    std::optional<wr_val> v = mk_const_value(e, m_, d_);
    return v ? std::move(*v) : wr_nil();
  }

  // Numbers, objects, functions and properties travel in v.num, strings in v.text, and a list as
  // the whole value. A type without a row here is pushed as nil.
  void push_const(const wr_val& v) {
    switch (v.type) {
      case DAT_NUMBER: a_.op(OPC_PUSH_NUMBER, {v.num}); break;
      case DAT_OBJECT: a_.op(OPC_PUSH_OBJECT, {v.num}); break;
      case DAT_STRING: a_.op(OPC_PUSH_STRING, {wr_opnd(v.text)}); break;
      case DAT_NIL: a_.op(OPC_PUSH_NIL); break;
      case DAT_TRUE: a_.op(OPC_PUSH_TRUE); break;
      case DAT_LIST: a_.op(OPC_PUSH_LIST, {v}); break;
      case DAT_FNPTR: a_.op(OPC_PUSH_FUNCTION, {v.num}); break;
      case DAT_PROPPTR: a_.op(OPC_PUSH_PROPERTY, {v.num}); break;
      default: a_.op(OPC_PUSH_NIL); break;
    }
  }

  // Arguments are pushed last first, so that the first is nearest the call.
  int push_args(const std::vector<mk_eptr>& args) {
    // The order also decides side effects: in `f(a(), b())` the code for b() comes first and runs
    // first.
    for (auto it = args.rbegin(); it != args.rend(); ++it) value(**it);
    return static_cast<int>(args.size());
  }

  // ---- statements ----

  struct loop {
    wr_label brk;
    // Empty for a `switch`, which takes `break` but lets `continue` through to the loop around it.
    std::optional<wr_label> cont;
  };

  // `top` is true just for statements directly in the function's body. These run once per call, so
  // `var` can rely on the fresh frame there and needs no store of nil.
  void stmt(const mk_stmt& s, bool top = false) {
    switch (s.kind) {
      case mk_sk::block:
        for (const mk_sptr& b : s.body) stmt(*b);
        break;
      case mk_sk::expr:
        value(*s.e);
        a_.op(OPC_DISCARD);
        break;
      case mk_sk::var:
        for (const mk_var& v : s.vars) {
          if (v.init) {
            value(*v.init);
          } else if (top) {
            continue;  // locals start as nil
          } else {
            a_.op(OPC_PUSH_NIL);  // a declaration met again in a loop starts afresh
          }
          a_.assign_local(wr_asg::store, v.local);
          a_.op(OPC_DISCARD);
        }
        break;
      case mk_sk::print:
        for (const mk_eptr& e : s.items) {
          if (e->kind == mk_ek::string) {
            a_.op(OPC_SAY, {e->text});
          } else {
            // A property or a call may print by itself and give no value (a method that
            // prints, a display string): a nil below it is what `say` then finds, and prints
            // as nothing; the discard takes the nil away when a value came.
            if (may_give_nothing(*e)) a_.op(OPC_PUSH_NIL);
            value(*e);
            a_.op(OPC_CALL_BUILTIN, {1, BIF_SAY});
            a_.op(OPC_DISCARD);
          }
        }
        break;
      case mk_sk::if_: {
        const wr_label els = a_.new_label();
        branch(*s.e, els, false);
        stmt(*s.body[0]);
        if (s.body.size() > 1) {
          const wr_label end = a_.new_label();
          a_.op(OPC_JUMP, {end});
          a_.bind(els);
          stmt(*s.body[1]);
          a_.bind(end);
        } else {
          a_.bind(els);
        }
        break;
      }
      case mk_sk::while_: {
        const wr_label top_l = a_.new_label(), end = a_.new_label();
        a_.bind(top_l);
        branch(*s.e, end, false);
        body(*s.body[0], end, top_l);
        a_.op(OPC_JUMP, {top_l});
        a_.bind(end);
        break;
      }
      case mk_sk::do_: {
        const wr_label top_l = a_.new_label(), cont = a_.new_label(), end = a_.new_label();
        a_.bind(top_l);
        body(*s.body[0], end, cont);
        // `continue` must still reach the test, so it gets a label after the body instead of going
        // to the top.
        a_.bind(cont);
        branch(*s.e, top_l, true);
        a_.bind(end);
        break;
      }
      case mk_sk::for_: {
        // Emitted before `top_l` is bound, so it runs once. A missing test emits nothing, and the
        // loop is then left only from within.
        if (s.init) stmt(*s.init);
        const wr_label top_l = a_.new_label(), cont = a_.new_label(), end = a_.new_label();
        a_.bind(top_l);
        if (s.e) branch(*s.e, end, false);
        body(*s.body[0], end, cont);
        // `continue` lands before the step, so the step also runs when the body is cut short.
        a_.bind(cont);
        if (s.step) {
          value(*s.step);
          a_.op(OPC_DISCARD);
        }
        a_.op(OPC_JUMP, {top_l});
        a_.bind(end);
        break;
      }
      case mk_sk::switch_: switch_stmt(s); break;
      // Needs an enclosing loop or switch: back() on an empty vector is undefined.
      case mk_sk::break_: a_.op(OPC_JUMP, {loops_.back().brk}); break;
      case mk_sk::continue_:
        // Searches from the innermost entry outward for the first with a continue target, passing
        // over switches. In a switch inside a `while`, the jump goes to the loop's test.
        for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
          if (it->cont) {
            a_.op(OPC_JUMP, {*it->cont});
            break;
          }
        }
        break;
      case mk_sk::return_:
        if (s.e) {
          value(*s.e);
          a_.op(OPC_RETURN_VALUE);
        } else {
          a_.op(OPC_RETURN);
        }
        break;
      case mk_sk::exit_: a_.op(OPC_EXIT); break;
      case mk_sk::abort_: a_.op(OPC_ABORT); break;
      case mk_sk::pass_: a_.op(OPC_PASS, {s.prop_num}); break;
      case mk_sk::ask_direct: a_.op(OPC_ASK_DO); break;
      // Without a symbol the operand is 0xFFFF, the same mark entry() uses for an absent
      // preposition.
      case mk_sk::ask_indirect: a_.op(OPC_ASK_IO, {s.sym ? s.sym->num : NONE}); break;
      case mk_sk::delete_:
        value(*s.e);
        a_.op(OPC_DELETE_OBJECT);
        a_.op(OPC_DISCARD);
        break;
      case mk_sk::asm_: asm_lines(s.lines); break;
      case mk_sk::empty: break;
    }
  }

  static bool may_give_nothing(const mk_expr& e) {
    return e.kind == mk_ek::prop || e.kind == mk_ek::prop_expr || e.kind == mk_ek::super_ ||
           e.kind == mk_ek::call;
  }

  void body(const mk_stmt& s, wr_label brk, std::optional<wr_label> cont) {
    loops_.push_back({brk, cont});
    stmt(s);
    loops_.pop_back();
  }

  void switch_stmt(const mk_stmt& s) {
    // The value goes on the stack, and SWITCH refers forward to a table placed after all the
    // bodies, when every case has its label. Bodies follow each other without jumps, so a case
    // without `break` runs on into the next.
    value(*s.e);
    const wr_label table = a_.new_label(), end = a_.new_label();
    a_.op(OPC_SWITCH, {table});
    std::vector<wr_case> cases;
    std::optional<wr_label> dflt;
    loops_.push_back({end, std::nullopt});
    for (const mk_case& c : s.cases) {
      const wr_label here = a_.new_label();
      a_.bind(here);
      if (c.dflt) dflt = here;
      // A case may list several values; each gets its own table entry for the same label. `self`
      // has an entry form of its own because its value is not known at compile time.
      for (const mk_eptr& v : c.values)
        cases.push_back(v->kind == mk_ek::self ? wr_case_self(here)
                                               : wr_case_of(constant(*v), here));
      for (const mk_sptr& b : c.body) stmt(*b);
    }
    loops_.pop_back();
    // The last body must jump over the table, which holds data and not instructions.
    a_.op(OPC_JUMP, {end});
    a_.bind(table);
    // With no default, a value that matches no case goes to `end`, as after a `break`.
    a_.case_table(cases, dflt ? *dflt : end);
    a_.bind(end);
  }

  // ---- conditions ----

  static std::optional<opc> compare_jump(const std::string& op, bool when) {
    struct row {
      std::string_view op;
      opc yes, no;
    };
    // Each row pairs the jump taken when the comparison holds with its opposite. `if (a < b)`
    // branches on false, so it takes `no` from the `<` row, JUMP_GREATER_EQUAL.
    static constexpr row rows[] = {
        {"==", OPC_JUMP_EQUAL, OPC_JUMP_NOT_EQUAL},   {"!=", OPC_JUMP_NOT_EQUAL, OPC_JUMP_EQUAL},
        {"<", OPC_JUMP_LESS, OPC_JUMP_GREATER_EQUAL}, {">=", OPC_JUMP_GREATER_EQUAL, OPC_JUMP_LESS},
        {">", OPC_JUMP_GREATER, OPC_JUMP_LESS_EQUAL}, {"<=", OPC_JUMP_LESS_EQUAL, OPC_JUMP_GREATER},
    };
    for (const row& r : rows)
      if (r.op == op) return when ? r.yes : r.no;
    return std::nullopt;
  }

  // Jumps to `to` when `e` is true (`when`) or false (!`when`); falls through otherwise.
  void branch(const mk_expr& e, wr_label to, bool when) {
    switch (e.kind) {
      case mk_ek::unary:
        // A `not` costs no instruction: the sense of the jump is flipped, and `not not a` flips it
        // back.
        if (e.op == "not") return branch(*e.a, to, !when);
        break;
      case mk_ek::and_:
      case mk_ek::or_: {
        const bool is_and = e.kind == mk_ek::and_;
        if (is_and != when) {
          // and-false / or-true: either operand decides alone.
          branch(*e.a, to, when);
          branch(*e.b, to, when);
        } else {
          // Here one operand is not enough to jump. For `a and b` jumping on true, a false `a`
          // skips past the second test; otherwise `b` decides.
          const wr_label skip = a_.new_label();
          branch(*e.a, skip, !when);
          branch(*e.b, to, when);
          a_.bind(skip);
        }
        return;
      }
      case mk_ek::binary:
        // Arithmetic operators find no row and leave the switch for the general test below.
        if (const std::optional<opc> j = compare_jump(e.op, when)) {
          value(*e.a);
          value(*e.b);
          a_.op(*j, {to});
          return;
        }
        break;
      case mk_ek::true_:
        // A constant test becomes a plain jump or nothing. A `while` on true asks for a jump on
        // false, so no instruction is emitted for its test.
        if (when) a_.op(OPC_JUMP, {to});
        return;
      case mk_ek::nil:
        if (!when) a_.op(OPC_JUMP, {to});
        return;
      default: break;
    }
    value(e);
    a_.op(when ? OPC_JUMP_TRUE : OPC_JUMP_FALSE, {to});
  }

  // ---- values ----

  // Pushes the value of `e`.
  void value(const mk_expr& e) {
    // Constant parts are computed here when they can be; what cannot (a list plus a number,
    // a division by zero) is left to the run-time, which treats it as it would any values.
    if (e.kind != mk_ek::name && is_constant(e)) {
      // Messages from this attempt go to a throwaway list: failing here is no error, since the
      // code below leaves the same expression to the run-time.
      mk_diags quiet;
      if (std::optional<wr_val> v = mk_const_value(e, m_, quiet)) return push_const(*v);
    }
    switch (e.kind) {
      case mk_ek::name:
        // Names were kept out of the folding above, so that here a constant's errors go to the
        // real message list.
        if (e.local != 0)
          a_.op(OPC_GET_LOCAL, {e.local});
        else
          push_const(constant(e));
        return;
      case mk_ek::self: a_.op(OPC_PUSH_SELF); return;
      case mk_ek::nargs: a_.op(OPC_PUSH_ARGC); return;
      case mk_ek::list:
        // Elements are popped first to last, so the last is pushed first.
        for (auto it = e.args.rbegin(); it != e.args.rend(); ++it) value(**it);
        a_.op(OPC_BUILD_LIST, {e.args.size()});
        return;
      case mk_ek::unary:
        value(*e.a);
        a_.op(e.op == "-" ? OPC_NEGATE : e.op == "~" ? OPC_BIT_NOT : OPC_LOGICAL_NOT);
        return;
      case mk_ek::binary:
        value(*e.a);
        value(*e.b);
        a_.op(binary_op(e.op));
        return;
      case mk_ek::and_:
      case mk_ek::or_: {
        // The left value decides when it is false (and) or true (or) and is the result.
        const wr_label end = a_.new_label();
        value(*e.a);
        a_.op(e.kind == mk_ek::and_ ? OPC_JUMP_IF_FALSE_KEEP : OPC_JUMP_IF_TRUE_KEEP, {end});
        value(*e.b);
        a_.bind(end);
        return;
      }
      case mk_ek::cond: {
        const wr_label els = a_.new_label(), end = a_.new_label();
        branch(*e.a, els, false);
        value(*e.b);
        a_.op(OPC_JUMP, {end});
        a_.bind(els);
        value(*e.c);
        a_.bind(end);
        return;
      }
      case mk_ek::assign:
      case mk_ek::incdec: update(e); return;
      case mk_ek::call: call(e); return;
      case mk_ek::prop: {
        // Arguments are pushed before the object, so their side effects come first. Self and a
        // named object then sit in the instruction itself, while any other expression is evaluated
        // onto the stack.
        const int argc = push_args(e.args);
        if (e.a->kind == mk_ek::self) {
          a_.op(OPC_GET_SELF_PROP, {argc, e.prop_num});
        } else if (const mk_sym* o = object_name(*e.a)) {
          a_.op(OPC_GET_OBJECT_PROP, {argc, o->num, e.prop_num});
        } else {
          value(*e.a);
          a_.op(OPC_GET_PROP, {argc, e.prop_num});
        }
        return;
      }
      case mk_ek::prop_expr: {
        const int argc = push_args(e.args);
        if (e.a->kind == mk_ek::self) {
          value(*e.b);
          a_.op(OPC_GET_SELF_PROP_PTR, {argc});
        } else {
          value(*e.a);
          value(*e.b);
          a_.op(OPC_GET_PROP_PTR, {argc});
        }
        return;
      }
      case mk_ek::index:
        value(*e.a);
        value(*e.b);
        a_.op(OPC_INDEX);
        return;
      case mk_ek::super_: {
        // There are four forms: `e.sym` tells whether an object is named, `e.b` whether the
        // property is computed. A computed property is pushed last, above the arguments; a fixed
        // one goes into the instruction.
        const int argc = push_args(e.args);
        if (e.b) value(*e.b);
        if (e.sym) {
          if (e.b)
            a_.op(OPC_CALL_NAMED_PTR, {argc, e.sym->num});
          else
            a_.op(OPC_CALL_NAMED, {argc, e.prop_num, e.sym->num});
        } else if (e.b) {
          a_.op(OPC_INHERIT_PTR, {argc});
        } else {
          a_.op(OPC_INHERIT, {argc, e.prop_num});
        }
        return;
      }
      case mk_ek::new_:
        value(*e.a);
        a_.op(OPC_NEW_OBJECT);
        return;
      case mk_ek::peek: {
        // The operand must be a property expression, fixed or computed, as both branches rely on
        // its parts. No arguments are pushed. With a computed property, self is pushed like any
        // other object.
        const mk_expr& p = *e.a;
        if (p.kind == mk_ek::prop) {
          if (p.a->kind == mk_ek::self) {
            a_.op(OPC_GET_SELF_DATA, {p.prop_num});
          } else {
            value(*p.a);
            a_.op(OPC_GET_PROP_DATA, {p.prop_num});
          }
        } else {
          value(*p.a);
          value(*p.b);
          a_.op(OPC_GET_PROP_PTR_DATA);
        }
        return;
      }
      default:
        push_const(constant(e));  // literals (handled above) and anything left constant
        return;
    }
  }

  static opc binary_op(const std::string& op) {
    struct row {
      std::string_view op;
      opc code;
    };
    static constexpr row rows[] = {
        {"+", OPC_ADD},         {"-", OPC_SUBTRACT},
        {"*", OPC_MULTIPLY},    {"/", OPC_DIVIDE},
        {"%", OPC_MODULO},      {"&", OPC_BIT_AND},
        {"|", OPC_BIT_OR},      {"^", OPC_XOR},
        {"<<", OPC_SHIFT_LEFT}, {">>", OPC_SHIFT_RIGHT},
        {"==", OPC_EQUAL},      {"!=", OPC_NOT_EQUAL},
        {"<", OPC_LESS},        {"<=", OPC_LESS_EQUAL},
        {">", OPC_GREATER},     {">=", OPC_GREATER_EQUAL},
    };
    for (const row& r : rows)
      if (r.op == op) return r.code;
    return OPC_ADD;  // the parser produces no other operator
  }

  void call(const mk_expr& e) {
    // A function, built-in or external named directly is called by its number. Any other callee,
    // such as a local holding a function pointer, is evaluated on top of the arguments and called
    // through that value.
    const int argc = push_args(e.args);
    const mk_expr& f = *e.a;
    if (f.kind == mk_ek::name && f.local == 0 && f.sym) {
      switch (f.sym->kind) {
        case mk_symk::function: a_.op(OPC_CALL_FUNCTION, {argc, f.sym->num}); return;
        case mk_symk::builtin: a_.op(OPC_CALL_BUILTIN, {argc, f.sym->num}); return;
        case mk_symk::external: a_.op(OPC_CALL_EXTERNAL, {argc, f.sym->num}); return;
        default: break;
      }
    }
    value(f);
    a_.op(OPC_CALL_FUNCTION_PTR, {argc});
  }

  // ---- assignment ----

  static wr_asg asg_of(const std::string& op) {
    struct row {
      std::string_view op;
      wr_asg a;
    };
    // Rows match the whole spelling, so their order does not matter. `++` and `--` have no
    // right-hand value, and update() pushes none for them.
    static constexpr row rows[] = {
        {"=", wr_asg::store}, {"+=", wr_asg::add},  {"-=", wr_asg::sub},  {"*=", wr_asg::mul},
        {"/=", wr_asg::div},  {"%=", wr_asg::mod},  {"&=", wr_asg::band}, {"|=", wr_asg::bor},
        {"^=", wr_asg::bxor}, {"<<=", wr_asg::shl}, {">>=", wr_asg::shr}, {"++", wr_asg::inc},
        {"--", wr_asg::dec},
    };
    for (const row& r : rows)
      if (r.op == op) return r.a;
    return wr_asg::store;
  }

  // How to push one part of an assignment's target again: a local (a temporary when the part
  // is not simple), self, or a constant.
  struct part {
    const mk_expr* e = nullptr;
    int local = 0;  // a temporary holding the value
  };

  static bool simple(const mk_expr& e) {
    // These can be pushed a second time without running a call or an assignment again, so they
    // need no temporary.
    return e.kind == mk_ek::self || (e.kind == mk_ek::name && e.local != 0) || is_constant(e);
  }

  // For a target that must be pushed twice (the list behind an element): evaluates a part
  // that is not simple once into a temporary. Only statements assign to list elements, so the
  // copy this leaves on the stack goes with the statement's discard.
  part hold(const mk_expr& e) {
    if (simple(e)) return part{&e, 0};
    // In `g().list[1] = 5` the object is needed twice, to read the list and to put the new one
    // back. Without the temporary, g() would run twice.
    value(e);
    const int t = temp();
    a_.assign_local(wr_asg::store, t);
    return part{&e, t};
  }
  void push(const part& p) {
    if (p.local)
      a_.op(OPC_GET_LOCAL, {p.local});
    else
      value(*p.e);
  }

  // A target with its parts held: mirrors the lvalue forms the checker accepts.
  struct target {
    // Points into the syntax tree and does not own it. The kind of `e` decides which parts are
    // filled: obj for a property, ptr too for a computed one, base and idx for an element, none
    // for a name.
    const mk_expr* e = nullptr;
    part obj, ptr, idx;
    std::unique_ptr<target> base;  // a list element: the list's own target
  };

  // `twice` tells whether the parts will be pushed again. update() passes false for the outermost
  // target, whose parts are pushed once; the base of an element is read and then written back, so
  // it is held with true.
  target hold_target(const mk_expr& e, bool twice) {
    target t;
    t.e = &e;
    switch (e.kind) {
      case mk_ek::prop: t.obj = twice ? hold(*e.a) : part{e.a.get(), 0}; break;
      case mk_ek::prop_expr:
        t.obj = twice ? hold(*e.a) : part{e.a.get(), 0};
        t.ptr = twice ? hold(*e.b) : part{e.b.get(), 0};
        break;
      case mk_ek::index:
        // For `a[i][j] = v` the base is `a[i]`, whose own base is `a`. There `i` is held, since it
        // serves both to read and to store, while `j` is pushed once.
        t.base = std::make_unique<target>(hold_target(*e.a, true));
        t.idx = twice ? hold(*e.b) : part{e.b.get(), 0};
        break;
      default: break;
    }
    return t;
  }

  // Pushes the current value of a held target (the list of an element assignment).
  void push_value(const target& t) {
    // Reads through the held parts, so that a temporary replaces anything already evaluated. For
    // `a[i]` it pushes the list a, then i, and indexes.
    const mk_expr& e = *t.e;
    switch (e.kind) {
      case mk_ek::name: a_.op(OPC_GET_LOCAL, {e.local}); return;
      case mk_ek::prop:
        if (e.a->kind == mk_ek::self && !t.obj.local) {
          a_.op(OPC_GET_SELF_PROP, {0, e.prop_num});
        } else {
          push(t.obj);
          a_.op(OPC_GET_PROP, {0, e.prop_num});
        }
        return;
      case mk_ek::prop_expr:
        push(t.obj);
        push(t.ptr);
        a_.op(OPC_GET_PROP_PTR, {0});
        return;
      case mk_ek::index:
        push_value(*t.base);
        push(t.idx);
        a_.op(OPC_INDEX);
        return;
      default: return;
    }
  }

  // The right-hand value (if any) is on the stack; applies `op` to the held target.
  void store(const target& t, wr_asg op, bool result_new) {
    const mk_expr& e = *t.e;
    switch (e.kind) {
      case mk_ek::name: a_.assign_local(op, e.local, result_new); return;
      case mk_ek::prop:
        push(t.obj);
        a_.assign_prop(op, e.prop_num, result_new);
        return;
      case mk_ek::prop_expr:
        push(t.obj);
        push(t.ptr);
        a_.assign_prop_ptr(op, result_new);
        return;
      case mk_ek::index:
        // The element store makes a new list, which goes back where the old one was.
        push_value(*t.base);
        push(t.idx);
        a_.assign_list(op, result_new);
        // Each level repeats this: for `a[i][j] = v` the changed `a[i]` is stored into `a`, and
        // the new `a` into its local. These outer stores are plain whatever `op` was, because the
        // operation has been applied already.
        store(*t.base, wr_asg::store, false);
        return;
      default: return;
    }
  }

  void update(const mk_expr& e) {
    const bool incdec = e.kind == mk_ek::incdec;
    // Held parts are evaluated before the right-hand side, but parts needed once are pushed by
    // store(), after it. In `o().p = v()` the call v() therefore runs first.
    const target t = hold_target(*e.a, false);
    if (!incdec) value(*e.b);
    // An update's value is the new value, except after a postfix ++ or --, which gives the
    // value before. A plain store takes the fast path (bit 5 clear), whose value is the value
    // stored.
    const wr_asg op = asg_of(e.op);
    // With x at 4, `x += 2` and `++x` ask for the new value, 6 and 5, while `x++` asks for the old
    // one, 4.
    store(t, op, op != wr_asg::store && (!incdec || e.prefix));
  }

  // ---- hand-written byte code ----

  struct asm_labels {
    std::map<std::string, wr_label> labels;
    // `bound` holds the place of each definition and `used` the first mention of each name;
    // comparing them at the end finds labels that were not defined.
    std::map<std::string, mk_pos> bound, used;
  };

  wr_label label(asm_labels& l, const mk_name& n) {
    l.used.emplace(n.text, n.pos);
    auto it = l.labels.find(n.text);
    // The label is made at the first mention, be it a jump or the definition, so jumps may go
    // forward to a name defined later.
    if (it == l.labels.end()) it = l.labels.emplace(n.text, a_.new_label()).first;
    return it->second;
  }

  std::optional<std::int64_t> asm_number(const mk_expr& e) {
    std::optional<wr_val> v = mk_const_value(e, m_, d_);
    if (!v) return std::nullopt;
    if (v->type != DAT_NUMBER) {
      error(e.pos, "a number is required here");
      return std::nullopt;
    }
    return v->num;
  }

  // A name of the kind `want`, or a number.
  std::optional<std::int64_t> asm_named(const mk_expr& e, mk_symk want, const char* what) {
    if (e.kind != mk_ek::name) return asm_number(e);
    const auto it = m_.syms.find(e.text);
    if (it == m_.syms.end() || it->second.kind != want) {
      error(e.pos, "'" + e.text + "' is not " + what);
      return std::nullopt;
    }
    return it->second.num;
  }

  std::optional<std::int64_t> asm_prop(const mk_expr& e) {
    if (e.kind != mk_ek::name) return asm_number(e);
    // A name not met before becomes a new property, so generating code can change the model: with
    // next_prop at 200 the name gets 200 and next_prop becomes 201. The number 0xFFFF is not
    // handed out.
    const auto it = m_.props.find(e.text);
    if (it != m_.props.end()) return it->second;
    if (m_.next_prop == 0xFFFF) {
      error(e.pos, "too many properties");
      return std::nullopt;
    }
    m_.props.emplace(e.text, m_.next_prop);
    return m_.next_prop++;
  }

  std::optional<std::int64_t> asm_local(const mk_expr& e) {
    if (e.kind != mk_ek::name) return asm_number(e);
    if (e.local == 0) {
      error(e.pos, "'" + e.text + "' is not a variable or parameter");
      return std::nullopt;
    }
    return e.local;
  }

  std::optional<wr_opnd> asm_operand(opk kind, const mk_expr& e, asm_labels& l) {
    auto num = [](std::optional<std::int64_t> v) -> std::optional<wr_opnd> {
      if (!v) return std::nullopt;
      return wr_opnd(*v);
    };
    // The operand kind from the opcode table decides what may be written here. Returning nothing
    // makes asm_line drop the whole instruction.
    switch (kind) {
      case opk::argc:
      case opk::check:
      case opk::num:
      case opk::count:
      case opk::word: return num(asm_number(e));
      case opk::obj: return num(asm_named(e, mk_symk::object, "an object"));
      case opk::func: return num(asm_named(e, mk_symk::function, "a function"));
      case opk::bif: return num(asm_named(e, mk_symk::builtin, "a built-in function"));
      case opk::xfn: return num(asm_named(e, mk_symk::external, "an external function"));
      case opk::prop: return num(asm_prop(e));
      case opk::local: return num(asm_local(e));
      case opk::jump:
      case opk::swtab:
        if (e.kind != mk_ek::name) {
          error(e.pos, "a label is required here");
          return std::nullopt;
        }
        return wr_opnd(label(l, mk_name{e.text, e.pos}));
      case opk::str:
      case opk::block:
      case opk::line:
        if (e.kind != mk_ek::string) {
          error(e.pos, "a string is required here");
          return std::nullopt;
        }
        return wr_opnd(e.text);
      case opk::list: {
        std::optional<wr_val> v = mk_const_value(e, m_, d_);
        if (!v) return std::nullopt;
        if (v->type != DAT_LIST) {
          error(e.pos, "a list is required here");
          return std::nullopt;
        }
        return wr_opnd(std::move(*v));
      }
      case opk::none: break;
    }
    return std::nullopt;
  }

  void asm_lines(const std::vector<mk_asm_line>& lines) {
    // The table lasts for one block, so a label in one asm block is unknown in another, even
    // within the same function.
    asm_labels l;
    for (const mk_asm_line& ln : lines) {
      try {
        asm_line(ln, l);
      } catch (const wr_error& e) {
        // Places the assembler's complaint at the line that caused it; the lines after it are
        // still checked.
        error(ln.pos, e.what());
      }
    }
    // This must wait for the last line, since a label may be defined after its use.
    for (const auto& [name, pos] : l.used)
      if (!l.bound.count(name)) error(pos, "undefined label '" + name + "'");
  }

  void asm_line(const mk_asm_line& ln, asm_labels& l) {
    switch (ln.kind) {
      case mk_ak::label: {
        if (!l.bound.emplace(ln.name, ln.pos).second) {
          error(ln.pos, "label '" + ln.name + "' is defined twice");
          return;
        }
        a_.bind(label(l, mk_name{ln.name, ln.pos}));
        return;
      }
      case mk_ak::bytes: {
        wr_bytes b;
        for (const mk_eptr& o : ln.ops) {
          const std::optional<std::int64_t> v = asm_number(*o);
          if (!v) continue;
          // Values outside the range are reported and left out, and the loop goes on, so one line
          // can give several errors. Both 0 and 255 pass.
          if (*v < 0 || *v > 255) {
            error(o->pos, "a byte is 0 to 255");
            continue;
          }
          b.push_back(static_cast<std::uint8_t>(*v));
        }
        a_.raw(b);
        return;
      }
      case mk_ak::op: {
        const opc_info* r = opc_find_name(ln.name);
        if (!r) {
          error(ln.pos, "unknown opcode '" + ln.name + "'");
          return;
        }
        // Checking the count first keeps the index into r->ops below within the operands this
        // opcode has.
        if (ln.ops.size() != r->nops()) {
          error(ln.pos, "'" + ln.name + "' takes " + std::to_string(r->nops()) + " operand" +
                            (r->nops() == 1 ? "" : "s") + ", not " + std::to_string(ln.ops.size()));
          return;
        }
        std::vector<wr_opnd> ops;
        for (std::size_t i = 0; i < ln.ops.size(); ++i) {
          std::optional<wr_opnd> o = asm_operand(r->ops[i], *ln.ops[i], l);
          if (!o) return;
          ops.push_back(std::move(*o));
        }
        a_.op(static_cast<opc>(r->code), std::span<const wr_opnd>(ops));
        return;
      }
      case mk_ak::asg: asm_asg(ln); return;
      case mk_ak::cases: {
        std::vector<wr_case> cases;
        std::optional<wr_label> dflt;
        for (const mk_asm_case& c : ln.cases) {
          const wr_label dest = label(l, c.label);
          if (c.dflt) {
            if (dflt) error(c.pos, "a case table has one default");
            dflt = dest;
          } else if (c.self) {
            cases.push_back(wr_case_self(dest));
          } else {
            std::optional<wr_val> v = mk_const_value(*c.value, m_, d_);
            if (v) cases.push_back(wr_case_of(std::move(*v), dest));
          }
        }
        if (!dflt) {
          error(ln.pos, "a case table needs 'default -> label'");
          return;
        }
        a_.case_table(cases, *dflt);
        return;
      }
    }
  }

  void asm_asg(const mk_asm_line& ln) {
    static constexpr std::pair<std::string_view, wr_asg> ops[] = {
        {"store", wr_asg::store}, {"add", wr_asg::add}, {"sub", wr_asg::sub},  {"mul", wr_asg::mul},
        {"div", wr_asg::div},     {"inc", wr_asg::inc}, {"dec", wr_asg::dec},  {"mod", wr_asg::mod},
        {"and", wr_asg::band},    {"or", wr_asg::bor},  {"xor", wr_asg::bxor}, {"shl", wr_asg::shl},
        {"shr", wr_asg::shr},
    };
    const auto it = std::find_if(std::begin(ops), std::end(ops),
                                 [&](const auto& p) { return p.first == ln.name; });
    if (it == std::end(ops)) {
      error(ln.pos, "unknown assignment operation '" + ln.name +
                        "' (store, add, sub, mul, div, inc, dec, mod, and, or, xor, shl, shr)");
      return;
    }
    const wr_asg op = it->second;
    // `local` and `prop` read their operand from ops[0], which must be present. `list` and
    // `prop_ptr` read none, because their target is expected on the stack, as store() leaves it.
    if (ln.dest == "local") {
      if (const std::optional<std::int64_t> v = asm_local(*ln.ops[0]))
        a_.assign_local(op, static_cast<int>(wr_check_i16(*v, "local index")), ln.result_new);
    } else if (ln.dest == "prop") {
      if (const std::optional<std::int64_t> v = asm_prop(*ln.ops[0]))
        a_.assign_prop(op, wr_check_u16(*v, "property"), ln.result_new);
    } else if (ln.dest == "list") {
      a_.assign_list(op, ln.result_new);
    } else if (ln.dest == "prop_ptr") {
      a_.assign_prop_ptr(op, ln.result_new);
    } else {
      error(ln.pos,
            "unknown assignment destination '" + ln.dest + "' (local, prop, list, prop_ptr)");
    }
  }

  mk_model& m_;
  mk_diags& d_;
  const mk_func& f_;
  wr_asm a_;
  int temps_ = 0;
  std::vector<loop> loops_;
};

// ---- the game ----

struct word_rel {
  std::uint16_t pos;
  std::string w1, w2;
  std::uint16_t flags;
};

std::string fold(std::string s) {
  // The cast matters: tolower on a negative char other than EOF is undefined, and plain char may
  // be signed. The argument is a copy, so the caller's spelling stays.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class game_gen {
 public:
  game_gen(mk_model& m, wr_game& g, mk_diags& d) : m_(m), g_(g), d_(d) {}

  bool run() {
    // This pass also fills info_ through object(). Function and method code is generated here, in
    // the order of the numbers.
    for (const mk_sym* s : m_.numbered) {
      if (s->kind == mk_symk::object)
        object(*s);
      else
        function(*s);
    }
    // Needs a pass of its own: it looks up facts about superclasses with at(), which throws for an
    // object not yet entered, and a superclass may stand later in the list.
    for (const mk_sym* s : m_.numbered)
      if (s->kind == mk_symk::object) records(*s);
    // Added in list order, which must agree with the numbers that CALL_EXTERNAL instructions
    // carry.
    for (const mk_sym* x : m_.externals) g_.add_external(x->name);
    for (const auto& s : m_.slots) g_.set_req(s.slot, s.target->num);
    if (m_.preinit) g_.set_preinit(m_.preinit->num);
    for (const auto& f : m_.formats) g_.add_format_string(f.prop, f.name);
    for (const auto& c : m_.compounds) g_.add_compound(c.first, c.second, c.compound);
    for (const auto& s : m_.specials) g_.add_special_word(s.code, s.word);
    if (m_.charset) g_.set_chrset(m_.charset->first, m_.charset->second);
    wr_buf count;
    // Must stay after the code generation: asm_prop() may have numbered new properties there, and
    // a count taken earlier would miss them.
    count.u16(static_cast<std::uint16_t>(m_.next_prop));
    g_.add_resource(FIO_RES_PRPCNT, count.take());
    // Errors reported before generation began count as well. On false the game may be only partly
    // filled.
    return !d_.failed();
  }

 private:
  void function(const mk_sym& s) {
    // No code means that an error is already reported, so the function is left out and run()
    // returns false in the end.
    std::optional<wr_bytes> code = fn_gen(m_, d_, *s.fn).run();
    if (!code) return;
    if (code->size() > MCM_MAX_BLOCK) {
      d_.error(s.pos, "function '" + s.name + "' is too large (" + std::to_string(code->size()) +
                          " bytes of code; at most " + std::to_string(MCM_MAX_BLOCK) + ")");
      return;
    }
    g_.add_function(s.num, std::move(*code));
  }

  // The name must have its number already; unlike asm_prop(), this adds none, and at() throws for
  // a name it does not find.
  std::uint16_t prop_num(const std::string& name) const { return m_.props.at(name); }

  wr_tpl_entry entry(const mk_tpl& t) const {
    wr_tpl_entry e;
    // An empty preposition skips the look-up and ends as NONE, while an absent verify or action
    // name becomes 0.
    const auto it = t.prep.text.empty() ? m_.syms.end() : m_.syms.find(t.prep.text);
    e.prep = it == m_.syms.end() ? NONE : it->second.num;
    auto num = [&](const mk_name& n) -> std::uint16_t {
      return n.text.empty() ? 0 : prop_num(n.text);
    };
    e.verify_do = num(t.verify_do);
    e.action_do = num(t.action_do);
    e.verify_io = num(t.verify_io);
    e.action_io = num(t.action_io);
    e.flags = t.direct_first ? TPL_DOBJ_FIRST : 0;
    return e;
  }

  void object(const mk_sym& s) {
    const mk_objdecl& o = *s.obj;
    std::vector<std::uint16_t> sc;
    for (const mk_sym* x : s.supers) sc.push_back(x->num);
    wr_object& w = g_.add_object(s.num, sc, o.is_class);
    info& inf = info_[&s];
    inf.is_class = o.is_class;
    // Classes hand on their words unless a `share` item says otherwise; other objects do so only
    // when one says so.
    inf.share = o.is_class;
    std::vector<wr_tpl_entry> tpl[2];
    std::size_t tpl_at[2] = {0, 0};
    bool has_contents = false;
    for (const mk_item& it : o.items) {
      switch (it.kind) {
        case mk_ik::vocab: {
          const std::uint16_t pos = prop_num(it.name.text);
          for (const mk_name& word : it.words)
            add_word(inf.words, pos, word.text, o.is_class ? REL_CLASS : 0);
          continue;
        }
        case mk_ik::share: inf.share = it.flag; continue;
        case mk_ik::tpl: {
          const bool shrt = it.tpl.short_form;
          if (tpl[shrt].empty()) {
            // All templates of one form share one property, which stands where the first of them
            // stood. Its index is kept because more properties are added before it is filled.
            tpl_at[shrt] = w.props.size();
            w.prop(shrt ? PN_TEMPLATE_SHORT : PN_TEMPLATE_LONG, wr_nil());  // filled below
          }
          tpl[shrt].push_back(entry(it.tpl));
          continue;
        }
        default: break;
      }
      const std::uint16_t n = prop_num(it.name.text);
      // Noted before the item is handled, so that contents set in any form stops the default from
      // being added at the end.
      has_contents |= n == PRP_CONTENTS;
      switch (it.kind) {
        case mk_ik::value:
          if (it.flag) {
            w.prop(n, wr_demand());
          } else {
            std::optional<wr_val> v = mk_const_value(*it.value, m_, d_);
            if (!v) continue;
            if (n == PN_LOCATION) {
              // Set for any value, nil included, while `loc` takes only an object. Together they
              // tell `location = nil` from no location at all.
              inf.own_loc = true;
              if (v->type == DAT_OBJECT) inf.loc = static_cast<std::uint16_t>(v->num);
            }
            w.prop(n, std::move(*v));
          }
          break;
        case mk_ik::says: w.prop(n, wr_dstr(it.text)); break;
        case mk_ik::same_as: w.prop(n, wr_synonym(prop_num(it.target.text))); break;
        case mk_ik::via: w.prop(n, wr_redirect(m_.syms.at(it.target.text).num)); break;
        case mk_ik::method: {
          // A location worked out by a method also counts as the object's own, though there is no
          // object number to record.
          if (n == PN_LOCATION) inf.own_loc = true;
          std::optional<wr_bytes> code = fn_gen(m_, d_, *it.method).run();
          if (code) w.prop(n, wr_code(std::move(*code)));
          break;
        }
        default: break;
      }
    }
    if (!tpl[0].empty()) w.props[tpl_at[0]].val = wr_tpl2(tpl[0]);
    if (!tpl[1].empty()) w.props[tpl_at[1]].val = wr_tpl(tpl[1]);
    if (!has_contents) w.prop(PRP_CONTENTS, wr_demand());
    check_size(s, w);
  }

  // The object record as the reader will hold it must fit one block of the object cache.
  void check_size(const mk_sym& s, const wr_object& w) {
    // Each superclass number takes two bytes, so three superclasses add 6 to the header.
    std::size_t size = OBJ_HEADER_SIZE + 2 * w.sc.size();
    for (const wr_prop& p : w.props) {
      try {
        size += PROP_HEADER_SIZE + wr_data(p.val).size();
      } catch (const wr_error& e) {
        d_.error(s.pos, "object '" + s.name + "': " + e.what());
        return;
      }
    }
    if (size > MCM_MAX_BLOCK)
      d_.error(s.pos, "object '" + s.name + "' is too large (" + std::to_string(size) +
                          " bytes; at most " + std::to_string(MCM_MAX_BLOCK) + ")");
  }

  // ---- inheritance records and vocabulary ----

  struct info {
    bool is_class = false, share = false, own_loc = false;
    std::uint16_t loc = NONE;
    std::vector<word_rel> words;                       // own words
    // Empty means not worked out yet, which differs from a stored NONE, the answer that no class
    // gives a location.
    std::optional<std::uint16_t> class_loc;            // the location its classes give
    std::optional<std::vector<word_rel>> all;          // own and inherited words
    std::optional<std::vector<word_rel>> upper_words;  // words from above the first level
  };

  // Adds a word unless the list has it already (same part of speech and words, in any case).
  static void add_word(std::vector<word_rel>& words, const word_rel& w) {
    const auto same = [&](const word_rel& r) {
      return r.pos == w.pos && fold(r.w1) == fold(w.w1) && fold(r.w2) == fold(w.w2);
    };
    // The first entry wins and keeps its spelling and flags, so own words must go in before
    // inherited ones. `Lamp` and `lamp` under one part of speech are the same word.
    if (std::none_of(words.begin(), words.end(), same)) words.push_back(w);
  }
  static void add_word(std::vector<word_rel>& words, std::uint16_t pos, const std::string& text,
                       std::uint16_t flags) {
    std::string w1, w2;
    // Splits at runs of spaces: `pick  up` gives `pick` and `up`, and `lamp` gives `lamp` with an
    // empty second word. At the end of the text substr() starts at size(), which is allowed and
    // yields an empty string.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t b = i;
    while (i < text.size() && text[i] != ' ') ++i;
    w1 = text.substr(b, i - b);
    while (i < text.size() && text[i] == ' ') ++i;
    b = i;
    while (i < text.size() && text[i] != ' ') ++i;
    w2 = text.substr(b, i - b);
    add_word(words, word_rel{pos, w1, w2, flags});
  }

  // The location an object inherits from its classes, found as the run-time finds it for an
  // object made by `new`: depth first through the superclass list, the first class with a
  // location (its own or inherited) giving it. Each result is kept, so that a graph with
  // shared classes is walked once.
  std::uint16_t loc_from_classes(const mk_sym& rec) {
    info& inf = info_.at(&rec);
    if (inf.class_loc) return *inf.class_loc;
    std::uint16_t found = NONE;
    for (const mk_sym* sc : rec.supers) {
      // The classes above a superclass are asked before the superclass itself. The walk needs a
      // superclass graph without cycles, since a result is kept only once it is complete.
      found = loc_from_classes(*sc);
      if (found != NONE) break;
      const info& si = info_.at(sc);
      // A superclass that is not a class gives no location of its own, though the classes above it
      // have been asked.
      if (si.is_class) found = si.loc != NONE ? si.loc : iloc_of(*sc);
      if (found != NONE) break;
    }
    inf.class_loc = found;
    return found;
  }
  std::uint16_t iloc_of(const mk_sym& s) {
    const info& inf = info_.at(&s);
    // An object that states a location itself inherits none, even when that location is nil or a
    // method.
    return inf.loc == NONE && !inf.own_loc ? loc_from_classes(s) : NONE;
  }

  // The words superclasses hand on, as the run-time copies them to an object made by `new`:
  // at the first level from any superclass that shares its words, further up only from
  // classes that do. The words reached above the first level are kept per object.
  std::vector<word_rel> inherit_words(const mk_sym& rec, bool first) {
    info& inf = info_.at(&rec);
    // The first level follows a looser rule, so its result is neither taken from this store nor
    // put into it.
    if (!first && inf.upper_words) return *inf.upper_words;
    std::vector<word_rel> out;
    for (const mk_sym* sc : rec.supers) {
      for (const word_rel& w : inherit_words(*sc, false)) add_word(out, w);
      const info& si = info_.at(sc);
      if ((first || si.is_class) && si.share)
        for (const word_rel& w : all_words(*sc)) add_word(out, w);
    }
    // A word that was a class's or an object's own is an inherited one for the receiver, so the
    // flags are replaced and not added to.
    for (word_rel& w : out) w.flags = REL_INHERITED;
    if (!first) inf.upper_words = out;
    return out;
  }
  const std::vector<word_rel>& all_words(const mk_sym& s) {
    // This reference stays good through the recursion below, because map entries do not move when
    // others are looked up.
    info& inf = info_.at(&s);
    if (!inf.all) {
      std::vector<word_rel> w = inf.words;
      // A class keeps just its own words here; inherit_words() climbs above each class by itself
      // and so collects the rest for the objects below.
      if (!inf.is_class)
        for (const word_rel& x : inherit_words(s, true)) add_word(w, x);
      inf.all = std::move(w);
    }
    return *inf.all;
  }

  void records(const mk_sym& s) {
    const info& inf = info_.at(&s);
    std::uint8_t flags = 0;
    if (inf.is_class) flags |= OBJREC_CLASS;
    if (inf.share) flags |= OBJREC_VOCAB_INHERITED;
    if (inf.own_loc) flags |= OBJREC_OWN_LOC;
    // inf.loc and iloc are not both set: iloc_of() gives NONE for an object with a location of its
    // own.
    const std::uint16_t iloc = iloc_of(s);
    std::vector<std::uint16_t> sc;
    for (const mk_sym* x : s.supers) sc.push_back(x->num);
    g_.add_inh(wr_inh{s.num, flags, inf.loc, iloc, sc});
    // Uses the merged list, so a word that is both own and inherited is written once, with its own
    // flags.
    for (const word_rel& w : all_words(s)) g_.add_word(s.num, w.pos, w.w1, w.w2, w.flags);
  }

  mk_model& m_;
  wr_game& g_;
  mk_diags& d_;
  // Keyed by the symbol's address, so symbols must stay in place between the two passes.
  std::map<const mk_sym*, info> info_;
};

}  // namespace

bool mk_generate(mk_model& model, wr_game& game, mk_diags& diags) {
  // Assembler errors tied to a function or an asm line are caught further in, where a place is
  // known. One that arrives here ends the generation and is reported without a place.
  try {
    return game_gen(model, game, diags).run();
  } catch (const wr_error& e) {
    diags.error_here(e.what());
    return false;
  }
}

}  // namespace lumo
