// mk_parse: a recursive-descent parser.
//
// Expression precedence, loosest first: assignment (right to left), "? :", "or", "and",
// "not", comparison (== != < <= > >=, not chained), "|", "^", "&", "<<" ">>", "+" "-",
// "*" "/" "%", unary "-" "~" "++" "--" and "new", then the postfix forms (calls, ".", "[]",
// "++" "--").
#include "mk_parse.h"

#include <algorithm>

namespace lumo {

namespace {

// Turns the token list of a source file into a list of declaration trees. mk_parse() runs a parser
// over the tokens; program() reads declarations until the end token, and each grammar rule is a
// method that consumes its own tokens and calls the methods for its parts, from declarations
// through object items and statements down to expressions. They share one cursor into the tokens
// and one nesting counter. Only form is checked: names are stored with their positions and not
// looked up. The first error is thrown as mk_error and ends the parse, so a caller gets the
// complete list or none.
constexpr std::string_view RESERVED[] = {
    "abort",    "and",      "asm",      "ask",     "break",  "case",     "charset", "class",
    "compound", "const",    "continue", "default", "delete", "demand",   "do",      "else",
    "exit",     "external", "fn",       "for",     "format", "function", "if",      "include",
    "is",       "nargs",    "new",      "nil",     "not",    "object",   "option",  "or",
    "pass",     "peek",     "preinit",  "print",   "prop",   "return",   "same_as", "says",
    "self",     "slot",     "special",  "super",   "switch", "template", "true",    "var",
    "via",      "while",
};

// Keeps a reference to the tokens, which must outlive the parser. The list must hold at least one
// token and finish with an `end` token: peek() and next() stop at the last one, and the loops rely
// on seeing `end` there.
class parser {
 public:
  explicit parser(const std::vector<mk_token>& t) : t_(t) {}

  // Ends because decl() either consumes at least its keyword or throws, so the cursor moves on
  // every round.
  std::vector<mk_decl> program() {
    std::vector<mk_decl> out;
    while (peek().kind != mk_tk::end) out.push_back(decl());
    return out;
  }

 private:
  // ---- token access ----

  const mk_token& peek(std::size_t ahead = 0) const {
    // Looking past the end yields the last token again. With 5 tokens and the cursor at 4, peek(1)
    // takes min(5, 4) = 4. On an empty list size() - 1 would wrap around, hence the need for at
    // least one token.
    const std::size_t i = std::min(p_ + ahead, t_.size() - 1);
    return t_[i];
  }
  // Returns the token under the cursor and then steps on, but never beyond the last token. A loop
  // that waits for a closing brace therefore has to test for `end` itself or it would not stop.
  // The reference points into the token list and stays valid after later calls, which many callers
  // use to read a token they have already passed.
  const mk_token& next() {
    const mk_token& t = t_[p_];
    if (p_ + 1 < t_.size()) ++p_;
    return t;
  }
  // The kind is compared as well as the text, so a string literal that contains "(" is not
  // mistaken for a parenthesis.
  bool is_punct(std::string_view s, std::size_t ahead = 0) const {
    const mk_token& t = peek(ahead);
    return t.kind == mk_tk::punct && t.text == s;
  }
  // Keywords arrive as ordinary name tokens and are told apart only by their text; whether a word
  // acts as a keyword depends on where the parser asks for it.
  bool is_word(std::string_view s, std::size_t ahead = 0) const {
    const mk_token& t = peek(ahead);
    return t.kind == mk_tk::name && t.text == s;
  }
  // Consumes the token only on a match; otherwise the cursor stays and the caller can try another
  // form.
  bool accept_punct(std::string_view s) {
    if (!is_punct(s)) return false;
    next();
    return true;
  }
  bool accept_word(std::string_view s) {
    if (!is_word(s)) return false;
    next();
    return true;
  }
  // Reports the token under the cursor, so it has to be called before the offending token is
  // consumed. It does not return, which lets callers go on as if their check had passed.
  [[noreturn]] void fail(const std::string& what) const {
    throw mk_error(peek().pos, "expected " + what + ", found " + mk_token_desc(peek()));
  }
  const mk_token& expect_punct(std::string_view s) {
    if (!is_punct(s)) fail("'" + std::string(s) + "'");
    return next();
  }
  void expect_word(std::string_view s) {
    if (!is_word(s)) fail("'" + std::string(s) + "'");
    next();
  }
  void semicolon() { expect_punct(";"); }

  // Reads a name the source may choose freely and refuses reserved words. `what` carries its own
  // article because it is put into both messages, as in "expected a class name, found ...". Places
  // where a reserved word is legal read the token directly instead.
  mk_name name(const char* what) {
    const mk_token& t = peek();
    if (t.kind != mk_tk::name) fail(what);
    if (mk_is_reserved(t.text))
      throw mk_error(t.pos, "'" + t.text + "' is a reserved word and cannot be used as " + what);
    next();
    return mk_name{t.text, t.pos};
  }
  // Gives the text held by the token and does not look into it; an empty literal passes.
  std::string string_lit(const char* what) {
    if (peek().kind != mk_tk::string) fail(what);
    return next().text;
  }

  // ---- declarations ----

  mk_decl decl() {
    // `kind` tells which of the other fields are filled; the rest keep their defaults. The
    // position is that of the keyword.
    mk_decl d;
    d.pos = peek().pos;
    const mk_token& t = peek();
    if (t.kind != mk_tk::name) fail("a declaration");
    const std::string kw = t.text;
    if (kw == "object" || kw == "class") {
      next();
      d.kind = mk_dk::object;
      // The two keywords share one body syntax and one declaration kind; only the flag in the
      // object tells them apart.
      d.obj = object_body(kw == "class");
    } else if (kw == "function") {
      next();
      d.kind = mk_dk::function;
      d.fn = std::make_unique<mk_func>();
      d.fn->name = name("a function name");
      // No semicolon is read after a function: its closing brace ends the declaration.
      func_rest(*d.fn);
    } else if (kw == "include") {
      next();
      d.kind = mk_dk::include;
      d.strings.push_back(string_lit("a file name in quotes"));
      semicolon();
    } else if (kw == "const") {
      next();
      d.kind = mk_dk::constant;
      d.name = name("a constant name");
      expect_punct("=");
      // The expression is kept as a tree; its value is not worked out here.
      d.value = expr();
      semicolon();
    } else if (kw == "external") {
      next();
      d.kind = mk_dk::external;
      d.name = name("an external function name");
      semicolon();
    } else if (kw == "slot") {
      next();
      d.kind = mk_dk::slot;
      // Taken directly from the token, without the reserved-word check in name(), because the
      // slot's name comes from a fixed list and not from the game. The target after "=" is a game
      // name and does go through name().
      const mk_token& s = peek();
      if (s.kind != mk_tk::name) fail("a slot name");
      d.name = mk_name{s.text, s.pos};
      next();
      expect_punct("=");
      d.target = name("an object or function name");
      semicolon();
    } else if (kw == "preinit") {
      next();
      d.kind = mk_dk::preinit;
      d.target = name("a function name");
      semicolon();
    } else if (kw == "format") {
      next();
      d.kind = mk_dk::format;
      d.strings.push_back(string_lit("the format string's name in quotes"));
      expect_punct("=");
      d.target = name("a property name");
      semicolon();
    } else if (kw == "compound") {
      next();
      d.kind = mk_dk::compound;
      // The order in `strings` carries the meaning: 0 and 1 are the two words as typed one after
      // the other, 2 is the word they form together.
      d.strings.push_back(string_lit("the first word in quotes"));
      d.strings.push_back(string_lit("the second word in quotes"));
      expect_punct("=");
      d.strings.push_back(string_lit("the compound word in quotes"));
      semicolon();
    } else if (kw == "special") {
      next();
      d.kind = mk_dk::special;
      // name() cannot be used here: `special and = "and";` is legal although "and" is reserved.
      const mk_token& s = peek();
      if (s.kind != mk_tk::name) fail("a special-word kind");
      d.name = mk_name{s.text, s.pos};
      next();
      expect_punct("=");
      // At least one word is needed; further ones follow after commas and keep their order.
      do d.strings.push_back(string_lit("a word in quotes"));
      while (accept_punct(","));
      semicolon();
    } else if (kw == "charset") {
      next();
      d.kind = mk_dk::charset;
      // `strings` holds the identifier at 0 and the name at 1, with no sign between them in the
      // source.
      d.strings.push_back(string_lit("the character set's identifier in quotes"));
      d.strings.push_back(string_lit("the character set's name in quotes"));
      semicolon();
    } else if (kw == "option") {
      next();
      d.kind = mk_dk::option;
      option(d);
    } else {
      fail("a declaration (object, class, function, const, include, ...)");
    }
    return d;
  }

  // option version "v2.0.1" | scramble [default | SEED, STEP] | directory | timestamp "text"
  void option(mk_decl& d) {
    // Starts after the word `option`. The option's name decides what may follow; `directory` takes
    // nothing more.
    const mk_token& t = peek();
    if (t.kind != mk_tk::name) fail("an option name");
    d.name = mk_name{t.text, t.pos};
    next();
    if (d.name.text == "version" || d.name.text == "timestamp") {
      d.strings.push_back(string_lit("the option's text in quotes"));
    } else if (d.name.text == "scramble") {
      // Leaves three cases to tell apart: `scramble;` sets neither flag nor numbers, `scramble
      // default;` sets the flag, and `scramble 12, 7;` stores 12 and 7 in `nums`. A seed without a
      // step is an error. Only a number token is accepted, so neither value can have a sign.
      if (accept_word("default")) {
        d.flag = true;
      } else if (peek().kind == mk_tk::number) {
        d.nums.push_back(static_cast<std::int64_t>(next().num));
        expect_punct(",");
        if (peek().kind != mk_tk::number) fail("the scrambling increment");
        d.nums.push_back(static_cast<std::int64_t>(next().num));
      }
    } else if (d.name.text != "directory") {
      throw mk_error(d.name.pos, "unknown option '" + d.name.text +
                                     "' (version, scramble, directory, timestamp)");
    }
    semicolon();
  }

  // Starts after `object` or `class` and reads the name, the optional list after `is` and the
  // body. Superclasses keep the order in which they are written.
  std::unique_ptr<mk_objdecl> object_body(bool is_class) {
    auto o = std::make_unique<mk_objdecl>();
    o->is_class = is_class;
    o->name = name(is_class ? "a class name" : "an object name");
    if (accept_word("is")) {
      do o->supers.push_back(name("a class name"));
      while (accept_punct(","));
    }
    expect_punct("{");
    while (!accept_punct("}")) {
      // next() stays on the end token, so without this test a missing brace would be reported by
      // item() as a missing property; here the message names the object that was left open.
      if (peek().kind == mk_tk::end) fail("'}' to end the body of " + o->name.text);
      o->items.push_back(item());
    }
    return o;
  }

  // These words are not reserved, so they can also name ordinary properties. item() takes them as
  // vocabulary only when a string follows.
  static bool is_part_of_speech(std::string_view w) {
    return w == "verb" || w == "noun" || w == "adjective" || w == "preposition" || w == "article" ||
           w == "plural";
  }

  // The special forms are tried first, and what is left must be a property name followed by the
  // sign or word that selects its form. `template` can be tested alone because it is reserved; the
  // other words need a look at the next token.
  mk_item item() {
    mk_item it;
    it.pos = peek().pos;
    if (is_word("template")) {
      next();
      it.kind = mk_ik::tpl;
      tpl(it.tpl);
      // tpl() starts after the keyword, so the position of the template is set here.
      it.tpl.pos = it.pos;
      return it;
    }
    const mk_token& t = peek();
    if (t.kind != mk_tk::name) fail("a property, a vocabulary line or a template");
    // `noun "lamp", "light";` is a vocabulary line with two words, while `noun = 3;` falls through
    // to the property forms below.
    if (is_part_of_speech(t.text) && peek(1).kind == mk_tk::string) {
      it.kind = mk_ik::vocab;
      it.name = mk_name{t.text, t.pos};
      next();
      do {
        const mk_token& w = peek();
        if (w.kind != mk_tk::string) fail("a word in quotes");
        // Each word keeps its own position, so a later message can point at the word and not just
        // at the line's start.
        it.words.push_back(mk_name{w.text, w.pos});
        next();
      } while (accept_punct(","));
      semicolon();
      return it;
    }
    // Without the semicolon directly behind it, the word is an ordinary property name. The flag is
    // true for share_words and false for keep_words.
    if ((t.text == "share_words" || t.text == "keep_words") && is_punct(";", 1)) {
      it.kind = mk_ik::share;
      it.flag = t.text == "share_words";
      next();
      next();
      return it;
    }
    it.name = name("a property name");
    if (accept_punct("=")) {
      it.kind = mk_ik::value;
      // `demand` is reserved, so it cannot be confused with the name of a constant. In this form
      // `value` stays null and the flag stands in for it; code that reads a value item has to look
      // at the flag first.
      if (accept_word("demand"))
        it.flag = true;  // produced on first use
      else
        it.value = expr();
      semicolon();
    } else if (accept_word("says")) {
      it.kind = mk_ik::says;
      it.text = string_lit("the text in quotes");
      semicolon();
    } else if (accept_word("same_as")) {
      it.kind = mk_ik::same_as;
      it.target = name("a property name");
      semicolon();
    } else if (accept_word("via")) {
      it.kind = mk_ik::via;
      it.target = name("an object name");
      semicolon();
    } else if (is_punct("(") || is_punct("{") || is_word("asm")) {
      // Only peeks: func_rest() needs to see the parenthesis, brace or `asm` itself. As with a
      // function, no semicolon follows the body.
      it.kind = mk_ik::method;
      it.method = std::make_unique<mk_func>();
      it.method->name = it.name;
      func_rest(*it.method);
    } else {
      fail("'=', 'says', 'same_as', 'via' or a method body after " + it.name.text);
    }
    return it;
  }

  // template [short] [PREP] direct(V, A) [indirect(V, A)] [direct_first];
  void tpl(mk_tpl& t) {
    // Starts after `template`. `short` is not reserved, so the token behind it is checked as well
    // before it is taken as the mark of the short form.
    if (is_word("short") && !is_punct("(", 1)) {
      next();
      t.short_form = true;
    }
    // Any other name standing here is the preposition object. The three words that introduce the
    // remaining parts are therefore left out, and a preposition object cannot carry one of those
    // names.
    if (peek().kind == mk_tk::name && !is_word("direct") && !is_word("indirect") &&
        !is_word("direct_first"))
      t.prep = name("a preposition object");
    // The parts may come in any order, and the first token that fits none of them ends the loop.
    // `direct(verDoPut, doPut) indirect(verIoPut, ioPut)` fills verify_do and action_do, then
    // verify_io and action_io.
    for (;;) {
      if (is_word("direct") || is_word("indirect")) {
        const bool dir = peek().text == "direct";
        const mk_pos at = next().pos;
        // Checked before the names are stored, since a second `direct` would replace the first
        // without notice.
        if (dir ? t.has_direct : t.has_indirect)
          throw mk_error(at,
                         std::string(dir ? "direct" : "indirect") + " given twice in one template");
        (dir ? t.has_direct : t.has_indirect) = true;
        expect_punct("(");
        (dir ? t.verify_do : t.verify_io) = name("the verification method's property");
        expect_punct(",");
        (dir ? t.action_do : t.action_io) = name("the action method's property");
        expect_punct(")");
      } else if (is_word("direct_first")) {
        next();
        t.direct_first = true;
      } else {
        break;
      }
    }
    semicolon();
  }

  // After the name: [(params)] then a block or "asm { ... }".
  void func_rest(mk_func& f) {
    // An empty pair of parentheses gives the same result as none: no parameters and `varargs`
    // false.
    if (accept_punct("(")) {
      if (!accept_punct(")")) {
        for (;;) {
          // "..." has to be the last entry, so only ")" may follow: `(a, ...)` gives one parameter
          // plus varargs, `(..., a)` is an error. A comma before ")" fails too, because a name is
          // expected after each comma.
          if (accept_punct("...")) {
            f.varargs = true;
            expect_punct(")");
            break;
          }
          f.params.push_back(name("a parameter name"));
          if (accept_punct(")")) break;
          expect_punct(",");
        }
      }
    }
    // `raw` says which body is filled: `asm_body` when true, `body` otherwise.
    if (accept_word("asm")) {
      f.raw = true;
      f.asm_body = asm_block();
    } else {
      f.body = block_body();
    }
  }

  // ---- statements ----

  std::vector<mk_sptr> block_body() {
    // Reads both braces and serves function bodies as well as nested blocks. The test for `end`
    // stops the loop at a missing brace.
    expect_punct("{");
    std::vector<mk_sptr> out;
    while (!accept_punct("}")) {
      if (peek().kind == mk_tk::end) fail("'}'");
      out.push_back(stmt());
    }
    return out;
  }

  mk_sptr new_stmt(mk_sk k, mk_pos pos) {
    auto s = std::make_unique<mk_stmt>();
    s->kind = k;
    s->pos = pos;
    return s;
  }

  mk_eptr paren_expr() {
    expect_punct("(");
    mk_eptr e = expr();
    expect_punct(")");
    return e;
  }

  // Called with the cursor on `var`, which next() consumes. The semicolon is left to the caller
  // because for_stmt() uses this method too. Commas are not operators in this grammar, so an
  // initial value ends at the comma before the next variable; a variable without one keeps a null
  // `init`.
  mk_sptr var_decl() {
    mk_sptr s = new_stmt(mk_sk::var, next().pos);
    do {
      mk_var v;
      v.name = name("a variable name");
      if (accept_punct("=")) v.init = assignment();
      s->vars.push_back(std::move(v));
    } while (accept_punct(","));
    return s;
  }

  mk_sptr stmt() {
    // Counts this statement as one level until the method returns, so deeply nested blocks and ifs
    // reach the limit in `nest` and raise an error.
    nest n(*this);
    const mk_pos at = peek().pos;
    if (is_punct("{")) {
      mk_sptr s = new_stmt(mk_sk::block, at);
      s->body = block_body();
      return s;
    }
    if (accept_punct(";")) return new_stmt(mk_sk::empty, at);
    const mk_token& t = peek();
    if (t.kind == mk_tk::name) {
      // A reference into the token list, so it still holds the keyword after next() has moved on;
      // the choice between break, continue, exit and abort depends on that.
      const std::string& w = t.text;
      if (w == "var") {
        mk_sptr s = var_decl();
        semicolon();
        return s;
      }
      if (w == "print") {
        next();
        mk_sptr s = new_stmt(mk_sk::print, at);
        do s->items.push_back(expr());
        while (accept_punct(","));
        semicolon();
        return s;
      }
      if (w == "if") {
        next();
        mk_sptr s = new_stmt(mk_sk::if_, at);
        s->e = paren_expr();
        s->body.push_back(stmt());
        // An else belongs to the nearest if, since the inner stmt() call sees it first. `body`
        // holds one statement without an else and two with it.
        if (accept_word("else")) s->body.push_back(stmt());
        return s;
      }
      if (w == "while") {
        next();
        mk_sptr s = new_stmt(mk_sk::while_, at);
        s->e = paren_expr();
        s->body.push_back(stmt());
        return s;
      }
      if (w == "do") {
        next();
        mk_sptr s = new_stmt(mk_sk::do_, at);
        s->body.push_back(stmt());
        expect_word("while");
        s->e = paren_expr();
        semicolon();
        return s;
      }
      // for_stmt() and switch_stmt() consume their keyword themselves; the branches around them do
      // it here.
      if (w == "for") return for_stmt();
      if (w == "switch") return switch_stmt();
      if (w == "break" || w == "continue" || w == "exit" || w == "abort") {
        next();
        semicolon();
        return new_stmt(w == "break"      ? mk_sk::break_
                        : w == "continue" ? mk_sk::continue_
                        : w == "exit"     ? mk_sk::exit_
                                          : mk_sk::abort_,
                        at);
      }
      if (w == "return") {
        next();
        mk_sptr s = new_stmt(mk_sk::return_, at);
        // A bare `return;` leaves `e` null, which differs from `return nil;`, where `e` is a nil
        // node.
        if (!is_punct(";")) s->e = expr();
        semicolon();
        return s;
      }
      if (w == "pass") {
        next();
        mk_sptr s = new_stmt(mk_sk::pass_, at);
        // A bare `pass;` leaves the name empty; it is up to the reader of the tree to tell which
        // property is meant.
        if (!is_punct(";")) s->name = name("a property name");
        semicolon();
        return s;
      }
      if (w == "ask") {
        next();
        if (accept_word("direct")) {
          semicolon();
          return new_stmt(mk_sk::ask_direct, at);
        }
        if (!accept_word("indirect")) fail("'direct' or 'indirect' after 'ask'");
        mk_sptr s = new_stmt(mk_sk::ask_indirect, at);
        s->name = name("the preposition object");
        semicolon();
        return s;
      }
      if (w == "delete") {
        next();
        mk_sptr s = new_stmt(mk_sk::delete_, at);
        s->e = expr();
        semicolon();
        return s;
      }
      if (w == "asm") {
        next();
        mk_sptr s = new_stmt(mk_sk::asm_, at);
        s->lines = asm_block();
        return s;
      }
      // Both words would otherwise reach primary() and be reported as a missing expression.
      // switch_stmt() looks for `case` and `default` before it calls stmt(), so they arrive here
      // only outside a switch or inside a nested statement, such as a block within a case.
      if (w == "else") throw mk_error(at, "'else' without 'if'");
      if (w == "case" || w == "default") throw mk_error(at, "'" + w + "' outside a switch");
    }
    // Whatever starts with no statement keyword is an expression, including a string literal
    // standing alone.
    mk_sptr s = new_stmt(mk_sk::expr, at);
    s->e = expr();
    semicolon();
    return s;
  }

  // Each of the three parts may be missing and then stays null, so `for (;;)` has only a body. The
  // first part is a statement, because it can declare variables; the other two are expressions.
  mk_sptr for_stmt() {
    mk_sptr s = new_stmt(mk_sk::for_, next().pos);
    expect_punct("(");
    if (!is_punct(";")) {
      if (is_word("var")) {
        s->init = var_decl();
      } else {
        s->init = new_stmt(mk_sk::expr, peek().pos);
        s->init->e = expr();
      }
    }
    // Ends the first part in all three cases: empty, expression, or var_decl(), which leaves its
    // semicolon unread.
    semicolon();
    if (!is_punct(";")) s->e = expr();
    semicolon();
    if (!is_punct(")")) s->step = expr();
    expect_punct(")");
    s->body.push_back(stmt());
    return s;
  }

  // Each group of labels becomes one mk_case with its values and statements, in source order.
  // `case 1, 2:` is one entry with two values, while `case 1: case 2:` gives two entries, the
  // first with an empty body.
  mk_sptr switch_stmt() {
    mk_sptr s = new_stmt(mk_sk::switch_, next().pos);
    s->e = paren_expr();
    expect_punct("{");
    while (!accept_punct("}")) {
      mk_case c;
      c.pos = peek().pos;
      if (accept_word("default")) {
        c.dflt = true;
      } else if (accept_word("case")) {
        do c.values.push_back(expr());
        while (accept_punct(","));
      } else {
        fail("'case' or 'default'");
      }
      expect_punct(":");
      // A case has no closing mark of its own, so the body runs until the next label or the
      // closing brace. These words must be caught here, before stmt() rejects them.
      while (!is_word("case") && !is_word("default") && !is_punct("}")) {
        if (peek().kind == mk_tk::end) fail("'}' to end the switch");
        c.body.push_back(stmt());
      }
      s->cases.push_back(std::move(c));
    }
    return s;
  }

  // ---- byte code by hand ----

  std::vector<mk_asm_line> asm_block() {
    expect_punct("{");
    std::vector<mk_asm_line> out;
    while (!accept_punct("}")) {
      const mk_token& t = peek();
      // Opcode names and labels are read without the reserved-word check, so an opcode may be
      // spelled like a keyword. The end token is not a name, which also stops the loop when the
      // brace is missing.
      if (t.kind != mk_tk::name) fail("an opcode name or a label");
      mk_asm_line l;
      l.pos = t.pos;
      l.name = t.text;
      next();
      // Tested before the special names, so `bytes:` is a label called bytes. A label takes no
      // semicolon.
      if (accept_punct(":")) {
        l.kind = mk_ak::label;
      } else if (l.name == "bytes") {
        // Needs at least one value, while an ordinary opcode below may stand without operands.
        l.kind = mk_ak::bytes;
        do l.ops.push_back(expr());
        while (accept_punct(","));
        semicolon();
      } else if (l.name == "asg") {
        asm_asg(l);
      } else if (l.name == "cases") {
        asm_cases(l);
      } else {
        l.kind = mk_ak::op;
        if (!is_punct(";")) {
          do l.ops.push_back(expr());
          while (accept_punct(","));
        }
        semicolon();
      }
      out.push_back(std::move(l));
    }
    return out;
  }

  // asg OPERATION DESTINATION [operand] [new];
  void asm_asg(mk_asm_line& l) {
    // Starts after `asg`. The line's name is replaced by the operation, and `kind` alone still
    // shows that this was an asg line.
    l.kind = mk_ak::asg;
    const mk_token& op = peek();
    if (op.kind != mk_tk::name) fail("a compound-assignment operation");
    l.name = op.text;
    next();
    const mk_token& d = peek();
    if (d.kind != mk_tk::name) fail("'local', 'prop', 'list' or 'prop_ptr'");
    l.dest = d.text;
    next();
    // Only these two destinations name their target with an expression; for the others `ops` stays
    // empty. The destination word is stored as written.
    if (l.dest == "local" || l.dest == "prop") l.ops.push_back(expr());
    // `new` cannot continue an expression, so the operand before it ends by itself and no comma is
    // needed.
    if (accept_word("new")) l.result_new = true;
    semicolon();
  }

  // cases { CONSTANT -> label, self -> label, default -> label }
  void asm_cases(mk_asm_line& l) {
    // `self` and `default` are tested first because they are markers here; an entry with either of
    // them has a null `value`.
    l.kind = mk_ak::cases;
    expect_punct("{");
    while (!accept_punct("}")) {
      mk_asm_case c;
      c.pos = peek().pos;
      if (accept_word("self")) {
        c.self = true;
      } else if (accept_word("default")) {
        c.dflt = true;
      } else {
        // Starts at conditional() and not expr(), so an assignment cannot stand in place of the
        // constant.
        c.value = conditional();
      }
      expect_punct("->");
      const mk_token& t = peek();
      if (t.kind != mk_tk::name) fail("a label");
      c.label = mk_name{t.text, t.pos};
      next();
      l.cases.push_back(std::move(c));
      // After a comma the loop starts again and may find the closing brace, so a comma after the
      // last entry is allowed. Without a comma the brace must follow.
      if (!accept_punct(",")) {
        expect_punct("}");
        break;
      }
    }
    // The semicolon after the closing brace is optional.
    accept_punct(";");
  }

  // ---- expressions ----

  // Nesting is bounded so that the tree can be walked recursively, here and by the checker
  // and the code generator, without running out of native stack.
  static constexpr int MAX_NESTING = 400;
  // Adds a level while it is in scope and takes it back on every way out, errors included. Level
  // 400 passes and 401 throws. One pair of parentheses costs two levels, one in expr() and one in
  // unary(): `((x))` reaches 6. When the constructor throws, its destructor does not run and the
  // count stays one too high, which has no effect because the exception ends the parse.
  struct nest {
    parser& p;
    explicit nest(parser& pp) : p(pp) {
      if (++p.depth_ > MAX_NESTING) throw mk_error(p.peek().pos, "nested too deeply");
    }
    ~nest() { --p.depth_; }
  };

  // A left-to-right chain (a + b + c, a.b.c(d)[e]) deepens the tree by one level per link
  // without recursion: each link counts as a level of nesting until the chain ends.
  struct chain {
    parser& p;
    int links = 0;
    explicit chain(parser& pp) : p(pp) {}
    // `links` is raised before the test so that the destructor, which does run when this throws,
    // gives back exactly what was added. `a + b + c` makes two links.
    void link() {
      ++links;
      if (++p.depth_ > MAX_NESTING) throw mk_error(p.peek().pos, "nested too deeply");
    }
    ~chain() { p.depth_ -= links; }
  };

  // The entry point for a complete expression. The level is counted here because parentheses,
  // arguments, list elements and indexes come back through it.
  mk_eptr expr() {
    nest n(*this);
    return assignment();
  }

  static bool is_assign_op(const mk_token& t) {
    if (t.kind != mk_tk::punct) return false;
    static constexpr std::string_view ops[] = {
        "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    return std::find(std::begin(ops), std::end(ops), t.text) != std::end(ops);
  }

  // Reads the left side first and only then looks for an operator. The call to itself for the
  // right side makes `a = b = c` into a = (b = c). Whether the left side can be assigned to is not
  // decided here.
  mk_eptr assignment() {
    mk_eptr lhs = conditional();
    if (is_assign_op(peek())) {
      const mk_token& t = next();
      mk_eptr e = mk_new_expr(mk_ek::assign, t.pos);
      e->op = t.text;
      e->a = std::move(lhs);
      e->b = assignment();
      return e;
    }
    return lhs;
  }

  // The middle part may be an assignment, the last one only another conditional. So `a ? b : c ? d
  // : e` groups to the right, and in `a ? b : c = d` the "=" applies to the whole conditional.
  mk_eptr conditional() {
    mk_eptr c = logical_or();
    if (is_punct("?")) {
      mk_eptr e = mk_new_expr(mk_ek::cond, next().pos);
      e->a = std::move(c);
      e->b = assignment();
      expect_punct(":");
      e->c = conditional();
      return e;
    }
    return c;
  }

  // Builds the tree leftwards: after each `or` the tree so far becomes the left operand, so `a or
  // b or c` is (a or b) or c. `and` works the same way one level tighter.
  mk_eptr logical_or() {
    mk_eptr l = logical_and();
    chain c(*this);
    while (is_word("or")) {
      c.link();
      mk_eptr e = mk_new_expr(mk_ek::or_, next().pos);
      e->a = std::move(l);
      e->b = logical_and();
      l = std::move(e);
    }
    return l;
  }

  mk_eptr logical_and() {
    mk_eptr l = logical_not();
    chain c(*this);
    while (is_word("and")) {
      c.link();
      mk_eptr e = mk_new_expr(mk_ek::and_, next().pos);
      e->a = std::move(l);
      e->b = logical_not();
      l = std::move(e);
    }
    return l;
  }

  // Binds looser than a comparison, so `not a == b` means not (a == b). For the same reason `not`
  // cannot start the right side of a comparison without parentheses.
  mk_eptr logical_not() {
    if (is_word("not")) {
      mk_eptr e = mk_new_expr(mk_ek::unary, next().pos);
      e->op = "not";
      e->a = logical_not();
      return e;
    }
    return comparison();
  }

  // The node takes the operator's position, so a later message points at the operator and not at
  // the left operand.
  mk_eptr binary(mk_eptr l, const mk_token& op, mk_eptr r) {
    mk_eptr e = mk_new_expr(mk_ek::binary, op.pos);
    e->op = op.text;
    e->a = std::move(l);
    e->b = std::move(r);
    return e;
  }

  bool is_any_punct(const std::vector<std::string_view>& ops) const {
    for (std::string_view o : ops)
      if (is_punct(o)) return true;
    return false;
  }

  mk_eptr comparison() {
    static const std::vector<std::string_view> compare = {"==", "!=", "<", "<=", ">", ">="};
    mk_eptr l = binary_level(0);
    if (is_any_punct(compare)) {
      const mk_token& op = next();
      // Both sides are read at level 0 of the binary operators, so bit operators bind tighter than
      // comparisons, unlike in C: `a & 1 == 0` means (a & 1) == 0.
      l = binary(std::move(l), op, binary_level(0));
      if (is_any_punct(compare))
        throw mk_error(peek().pos, "comparisons cannot be chained; use 'and'");
    }
    return l;
  }

  // The left-associative binary operators below comparison, loosest first.
  mk_eptr binary_level(std::size_t level) {
    // The index is the level, 0 for "|" up to 5 for "*"; level 6 is past the table and goes to
    // unary(). A new operator group takes its precedence from its place in this list.
    static const std::vector<std::string_view> levels[] = {
        {"|"}, {"^"}, {"&"}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    if (level == std::size(levels)) return unary();
    mk_eptr l = binary_level(level + 1);
    chain c(*this);
    while (is_any_punct(levels[level])) {
      c.link();
      const mk_token& op = next();
      // The right operand is read one level tighter, which groups equal operators to the left: `a
      // - b - c` is (a - b) - c. In `a + b * c` level 4 gets `a`, then level 5 returns b * c as
      // the right side.
      l = binary(std::move(l), op, binary_level(level + 1));
    }
    return l;
  }

  // Prefix operators nest by calling this method again and end in postfix(), so the postfix forms
  // bind tighter: `-a.b` negates the property and `new a.b` applies to the value of a.b.
  mk_eptr unary() {
    nest n(*this);
    const mk_token& t = peek();
    if (is_any_punct({"-", "~"})) {
      mk_eptr e = mk_new_expr(mk_ek::unary, next().pos);
      // `t` still refers to the operator although next() has passed it.
      e->op = t.text;
      e->a = unary();
      return e;
    }
    if (is_any_punct({"++", "--"})) {
      mk_eptr e = mk_new_expr(mk_ek::incdec, next().pos);
      e->op = t.text;
      e->prefix = true;
      e->a = unary();
      return e;
    }
    if (is_word("new")) {
      mk_eptr e = mk_new_expr(mk_ek::new_, next().pos);
      e->a = unary();
      return e;
    }
    return postfix(primary());
  }

  // Reads both parentheses. After a comma another argument must follow, so `f(a,)` is an error.
  std::vector<mk_eptr> call_args() {
    std::vector<mk_eptr> args;
    expect_punct("(");
    if (accept_punct(")")) return args;
    for (;;) {
      args.push_back(expr());
      if (accept_punct(")")) return args;
      expect_punct(",");
    }
  }

  mk_eptr postfix(mk_eptr e) {
    chain c(*this);
    // link() runs after each applied form, not before the first, so a plain name costs nothing.
    // Each round wraps the tree so far in a new node: `a.b(c)[d]` becomes an index node around a
    // property node with one argument, two links in all.
    for (;; c.link()) {
      if (is_punct("(")) {
        mk_eptr call = mk_new_expr(mk_ek::call, e->pos);  // errors point at the callee
        call->a = std::move(e);
        call->args = call_args();
        e = std::move(call);
      } else if (is_punct(".")) {
        const mk_pos at = next().pos;
        if (is_punct("(")) {
          mk_eptr p = mk_new_expr(mk_ek::prop_expr, at);
          p->a = std::move(e);
          p->b = paren_expr();
          // Arguments directly behind a property belong to that property node and do not make a
          // separate call node. `has_args` keeps `a.b()` apart from `a.b`, since `args` is empty
          // in both.
          if (is_punct("(")) {
            p->has_args = true;
            p->args = call_args();
          }
          e = std::move(p);
        } else {
          mk_eptr p = mk_new_expr(mk_ek::prop, at);
          p->a = std::move(e);
          const mk_name n = name("a property name");
          p->text = n.text;
          // Replaces the position of the dot by that of the name, so a message about the property
          // points at its name.
          p->pos = n.pos;
          if (is_punct("(")) {
            p->has_args = true;
            p->args = call_args();
          }
          e = std::move(p);
        }
      } else if (is_punct("[")) {
        mk_eptr x = mk_new_expr(mk_ek::index, next().pos);
        x->a = std::move(e);
        x->b = expr();
        expect_punct("]");
        e = std::move(x);
      } else if (is_any_punct({"++", "--"})) {
        // `prefix` is left unset here, which is what separates x++ from the ++x built in unary().
        mk_eptr x = mk_new_expr(mk_ek::incdec, peek().pos);
        x->op = next().text;
        x->a = std::move(e);
        e = std::move(x);
      } else {
        return e;
      }
    }
  }

  mk_eptr primary() {
    const mk_token& t = peek();
    switch (t.kind) {
      case mk_tk::number: {
        mk_eptr e = mk_new_expr(mk_ek::number, t.pos);
        // A hexadecimal number is a 32-bit pattern (0xFFFFFFFF is -1); a decimal one is
        // range-checked later, after a minus sign in front of it has been applied.
        const bool hex = t.text.size() > 1 && (t.text[1] == 'x' || t.text[1] == 'X');
        // A decimal value keeps its 64-bit form, so 2147483648 survives until the minus sign in
        // front of it can bring it into the 32-bit range.
        e->num = hex ? static_cast<std::int32_t>(static_cast<std::uint32_t>(t.num))
                     : static_cast<std::int64_t>(t.num);
        next();
        return e;
      }
      case mk_tk::string: {
        mk_eptr e = mk_new_expr(mk_ek::string, t.pos);
        e->text = t.text;
        next();
        return e;
      }
      case mk_tk::punct:
        // Parentheses leave no node of their own: `(a.b)` gives the same tree as `a.b`.
        if (t.text == "(") return paren_expr();
        if (t.text == "[") {
          mk_eptr e = mk_new_expr(mk_ek::list, next().pos);
          if (accept_punct("]")) return e;
          for (;;) {
            e->args.push_back(expr());
            if (accept_punct("]")) return e;
            expect_punct(",");
          }
        }
        // fail() does not return, so control does not run on into the next case.
        fail("an expression");
      case mk_tk::name: break;
      case mk_tk::end: fail("an expression");
    }
    const std::string& w = t.text;
    const mk_pos at = t.pos;
    if (w == "nil" || w == "true" || w == "self" || w == "nargs") {
      next();
      return mk_new_expr(w == "nil"    ? mk_ek::nil
                         : w == "true" ? mk_ek::true_
                         : w == "self" ? mk_ek::self
                                       : mk_ek::nargs,
                         at);
    }
    // The keyword is needed because a bare name becomes a plain name node. The position moves to
    // the name, as for properties.
    if (w == "fn" || w == "prop") {
      next();
      mk_eptr e = mk_new_expr(w == "fn" ? mk_ek::fn_ptr : mk_ek::prop_ptr, at);
      const mk_name n = name(w == "fn" ? "a function name" : "a property name");
      e->text = n.text;
      e->pos = n.pos;
      return e;
    }
    if (w == "peek") {
      next();
      mk_eptr e = mk_new_expr(mk_ek::peek, at);
      // Takes the whole chain of postfix forms, so the test below sees the outermost one: `peek
      // a.b.c` reads c of a.b without evaluating it as a call, and `peek a.b + 1` adds 1 to the
      // result.
      e->a = postfix(primary());
      if ((e->a->kind != mk_ek::prop && e->a->kind != mk_ek::prop_expr) || e->a->has_args)
        throw mk_error(at, "'peek' reads a property without arguments: peek obj.name");
      return e;
    }
    if (w == "super") {
      next();
      mk_eptr e = mk_new_expr(mk_ek::super_, at);
      // The class in parentheses is optional, and `text2` stays empty without it. After the dot
      // either `b` or `text` is filled: `super(base).(p)` sets text2 and b, `super.look` sets only
      // text.
      if (accept_punct("(")) {
        const mk_name cls = name("a class or object name");
        e->text2 = cls.text;
        e->text2_pos = cls.pos;
        expect_punct(")");
      }
      expect_punct(".");
      if (is_punct("(")) {
        e->b = paren_expr();
      } else {
        e->text = name("a property name").text;
      }
      if (is_punct("(")) {
        e->has_args = true;
        e->args = call_args();
      }
      return e;
    }
    // The reserved words that can start an expression have been handled by now, in unary() or
    // above, so another one is out of place, as in `x = while;`.
    if (mk_is_reserved(w)) fail("an expression");
    next();
    mk_eptr e = mk_new_expr(mk_ek::name, at);
    e->text = w;
    return e;
  }

  const std::vector<mk_token>& t_;
  // Index of the current token; next() keeps it at or below the last one.
  std::size_t p_ = 0;
  // Levels in use now, shared by `nest` and `chain`, so nesting and long chains count against the
  // same limit.
  int depth_ = 0;
};

}  // namespace

// Exact, case-sensitive comparison. A word added to the list can no longer name anything read
// through name(), in existing game sources too. Words that matter only in one place, such as
// `direct`, `short` or `bytes`, are left out of it and remain usable as names.
bool mk_is_reserved(std::string_view word) {
  return std::find(std::begin(RESERVED), std::end(RESERVED), word) != std::end(RESERVED);
}

// The parser lives only for this call, so the tokens have to stay in place just until it returns.
std::vector<mk_decl> mk_parse(const std::vector<mk_token>& tokens) {
  return parser(tokens).program();
}

}  // namespace lumo
