// Helpers for the tests of the parser's front half: a game with objects and words read into a
// runtime whose printing goes through a formatter with a byte-string console, the parser's
// links over them with a line reader fed from a queue, game hooks that log their arguments,
// and readable forms of token lists and noun-phrase lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "objects/obj.h"
#include "output/txt.h"
#include "output/txt_support.h"
#include "parser/vocio.h"
#include "parser/vocnp.h"
#include "parser/voctok.h"
#include "support/parse_io.h"
#include "vm/vm_support.h"

namespace lumo::parsetest {

using cachetest::err_of;  // the error number a call signals, or 0

// Thrown by the test's hook for "$$ABEND", so that the test survives the program's end.
struct abended {};

constexpr std::uint16_t P_LOG = 60;  // where the logging hooks keep their calls

struct parse_env : vmtest::vm_env, test::parse_io {
  std::map<mcmon, std::string> names;  // objects by the name tests show them with
  mcmon log_obj = MCMONINV;

  parse_env() {
    log_obj = g.new_number();
    g.add_object(log_obj).prop(P_LOG, wr_list({}));
  }

  // An object printing `name` as its short name, with words (part of speech, text).
  mcmon object(const std::string& name,
               const std::vector<std::pair<std::uint16_t, std::string>>& words) {
    const mcmon n = g.new_number();
    g.add_object(n).prop(PN_SHORT_NAME, wr_dstr(name));
    for (const auto& [pos, w] : words) g.add_word(n, pos, w);
    names[n] = name;
    return n;
  }

  // A function of `nargs` arguments that adds the list of its arguments to the log, prints
  // `say` when given, and returns `ret`.
  mcmon logger(int nargs, const wr_val& ret = wr_nil(), const std::string& say = {}) {
    const mcmon lo = log_obj;
    return fn([=](wr_asm& x) {
      x.op(OPC_CHECK_ARGC, {wr_argc_exact(nargs)});
      x.op(OPC_ENTER, {0});
      for (int i = nargs; i >= 1; --i) x.op(OPC_GET_LOCAL, {-i});
      x.op(OPC_BUILD_LIST, {nargs});
      x.op(OPC_BUILD_LIST, {1});
      x.op(OPC_PUSH_OBJECT, {lo});
      x.assign_prop(wr_asg::add, P_LOG);
      x.op(OPC_DISCARD);
      if (!say.empty()) x.op(OPC_SAY, {say});
      switch (ret.type) {
        case DAT_STRING:
          x.op(OPC_PUSH_STRING, {std::string(ret.text.begin(), ret.text.end())});
          break;
        case DAT_NUMBER: x.op(OPC_PUSH_NUMBER, {ret.num}); break;
        case DAT_TRUE: x.op(OPC_PUSH_TRUE); break;
        default: x.op(OPC_PUSH_NIL); break;
      }
      x.op(OPC_RETURN_VALUE);
    });
  }

  // The calls the logging hooks saw, as a readable list of argument lists.
  std::string log() {
    const obj_hit hit = obj_find_prop(*cl, log_obj, P_LOG, false);
    if (!hit.ofs) return "(none)";
    mcm_lock_guard gd(*cl, hit.obj);
    const std::uint8_t* e = gd.get() + hit.ofs;
    const bytes value(prop_value(e), prop_size(e));
    val v;
    v.type = DAT_LIST;
    v.blk = value;
    return vmtest::show(ec, v);
  }

  // Writes and reads the game, then wires the parser's links: game output and parser output
  // both go through the formatter.
  void go() {
    start(512, 65535);
    wire_parser(vcx, *rcx);
    io.vocioabd = [](void*) { throw abended{}; };
  }

  // Everything printed so far (the line being filled included).
  std::string output() {
    txt_flush(*fmt.cx, 0);
    return fmt.screen;
  }
  // Ends the line and forgets what was printed.
  void clear_output() {
    txt_flush(*fmt.cx, 1);
    fmt.screen.clear();
  }

  std::string name(mcmon o) const {
    if (o == MCMONINV) return "-";
    if (o == vcx.numObj) return "numObj";
    const auto it = names.find(o);
    return it == names.end() ? "#" + std::to_string(o) : it->second;
  }
};

// A token list as "tok|tok|...": strings as "text" between quotes (their length field
// checked), the special codes as they are.
inline std::string show_tokens(char* const* toks) {
  std::string s;
  for (std::size_t i = 0; !voc_tok_end(toks[i]); ++i) {
    if (i) s += "|";
    if (voc_tok_string(toks[i])) {
      const bytes b = voc_token_string(toks[i]);
      EXPECT_EQ(ld_u16(b.data()), b.size());
      s += "\"" + std::string(b.begin() + 2, b.end()) + "\"";
    } else {
      s += toks[i];
    }
  }
  return s;
}

// The flags of a noun-phrase entry by name, joined by "+".
inline std::string show_flags(std::uint32_t f) {
  static const std::pair<std::uint32_t, const char*> names[] = {
      {NP_ALL, "ALL"},       {NP_EXCEPT, "EXCEPT"}, {NP_IT, "IT"},         {NP_THEM, "THEM"},
      {NP_NUMBER, "NUMBER"}, {NP_COUNT, "COUNT"},   {NP_PLURAL, "PLURAL"}, {NP_ANY, "ANY"},
      {NP_HIM, "HIM"},       {NP_HER, "HER"},       {NP_STRING, "STRING"}, {NP_UNKNOWN, "UNKNOWN"}};
  std::string s;
  for (const auto& [bit, n] : names)
    if (f & bit) s += (s.empty() ? "" : "+") + std::string(n);
  return s.empty() ? "-" : s;
}

// The words of an entry: its tokens from first to last, blank-separated.
inline std::string show_words(const np_entry& e) {
  if (!e.first_word) return "";
  std::string s;
  for (const char* t = e.first_word;; t = voc_next_token(t)) {
    if (!s.empty()) s += " ";
    s += voc_tok_string(t) ? "\"string\"" : t;
    if (t == e.last_word) break;
  }
  return s;
}

// A noun-phrase list as "name/FLAGS/words, ..." up to its end entry.
inline std::string show_list(const parse_env& env, const np_entry* l) {
  std::string s;
  for (; !np_is_end(*l); ++l) {
    if (!s.empty()) s += ", ";
    s += env.name(l->obj) + "/" + show_flags(l->flags) + "/" + show_words(*l);
  }
  return s;
}

}  // namespace lumo::parsetest
