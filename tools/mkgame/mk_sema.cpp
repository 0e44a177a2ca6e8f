// mk_sema: the checker.
#include "mk_sema.h"

#include <algorithm>
#include <set>

#include "objects/lst.h"
#include "objects/obj.h"
#include "vocab/voc.h"
#include "vocab/voccx.h"

namespace lumo {

namespace {

// Checks a parsed program and fills the model with its symbols, object, function and property
// numbers, superclass links and game-level settings. checker::run enters built-in and declared
// names first, then links superclasses and walks the class graph, and only then goes through
// bodies, so code may use names declared further down. Along the way it writes its findings (sym,
// local, prop_num, nlocals) back into the syntax tree. const_eval computes constant expressions
// and keeps the values of named constants in the model, where mk_const_value finds them too.
// Errors go to mk_diags and checking carries on, so one run can report several.
constexpr std::size_t MAX_NUMBERED = VOC_OBJ_LIMIT - 1;  // object numbers below 32767
// Locals count upwards from 1 and parameters downwards from -1, so both share one signed index and
// 0 is free to mean "not a local".
constexpr int MAX_LOCALS = 0x7FFF;                       // a local index is a signed 16-bit
// Applies to declared parameters only; a call may pass up to 255 arguments, which call() tests
// separately.
constexpr int MAX_ARGS = 0x7F;                           // an argument count a check can state
constexpr std::size_t MAX_TEMPLATES = 255;               // a template's count is one byte
constexpr std::size_t MAX_FORMAT_NAME = 39;              // longest name the formatter collects
// Counts nested eval() calls, so each level of a deeply nested expression uses up some of it, just
// as each constant followed through another does.
constexpr int MAX_CONST_DEPTH = 500;                     // constants through constants
constexpr std::int64_t I32_MIN = -2147483648LL;
constexpr std::int64_t I32_MAX = 2147483647LL;

// Returns the kind with its article, ready to be placed after "is" or "as" in an error message.
std::string kind_name(const mk_sym& s) {
  switch (s.kind) {
    case mk_symk::object: return s.obj && s.obj->is_class ? "a class" : "an object";
    case mk_symk::function: return "a function";
    case mk_symk::external: return "an external function";
    case mk_symk::constant: return "a constant";
    case mk_symk::builtin: return "a built-in function";
  }
  return "a name";
}

// Splits a vocabulary string at blanks.
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t b = i;
    while (i < s.size() && s[i] != ' ') ++i;
    // At trailing blanks both scans stop at the end of the string, so i equals b and nothing is
    // pushed.
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// Keeps the low 32 bits, so constant arithmetic wraps instead of failing: 2147483647 + 1 is
// 2147483648 in 64 bits and comes back as -2147483648. Going through unsigned types keeps the
// narrowing free of signed overflow.
std::int32_t wrap32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// ---- constant values ----

class const_eval {
 public:
  const_eval(mk_model& m, mk_diags& d) : m_(m), d_(d) {}

  // Every nested evaluation comes back through here, so depth_ equals the current nesting. The
  // result is held in v so that the count is restored on failure as well; returning directly from
  // eval_node would leave it too high for the next expression.
  std::optional<wr_val> eval(const mk_expr& e) {
    // Constants defined by other constants are followed only so far (the native stack is the
    // limit otherwise).
    if (depth_ >= MAX_CONST_DEPTH) return fail(e.pos, "constants nested too deeply");
    ++depth_;
    std::optional<wr_val> v = eval_node(e);
    --depth_;
    return v;
  }

 private:
  std::optional<wr_val> eval_node(const mk_expr& e) {
    switch (e.kind) {
      case mk_ek::number:
        // The lexer's number is wider than a run-time number, so the range is tested before the
        // cast. A literal 2147483648 fails here; its negative is accepted because unary() handles
        // a signed literal itself.
        if (e.num < I32_MIN || e.num > I32_MAX) return fail(e.pos, "number out of range");
        return wr_num(static_cast<std::int32_t>(e.num));
      case mk_ek::string: return wr_str(e.text);
      case mk_ek::nil: return wr_nil();
      case mk_ek::true_: return wr_true();
      case mk_ek::fn_ptr:
        if (!e.sym) return std::nullopt;  // reported where it was resolved
        return wr_fnptr(e.sym->num);
      case mk_ek::prop_ptr: return wr_propptr(e.prop_num);
      case mk_ek::name: return name(e);
      case mk_ek::list: {
        std::vector<wr_val> elems;
        // A failed element doesn't stop the loop, so a list with two bad elements gets both
        // reported. The list as a whole then has no value.
        bool ok = true;
        for (const mk_eptr& x : e.args) {
          std::optional<wr_val> v = eval(*x);
          if (v)
            elems.push_back(std::move(*v));
          else
            ok = false;
        }
        if (!ok) return std::nullopt;
        return wr_list(std::move(elems));
      }
      case mk_ek::unary: return unary(e);
      case mk_ek::binary: return binary(e);
      default: return fail(e.pos, "a constant value is required here");
    }
  }

  // Reports the error and returns the empty result in one step, so that callers can write "return
  // fail(...)". A caller that receives an empty value passes it on without a second message.
  std::optional<wr_val> fail(mk_pos pos, const std::string& msg) {
    d_.error(pos, msg);
    return std::nullopt;
  }

  // Evaluates a name: an object gives a reference to its number, and a constant gives its value,
  // computed on first use and cached in the model. A local or parameter is refused even if a
  // global has the same name, because the inner name is the one the code refers to.
  std::optional<wr_val> name(const mk_expr& e) {
    if (e.local != 0) return fail(e.pos, "'" + e.text + "' is a variable, not a constant");
    const mk_sym* s = e.sym;
    // An expression can be evaluated before resolve_const() has reached it, for instance when a
    // constant uses another one declared further down, so a missing symbol is looked up by its
    // text.
    if (!s) {
      const auto it = m_.syms.find(e.text);
      if (it == m_.syms.end()) return fail(e.pos, "undefined name '" + e.text + "'");
      s = &it->second;
    }
    switch (s->kind) {
      case mk_symk::object: return wr_obj(s->num);
      case mk_symk::constant: {
        // The cache entry has three states. A value means done; empty and listed in failed_ means
        // the error was reported earlier; empty and not in failed_ means the evaluation is still
        // running further up the stack, so the constant depends on itself.
        const auto it = m_.consts.find(s);
        if (it != m_.consts.end()) {
          if (!it->second && !failed_.count(s))
            return fail(e.pos, "constant '" + s->name + "' is defined in terms of itself");
          return it->second;
        }
        // The empty entry has to be stored before the recursion, since it is what exposes a cycle.
        // With a = b and b = a, evaluating a marks a, then marks b, then meets a again and reports
        // it. Both then land in failed_, so later uses stay quiet.
        m_.consts[s] = std::nullopt;
        std::optional<wr_val> v = eval(*s->value);
        if (!v) failed_.insert(s);
        m_.consts[s] = v;
        return v;
      }
      default:
        return fail(e.pos, "'" + s->name + "' is " + kind_name(*s) + ", not a constant value" +
                               (s->kind == mk_symk::function
                                    ? "; write 'fn " + s->name + "' for a pointer to it"
                                    : ""));
    }
  }

  // Evaluates an operand that must be a number. An operand that failed has been dealt with
  // already, so the type message appears only for a value that exists but has another type.
  std::optional<std::int32_t> number(const mk_expr& e) {
    std::optional<wr_val> v = eval(e);
    if (!v) return std::nullopt;
    if (v->type != DAT_NUMBER) {
      d_.error(e.pos, "a number is required here");
      return std::nullopt;
    }
    return v->num;
  }

  std::optional<wr_val> unary(const mk_expr& e) {
    // A signed literal is taken as a whole because its unsigned part may be out of range alone:
    // 2147483648 doesn't fit, but -2147483648 does.
    if (e.op == "-" && e.a->kind == mk_ek::number) {
      const std::int64_t v = -e.a->num;
      if (v < I32_MIN || v > I32_MAX) return fail(e.a->pos, "number out of range");
      return wr_num(static_cast<std::int32_t>(v));
    }
    if (e.op == "not") return fail(e.pos, "a constant value is required here");
    const std::optional<std::int32_t> a = number(*e.a);
    if (!a) return std::nullopt;
    // Negation is done in 64 bits and wrapped, so negating a constant that holds -2147483648 gives
    // -2147483648 again. An operator other than "-" reaching this line is computed as the bitwise
    // complement.
    return wr_num(e.op == "-" ? wrap32(-static_cast<std::int64_t>(*a)) : ~*a);
  }

  std::optional<wr_val> binary(const mk_expr& e) {
    // "+" is handled apart from the other operators because it also joins strings. Both operands
    // are evaluated before either is tested, so errors on both sides show up in one run.
    if (e.op == "+") {
      std::optional<wr_val> a = eval(*e.a), b = eval(*e.b);
      if (!a || !b) return std::nullopt;
      if (a->type == DAT_STRING && b->type == DAT_STRING) {
        wr_val r = *a;
        // Appends to a copy of the left value; both operands may come from cached constants, whose
        // stored values must not change.
        r.text.insert(r.text.end(), b->text.begin(), b->text.end());
        return r;
      }
      if (a->type != DAT_NUMBER || b->type != DAT_NUMBER)
        return fail(e.pos, "'+' of constants needs two numbers or two strings");
      return wr_num(wrap32(static_cast<std::int64_t>(a->num) + b->num));
    }
    // Comparisons and other operators outside this list are not constant expressions. The list and
    // the chain of cases below must stay in step, because the final else treats whatever is left
    // as ">>".
    static constexpr std::string_view arith[] = {"-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
    if (std::find(std::begin(arith), std::end(arith), e.op) == std::end(arith))
      return fail(e.pos, "a constant value is required here");
    const std::optional<std::int32_t> a = number(*e.a), b = number(*e.b);
    if (!a || !b) return std::nullopt;
    // Operands are widened to 64 bits so that no operation here overflows: the largest product is
    // 2^62, and -2147483648 / -1 gives 2147483648, which wrap32 turns back into -2147483648
    // instead of trapping.
    const std::int64_t x = *a, y = *b;
    // The divisor must be tested before the division below, which would be undefined in the
    // compiler itself for zero.
    if ((e.op == "/" || e.op == "%") && y == 0) return fail(e.pos, "division by zero");
    std::int64_t r = 0;
    if (e.op == "-")
      r = x - y;
    else if (e.op == "*")
      r = x * y;
    else if (e.op == "/")
      r = x / y;
    else if (e.op == "%")
      r = x % y;
    else if (e.op == "&")
      r = x & y;
    else if (e.op == "|")
      r = x | y;
    else if (e.op == "^")
      r = x ^ y;
    else if (e.op == "<<")
      r = static_cast<std::int64_t>(static_cast<std::uint32_t>(x) << (y & 31));
    else
      r = x >> (y & 31);
    // Shift counts use only their low five bits, so 1 << 33 equals 1 << 1, which is 2. The left
    // shift works on unsigned 32-bit values, while ">>" works on the sign-extended operand and
    // keeps the sign: -8 >> 1 is -4.
    return wr_num(wrap32(r));
  }

  mk_model& m_;
  mk_diags& d_;
  // Constants whose evaluation failed. The model's cache alone can't tell a failed constant from
  // one still being evaluated, as both have an empty entry.
  std::set<const mk_sym*> failed_;
  int depth_ = 0;
};

// ---- the checker ----

class checker {
 public:
  checker(mk_program& p, mk_model& m, mk_diags& d) : p_(p), m_(m), d_(d), consts_(m, d) {}

  // The order of the passes matters. Fixed properties and built-ins go in first so that they keep
  // their set numbers and a program name that clashes with a built-in is caught. All globals are
  // declared before superclasses are linked, and all links exist before the graph is walked.
  // Returns true only if no error was reported.
  bool run() {
    for (const mk_fixed_prop& f : mk_fixed_props()) m_.props.emplace(std::string(f.name), f.num);
    for (const mk_builtin& b : mk_builtins()) {
      mk_sym s;
      s.kind = mk_symk::builtin;
      s.name = b.name;
      s.num = b.num;
      // The symbol points into the built-in table, so that table must outlive the model.
      s.bif = &b;
      m_.syms.emplace(s.name, s);
    }
    declare_globals();
    for (mk_decl& d : p_.decls)
      if (d.kind == mk_dk::object) supers(*d.obj);
    check_class_graph();
    for (mk_decl& d : p_.decls) {
      // Stops between declarations once the diagnostics hold enough errors; a declaration already
      // begun is finished first.
      if (d_.too_many()) break;
      switch (d.kind) {
        case mk_dk::object: object(*d.obj); break;
        case mk_dk::function: function(*d.fn, false, 0); break;
        case mk_dk::constant: constant(d); break;
        default: game_decl(d); break;
      }
    }
    return !d_.failed();
  }

 private:
  // ---- names ----

  void error(mk_pos pos, const std::string& msg) { d_.error(pos, msg); }

  // Enters a global name, or reports a clash and returns null. The first definition stays in the
  // table untouched, and the caller skips its own set-up for the duplicate. The returned pointer
  // is kept in other tables, so elements of syms must not move when more names are added.
  mk_sym* declare(const mk_name& n, mk_symk kind) {
    auto [it, fresh] = m_.syms.emplace(n.text, mk_sym{});
    if (!fresh) {
      const mk_sym& old = it->second;
      if (old.kind == mk_symk::builtin)
        error(n.pos, "'" + n.text + "' is the name of a built-in function");
      else
        error(n.pos, "'" + n.text + "' is already defined (as " + kind_name(old) + " at line " +
                         std::to_string(old.pos.line) + ")");
      return nullptr;
    }
    mk_sym& s = it->second;
    s.kind = kind;
    s.name = n.text;
    s.pos = n.pos;
    return &s;
  }

  // Gives the symbol its position in `numbered` as its number. Objects and functions share this
  // sequence in order of declaration, so an object, a function and another object, declared in
  // that order, get 0, 1 and 2.
  void number(mk_sym& s) {
    if (m_.numbered.size() >= MAX_NUMBERED) {
      if (m_.numbered.size() == MAX_NUMBERED) error(s.pos, "too many objects and functions");
      return;
    }
    s.num = static_cast<std::uint16_t>(m_.numbered.size());
    m_.numbered.push_back(&s);
  }

  // Only registers names, without looking into values or bodies. The symbols keep raw pointers to
  // the syntax tree nodes, so the program must stay alive as long as the model is used.
  void declare_globals() {
    for (mk_decl& d : p_.decls) {
      switch (d.kind) {
        case mk_dk::object:
          if (mk_sym* s = declare(d.obj->name, mk_symk::object)) {
            s->obj = d.obj.get();
            number(*s);
          }
          break;
        case mk_dk::function:
          if (mk_sym* s = declare(d.fn->name, mk_symk::function)) {
            s->fn = d.fn.get();
            number(*s);
          }
          break;
        case mk_dk::constant:
          if (mk_sym* s = declare(d.name, mk_symk::constant)) s->value = d.value.get();
          break;
        case mk_dk::external:
          if (d.name.text.size() > FIO_XFN_NAME_MAX) {
            error(d.name.pos, "an external function's name has at most " +
                                  std::to_string(FIO_XFN_NAME_MAX) + " characters");
          } else if (mk_sym* s = declare(d.name, mk_symk::external)) {
            // Externals have their own sequence, starting at 0, so an external and an object may
            // have the same number; the symbol's kind tells them apart.
            s->num = static_cast<std::uint16_t>(m_.externals.size());
            m_.externals.push_back(s);
          }
          break;
        default: break;
      }
    }
  }

  // Returns the number of a property and creates it on first mention, so there is no such thing as
  // an undefined property. Names loaded from the fixed table keep the numbers given there. When
  // the numbers run out, it reports that and returns 0, which serves only to let checking go on.
  std::uint16_t prop(const std::string& name, mk_pos pos) {
    const auto it = m_.props.find(name);
    if (it != m_.props.end()) return it->second;
    if (m_.next_prop == 0xFFFF) {
      error(pos, "too many properties");
      return 0;
    }
    m_.props.emplace(name, m_.next_prop);
    return m_.next_prop++;
  }

  // A property that something may evaluate by this name: numbered as prop() does, and noted
  // as read.
  std::uint16_t use(const std::string& name, mk_pos pos) {
    // Kept apart from set_props, which collects the places where objects define a property. With
    // both, a property that is defined but not read by name can be told from one that is used.
    m_.read_props.insert(name);
    return prop(name, pos);
  }

  // A global name that must be of one kind; reports and returns null otherwise.
  const mk_sym* global(const mk_name& n, mk_symk kind, const char* what) {
    const auto it = m_.syms.find(n.text);
    if (it == m_.syms.end()) {
      error(n.pos, "undefined name '" + n.text + "'");
      return nullptr;
    }
    if (it->second.kind != kind) {
      error(n.pos, "'" + n.text + "' is " + kind_name(it->second) + ", not " + what);
      return nullptr;
    }
    return &it->second;
  }

  // ---- objects ----

  // Resolves an object's superclasses (before any body is checked, so that the whole class
  // graph is known).
  void supers(mk_objdecl& o) {
    const auto self_it = m_.syms.find(o.name.text);
    // Null when this object lost its name to an earlier definition. Its superclass names are still
    // checked, but nothing is linked; otherwise the links would end up on the other object.
    mk_sym* me = self_it != m_.syms.end() && self_it->second.obj == &o ? &self_it->second : nullptr;
    std::set<const mk_sym*> seen;
    for (const mk_name& s : o.supers) {
      const mk_sym* sc = global(s, mk_symk::object, "a class or object");
      if (!sc) continue;
      // Catches only direct self-inheritance. Longer loops, such as A from B and B from A, need
      // the complete graph and are left to check_class_graph().
      if (sc == me) {
        error(s.pos, "'" + o.name.text + "' cannot be its own superclass");
        continue;
      }
      if (!seen.insert(sc).second) {
        error(s.pos, "'" + s.text + "' is listed twice as a superclass");
        continue;
      }
      if (me) me->supers.push_back(sc);
    }
  }

  // Checks the items of one object. `defined` maps each property number to its first position, so
  // a duplicate is found whichever kinds of item are involved, for example a value and a method of
  // the same name.
  void object(mk_objdecl& o) {
    std::map<std::uint16_t, mk_pos> defined;
    auto define = [&](std::uint16_t num, const mk_name& n) {
      const auto [it, fresh] = defined.emplace(num, n.pos);
      if (!fresh)
        error(n.pos, "property '" + n.text + "' is defined twice in '" + o.name.text +
                         "' (first at line " + std::to_string(it->second.line) + ")");
    };
    std::set<std::pair<bool, std::uint16_t>> tpl_preps;
    std::size_t tpl_count[2] = {0, 0};
    for (mk_item& it : o.items) {
      switch (it.kind) {
        case mk_ik::vocab:
          for (const mk_name& w : it.words) word(w);
          break;
        case mk_ik::tpl: tpl(o, it, define, tpl_preps, tpl_count); break;
        case mk_ik::share: break;
        case mk_ik::value: {
          const std::uint16_t n = prop(it.name.text, it.name.pos);
          define(n, it.name);
          m_.set_props.push_back(it.name);
          // Part-of-speech properties hold vocabulary and have their own syntax, so an ordinary
          // value is refused before it is evaluated.
          if (mk_is_part_of_speech(n)) {
            error(it.name.pos,
                  "'" + it.name.text + "' takes words: write " + it.name.text + " \"word\";");
            break;
          }
          if (it.value) {
            // Names are resolved before evaluation. The value itself is dropped, since the call is
            // made here for the errors it reports.
            resolve_const(*it.value);
            consts_.eval(*it.value);
          }
          break;
        }
        case mk_ik::says:
        case mk_ik::method: {
          const std::uint16_t n = prop(it.name.text, it.name.pos);
          define(n, it.name);
          m_.set_props.push_back(it.name);
          if (mk_is_part_of_speech(n))
            error(it.name.pos,
                  "'" + it.name.text + "' takes words: write " + it.name.text + " \"word\";");
          if (it.kind == mk_ik::method) function(*it.method, true, n);
          break;
        }
        case mk_ik::same_as: {
          const std::uint16_t n = prop(it.name.text, it.name.pos);
          define(n, it.name);
          m_.set_props.push_back(it.name);
          // The target is noted as read as well as numbered, because evaluating the synonym
          // evaluates the target property.
          const std::uint16_t t = use(it.target.text, it.target.pos);
          if (t == n)
            error(it.target.pos, "property '" + it.name.text + "' is a synonym of itself");
          break;
        }
        case mk_ik::via:
          define(prop(it.name.text, it.name.pos), it.name);
          m_.set_props.push_back(it.name);
          global(it.target, mk_symk::object, "an object");
          break;
      }
    }
  }

  // Finds superclass cycles and chains deeper than the run-time follows, once for all
  // objects: a depth-first walk with an explicit stack (a chain may be long) that visits each
  // object once (a graph with shared classes may have very many paths).
  void check_class_graph() {
    // "open" means the object is on the current path and "done" means that all its superclasses
    // have been walked. Meeting an open object closes a loop; meeting a done one is just a shared
    // class and needs no second visit.
    enum class mark : std::uint8_t { none, open, done };
    std::map<const mk_sym*, mark> marks;
    std::map<const mk_sym*, int> depth;  // superclass levels above the object
    for (const mk_sym* root : m_.numbered) {
      if (root->kind != mk_symk::object || marks[root] != mark::none) continue;
      struct frame {
        const mk_sym* s;
        std::size_t next;
      };
      std::vector<frame> stack{{root, 0}};
      marks[root] = mark::open;
      while (!stack.empty()) {
        // f refers into the vector, so it must not be used after the push_back below, which may
        // move the frames. The `continue` after that branch fetches the top of the stack anew.
        frame& f = stack.back();
        if (f.next < f.s->supers.size()) {
          const mk_sym* sc = f.s->supers[f.next++];
          mark& m = marks[sc];
          if (m == mark::open) {
            // Reports the object whose link closes the loop and doesn't follow that link, so the
            // walk ends even on a cyclic graph. With A from B, B from A and A numbered first, the
            // message names B.
            error(f.s->pos, "'" + f.s->name + "' inherits from itself");
          } else if (m == mark::none) {
            m = mark::open;
            stack.push_back({sc, 0});
          }
          continue;
        }
        int d = 0;
        // Runs once all superclasses have been visited, so their depths are known. An object
        // without superclasses has depth 0; one with superclasses of depth 0 and 2 has depth 3, as
        // the longest chain counts.
        for (const mk_sym* sc : f.s->supers) d = std::max(d, depth[sc] + 1);
        depth[f.s] = d;
        if (d > OBJ_MAX_CLASS_DEPTH)
          error(f.s->pos, "'" + f.s->name + "' has more than " +
                              std::to_string(OBJ_MAX_CLASS_DEPTH) + " levels of superclasses");
        marks[f.s] = mark::done;
        stack.pop_back();
      }
    }
  }

  // An entry is one word or a pair, and the length limit applies to each word separately, so a
  // pair may be longer in total than VOC_WORD_MAX.
  void word(const mk_name& w) {
    const std::vector<std::string> parts = split_words(w.text);
    if (parts.empty()) {
      error(w.pos, "empty vocabulary word");
    } else if (parts.size() > 2) {
      error(w.pos, "a vocabulary entry has one word or two (\"pick up\")");
    } else {
      for (const std::string& p : parts)
        if (p.size() > VOC_WORD_MAX)
          error(w.pos,
                "a vocabulary word has at most " + std::to_string(VOC_WORD_MAX) + " characters");
    }
  }

  // Checks one template of a verb. preps and count belong to object() and live across all items of
  // that object, so repeated prepositions and the total per form can be detected. count is indexed
  // by the form: 0 for long, 1 for short.
  template <typename Define>
  void tpl(const mk_objdecl& o, mk_item& it, Define& define,
           std::set<std::pair<bool, std::uint16_t>>& preps, std::size_t* count) {
    const mk_tpl& t = it.tpl;
    const bool shrt = t.short_form;
    const std::uint16_t list = shrt ? PN_TEMPLATE_SHORT : PN_TEMPLATE_LONG;
    // All templates of one form make up a single property, so it is defined at the first template
    // only. A second template is then no duplicate, but an item that sets the same property
    // directly still is. The fixed properties must contain both template numbers, since the search
    // result is used at once.
    if (count[shrt]++ == 0) {
      const auto name = std::find_if(m_.props.begin(), m_.props.end(),
                                     [&](const auto& p) { return p.second == list; });
      define(list, mk_name{name->first, t.pos});
    }
    // Testing for equality reports the excess once, at the 256th template of a form, and not again
    // for those that follow.
    if (count[shrt] == MAX_TEMPLATES + 1)
      error(t.pos, "a verb has at most " + std::to_string(MAX_TEMPLATES) + " templates of a form");
    // Stands for "no preposition". Object numbers stay well below this value, so it can't clash
    // with a real preposition.
    std::uint16_t prep_key = 0xFFFF;
    if (!t.prep.text.empty()) {
      if (const mk_sym* p = global(t.prep, mk_symk::object, "a preposition object"))
        prep_key = p->num;
      else
        return;
    }
    if (!t.has_direct) error(t.pos, "a template needs direct(verification, action)");
    if (!t.prep.text.empty() && !t.has_indirect)
      error(t.pos, "a template with a preposition needs indirect(verification, action)");
    if (t.prep.text.empty() && t.has_indirect)
      error(t.pos, "indirect(...) needs a preposition: template PREP direct(...) indirect(...)");
    if (t.direct_first && t.prep.text.empty())
      error(t.pos, "direct_first needs a preposition and an indirect object");
    if (t.direct_first && shrt) error(t.pos, "a short template has no room for direct_first");
    // The form is part of the key, so a long and a short template for the same preposition may
    // stand side by side, but not two of the same form.
    if (!preps.insert({shrt, prep_key}).second)
      error(t.pos, "'" + o.name.text + "' already has a template " +
                       (t.prep.text.empty() ? std::string("without a preposition")
                                            : "for '" + t.prep.text + "'"));
    // The verb's templates name these properties without an expression that evaluates them, so
    // they must be noted as read here.
    for (const mk_name* n : {&t.verify_do, &t.action_do, &t.verify_io, &t.action_io})
      if (!n->text.empty()) use(n->text, n->pos);
  }

  // ---- constants and game-level declarations ----

  // Resolves the names inside a constant expression that is not part of code.
  void resolve_const(mk_expr& e) {
    if (e.kind == mk_ek::fn_ptr) {
      e.sym = global(mk_name{e.text, e.pos}, mk_symk::function, "a function");
    } else if (e.kind == mk_ek::prop_ptr) {
      e.prop_num = use(e.text, e.pos);
    } else if (e.kind == mk_ek::name) {
      // Looks at globals only; asm_lines() adds the search for locals and parameters afterwards.
      const auto it = m_.syms.find(e.text);
      if (it != m_.syms.end()) e.sym = &it->second;
    }
    for (mk_expr* k : {e.a.get(), e.b.get(), e.c.get()})
      if (k) resolve_const(*k);
    for (mk_eptr& k : e.args) resolve_const(*k);
  }

  void constant(mk_decl& d) {
    resolve_const(*d.value);
    const auto it = m_.syms.find(d.name.text);
    // The symbol belongs to the first definition, so the stored value pointer tells whether this
    // declaration is the one that counts. Without the test, a duplicate would evaluate the other
    // declaration's value.
    if (it == m_.syms.end() || it->second.value != d.value.get()) return;  // a duplicate
    // Evaluates through a made-up reference to the constant's own name, not through its value
    // directly. That way the result goes into the cache and a definition in terms of itself is
    // detected.
    mk_expr ref;
    ref.kind = mk_ek::name;
    ref.pos = d.name.pos;
    ref.text = d.name.text;
    ref.sym = &it->second;
    consts_.eval(ref);
  }

  // Handles the declarations that set up the game as a whole. After many of the errors the entry
  // is still stored; this does no harm, because any reported error makes run() return false.
  void game_decl(mk_decl& d) {
    switch (d.kind) {
      case mk_dk::slot: {
        const mk_slot* s = mk_find_slot(d.name.text);
        if (!s) {
          error(d.name.pos, "unknown game-interface slot '" + d.name.text + "'");
          break;
        }
        // The slot table decides whether a slot takes a function or an object, and the target is
        // checked against that.
        const bool fn = s->kind == mk_slot_kind::function;
        const mk_sym* t = global(d.target, fn ? mk_symk::function : mk_symk::object,
                                 fn ? "a function" : "an object");
        if (!t) break;
        for (const auto& old : m_.slots)
          if (old.slot == s->slot) error(d.name.pos, "slot '" + d.name.text + "' is set twice");
        m_.slots.push_back({s->slot, t});
        break;
      }
      case mk_dk::preinit:
        if (m_.preinit) error(d.pos, "preinit is given twice");
        if (const mk_sym* t = global(d.target, mk_symk::function, "a function")) m_.preinit = t;
        break;
      case mk_dk::format: {
        const std::string& n = d.strings[0];
        if (n.empty() || n.size() > MAX_FORMAT_NAME)
          error(d.pos, "a format string's name has 1 to " + std::to_string(MAX_FORMAT_NAME) +
                           " characters");
        else if (n.find_first_of("%\\") != std::string::npos)
          error(d.pos, "a format string's name cannot hold '%' or '\\'");
        m_.formats.push_back({use(d.target.text, d.target.pos), n});
        break;
      }
      case mk_dk::compound:
        for (const std::string& w : d.strings)
          if (w.empty()) error(d.pos, "a compound word needs three non-empty words");
        m_.compounds.push_back({d.strings[0], d.strings[1], d.strings[2]});
        break;
      case mk_dk::special: {
        const mk_special* s = mk_find_special(d.name.text);
        if (!s) {
          error(d.name.pos, "unknown special-word kind '" + d.name.text +
                                "' (of, and, then, all, both, except, one, ones, it, them, "
                                "him, her, any)");
          break;
        }
        for (const std::string& w : d.strings) {
          // Each word of the declaration gets its own entry with the same code, so three synonyms
          // for one kind add three entries.
          if (w.empty() || w.size() > VOC_WORD_MAX)
            error(d.pos, "a special word has 1 to " + std::to_string(VOC_WORD_MAX) + " characters");
          m_.specials.push_back({s->code, w});
        }
        break;
      }
      case mk_dk::charset:
        if (m_.charset) error(d.pos, "charset is given twice");
        if (d.strings[0].size() != FIO_CHRSET_ID_LEN)
          error(d.pos, "a character set's identifier has 4 characters");
        if (d.strings[1].size() > FIO_CHRSET_NAME_MAX)
          error(d.pos, "a character set's name has at most " + std::to_string(FIO_CHRSET_NAME_MAX) +
                           " characters");
        m_.charset.emplace(d.strings[0], d.strings[1]);
        break;
      case mk_dk::option: option(d); break;
      default: break;
    }
  }

  void option(const mk_decl& d) {
    mk_form& f = m_.form;
    const std::string& n = d.name.text;
    // Options are tracked by name, so a repeat is noticed even if it gives the same setting again.
    if (!options_.insert(n).second) error(d.name.pos, "option '" + n + "' is given twice");
    if (n == "version") {
      // The limit is one less than the header field, so a version text must be shorter than
      // FIO_HDR_VER_LEN; the timestamp below may fill its field completely.
      if (d.strings[0].size() >= FIO_HDR_VER_LEN)
        error(d.pos,
              "a version text has at most " + std::to_string(FIO_HDR_VER_LEN - 1) + " characters");
      f.version = d.strings[0];
    } else if (n == "timestamp") {
      if (d.strings[0].size() > FIO_HDR_TIME_LEN)
        error(d.pos, "a timestamp has at most " + std::to_string(FIO_HDR_TIME_LEN) + " characters");
      f.timestamp = d.strings[0];
    } else if (n == "directory") {
      f.directory = true;
    } else if (n == "scramble") {
      f.scramble = true;
      f.scramble_default = d.flag;
      // Scrambling has three forms: the flag asks for the default, two numbers give the seed and
      // the increment, and with neither of them random scrambling is chosen.
      f.scramble_random = !d.flag && d.nums.empty();
      if (d.nums.size() == 2) {
        if (d.nums[0] > 255 || d.nums[1] > 255)
          error(d.pos, "the scrambling seed and increment are 0 to 255");
        f.seed = static_cast<std::uint8_t>(d.nums[0]);
        f.inc = static_cast<std::uint8_t>(d.nums[1]);
      }
    }
  }

  // ---- functions and methods ----

  struct scope {
    std::map<std::string, int> names;
  };
  // State of the function being checked. `loops` and `breaks` are separate because a switch can be
  // left by `break` but is no target for `continue`.
  struct fctx {
    bool method = false;
    std::uint16_t prop = 0;
    std::vector<scope> scopes;
    int nlocals = 0;
    int loops = 0;   // enclosing loops (continue)
    int breaks = 0;  // enclosing loops and switches (break)
  };

  // Checks a function or method body. Parameters go into the outermost scope as -1, -2 and so on,
  // and the body gets a scope of its own. nlocals ends up as the total of all variables in the
  // function, which is written back to the tree.
  void function(mk_func& f, bool method, std::uint16_t prop_num) {
    fctx c;
    c.method = method;
    c.prop = prop_num;
    c.scopes.emplace_back();
    if (f.params.size() > MAX_ARGS)
      error(f.name.pos, "at most " + std::to_string(MAX_ARGS) + " parameters");
    int i = 0;
    for (const mk_name& p : f.params) {
      ++i;
      if (!c.scopes.back().names.emplace(p.text, -i).second)
        error(p.pos, "parameter '" + p.text + "' is listed twice");
    }
    // f_ points to a local object of this call, so the previous value must be restored before
    // returning.
    fctx* outer = f_;
    f_ = &c;
    if (f.raw) {
      asm_lines(f.asm_body);
    } else {
      c.scopes.emplace_back();
      for (mk_sptr& s : f.body) stmt(*s);
    }
    f.nlocals = c.nlocals;
    f_ = outer;
  }

  // Searches from the innermost scope outwards, so an inner variable hides an outer one. The
  // result is positive for a variable, negative for a parameter and 0 if the name is neither.
  int lookup_local(const std::string& n) const {
    if (!f_) return 0;
    for (auto it = f_->scopes.rbegin(); it != f_->scopes.rend(); ++it) {
      const auto found = it->names.find(n);
      if (found != it->names.end()) return found->second;
    }
    return 0;
  }

  void var(mk_var& v) {
    // The initial value is checked before the name is entered, so in `var x = x` the right-hand x
    // is an outer one, if there is one.
    if (v.init) expr(*v.init, true);
    if (f_->nlocals >= MAX_LOCALS) {
      error(v.name.pos, "too many local variables");
      return;
    }
    // The front scope holds the parameters. A variable may hide a variable of an outer block, but
    // no variable at any depth may reuse a parameter's name.
    if (f_->scopes.front().names.count(v.name.text)) {
      error(v.name.pos, "'" + v.name.text + "' is already a parameter");
      return;
    }
    // Indexes are not given back when a block ends: variables in two consecutive blocks get 1 and
    // 2, and the function then has two locals.
    v.local = ++f_->nlocals;
    if (!f_->scopes.back().names.emplace(v.name.text, v.local).second)
      error(v.name.pos, "variable '" + v.name.text + "' is declared twice");
  }

  void block(std::vector<mk_sptr>& body) {
    f_->scopes.emplace_back();
    for (mk_sptr& s : body) stmt(*s);
    f_->scopes.pop_back();
  }

  void cond(mk_expr& e) { expr(e, true); }

  void stmt(mk_stmt& s) {
    switch (s.kind) {
      case mk_sk::block: block(s.body); break;
      case mk_sk::expr: expr(*s.e, false); break;
      case mk_sk::var:
        for (mk_var& v : s.vars) var(v);
        break;
      case mk_sk::print:
        for (mk_eptr& e : s.items) expr(*e, true);
        break;
      case mk_sk::if_:
        cond(*s.e);
        for (mk_sptr& b : s.body) {
          // Each branch has its own scope even when it isn't written as a block, so a variable
          // declared in one branch is unknown in the other and after the statement.
          f_->scopes.emplace_back();
          stmt(*b);
          f_->scopes.pop_back();
        }
        break;
      case mk_sk::while_:
      case mk_sk::do_:
        // The condition is checked before the body for both kinds of loop. Variables of a `do`
        // body are therefore not visible in its condition.
        cond(*s.e);
        loop_body(*s.body[0]);
        break;
      case mk_sk::for_:
        // This scope holds variables declared in the initial part, making them visible to the
        // condition, the step and the body but not after the loop. The step is checked before the
        // body, so it can't see the body's variables.
        f_->scopes.emplace_back();
        if (s.init) stmt(*s.init);
        if (s.e) cond(*s.e);
        if (s.step) expr(*s.step, false);
        loop_body(*s.body[0]);
        f_->scopes.pop_back();
        break;
      case mk_sk::switch_: switch_stmt(s); break;
      case mk_sk::break_:
        if (f_->breaks == 0) error(s.pos, "'break' outside a loop or switch");
        break;
      case mk_sk::continue_:
        if (f_->loops == 0) error(s.pos, "'continue' outside a loop");
        break;
      case mk_sk::return_:
        if (s.e) expr(*s.e, true);
        break;
      case mk_sk::pass_:
        if (!f_->method) {
          error(s.pos, "'pass' is only allowed in a method");
          break;
        }
        // A plain pass hands on the running method's own call, which reads no property that
        // was not read already; `pass p` reads p.
        s.prop_num = s.name.text.empty() ? f_->prop : use(s.name.text, s.name.pos);
        break;
      case mk_sk::ask_indirect:
        s.sym = global(s.name, mk_symk::object, "a preposition object");
        break;
      case mk_sk::delete_: expr(*s.e, true); break;
      case mk_sk::asm_: asm_lines(s.lines); break;
      case mk_sk::exit_:
      case mk_sk::abort_:
      case mk_sk::ask_direct:
      case mk_sk::empty: break;
    }
  }

  // Raises both counters, so `break` and `continue` are allowed inside. They are counts, not
  // flags, so that leaving an inner loop keeps the outer one in force.
  void loop_body(mk_stmt& body) {
    f_->breaks++;
    f_->loops++;
    f_->scopes.emplace_back();
    stmt(body);
    f_->scopes.pop_back();
    f_->loops--;
    f_->breaks--;
  }

  void switch_stmt(mk_stmt& s) {
    expr(*s.e, true);
    // The key contains the type next to the data bytes, so the number 5 and a reference to object
    // 5 are different cases, while 5 and 2 + 3 are duplicates.
    std::set<std::pair<std::uint8_t, wr_bytes>> seen;
    bool self_seen = false, dflt = false;
    // Only `breaks` is raised: a `continue` inside the switch refers to a surrounding loop and is
    // an error if there is none. All cases share one scope, so a name declared in one case can't
    // be declared again directly in another.
    f_->breaks++;
    f_->scopes.emplace_back();
    for (mk_case& c : s.cases) {
      if (c.dflt) {
        if (dflt) error(c.pos, "a switch has one default");
        dflt = true;
      }
      for (mk_eptr& v : c.values) {
        // `self` is not a constant and can't be evaluated here, so it bypasses the set of values
        // and has its own flag for duplicates.
        if (v->kind == mk_ek::self) {
          if (!f_->method) error(v->pos, "'self' is only available in methods");
          if (self_seen) error(v->pos, "case 'self' appears twice");
          self_seen = true;
          continue;
        }
        // Must come before the evaluation: it records whether a name is a local, and the evaluator
        // relies on that to refuse variables.
        expr(*v, true);
        std::optional<wr_val> k = consts_.eval(*v);
        if (!k) continue;
        static constexpr std::uint8_t kinds[] = {DAT_NUMBER, DAT_OBJECT, DAT_FNPTR, DAT_PROPPTR,
                                                 DAT_STRING, DAT_LIST,   DAT_NIL,   DAT_TRUE};
        if (std::find(std::begin(kinds), std::end(kinds), k->type) == std::end(kinds)) {
          error(v->pos, "this value cannot be a case");
          continue;
        }
        if (!seen.insert({k->type, wr_data(*k)}).second) error(v->pos, "duplicate case value");
      }
      for (mk_sptr& b : c.body) stmt(*b);
    }
    f_->scopes.pop_back();
    f_->breaks--;
  }

  // Names in hand-written code that are locals or arguments; everything else (labels,
  // properties, objects, functions, built-ins) is resolved by the code generator, which knows
  // what each operand must be.
  void asm_lines(std::vector<mk_asm_line>& lines) {
    for (mk_asm_line& l : lines) {
      for (mk_eptr& o : l.ops) {
        resolve_const(*o);
        if (o->kind != mk_ek::name) continue;
        o->local = lookup_local(o->text);
        // Which operands are properties only the code generator knows: any name may read one.
        if (o->local == 0) m_.read_props.insert(o->text);
      }
      // The value of a case is optional, so it is tested before its names are resolved.
      for (mk_asm_case& c : l.cases)
        if (c.value) resolve_const(*c.value);
    }
  }

  // ---- expressions ----

  bool require_method(mk_pos pos, const char* what) {
    if (f_->method) return true;
    error(pos, std::string(what) + " is only available in methods");
    return false;
  }

  void args(std::vector<mk_eptr>& a) {
    for (mk_eptr& x : a) expr(*x, true);
  }

  // Checks that `e` can be assigned to; `elem` is set for a list element.
  bool target(mk_expr& e, bool& elem) {
    switch (e.kind) {
      case mk_ek::name:
        if (e.local != 0) return true;
        if (e.sym) error(e.pos, "cannot assign to '" + e.text + "', " + kind_name(*e.sym));
        return false;
      case mk_ek::prop:
      case mk_ek::prop_expr:
        if (!e.has_args) return true;
        error(e.pos, "cannot assign to a property called with arguments");
        return false;
      case mk_ek::index: {
        // An element can be assigned only if the indexed expression can be assigned itself. For
        // x[1][2] the calls go down to the variable x and succeed; for a list returned by a call
        // they end in the default case. Only the outermost index matters to the caller, so the
        // inner flag is dropped.
        elem = true;
        bool inner = false;
        if (target(*e.a, inner)) return true;
        return false;
      }
      default: error(e.pos, "this expression cannot be assigned to"); return false;
    }
  }

  // Checks an expression and stores the resolved symbols and numbers in its nodes. `want` tells
  // whether the value is used: it is false for an expression statement and for the step of a
  // `for`, and its only effect is on assignments to list elements.
  void expr(mk_expr& e, bool want) {
    switch (e.kind) {
      case mk_ek::number:
        if (e.num < I32_MIN || e.num > I32_MAX) error(e.pos, "number out of range");
        break;
      case mk_ek::string:
      case mk_ek::nil:
      case mk_ek::true_:
      case mk_ek::nargs: break;
      case mk_ek::name: name(e); break;
      case mk_ek::self: require_method(e.pos, "'self'"); break;
      case mk_ek::list: args(e.args); break;
      case mk_ek::fn_ptr:
        e.sym = global(mk_name{e.text, e.pos}, mk_symk::function, "a function");
        break;
      case mk_ek::prop_ptr: e.prop_num = use(e.text, e.pos); break;
      case mk_ek::unary:
        if (e.op == "-" && e.a->kind == mk_ek::number) {
          // Fold the sign into the number so that the smallest number can be written.
          e.kind = mk_ek::number;
          e.num = -e.a->num;
          e.pos = e.a->pos;
          // The number and position must be copied before this reset, which destroys the operand.
          // The node is then checked again as a plain number, so -2147483648 passes and
          // -2147483649 is out of range.
          e.a.reset();
          expr(e, want);
          break;
        }
        expr(*e.a, true);
        break;
      case mk_ek::binary:
      case mk_ek::and_:
      case mk_ek::or_:
        expr(*e.a, true);
        expr(*e.b, true);
        break;
      case mk_ek::cond:
        expr(*e.a, true);
        expr(*e.b, true);
        expr(*e.c, true);
        break;
      case mk_ek::assign:
      case mk_ek::incdec: {
        if (e.b) expr(*e.b, true);
        // Has to precede target(), which reads what this call stores. The right-hand side is
        // absent in some of these forms, hence the test above.
        expr(*e.a, true);
        bool elem = false;
        if (target(*e.a, elem) && elem && want)
          error(e.pos, "an assignment to a list element has no value; write it as a statement");
        break;
      }
      case mk_ek::call: call(e); break;
      case mk_ek::prop:
        expr(*e.a, true);
        e.prop_num = use(e.text, e.pos);
        args(e.args);
        break;
      // The property is known only at run time, so no number is stored. Where a property pointer
      // was written as such, use() noted its property as read.
      case mk_ek::prop_expr:
        expr(*e.a, true);
        expr(*e.b, true);
        args(e.args);
        break;
      case mk_ek::index:
        expr(*e.a, true);
        expr(*e.b, true);
        break;
      case mk_ek::super_:
        if (!require_method(e.pos, "'super'")) break;
        // Naming a superclass is optional, and the property is either computed by an expression or
        // given by name; only the named form has a number to store.
        if (!e.text2.empty())
          e.sym = global(mk_name{e.text2, e.text2_pos}, mk_symk::object, "a class or object");
        if (e.b)
          expr(*e.b, true);
        else
          e.prop_num = use(e.text, e.pos);
        args(e.args);
        break;
      case mk_ek::new_: expr(*e.a, true); break;
      case mk_ek::peek: expr(*e.a, true); break;
    }
  }

  // Resolves a name used as a value, with locals and parameters taking precedence over globals.
  // Only objects and constants may stand alone; call() therefore doesn't use this method for the
  // name being called, as a function would be refused.
  void name(mk_expr& e) {
    e.local = lookup_local(e.text);
    if (e.local != 0) return;
    const auto it = m_.syms.find(e.text);
    if (it == m_.syms.end()) {
      error(e.pos, "undefined name '" + e.text + "'");
      return;
    }
    e.sym = &it->second;
    switch (e.sym->kind) {
      case mk_symk::object:
      case mk_symk::constant: break;
      case mk_symk::function:
        error(e.pos, "function '" + e.text + "' used as a value; write 'fn " + e.text +
                         "' for a pointer to it, or call it");
        break;
      default:
        error(e.pos, "'" + e.text + "' is " + kind_name(*e.sym) + "; call it with (...)");
        break;
    }
  }

  void call(mk_expr& e) {
    args(e.args);
    const int argc = static_cast<int>(e.args.size());
    if (argc > 0xFF) error(e.pos, "too many arguments");
    mk_expr& f = *e.a;
    if (f.kind != mk_ek::name) {
      expr(f, true);  // a pointer computed by an expression
      return;
    }
    f.local = lookup_local(f.text);
    // Neither the target nor its parameters are known for a call through a variable, so the number
    // of arguments is not compared with anything.
    if (f.local != 0) return;  // a function pointer held in a variable
    const auto it = m_.syms.find(f.text);
    if (it == m_.syms.end()) {
      error(f.pos, "undefined function '" + f.text + "'");
      return;
    }
    const mk_sym& s = it->second;
    // Stored both in the call and in the name node. This happens before the kind is tested, so the
    // symbol is set even when the call is then reported as wrong.
    f.sym = e.sym = &s;
    switch (s.kind) {
      case mk_symk::function: {
        const int n = static_cast<int>(s.fn->params.size());
        // A function with variable arguments needs at least its named parameters; otherwise the
        // count must match exactly. With two parameters, three arguments pass only in the first
        // case.
        if (s.fn->varargs ? argc < n : argc != n)
          error(e.pos, "function '" + s.name + "' takes " + (s.fn->varargs ? "at least " : "") +
                           std::to_string(n) + " argument" + (n == 1 ? "" : "s") + ", not " +
                           std::to_string(argc));
        break;
      }
      case mk_symk::builtin:
        if (!s.bif->accepts(argc))
          error(e.pos, "built-in '" + s.name + "' takes " + counts(*s.bif) + " argument" +
                           (s.bif->lo == 1 && s.bif->hi == 1 && s.bif->alt < 0 ? "" : "s") +
                           ", not " + std::to_string(argc));
        break;
      // Calls to externals are accepted with any number of arguments up to the general limit.
      case mk_symk::external: break;
      default: error(f.pos, "'" + s.name + "' is " + kind_name(s) + ", not a function"); break;
    }
  }

  // Words the accepted counts for the error message. A negative hi means no upper limit, and a
  // negative alt means no extra count. For example, lo 2 and hi 3 give "2 or 3", lo 1 and hi 4
  // give "1 to 4", and lo 1, hi 1 and alt 3 give "1 or 3".
  static std::string counts(const mk_builtin& b) {
    if (b.hi < 0) return std::to_string(b.lo) + " or more";
    std::string s = std::to_string(b.lo);
    if (b.hi > b.lo) s += (b.hi == b.lo + 1 ? " or " : " to ") + std::to_string(b.hi);
    if (b.alt >= 0) s += " or " + std::to_string(b.alt);
    return s;
  }

  mk_program& p_;
  mk_model& m_;
  mk_diags& d_;
  const_eval consts_;
  // Null outside functions, where lookup_local() then finds nothing. Statements and code
  // expressions are checked only while it is set.
  fctx* f_ = nullptr;
  std::set<std::string> options_;
};

}  // namespace

// Changes both arguments: the tree is annotated and the model is filled. The model keeps pointers
// into `prog`, so `prog` must outlive it. On false, the model may be incomplete.
bool mk_check(mk_program& prog, mk_model& model, mk_diags& diags) {
  return checker(prog, model, diags).run();
}

// Uses a new evaluator with the model's cache of constants. The list of failed constants is not
// carried over, so this expects a model that mk_check has accepted.
std::optional<wr_val> mk_const_value(const mk_expr& e, mk_model& model, mk_diags& diags) {
  return const_eval(model, diags).eval(e);
}

}  // namespace lumo
