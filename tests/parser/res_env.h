// Helpers for the tests of object resolution, pronouns and the parser built-ins: a fixture game
// compiled by the build, read into a runtime with the built-ins (the parser's among them) and
// an optional undo log, whose output and the parser's messages go through one formatter; the
// parser's links with a line reader fed from a queue; objects found by their short names; and
// a noun phrase read from typed words and resolved for a verb, shown as one line of text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "builtins/bif_parse.h"
#include "builtins/bif_support.h"
#include "output/txt.h"
#include "output/txt_support.h"
#include "parser/vocio.h"
#include "parser/vocnp.h"
#include "parser/vocres.h"
#include "parser/voctok.h"
#include "support/parse_io.h"
#include "vocab/voc.h"

namespace lumo::restest {

struct res_env : biftest::bif_env, test::parse_io {
  std::map<std::string, mcmon> objs;  // objects by short name
  std::map<mcmon, std::string> names;

  voc_toklist toks;  // the last phrase typed
  np_entry phrases[NP_LIST_SIZE];
  np_entry got[NP_LIST_SIZE];  // the last resolution's output
  char cmd[VOC_LINE_SIZE] = {};

  explicit res_env(const char* game = "res_lib.gam", bool with_undo = false) {
    load(std::string(LUMO_GAMES_DIR) + "/" + game);
    bare(1024, 65535);
    wire(with_undo);
    static const std::pair<int, run_bif_fn> parser_bifs[] = {
        {29, bif_setit},    {47, bif_objwords}, {48, bif_addword},     {49, bif_delword},
        {50, bif_getwords}, {55, bif_verbinfo}, {66, bif_parserSetMe}, {67, bif_parserGetMe}};
    for (const auto& [slot, fn] : parser_bifs) rcx->runcxbi[slot] = fn;

    // Objects by name: each object's short name as it prints.
    io = io_for_names();
    for (mcmon n : objects()) {
      const voc_obj* rec = voc_objrec(vcx, n);
      if (!rec || (rec->flags & OBJREC_CLASS)) continue;
      out.clear();
      voc_run_reset(*rcx);
      voc_eval_prop(io, n, PN_SHORT_NAME, 0);
      if (out.empty()) continue;
      objs.emplace(out, n);
      names[n] = out;
    }
    out.clear();

    wire_parser(vcx, *rcx);
  }

  mcmon obj(const std::string& name) const {
    const auto it = objs.find(name);
    if (it == objs.end()) ADD_FAILURE() << "no object " << name;
    return it == objs.end() ? MCMONINV : it->second;
  }
  std::string name(mcmon o) const {
    if (o == MCMONINV) return "-";
    const auto it = names.find(o);
    return it == names.end() ? "#" + std::to_string(o) : it->second;
  }
  mcmon verb(const char* word) const {
    voc_cursor cur;
    const voc_rel* r = voc_find(vcx, cur, word, {}, PN_VERB);
    if (!r) ADD_FAILURE() << "no verb " << word;
    return r ? r->obj : MCMONINV;
  }

  // Moves an object (MCMONINV: nowhere), as game code would, with undo when there is a log.
  void move(mcmon o, mcmon where) {
    std::uint8_t b[2];
    st_u16(b, where);
    if (where == MCMONINV)
      obj_set_prop(*cl, o, PN_LOCATION, DAT_NIL, bytes(), rcx->runcxundo);
    else
      obj_set_prop(*cl, o, PN_LOCATION, DAT_OBJECT, bytes(b, 2), rcx->runcxundo);
  }

  // Everything printed since the last call, the line being filled included; the line is
  // ended afterwards, so that the next text starts a line of its own.
  std::string printed() {
    txt_flush(*fmt.cx, 0);
    std::string s = fmt.screen;
    txt_flush(*fmt.cx, 1);
    fmt.screen.clear();
    return s;
  }

  // The role of the direct objects of `verb_word` (its one-object template's verification).
  voc_res_role direct_role(const char* verb_word) {
    voc_res_role r;
    r.verb = verb(verb_word);
    const voc_tpl t = voc_get_template(vcx, r.verb, MCMONINV);
    if (t.found) r.verprop = ld_u16(t.entry + TPL_VERIFY_DOBJ);
    return r;
  }
  // The role of an actor named before a comma.
  voc_res_role actor_role() {
    voc_res_role r;
    r.validprop = PN_ACTOR_OK;
    r.verprop = 20;
    r.verb = vcx.actor_verb;
    return r;
  }

  // Reads the noun phrases of `line` (unknown words counted, no dialogue): the reader's result.
  int read(const char* line) {
    voc_tokbuf tb = toks.buf();
    if (voc_tokenize(io, line, tb, true, false) < 0) return -9;
    vcx.unknown_count = 0;
    if (voc_classify(io, tb, toks.cls, cmd, sizeof cmd) != 0) return -9;
    int end = 0;
    bool no_match = false;
    return voc_read_list(io, np_reader{toks.ref, toks.cls}, 0, end, true, phrases, true, false,
                         no_match);
  }

  // Resolves the phrases of `line` for `role`: "ret: entries | printed", each entry as
  // name/FLAGS/words.
  std::string resolve(const voc_res_role& role, const char* line) {
    printed();
    const int n = read(line);
    if (n <= 0) return "read " + std::to_string(n) + " | " + printed();
    int ret = 0;
    const int err = biftest::err_of([&] {
      ret = voc_resolve(io, got, phrases, role, np_reader{toks.ref, toks.cls}, cmd, sizeof cmd);
    });
    if (err) return "error " + std::to_string(err) + " | " + printed();
    std::string s = std::to_string(ret) + ":";
    for (const np_entry* e = got; !np_is_end(*e); ++e) s += " " + entry(*e);
    const std::string p = printed();
    return p.empty() ? s : s + " | " + p;
  }
  std::string resolve(const char* verb_word, const char* line) {
    return resolve(direct_role(verb_word), line);
  }

  // One entry: name, flags (NP_ALL, NP_NUMBER, NP_STRING, NP_THEM) and words.
  std::string entry(const np_entry& e) const {
    std::string s = name(e.obj);
    if (e.flags & NP_ALL) s += "/ALL";
    if (e.flags & NP_NUMBER) s += "/NUMBER";
    if (e.flags & NP_STRING) s += "/STRING";
    if (e.flags & NP_THEM) s += "/THEM";
    s += "/";
    if (!e.first_word) return s;
    for (const char* t = e.first_word;; t = voc_next_token(t)) {
      s += voc_tok_string(t) ? "\"..\"" : t;
      if (t == e.last_word || voc_tok_end(t)) break;
      s += " ";
    }
    return s;
  }

  // What the pronouns stand for.
  std::string pronouns() const {
    std::string s = "it " + name(vcx.it_obj) + ", him " + name(vcx.him_obj) + ", her " +
                    name(vcx.her_obj) + ", them [";
    for (std::size_t i = 0; i < vcx.them_count; ++i) s += (i ? " " : "") + name(vcx.them_list[i]);
    return s + "]";
  }

  // A property's value as shown by the value printer.
  std::string value(mcmon o, std::uint16_t prop) {
    voc_run_reset(*rcx);
    return show(voc_eval_prop(io, o, prop, 0));
  }

 private:
  vocio io_for_names() {
    vocio v;
    v.vociovoc = &vcx;
    v.vociorun = rcx.get();
    return v;
  }
};

}  // namespace lumo::restest
