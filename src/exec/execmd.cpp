// execmd: carrying a command out: default objects and the questions for missing ones, the
// fixed order of game calls per direct object, the timed events after the last one, the
// report for an object without a handler, and the status line.
#include "exec/execmd.h"

#include <cstring>
#include <initializer_list>
#include <span>

#include "console/os_console.h"
#include "errors/err.h"
#include "exec/exe.h"
#include "exec/vocpro.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "objects/undo.h"
#include "output/txt.h"
#include "parser/vocmsg.h"
#include "parser/vocres.h"
#include "parser/voctok.h"

namespace lumo {

namespace {

// ---- calling the game ----

// Evaluates `prop` of `obj` on an empty interpreter stack with object arguments (MCMONINV
// passed as nil), given in call order.
run_val call_prop(vocio& io, mcmon obj, std::uint16_t prop, std::initializer_list<mcmon> args) {
  runcx& r = *io.vociorun;
  // The reset drops whatever the previous call left on the stack. It also means this helper must
  // not be used while game code is still running further down, which is why the status line
  // evaluates its properties without it.
  voc_run_reset(r);
  // Walks the list backwards so that the first argument is pushed last and ends on top. For {a,
  // d}, d is pushed first and then a.
  for (auto it = args.end(); it != args.begin();) run_push_object(r, *--it);
  return voc_eval_prop(io, obj, prop, static_cast<int>(args.size()));
}

// Calls game function `fn` the same way.
run_val call_fn(vocio& io, mcmon fn, std::initializer_list<mcmon> args) {
  runcx& r = *io.vociorun;
  voc_run_reset(r);
  for (auto it = args.end(); it != args.begin();) run_push_object(r, *--it);
  return voc_call_fn(io, fn, static_cast<int>(args.size()));
}

// A result that must be true or nil. Errors: 1005 for anything else.
bool truth(vocio& io, const run_val& v) {
  // Only these two types are accepted; a number, even 0 or 1, signals the error instead of being
  // read as a truth value.
  if (v.type == DAT_TRUE) return true;
  if (v.type == DAT_NIL) return false;
  err_throw(*io.vociovoc->voccxerr, ERR_FAC_MORV, RUN_ERR_LOGICAL);
}

// A property number of 0 stands for "none", as in a template field left unset, and is answered
// without a lookup. An offset of 0 in the lookup's result means the property was not found.
bool defines(vocio& io, mcmon obj, std::uint16_t prop) {
  return obj != MCMONINV && prop != 0 &&
         obj_find_prop(*io.vociovoc->voccxmem, obj, prop, false).ofs != 0;
}

// A property that gives nil, a number or anything else that is not an object comes out as
// MCMONINV, so callers need a single test for "no object".
mcmon object_of(const run_val& v) {
  return v.type == DAT_OBJECT ? static_cast<mcmon>(v.v) : MCMONINV;
}

std::uint16_t tpl_prop(const voc_tpl& t, std::size_t field) { return ld_u16(t.entry + field); }
// Tells which object is verified first. The `found` test comes first, so an absent template counts
// as "indirect object first".
bool tpl_dobj_first(const voc_tpl& t) { return t.found && (t.entry[TPL_FLAGS] & TPL_DOBJ_FIRST); }

// A null pointer and a list that starts with its end marker both mean "no objects"; the other list
// helpers treat the two alike as well.
bool is_none(const np_entry* l) { return !l || np_is_end(l[0]); }
std::size_t list_count(const np_entry* l) {
  std::size_t n = 0;
  if (l)
    while (!np_is_end(l[n])) ++n;
  return n;
}
mcmon first_obj(const np_entry* l) { return is_none(l) ? MCMONINV : l[0].obj; }

// Whether a list speaks of several objects at once. "Them" does only while it stands for a
// list (`them_many`): without one it means the object of "it", a single one.
bool multi_of(const np_entry* l, bool them_many) {
  const std::uint32_t many = NP_ALL | NP_ANY | (them_many ? NP_THEM : 0);
  for (std::size_t i = 0; l && !np_is_end(l[i]); ++i)
    if (l[i].flags & many) return true;
  return false;
}

// Makes `list` the one object `obj`, supplied without words.
void set_single(np_entry* list, mcmon obj) {
  // The words are null and the flags 0, so set_typed_value leaves the entry alone. The end marker
  // in the second slot means `list` needs room for two entries.
  list[0] = np_entry{obj, nullptr, nullptr, 0};
  list[1] = np_end();
}

// Sets strObj's or numObj's value for the entry that stands for a typed string or number.
void set_typed_value(vocio& io, const np_entry& e) {
  voccx& vc = *io.vociovoc;
  mcmcl& cl = *vc.voccxmem;
  const obj_undo* undo = io.vociorun->runcxundo;
  // Entries filled in by default or by the again verb have no words, so there is no token to take
  // a value from.
  if (!e.first_word) return;
  // The object, the flag and the token must all agree; naming strObj by an ordinary word does not
  // change its value.
  if (e.obj == vc.strObj && (e.flags & NP_STRING) && voc_tok_string(e.first_word)) {
    obj_set_prop(cl, vc.strObj, PN_VALUE, DAT_STRING, voc_token_string(e.first_word), undo);
  } else if (e.obj == vc.numObj && (e.flags & NP_NUMBER) && voc_tok_number(e.first_word)) {
    std::uint8_t num[4];
    st_i32(num, voc_token_number(e.first_word));
    obj_set_prop(cl, vc.numObj, PN_VALUE, DAT_NUMBER, bytes(num, sizeof num), undo);
  }
}

// ---- one command ----

// The attempts of voc_execute and the questions between them.
struct executor {
  // The contexts and the arguments are references to the caller's; an attempt changes `c` in
  // place, and the next attempt starts from those changes.
  voccmd& cx;
  vocio& io;
  voccx& vc;
  voc_cmdargs& c;
  mcmon verb;
  mcmon actor;
  // Set from the phrase at first and later from the resolved objects as well; once true it stays
  // true through all retries.
  bool multi;

  np_entry* dres = nullptr;     // resolved direct objects
  np_entry* ires = nullptr;     // resolved indirect objects
  voc_toklist* dans = nullptr;  // the last answers to the two questions (their tokens are
  voc_toklist* ians = nullptr;  //   what the phrase lists point into)

  // `done` carries a result value; `retry` means an object was filled in, so the command is tried
  // again from the start; the last two call for a question about the missing object.
  enum class outcome { done, retry, askdo, askio };
  // Negative, so it cannot be mistaken for the 1 that `ask` returns when the command is over.
  static constexpr int RETRY = -1;

  int run() {
    dres = voc_stk_array<np_entry>(cx, NP_LIST_SIZE);
    ires = voc_stk_array<np_entry>(cx, NP_LIST_SIZE);
    for (;;) {
      int value = 0;
      outcome o;
      try {
        o = attempt(value);
      } catch (const err_signal& e) {
        if (e.number() == RUN_ERR_ASKIO) {
          c.prep = static_cast<mcmon>(e.frame.args[0].num);
          o = outcome::askio;
        } else if (e.number() == RUN_ERR_ASKDO) {
          o = outcome::askdo;
        } else {
          throw;
        }
      }
      if (o == outcome::done) return value;
      if (o == outcome::retry) continue;
      const int r = ask(o == outcome::askio);
      if (r != RETRY) return r;
    }
  }

  // What the result of voc_each_dobj means for the command.
  outcome finish(int r, int& value) {
    switch (r) {
      case 0: value = 0; return outcome::done;
      case RUN_ERR_ABORT: value = RUN_ERR_ABORT; return outcome::done;
      case RUN_ERR_ASKDO: return outcome::askdo;
      case RUN_ERR_ASKIO: return outcome::askio;
      default: value = 1; return outcome::done;
    }
  }
  outcome fail(int& value) {
    value = 1;
    return outcome::done;
  }

  int resolve(np_entry* out, const np_entry* in, const np_reader& rd, bool indirect,
              std::uint16_t verprop, mcmon other) {
    voc_res_role role;
    role.defprop = indirect ? PN_IOBJ_DEFAULTS : PN_DOBJ_DEFAULTS;
    role.validprop = indirect ? PN_IOBJ_OK : PN_DOBJ_OK;
    role.verprop = verprop;
    role.other = other;
    role.actor = actor;
    role.verb = verb;
    role.prep = c.prep;
    return voc_resolve(io, std::span<np_entry>(out, NP_LIST_SIZE), in, role, rd, c.cmd, c.cmd_size);
  }
  int resolve_d(const voc_tpl& t, mcmon other) {
    return resolve(dres, c.dobj, c.dobj_rd, false, tpl_prop(t, TPL_VERIFY_DOBJ), other);
  }
  int resolve_i(const voc_tpl& t, mcmon other) {
    return resolve(ires, c.iobj, c.iobj_rd, true, tpl_prop(t, TPL_VERIFY_IOBJ), other);
  }

  // The objects of a default list (a list value), copied to the parser stack, since the game
  // code evaluated next may move the heap. `n` receives their number.
  mcmon* default_objects(const run_val& list, std::size_t& n) {
    runcx& r = *io.vociorun;
    errcx& ec = *vc.voccxerr;
    const bytes blk = run_block(r, list);
    // Sized for every element of the list, though only the objects among them are stored, so `n`
    // may be smaller than the allocation.
    mcmon* out = voc_stk_array<mcmon>(cx, lst_count(ec, blk));
    n = 0;
    for (bytes rest = lst_content(ec, blk); !rest.empty();) {
      // Keeps the view of the current element before `rest` moves past it. An object element is a
      // type byte and a two-byte number, hence the test for at least 3 bytes.
      const bytes el = rest;
      lst_skip_element(ec, rest);
      if (el[0] == DAT_OBJECT && el.size() >= 3) out[n++] = ld_u16(el.data() + 1);
    }
    return out;
  }

  // The one object of a default list that the command can take without asking: without a
  // template the list's only object; with one, the only object that defines the verification
  // method and passes it silently (with `second`, `other` is passed as its second argument).
  // MCMONINV when there is none or more than one.
  mcmon choose_default(const mcmon* objs, std::size_t n, const voc_tpl& t, std::uint16_t vprop,
                       bool second, mcmon other) {
    if (!t.found) return n == 1 ? objs[0] : MCMONINV;
    mcmon found = MCMONINV;
    int qualified = 0;
    runcx& r = *io.vociorun;
    txtcx& txt = *io.vociotxt;
    for (std::size_t k = 0; k < n; ++k) {
      if (!defines(io, objs[k], vprop)) continue;
      txt_hide_start(txt);
      try {
        voc_run_reset(r);
        if (second) run_push_object(r, other);
        run_push_object(r, actor);
        voc_eval_prop(io, objs[k], vprop, second ? 2 : 1);
      } catch (...) {
        txt_hide_end(txt);  // whatever the verification signals, output is shown again
        throw;
      }
      if (txt_hide_end(txt)) continue;
      if (++qualified > 1) return MCMONINV;
      found = objs[k];
    }
    return found;
  }

  // Announces an object chosen by default: "(the lamp)" or "(to the troll)".
  void announce(mcmon obj, mcmon prep, bool with_prep, bool end_line_always) {
    txtcx& txt = *io.vociotxt;
    if (vc.default_announce_fn == MCMONINV) {
      voc_msg_always(io, VOC_MSG_DEFAULT_OPEN);
      if (with_prep && prep != MCMONINV) {
        call_prop(io, prep, PN_SHORT_NAME, {});
        voc_msg_always(io, VOC_MSG_DEFAULT_SPACE);
      }
      call_prop(io, obj, PN_THE_NAME, {});
      voc_msg_always(io, VOC_MSG_DEFAULT_CLOSE);
      txt_newline(txt);
      return;
    }
    call_fn(io, vc.default_announce_fn, {obj, with_prep ? prep : MCMONINV});
    if (end_line_always) txt_newline(txt);
  }

  outcome attempt(int& value) {
    const bool has_d = !is_none(c.dobj);
    const bool has_i = !is_none(c.iobj);
    voc_stk_mark mark(cx);

    if (!has_d && !has_i) {
      if (defines(io, verb, PN_VERB_ACTION) || verb == vc.again_verb)
        return finish(voc_each_dobj(io, actor, verb, nullptr, c.prep, nullptr, multi, voc_tpl{}),
                      value);
      const run_val l = call_prop(io, verb, PN_DOBJ_DEFAULTS, {actor, c.prep, MCMONINV});
      if (l.type != DAT_LIST) return outcome::askdo;
      std::size_t n = 0;
      const mcmon* objs = default_objects(l, n);
      const mcmon p = object_of(call_prop(io, verb, PN_DEFAULT_PREP, {}));
      const voc_tpl t = voc_get_template(vc, verb, p);
      const mcmon one = choose_default(objs, n, t, tpl_prop(t, TPL_VERIFY_DOBJ),
                                       p != MCMONINV && !tpl_dobj_first(t), MCMONINV);
      if (one == MCMONINV) return outcome::askdo;
      set_single(c.dobj, one);
      announce(one, MCMONINV, false, false);
      return outcome::retry;
    }

    if (!has_i) {
      voc_tpl t = voc_get_template(vc, verb, MCMONINV);
      if (t.found) {
        if (resolve_d(t, MCMONINV) != 0) return fail(value);
        run_objects();
        return finish(voc_each_dobj(io, actor, verb, dres, c.prep, nullptr, multi, t), value);
      }
      const mcmon p = object_of(call_prop(io, verb, PN_DEFAULT_PREP, {}));
      if (p == MCMONINV) {
        voc_msg(io, VOC_MSG_NOT_RECOGNISED);
        return fail(value);
      }
      c.prep = p;
      const run_val l = call_prop(io, verb, PN_IOBJ_DEFAULTS, {actor, c.prep});
      if (l.type != DAT_LIST) return outcome::askio;
      std::size_t n = 0;
      const mcmon* objs = default_objects(l, n);
      t = voc_get_template(vc, verb, c.prep);
      const bool df = tpl_dobj_first(t);
      mcmon d0 = MCMONINV;
      if (df) {
        if (resolve_d(t, MCMONINV) != 0) return fail(value);
        if (list_count(dres) > 1) {
          voc_msg(io, VOC_MSG_MANY_DOBJS);
          return fail(value);
        }
        d0 = first_obj(dres);
      }
      const mcmon one = choose_default(objs, n, t, tpl_prop(t, TPL_VERIFY_IOBJ), df, d0);
      if (one == MCMONINV) return outcome::askio;
      set_single(c.iobj, one);
      announce(one, c.prep, true, true);
      return outcome::retry;
    }

    const voc_tpl t = voc_get_template(vc, verb, c.prep);
    if (!t.found) {
      voc_msg(io, VOC_MSG_NOT_RECOGNISED);
      return fail(value);
    }
    if (!has_d) return outcome::askdo;
    const bool f = tpl_dobj_first(t);
    mcmon d0 = MCMONINV;
    if (f) {
      if (resolve_d(t, MCMONINV) != 0) return fail(value);
      if (list_count(dres) > 1) {
        voc_msg(io, VOC_MSG_MANY_DOBJS);
        return fail(value);
      }
      d0 = first_obj(dres);
    }
    if (resolve_i(t, d0) != 0) return fail(value);
    if (list_count(ires) > 1) {
      voc_msg(io, VOC_MSG_MANY_IOBJS);
      return fail(value);
    }
    if (!f && resolve_d(t, first_obj(ires)) != 0) return fail(value);
    run_objects();
    return finish(voc_each_dobj(io, actor, verb, dres, c.prep, ires, multi, t), value);
  }

  // Between resolution and the calls: the multi flag from the resolved objects, the pronouns.
  void run_objects() {
    if (!multi) multi = multi_of(dres, true);
    voc_set_pronouns(io, dres);
  }

  // The word for the direct objects in "What do you want to give it to?".
  int dobj_word() {
    // Phrases told apart by their first word; "all" counts as two.
    std::size_t phrases = 0;
    const char* last = nullptr;
    for (std::size_t k = 0; !np_is_end(c.dobj[k]); ++k) {
      if (c.dobj[k].flags & NP_ALL)
        phrases += 2;
      else if (k == 0 || c.dobj[k].first_word != last)
        ++phrases;
      last = c.dobj[k].first_word;
    }
    if (phrases >= 2) return VOC_MSG_ASK_THEM;
    bool him = true, her = true, any = false;
    for (std::size_t k = 0; !np_is_end(c.dobj[k]); ++k) {
      const mcmon o = c.dobj[k].obj;
      any = true;
      if (o == MCMONINV) {
        him = her = false;
        break;
      }
      if (him) him = truth(io, call_prop(io, o, PN_IS_HIM, {}));
      if (her) her = truth(io, call_prop(io, o, PN_IS_HER, {}));
      if (!him && !her) break;
    }
    if (!any) return VOC_MSG_ASK_IT;
    if (him && her) return VOC_MSG_ASK_HIM_OR_HER;
    if (him) return VOC_MSG_ASK_HIM;
    if (her) return VOC_MSG_ASK_HER;
    return VOC_MSG_ASK_IT;
  }

  // Before "What do you want to unlock it with?": when the direct phrases can mean only one
  // object that the verb accepts, "it" (or "him", "her") becomes that object, as the question
  // itself calls it, so that an answer such as OPEN IT means the thing asked about.
  void name_pronoun() {
    mcmon only = MCMONINV;
    for (std::size_t k = 0; !np_is_end(c.dobj[k]); ++k) {
      const mcmon o = c.dobj[k].obj;
      if (o == MCMONINV || (c.dobj[k].flags & (NP_STRING | NP_NUMBER))) return;
      if (o == only || !voc_valid(io, o, PN_DOBJ_OK, 0, actor, verb)) continue;
      if (only != MCMONINV) return;
      only = o;
    }
    if (only == MCMONINV) return;
    np_entry one[2] = {np_entry{only, nullptr, nullptr, 0}, np_end()};
    voc_set_pronouns(io, one);
  }

  // Asks for the missing direct (askdo) or indirect (askio) object. RETRY when one has been
  // supplied or answered, otherwise the command's result.
  int ask(bool indirect) {
    if (vc.unknown_count != 0) return 1;
    if (supply_default(indirect)) return RETRY;
    if (indirect) name_pronoun();
    ask_question(indirect);
    return take_answer(indirect);
  }

  // The one object the verb's defaults offer for the missing role, supplied and announced.
  // True when there was one.
  bool supply_default(bool indirect) {
    voc_stk_mark mark(cx);
    const voc_tpl t = voc_get_template(vc, verb, c.prep);
    const run_val l = indirect ? call_prop(io, verb, PN_IOBJ_DEFAULTS, {actor, c.prep})
                               : call_prop(io, verb, PN_DOBJ_DEFAULTS, {actor, c.prep, MCMONINV});
    if (l.type == DAT_LIST && t.found) {
      std::size_t n = 0;
      const mcmon* objs = default_objects(l, n);
      const mcmon one =
          indirect ? choose_default(objs, n, t, tpl_prop(t, TPL_VERIFY_IOBJ), false, MCMONINV)
                   : choose_default(objs, n, t, tpl_prop(t, TPL_VERIFY_DOBJ),
                                    !is_none(c.iobj) && !tpl_dobj_first(t), first_obj(c.iobj));
      if (one != MCMONINV) {
        set_single(indirect ? c.iobj : c.dobj, one);
        announce(one, c.prep, indirect, true);
        return true;
      }
    }
    return false;
  }

  // The question: the game's ask_obj_actor_fn or ask_obj_fn, or "What do you want to open?",
  // "What do you want to unlock it with?" ("What do you want Bob to ..." for another actor).
  void ask_question(bool indirect) {
    txtcx& txt = *io.vociotxt;
    txt_capture_set(txt, *vc.voccxmem, false);
    txt_capture_reset(txt);
    if (vc.ask_obj_actor_fn != MCMONINV) {
      if (indirect)
        call_fn(io, vc.ask_obj_actor_fn, {actor, verb, c.prep});
      else
        call_fn(io, vc.ask_obj_actor_fn, {actor, verb});
    } else if (vc.ask_obj_fn != MCMONINV) {
      if (indirect)
        call_fn(io, vc.ask_obj_fn, {verb, c.prep});
      else
        call_fn(io, vc.ask_obj_fn, {verb});
    } else {
      if (actor == vc.me) {
        voc_msg_always(io, VOC_MSG_ASK_DOBJ);
      } else {
        voc_msg_always(io, VOC_MSG_ASK_IOBJ);
        call_prop(io, actor, PN_THE_NAME, {});
        voc_msg_always(io, VOC_MSG_ASK_IOBJ_TO);
      }
      call_prop(io, verb, PN_SHORT_NAME, {});
      if (indirect) {
        voc_msg_always(io, dobj_word());
        if (c.prep == MCMONINV)
          voc_msg_always(io, VOC_MSG_ASK_TO);
        else
          call_prop(io, c.prep, PN_SHORT_NAME, {});
      }
      voc_msg_always(io, VOC_MSG_ASK_END);
    }
    txt_newline(txt);
  }

  // Reads the answer: a noun list for the missing role (after the preposition asked about, if
  // repeated), or else a new command, which waits with `redo_cmd`. RETRY with the list, else 1.
  int take_answer(bool indirect) {
    voc_toklist*& ans = indirect ? ians : dans;
    if (!ans) ans = new (voc_stk_alloc(cx, sizeof(voc_toklist))) voc_toklist;
    char line[VOC_LINE_SIZE];
    voc_read_line(io, line, sizeof line, indirect ? VOC_PROMPT_IOBJ : VOC_PROMPT_DOBJ);
    voc_tokbuf tb = ans->buf();
    const int ntok = voc_tokenize(io, line, tb, true, false);
    if (ntok == 0) {
      voc_run_reset(*io.vociorun);
      if (vc.empty_fn != MCMONINV) voc_call_fn(io, vc.empty_fn, 0);
      return 1;
    }
    if (ntok < 0) {
      vc.unknown_count = 0;
      return 1;
    }
    const std::int32_t saved = vc.unknown_count;
    vc.unknown_count = 1;
    const int cr = voc_classify(io, tb, ans->cls, c.cmd, c.cmd_size);
    vc.unknown_count = saved;
    if (cr != 0) {
      vc.unknown_count = 0;
      return 1;
    }
    const np_reader rd{ans->ref, ans->cls};
    int start = 0;
    if (indirect && c.prep != MCMONINV && (ans->cls[0] & WC_PREP)) {
      voc_cursor cur;
      for (const voc_rel* r = voc_find(vc, cur, ans->ref[0], {}, PN_PREP); r;
           r = voc_find_next(vc, cur)) {
        if (r->obj == c.prep) {
          start = 1;
          break;
        }
      }
    }
    np_entry* target = indirect ? c.iobj : c.dobj;
    int end = start;
    bool no_match = false;
    const int n = voc_read_list(io, rd, start, end, false,
                                std::span<np_entry>(target, NP_LIST_SIZE), true, false, no_match);
    if (n < 0) return 1;
    bool more = false;
    for (int k = end; !voc_tok_end(ans->ref[k]); ++k)
      if (!voc_tok_is(ans->ref[k], '.')) more = true;
    if (n == 0 || more) {
      target[0] = np_end();
      if (c.cmd && c.cmd_size > 0) {
        const std::size_t len = std::strlen(line);
        const std::size_t k = len < c.cmd_size - 1 ? len : c.cmd_size - 1;
        std::memcpy(c.cmd, line, k);
        c.cmd[k] = 0;
      }
      vc.redo_cmd = true;
      return 1;
    }
    (indirect ? c.iobj_rd : c.dobj_rd) = rd;
    return RETRY;
  }
};

// Clears the current phrase lists when the command is over: they point into buffers that are
// about to be released.
struct phrases_guard {
  voccx& vc;
  ~phrases_guard() {
    // Runs on a normal return and on a signal alike, and before the stack mark, declared earlier
    // in voc_execute, releases the memory.
    vc.cur_dobj_phrases = nullptr;
    vc.cur_iobj_phrases = nullptr;
  }
};

// Restores the formatter's live state and the console's status mode after the status line.
struct status_guard {
  txtcx& txt;
  // The value from before the status line, as returned by txt_set_live.
  bool live;
  ~status_guard() {
    txt_set_live(txt, live);
    os_set_status_mode(0);
  }
};

}  // namespace

int voc_execute(voccmd& cx, voc_cmdargs& c) {
  vocio& io = *cx.voccmdio;
  voccx& vc = *io.vociovoc;
  voc_stk_mark mark(cx);

  const int pre = voc_preparse_cmd(io, c.toks, c.ntoks, *c.rewrite);
  if (pre == VOC_REWRITTEN) return pre;
  if (pre == VOC_DROPPED) return 0;

  voc_cursor cur;
  const voc_rel* vr =
      voc_find(vc, cur, c.verb_word ? c.verb_word : "", c.verb_word2 ? c.verb_word2 : "", PN_VERB);
  if (!vr) {
    voc_msg(io, VOC_MSG_NOT_UNDERSTOOD);
    return 1;
  }
  const mcmon verb = vr->obj;
  const mcmon actor = c.actor == MCMONINV ? vc.me : c.actor;
  if (cx.voccmdundo) obj_undo_savepoint(*cx.voccmdundo);

  if (!truth(io, call_prop(io, vc.me, PN_ME_ALLOWS, {verb}))) return 0;

  if (!defines(io, verb, PN_TEMPLATE_LONG) && !defines(io, verb, PN_TEMPLATE_SHORT) &&
      !defines(io, verb, PN_VERB_ACTION) && verb != vc.again_verb) {
    voc_msg(io, VOC_MSG_NO_ACTION);
    return 1;
  }

  phrases_guard pg{vc};
  vc.cur_dobj_phrases = c.dobj;
  executor ex{cx, io, vc, c, verb, actor, multi_of(c.dobj, vc.them_count > 0)};
  return ex.run();
}

int voc_each_dobj(vocio& io, mcmon actor, mcmon verb, np_entry* dobjs, mcmon& prep, np_entry* iobjs,
                  bool multi, const voc_tpl& tpl) {
  const bool none = is_none(dobjs);
  const std::size_t n = none ? 1 : list_count(dobjs);
  if ((multi || n > 1) && !none && dobjs[0].obj != MCMONINV) {
    try {
      if (truth(io, call_prop(io, verb, PN_MULTI_REFUSE, {prep}))) return 0;
    } catch (const err_signal& e) {
      if (e.number() == RUN_ERR_EXIT) return RUN_ERR_EXIT;
      if (e.number() == RUN_ERR_ABORT) return RUN_ERR_ABORT;
      throw;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    np_entry* d = none ? nullptr : &dobjs[k];
    if (d) set_typed_value(io, *d);
    if (d && (multi || n > 1)) voc_print_prefix(io, d->obj);
    const int r = voc_exec_one(io, actor, verb, d, prep, iobjs, k + 1 == n, tpl);
    if (r != 0) return r;
    txt_newline(*io.vociotxt);
  }
  return 0;
}

int voc_exec_one(vocio& io, mcmon actor, mcmon verb, np_entry* dobj, mcmon& prep, np_entry* iobjs,
                 bool last, const voc_tpl& tpl_in) {
  voccx& vc = *io.vociovoc;
  txtcx& txt = *io.vociotxt;
  voc_tpl tpl = tpl_in;
  mcmon a = actor, v = verb;
  mcmon d = dobj ? dobj->obj : MCMONINV;
  mcmon i = first_obj(iobjs);

  // The again verb: the remembered command, in entries of its own.
  np_entry again_d = np_end();
  np_entry again_i[2] = {np_end(), np_end()};
  if (v == vc.again_verb) {
    if (voc_again(io, a, v, d, prep, i, tpl) != 0) return 0;
    again_d.obj = d;
    dobj = d == MCMONINV ? nullptr : &again_d;
    again_i[0].obj = i;
    iobjs = i == MCMONINV ? nullptr : again_i;
  } else {
    voc_remember_command(vc, a, v, d, prep, i, tpl);
  }

  txt_set_actor(txt, a);
  vc.cur_dobj_phrases = dobj;
  vc.cur_iobj_phrases = iobjs;

  const std::uint16_t vdo = tpl_prop(tpl, TPL_VERIFY_DOBJ);
  const std::uint16_t ado = tpl_prop(tpl, TPL_ACTION_DOBJ);
  const std::uint16_t vio = tpl_prop(tpl, TPL_VERIFY_IOBJ);
  const std::uint16_t aio = tpl_prop(tpl, TPL_ACTION_IOBJ);
  const bool df = tpl_dobj_first(tpl);
  auto nothing_printed = [&] { return !txt_hide_end(txt); };

  try {
    call_prop(io, a, PN_ACTOR_CHECK, {v, d, prep, i});
    const mcmon loc = object_of(call_prop(io, a, PN_LOCATION, {}));
    if (loc != MCMONINV) call_prop(io, loc, PN_ROOM_CHECK, {a, v, d, prep, i});
    if (i != MCMONINV) {
      call_prop(io, i, PN_IOBJ_CHECK, {a, v, d, prep});
      if (voc_use_generic(io, i, PN_IOBJ_GENERIC, vio, aio))
        call_prop(io, i, PN_IOBJ_GENERIC, {a, v, d, prep});
    }
    if (d != MCMONINV) {
      call_prop(io, d, PN_DOBJ_CHECK, {a, v, i, prep});
      if (voc_use_generic(io, d, PN_DOBJ_GENERIC, vdo, ado))
        call_prop(io, d, PN_DOBJ_GENERIC, {a, v, i, prep});
    }
    // From here, "nothing printed" means nothing since this point.
    txt_hide_start(txt);
    txt_hide_end(txt);
    if (d == MCMONINV) {
      call_prop(io, v, PN_VERB_ACTION, {a});
    } else if (!defines(io, d, vdo)) {
      voc_no_handler(io, v, d, MCMONINV, MCMONINV);
    } else if (i == MCMONINV) {
      call_prop(io, d, vdo, {a});
      if (nothing_printed()) call_prop(io, d, ado, {a});
    } else if (!defines(io, i, vio)) {
      voc_no_handler(io, v, MCMONINV, prep, i);
    } else {
      if (df)
        call_prop(io, d, vdo, {a});
      else
        call_prop(io, d, vdo, {a, i});
      if (nothing_printed()) {
        if (df)
          call_prop(io, i, vio, {a, d});
        else
          call_prop(io, i, vio, {a});
        if (nothing_printed()) call_prop(io, i, aio, {a, d});
      }
    }
  } catch (const err_signal& e) {
    switch (e.number()) {
      case RUN_ERR_ASKIO: prep = static_cast<mcmon>(e.frame.args[0].num); return RUN_ERR_ASKIO;
      case RUN_ERR_ASKDO: return RUN_ERR_ASKDO;
      case RUN_ERR_ABORT: return RUN_ERR_ABORT;
      case RUN_ERR_EXIT: break;
      default: throw;
    }
  }

  if (last) {
    try {
      const exe_calls calls = exe_run_calls(*io.vociorun);
      exe_run_daemons(vc, calls);
      exe_run_fuses(vc, calls, true);
    } catch (const err_signal& e) {
      if (e.number() != RUN_ERR_ABORT) throw;
    }
  }
  return 0;
}

void voc_no_handler(vocio& io, mcmon verb, mcmon dobj, mcmon prep, mcmon iobj) {
  voccx& vc = *io.vociovoc;
  if (vc.no_handler_fn != MCMONINV) {
    call_fn(io, vc.no_handler_fn, {verb, dobj, prep, iobj});
    return;
  }
  voc_msg(io, VOC_MSG_NO_HANDLER);
  call_prop(io, verb, PN_SHORT_NAME, {});
  if (dobj != MCMONINV) {
    voc_msg(io, VOC_MSG_NO_HANDLER_DOBJ);
    call_prop(io, dobj, PN_THE_NAME, {});
  } else {
    voc_msg(io, VOC_MSG_NO_HANDLER_ANYTHING);
    if (prep == MCMONINV)
      voc_msg(io, VOC_MSG_NO_HANDLER_TO);
    else
      call_prop(io, prep, PN_SHORT_NAME, {});
    voc_msg(io, VOC_MSG_NO_HANDLER_IOBJ);
    if (iobj != MCMONINV) call_prop(io, iobj, PN_THE_NAME, {});
  }
  voc_msg(io, VOC_MSG_NO_HANDLER_END);
}

bool voc_use_generic(vocio& io, mcmon obj, std::uint16_t generic, std::uint16_t verify,
                     std::uint16_t action) {
  voccx& vc = *io.vociovoc;
  mcmcl& cl = *vc.voccxmem;
  // Returns the object that really defines the property as well as its offset; the comparison
  // below needs that definer.
  const obj_hit g = obj_find_prop(cl, obj, generic, false);
  if (!g.ofs) return false;
  const voc_obj* grec = voc_objrec(vc, g.obj);
  for (const std::uint16_t p : {verify, action}) {
    if (p == 0) continue;
    const obj_hit h = obj_find_prop(cl, obj, p, false);
    if (!h.ofs) continue;
    // The definer of the generic method is held against the definer of each specific handler
    // found, and one failed test rules the generic method out. A handler that is not found does
    // not count against it.
    if (!grec || !voc_is_descendant(vc, *grec, h.obj)) return false;
  }
  return true;
}

void voc_status_line(vocio& io) {
  voccx& vc = *io.vociovoc;
  txtcx& txt = *io.vociotxt;
  // No reset of the interpreter stack: the console may ask for the status line while game
  // code is waiting for a key or a line.
  const mcmon loc = object_of(voc_eval_prop(io, vc.me, PN_LOCATION, 0));
  // Returns before the status mode is touched, so there is nothing to restore when the player has
  // no location.
  if (loc == MCMONINV) return;
  os_set_status_mode(1);
  // Built after the mode is set, so both settings are put back even if the property below signals
  // an error.
  status_guard restore{txt, txt_set_live(txt, false)};
  voc_eval_prop(io, loc, PN_STATUS_LINE, 0);
  // The formatter receives a backslash and an n, its own escape, not a newline character. It is
  // sent only if the console is still in a status mode after the property has run.
  if (os_status_mode() != 0) txt_print(txt, "\\n");
  // Pushes the text out while the status mode is still on; the guard resets the mode straight
  // afterwards.
  txt_flush(txt, 0);
}

}  // namespace lumo
