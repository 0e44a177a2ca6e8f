// The builder's messages for the common mistakes: each names the file, the line and the
// column of the mistake and says what is wrong; a source with a mistake gives no game.
#include <gtest/gtest.h>

#include "mk_support.h"

namespace lumo {
namespace {

// Small sources are compiled in memory and the builder's diagnostics are compared as complete
// strings, so a changed word, line or column breaks a test. Tables of source and expected message
// go through one helper that looks at the first diagnostic; later tests compare whole lists, to
// pin down order and the absence of extra messages. Two entry points are used: mktest::compile
// accepts a source that never sets slot 'me', while mktest::compile_game demands that slot unless
// the options say otherwise. Errors leave the result failed, whereas warnings still let an image
// be built.
struct err_case {
  const char* src;
  const char* want;  // the first message, whole
};

// Compiles the source as main.lum, with `more` mapping the paths of included files to their text.
// Only the first diagnostic is compared, so a case may cause follow-on errors without listing
// them. The empty image is checked as well, because a failed build must not hand out a partial
// game.
void expect_first_error(const err_case& c, const std::map<std::string, std::string>& more = {}) {
  // The table cases share the checks below, so a failure's line number alone would not tell which
  // source caused it; the trace adds the source text.
  SCOPED_TRACE(c.src);
  const mk_result r = mktest::compile(c.src, more);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.image.empty());
  // Must come before the index below and must be an ASSERT: with no diagnostics, reading element 0
  // would be out of bounds.
  ASSERT_FALSE(r.diags.empty());
  EXPECT_EQ(r.diags[0].text(), c.want);
}

TEST(MkErrors, TextThatCannotBeRead) {
  // Lines and columns count from 1, and a lexical error points at the start of the token. In the
  // first case the second line is `  s = "abc;`, so column 7 is the opening quote, not the place
  // where the text ran out. A missing ';' is noticed only at the next token, hence 3:1, the brace
  // on the following line. In the chained comparison column 26 is the second '<', the first one
  // that is not allowed.
  const err_case cases[] = {
      {"object o {\n  s = \"abc;\n}\n", "main.lum:2:7: error: unterminated string"},
      {"// fine\n  /* never closed\n", "main.lum:2:3: error: unterminated comment"},
      {"function f(a, b) { return a ! b; }",
       "main.lum:1:29: error: unexpected character '!' (write 'not' for logical negation)"},
      {"const K = 99999999999;", "main.lum:1:11: error: number too large"},
      {"const K = 12ab;", "main.lum:1:11: error: malformed number '12a'"},
      {"function f( { }", "main.lum:1:13: error: expected a parameter name, found '{'"},
      {"object if { }",
       "main.lum:1:8: error: 'if' is a reserved word and cannot be used as an object name"},
      {"object o {\n  p = 1\n}", "main.lum:3:1: error: expected ';', found '}'"},
      {"function f() { if (1 < 2 < 3) exit; }",
       "main.lum:1:26: error: comparisons cannot be chained; use 'and'"},
      {"function f() { else exit; }", "main.lum:1:16: error: 'else' without 'if'"},
      {"object o { p says 5; }",
       "main.lum:1:19: error: expected the text in quotes, found number 5"},
  };
  // A fatal assertion in the helper returns from the helper only, so the remaining cases still
  // run.
  for (const err_case& c : cases) expect_first_error(c);
}

TEST(MkErrors, NamesAndArgumentCounts) {
  // Wrong argument counts are reported at the called name, not at the surplus or missing argument.
  // For a function with '...' only the named parameters set the minimum: g(a, b, ...) called with
  // one argument gives "at least 2". In the constant cycle A refers to B before B is defined,
  // which is no error in itself; the message comes at column 24, where B's value leads back to A.
  const err_case cases[] = {
      {"function f() {\n  return y + 1;\n}", "main.lum:2:10: error: undefined name 'y'"},
      {"function f() { g(1); }", "main.lum:1:16: error: undefined function 'g'"},
      {"function g(a) { }\nfunction f() { g(1, 2); }",
       "main.lum:2:16: error: function 'g' takes 1 argument, not 2"},
      {"function g(a, b, ...) { } function f() { g(1); }",
       "main.lum:1:42: error: function 'g' takes at least 2 arguments, not 1"},
      {"function f() { substr(\"abc\", 1); }",
       "main.lum:1:16: error: built-in 'substr' takes 3 arguments, not 2"},
      {"function f() { askfile(1, 2); }",
       "main.lum:1:16: error: built-in 'askfile' takes 1 or 3 arguments, not 2"},
      {"object o { } function f() { o(); }",
       "main.lum:1:29: error: 'o' is an object, not a function"},
      {"function g() { } function f() { return g; }",
       "main.lum:1:40: error: function 'g' used as a value; write 'fn g' for a pointer to it, "
       "or call it"},
      {"object a { }\nfunction a() { }",
       "main.lum:2:10: error: 'a' is already defined (as an object at line 1)"},
      {"function length(x) { }",
       "main.lum:1:10: error: 'length' is the name of a built-in function"},
      {"function f(a, a) { }", "main.lum:1:15: error: parameter 'a' is listed twice"},
      {"function f(a) { var a; }", "main.lum:1:21: error: 'a' is already a parameter"},
      {"function f() { var x; { var y; } var x; }",
       "main.lum:1:38: error: variable 'x' is declared twice"},
      {"function f() { return fn nothing; }", "main.lum:1:26: error: undefined name 'nothing'"},
      {"const A = B; const B = A + 1;",
       "main.lum:1:24: error: constant 'A' is defined in terms of itself"},
  };
  for (const err_case& c : cases) expect_first_error(c);
}

TEST(MkErrors, MisplacedStatementsAndTargets) {
  // A switch gives 'break' something to leave but gives 'continue' nothing to repeat, so the
  // second case fails although the statement is inside a switch. The column depends on the kind of
  // bad target: `1 = 2` is reported at the start of the target, the list element used as a value
  // at its '=' (column 29), and the property called with arguments at the property name (column
  // 21).
  const err_case cases[] = {
      {"function f() { break; }", "main.lum:1:16: error: 'break' outside a loop or switch"},
      {"function f(x) { switch (x) { case 1: continue; } }",
       "main.lum:1:38: error: 'continue' outside a loop"},
      {"function f() { return self; }",
       "main.lum:1:23: error: 'self' is only available in methods"},
      {"function f() { pass; }", "main.lum:1:16: error: 'pass' is only allowed in a method"},
      {"function f() { super.go; }", "main.lum:1:16: error: 'super' is only available in methods"},
      {"function f() { 1 = 2; }", "main.lum:1:16: error: this expression cannot be assigned to"},
      {"object o { } function f() { o = 2; }",
       "main.lum:1:29: error: cannot assign to 'o', an object"},
      {"function f(l) { return l[1] = 2; }",
       "main.lum:1:29: error: an assignment to a list element has no value; write it as a "
       "statement"},
      {"object o { m { self.p(1) = 2; } }",
       "main.lum:1:21: error: cannot assign to a property called with arguments"},
      {"function f(x) { switch (x) { case 1: case 1: exit; } }",
       "main.lum:1:43: error: duplicate case value"},
      {"function f(x, y) { switch (x) { case y: exit; } }",
       "main.lum:1:38: error: 'y' is a variable, not a constant"},
      {"function f() { ask indirect nowhere; }", "main.lum:1:29: error: undefined name 'nowhere'"},
      {"function f() { peek f; }",
       "main.lum:1:16: error: 'peek' reads a property without arguments: peek obj.name"},
  };
  for (const err_case& c : cases) expect_first_error(c);
}

TEST(MkErrors, ObjectsVocabularyAndTemplates) {
  // A template whose parts do not fit together is reported at the word 'template', while a bad
  // name inside it is reported at that name: column 38 is the 'f' used as a preposition. The last
  // case shows that a template statement defines the property 'templates', so setting that
  // property by hand in the same object counts as a second definition.
  const err_case cases[] = {
      {"object o {\n  p = 1;\n  p = 2;\n}",
       "main.lum:3:3: error: property 'p' is defined twice in 'o' (first at line 2)"},
      {"object o { p = other.q; }", "main.lum:1:22: error: a constant value is required here"},
      {"object o { noun = 3; }", "main.lum:1:12: error: 'noun' takes words: write noun \"word\";"},
      {"object o { noun \"big red ball\"; }",
       "main.lum:1:17: error: a vocabulary entry has one word or two (\"pick up\")"},
      {"object o is missing { }", "main.lum:1:13: error: undefined name 'missing'"},
      {"function f() { } object o is f { }",
       "main.lum:1:30: error: 'f' is a function, not a class or object"},
      // The cycle is found when its last link is read.
      {"class a is b { }\nclass b is a { }", "main.lum:2:7: error: 'b' inherits from itself"},
      {"object o { d via nobody; }", "main.lum:1:18: error: undefined name 'nobody'"},
      {"object o { p same_as p; }", "main.lum:1:22: error: property 'p' is a synonym of itself"},
      // Templates.
      {"object in_p { } object v { template in_p indirect(vi, ai); }",
       "main.lum:1:28: error: a template needs direct(verification, action)"},
      {"object in_p { } object v { template in_p direct(vd, ad); }",
       "main.lum:1:28: error: a template with a preposition needs indirect(verification, action)"},
      {"object v { template direct(vd, ad) indirect(vi, ai); }",
       "main.lum:1:12: error: indirect(...) needs a preposition: template PREP direct(...) "
       "indirect(...)"},
      {"object v { template direct(vd, ad) direct_first; }",
       "main.lum:1:12: error: direct_first needs a preposition and an indirect object"},
      {"object in_p { } object v { template short in_p direct(a, b) indirect(c, d) direct_first; }",
       "main.lum:1:28: error: a short template has no room for direct_first"},
      {"object v {\n  template direct(a, b);\n  template direct(c, d);\n}",
       "main.lum:3:3: error: 'v' already has a template without a preposition"},
      {"function f() { } object v { template f direct(a, b) indirect(c, d); }",
       "main.lum:1:38: error: 'f' is a function, not a preposition object"},
      {"object v { template direct(a) ; }", "main.lum:1:29: error: expected ',', found ')'"},
      {"object v { templates = 1; template direct(a, b); }",
       "main.lum:1:27: error: property 'templates' is defined twice in 'v' (first at line 1)"},
  };
  for (const err_case& c : cases) expect_first_error(c);
}

TEST(MkErrors, GameDeclarationsAndHandWrittenCode) {
  // Range checks have cases just past or well past the limit: 256 for a byte, 300 for the
  // scrambling seed, and 70000 where 16 bits reach 65535 at most. The positions differ: the byte
  // is reported at its value (column 28), the 16-bit operand at its instruction (column 22).
  const err_case cases[] = {
      {"slot hero = x;", "main.lum:1:6: error: unknown game-interface slot 'hero'"},
      {"object o { } slot init_fn = o;", "main.lum:1:29: error: 'o' is an object, not a function"},
      {"function f() { } slot me = f;", "main.lum:1:28: error: 'f' is a function, not an object"},
      {"object o { } slot me = o; slot me = o;", "main.lum:1:32: error: slot 'me' is set twice"},
      {"special sometimes = \"x\";",
       "main.lum:1:9: error: unknown special-word kind 'sometimes' (of, and, then, all, both, "
       "except, one, ones, it, them, him, her, any)"},
      {"charset \"abc\" \"x\";",
       "main.lum:1:1: error: a character set's identifier has 4 characters"},
      {"format \"a%b\" = p;",
       "main.lum:1:1: error: a format string's name cannot hold '%' or '\\'"},
      {"option shiny;",
       "main.lum:1:8: error: unknown option 'shiny' (version, scramble, directory, timestamp)"},
      {"option scramble 300, 1;",
       "main.lum:1:1: error: the scrambling seed and increment are 0 to 255"},
      {"function f() { asm { push_numbr 1; } }",
       "main.lum:1:22: error: unknown opcode 'push_numbr'"},
      {"function f() { asm { jump nowhere; } }", "main.lum:1:27: error: undefined label 'nowhere'"},
      {"function f() { asm { call_function 1; } }",
       "main.lum:1:22: error: 'call_function' takes 2 operands, not 1"},
      {"function f() { asm { push_object f; } }", "main.lum:1:34: error: 'f' is not an object"},
      {"function f() { asm { bytes 256; } }", "main.lum:1:28: error: a byte is 0 to 255"},
      {"function f() { asm { enter 70000; } }",
       "main.lum:1:22: error: 16-bit operand out of range: 70000"},
      {"function f() { asm { x: x: } }", "main.lum:1:25: error: label 'x' is defined twice"},
      {"function f() { asm { switch t; t: cases { 1 -> t }; } }",
       "main.lum:1:35: error: a case table needs 'default -> label'"},
  };
  for (const err_case& c : cases) expect_first_error(c);
}

TEST(MkErrors, IncludedFilesAreNamedInMessages) {
  expect_first_error({"include \"lib/rooms.lum\";\nobject o { }",
                      "lib/rooms.lum:2:11: error: undefined name 'nowhere'"},
                     {{"lib/rooms.lum", "object hall {\n  north = nowhere;\n}\n"}});
  expect_first_error(
      {"\n  include \"gone.lum\";", "main.lum:2:3: error: cannot find included file 'gone.lum'"});
  // A file includes another relative to its own directory.
  const mk_result r =
      mktest::compile("include \"lib/a.lum\";",
                      {{"lib/a.lum", "include \"b.lum\";"}, {"lib/b.lum", "object from_b { }"}});
  // Only lib/b.lum is supplied, so this succeeds only if "b.lum" is looked up beside lib/a.lum.
  EXPECT_TRUE(r.ok) << r.messages();
  // The list holds resolved paths, main file first and each included file after the one that names
  // it.
  EXPECT_EQ(r.files, (std::vector<std::string>{"main.lum", "lib/a.lum", "lib/b.lum"}));
}

TEST(MkErrors, EveryMistakeOfARunIsReported) {
  // The mistakes are spread over two functions and an object header, so the builder has to carry
  // on after an error within a body as well as between declarations.
  const mk_result r = mktest::compile(
      "function f() {\n  return y;\n}\nfunction g() {\n  f(1);\n  break;\n}\nobject o is q { }\n");
  EXPECT_FALSE(r.ok);
  std::vector<std::string> lines;
  for (const mk_diag& d : r.diags) lines.push_back(d.text());
  // Comparing the full list also catches a repeated message, a follow-on error or a change from
  // source order.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "main.lum:2:10: error: undefined name 'y'",
                       "main.lum:5:3: error: function 'f' takes 0 arguments, not 1",
                       "main.lum:6:3: error: 'break' outside a loop or switch",
                       "main.lum:8:13: error: undefined name 'q'",
                   }));
}

// A game that does not say who the player is cannot carry out a single command: refused, with
// the message at the end of the main file, where the slot would be added.
TEST(MkErrors, AGameWithoutThePlayerCharacterIsRefused) {
  // The message without its position, which each failing case puts in front. In the first case the
  // last line with text, `slot init_fn = start;`, has 21 characters, so the error is at 3:22, just
  // past it, and the blank lines after it do not count. An empty source gives 1:1.
  const std::string want =
      "error: the game does not set slot 'me', which every game needs: add 'slot me = OBJECT;'";
  const struct {
    const char* src;
    std::string first;  // empty: it builds
  } cases[] = {
      {"object room { }\nfunction start() { }\nslot init_fn = start;\n\n",
       "main.lum:3:22: " + want},
      {"", "main.lum:1:1: " + want},
      {"object player { }\nslot me = player;", ""},
      {"include \"slots.lum\";", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    // slots.lum is offered to each case but only the last one includes it, which shows that the
    // slot may be set in an included file.
    const mk_result r = mktest::compile_game(c.src, {{"slots.lum", "object p { } slot me = p;"}});
    EXPECT_EQ(r.ok, c.first.empty());
    // An empty expectation also requires that there are no diagnostics, so a warning would fail
    // the cases that build.
    EXPECT_EQ(r.diags.empty() ? "" : r.diags[0].text(), c.first);
  }
  mk_options part;
  // With the requirement off, a source that is only part of a game builds even through
  // compile_game.
  part.require_slots = false;
  EXPECT_TRUE(mktest::compile_game("object room { }", {}, part).ok);
}

// Properties that objects set and nothing evaluates are reported as warnings, which leave the
// build a success; the name probably meant is suggested when one is close.
TEST(MkErrors, PropertiesThatNothingUsesAreWarnedAbout) {
  const std::string game = "object player { location = nil; }\nslot me = player;\n";
  const struct {
    const char* src;
    // The complete list of diagnostics; empty means that the property counts as used. Taking a
    // property with `prop x`, naming it in a template or format, and assigning to it from code
    // each count, even if the function that does so is never called.
    std::vector<std::string> want;
  } cases[] = {
      {"object lamp { descripton says \"A lamp.\"; }\n"
       "function f() { lamp.description; }",
       {"main.lum:3:15: warning: property 'descripton' is never used; did you mean "
        "'description'?"}},
      // Far from every used name: no suggestion. Reported once, at the first setting.
      {"object a { weight = 3; }\nobject b { weight = 4; }",
       {"main.lum:3:12: warning: property 'weight' is never used"}},
      // A swap of two letters is one slip; the fixed names count as used.
      {"object a { shotr_name = 1; }",
       {"main.lum:3:12: warning: property 'shotr_name' is never used; did you mean "
        "'short_name'?"}},
      {"object a { short_name says \"a\"; contents = []; }", {}},
      // Each way of reading a property by its name.
      {"object a { x = 1; m { return self.x; } } function f() { return a.m; }", {}},
      {"object a { x = 1; } const P = prop x; function f() { return P; }", {}},
      {"object a { x = 1; p = prop x; } function f() { return a.p; }", {}},
      {"object v { template direct(check_x, do_x); } object a { check_x { } do_x { } }", {}},
      {"object a { x = 1; y same_as x; } function f() { return a.y; }", {}},
      {"object a { x says \"X\"; } format \"ex\" = x;", {}},
      {"class c { x { } } object a is c { m { pass x; } } function f() { a.m; }", {}},
      {"class c { x { } } object a is c { m { super.x; } } function f() { a.m; }", {}},
      {"object a { x = 1; } function f() asm { push_object a; get_prop 0, x; return_value; }", {}},
      {"object a { x = 1; } function f() { a.x = 2; }", {}},
      // A method nothing calls is as unused as a value.
      {"object a { greet { print \"hi\"; } }",
       {"main.lum:3:12: warning: property 'greet' is never used"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    const mk_result r = mktest::compile_game(game + c.src);
    EXPECT_TRUE(r.ok);
    // Unlike an error, a warning must leave the built image in place.
    EXPECT_FALSE(r.image.empty());
    std::vector<std::string> got;
    for (const mk_diag& d : r.diags) got.push_back(d.text());
    EXPECT_EQ(got, c.want);
  }

  // What the library sets is what it offers games to set, whether or not it reads it; the
  // library's own settings are never reported.
  mk_options lib;
  // lib.lum is found through this directory, and it pulls in base.lum from beside itself; settings
  // in both are treated as the library's.
  lib.include_dirs = {"lib"};
  const std::map<std::string, std::string> files = {
      {"lib/lib.lum", "include \"base.lum\";"},
      {"lib/base.lum", "class story_base { title says \"Untitled\"; spare = 1; }"}};
  const std::string story = "include \"lib.lum\";\n" + game;
  // Nothing here reads 'title' or 'spare'. The game may set 'title' because the library sets it
  // too, and 'spare' passes because it is set only in the library.
  EXPECT_TRUE(
      mktest::compile_game(story + "object s is story_base { title says \"T\"; }", files, lib)
          .diags.empty());
  const mk_result typo =
      mktest::compile_game(story + "object s is story_base { titel says \"T\"; }", files, lib);
  // Exactly one warning: the library's own unread settings must stay silent here too. It also
  // guards the index below.
  ASSERT_EQ(typo.diags.size(), 1u);
  EXPECT_EQ(typo.diags[0].text(),
            "main.lum:4:26: warning: property 'titel' is never used; did you mean 'title'?");

  mk_options quiet;
  // The same kind of source draws a warning for 'weight' in the table above, so the empty list
  // here comes from this option.
  quiet.warn_unused = false;
  EXPECT_TRUE(mktest::compile_game(game + "object a { weight = 3; }", {}, quiet).diags.empty());

  // Warnings come with the errors of the same run, in the order of the source.
  const mk_result both = mktest::compile_game("object a { weight = 3; }\n");
  std::vector<std::string> got;
  for (const mk_diag& d : both.diags) got.push_back(d.text());
  // The prefix is left out on purpose: without slot 'me' the run has an error to go with the
  // warning.
  EXPECT_FALSE(both.ok);
  // The source line has 24 characters, so the missing slot is reported at column 25, after the
  // warning at column 12.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "main.lum:1:12: warning: property 'weight' is never used",
                     "main.lum:1:25: error: the game does not set slot 'me', which every game "
                     "needs: add 'slot me = OBJECT;'"}));
}

}  // namespace
}  // namespace lumo
