// vocres: object resolution: strings, numbers, pronouns and "all"; phrases narrowed by scope,
// visibility, validity and silent verification; numbered objects, counts and "any"; the
// which-one question with its equivalence groups and every form of answer.
#include "parser/vocres.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "errors/err.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "output/txt.h"
#include "parser/vocmsg.h"
#include "parser/voctok.h"
#include "vocab/voc.h"

namespace lumo {

namespace {

// The flag bits of a candidate that the accept and count rules look at.
constexpr std::uint32_t CAND_BITS = NP_COUNT | NP_PLURAL | NP_ANY;

// A working list of objects, each with its CAND_BITS.
struct cand_list {
  // Parallel arrays: `flg[k]` belongs to `obj[k]`, so code that moves or swaps one must do the
  // same to the other. Only the first `n` slots count. Copying a list copies both arrays whole,
  // which keeps narrowing simple but makes the type large.
  mcmon obj[VOC_RES_MAX];
  std::uint32_t flg[VOC_RES_MAX];
  std::size_t n = 0;

  bool add(mcmon o, std::uint32_t f) {
    if (n >= VOC_RES_MAX) return false;
    obj[n] = o;
    flg[n++] = f & CAND_BITS;
    return true;
  }
  bool has(mcmon o) const { return std::find(obj, obj + n, o) != obj + n; }
  std::size_t find(mcmon o) const {
    return static_cast<std::size_t>(std::find(obj, obj + n, o) - obj);
  }
};

// Prints a trace line when the parser trace is on.
void trace(vocio& io, const char* text) {
  if (io.vociovoc->voc_flags & VF_TRACE) txt_print(*io.vociotxt, text);
}

// MCMONINV as the actor stands for the player's own character, `cx.me`. Every actor pushed for a
// game method goes through this substitution.
mcmon actor_of(const voccx& cx, mcmon actor) { return actor == MCMONINV ? cx.me : actor; }

bool defines(vocio& io, mcmon obj, std::uint16_t prop) {
  return obj != MCMONINV && obj_find_prop(*io.vociorun->runcxmem, obj, prop, false).ofs != 0;
}

// Pushes a list of the objects, for the game's hooks.
void push_objects(vocio& io, const mcmon* objs, std::size_t n) {
  // The block starts with its own two-byte length, which counts those two bytes, followed by three
  // bytes for each object: a type byte and a two-byte object number. Two objects make 2 + 3 * 2 =
  // 8 bytes.
  std::vector<std::uint8_t> blk(2 + 3 * n);
  st_u16(blk.data(), static_cast<std::uint16_t>(blk.size()));
  for (std::size_t i = 0; i < n; ++i) {
    blk[2 + 3 * i] = DAT_OBJECT;
    st_u16(blk.data() + 3 + 3 * i, objs[i]);
  }
  run_push(*io.vociorun, val_block(DAT_LIST, bytes(blk.data(), blk.size())));
}

// Copies the object elements of list value `v` (other elements are skipped) into `out`, at
// most `max` of them; returns how many objects the list holds in all.
std::size_t list_objects(vocio& io, const run_val& v, mcmon* out, std::size_t max) {
  // The count returned can be larger than `max`, although no more than `max` objects are stored.
  // Callers must clamp it before reading `out`, or use the excess to notice that the list was too
  // long.
  errcx& ec = *io.vociovoc->voccxerr;
  const val lv = run_value(*io.vociorun, v);
  std::size_t n = 0;
  for (bytes rest = lst_content(ec, lv.blk); !rest.empty();) {
    const bytes el = rest;
    lst_skip_element(ec, rest);
    // `el` still spans the rest of the list, so the difference of the two sizes is the length of
    // the element just skipped. An object needs three bytes, a type and a two-byte number;
    // anything shorter is passed over.
    if (el[0] != DAT_OBJECT || el.size() - rest.size() < 3) continue;
    if (n < max) out[n] = ld_u16(el.data() + 1);
    ++n;
  }
  return n;
}

// Sets property 14 of `obj` (strObj, numObj) through the object model, with undo.
void set_value(vocio& io, mcmon obj, std::uint8_t type, bytes data) {
  runcx& r = *io.vociorun;
  obj_set_prop(*r.runcxmem, obj, PN_VALUE, type, data, r.runcxundo);
}
void set_number(vocio& io, mcmon obj, std::int32_t n) {
  std::uint8_t b[4];
  st_i32(b, n);
  set_value(io, obj, DAT_NUMBER, bytes(b, sizeof b));
}

// Ends hiding however the verification it covers ends.
class hide_guard {
 public:
  explicit hide_guard(txtcx& t) : t_(t) { txt_hide_start(t_); }
  hide_guard(const hide_guard&) = delete;
  hide_guard& operator=(const hide_guard&) = delete;
  // Covers the case where the verification leaves by an exception: output would otherwise stay
  // hidden for the rest of the turn. Copying is disabled because two guards would end the same
  // hiding twice.
  ~hide_guard() {
    if (open_) txt_hide_end(t_);
  }
  bool end() {
    // Cleared before the call so that the destructor does not end the hiding a second time.
    open_ = false;
    return txt_hide_end(t_);
  }

 private:
  txtcx& t_;
  bool open_ = true;
};

// The tokens of a phrase, from its first word to its last (consecutive in their buffer), as a
// token list ended by an empty text.
struct phrase_toks {
  char* ref[VOC_TOKREF_SIZE];
  int n = 0;
  // The end token of the list points here, inside the object itself, so `ref` can be used only
  // while this object lives, and a copy would still point into the original.
  char none[1] = {0};

  explicit phrase_toks(const np_entry& e) {
    for (const char* t = e.first_word;
         t && !voc_tok_end(t) && n + 1 < static_cast<int>(VOC_TOKREF_SIZE); t = voc_next_token(t)) {
      ref[n++] = const_cast<char*>(t);
      if (t == e.last_word) break;
    }
    ref[n] = none;
  }
};

// What one resolution works with; the lists are large, so they live on the heap.
struct work {
  cand_list cands, pref, valid, visible, kept;
  bool vis[VOC_RES_MAX];
  bool ok[VOC_RES_MAX];
  std::size_t group[VOC_RES_MAX];
  voc_toklist answer;
  np_entry answer_list[NP_LIST_SIZE];
  char line[VOC_LINE_SIZE];
};

class resolver {
 public:
  resolver(vocio& io, std::span<np_entry> out, const voc_res_role& role, const np_reader& rd,
           char* cmd, std::size_t cmd_size)
      : io_(io),
        cx_(*io.vociovoc),
        out_(out),
        role_(role),
        rd_(rd),
        cmd_(cmd),
        cmd_size_(cmd_size),
        actor_(actor_of(cx_, role.actor)),
        room_(std::min(NP_LIST_MAX, out.size() - 1)) {}

  // Here and in the methods below that return int, 0 means carry on and 1 means give up on the
  // command, usually after a message has been printed.
  int run(const np_entry* in);
  void finish() { out_[n_] = np_end(); }

 private:
  bool emit(mcmon obj, const char* first, const char* last, std::uint32_t flags);
  bool is_direct() const { return role_.defprop == PN_DOBJ_DEFAULTS; }
  bool is_actor() const { return role_.validprop == PN_ACTOR_OK; }
  bool logical(const run_val& v) { return voc_logical(io_, v); }
  run_val eval(mcmon obj, std::uint16_t prop, int argc) {
    return voc_eval_prop(io_, obj, prop, argc);
  }
  void push_obj(mcmon o) { run_push_object(*io_.vociorun, o); }

  int pronoun(const np_entry& e);
  int them();
  int all(const np_entry* in, std::size_t& i);
  int phrase(const np_entry* in, std::size_t i, std::size_t& next);
  int accept(work& w, const np_entry& head, std::int32_t count, std::uint32_t common,
             const char* text);
  int ask(work& w, const char* text);
  std::size_t group_equivalents(work& w);
  void ask_which(work& w, const char* text, int round);
  bool read_answer(work& w);
  int take_answer(work& w);
  bool numbered(mcmon obj);
  void drop_repeats();

  vocio& io_;
  voccx& cx_;
  std::span<np_entry> out_;
  const voc_res_role& role_;
  const np_reader& rd_;
  char* cmd_;
  std::size_t cmd_size_;
  mcmon actor_;
  std::size_t room_;
  std::size_t n_ = 0;
  std::vector<mcmon> numbered_;  // objects with the adjective "#", looked up on first need
  bool numbered_known_ = false;
};

bool resolver::emit(mcmon obj, const char* first, const char* last, std::uint32_t flags) {
  if (n_ >= room_) {
    voc_msg(io_, VOC_MSG_TOO_MANY);
    return false;
  }
  out_[n_++] = np_entry{obj, first, last, flags};
  return true;
}

int resolver::run(const np_entry* in) {
  std::size_t i = 0;
  while (!np_is_end(in[i])) {
    const np_entry& e = in[i];
    if (e.flags & NP_STRING) {
      set_value(io_, cx_.strObj, DAT_STRING, voc_token_string(e.first_word));
      if (!emit(cx_.strObj, e.first_word, e.last_word, NP_STRING)) return 1;
      ++i;
    } else if ((e.flags & NP_NUMBER) && e.obj == MCMONINV) {
      set_number(io_, cx_.numObj, voc_token_number(e.first_word));
      if (!emit(cx_.numObj, e.first_word, e.last_word, NP_NUMBER)) return 1;
      ++i;
    } else if ((e.flags & (NP_IT | NP_HIM | NP_HER)) ||
               ((e.flags & NP_THEM) && cx_.them_count == 0)) {
      if (pronoun(e)) return 1;
      ++i;
    } else if (e.flags & NP_THEM) {
      if (them()) return 1;
      ++i;
    } else if (e.flags & NP_ALL) {
      if (all(in, i)) return 1;
    } else {
      std::size_t next = i + 1;
      if (phrase(in, i, next)) return 1;
      i = next;
    }
  }
  drop_repeats();
  return 0;
}

// An object named twice ("take the key, key", "take all and the key") is acted on once, in
// the place where it was first named. Strings and numbers stay: each carries its own value.
void resolver::drop_repeats() {
  std::size_t keep = 0;
  for (std::size_t k = 0; k < n_; ++k) {
    const mcmon o = out_[k].obj;
    bool seen = false;
    if (o != cx_.strObj && o != cx_.numObj && o != MCMONINV)
      for (std::size_t j = 0; j < keep && !seen; ++j) seen = out_[j].obj == o;
    if (!seen) out_[keep++] = out_[k];
  }
  n_ = keep;
}

int resolver::pronoun(const np_entry& e) {
  // `it_obj` is the starting choice and also serves "them": `run` sends "them" here only when the
  // list of them is empty, so the word then stands for the single object, while a message still
  // names "them".
  mcmon pron = cx_.it_obj;
  const char* word = VOC_RES_WORD_IT;
  char code = VOC_SW_IT;
  if (e.flags & NP_HIM) {
    pron = cx_.him_obj, word = VOC_RES_WORD_HIM, code = VOC_SW_HIM;
  } else if (e.flags & NP_HER) {
    pron = cx_.her_obj, word = VOC_RES_WORD_HER, code = VOC_SW_HER;
  } else if (e.flags & NP_THEM) {
    word = VOC_RES_WORD_THEM, code = VOC_SW_THEM;
  }
  np_entry got;
  if (voc_pronoun(io_, pron, role_, got, word, code)) return 1;
  return emit(got.obj, got.first_word, got.last_word, got.flags) ? 0 : 1;
}

int resolver::them() {
  // The game's methods may change the pronouns while they are asked.
  const std::size_t count = std::min<std::size_t>(cx_.them_count, VOC_THEM_MAX);
  const std::vector<mcmon> objs(cx_.them_list, cx_.them_list + count);
  std::size_t made = 0;
  for (mcmon o : objs) {
    if (n_ >= room_) {
      voc_msg(io_, VOC_MSG_TOO_MANY);
      return 1;
    }
    if (!voc_valid(io_, o, role_.validprop, 0, role_.actor, role_.verb)) {
      voc_print_prefix(io_, o);
      voc_cant_reach(io_, &o, 1, role_.actor, role_.verb, role_.prep, role_.defprop);
      txt_newline(*io_.vociotxt);
      continue;
    }
    if (!emit(o, VOC_RES_WORD_THEM, VOC_RES_WORD_THEM, NP_THEM)) return 1;
    ++made;
  }
  if (made == 0) {
    voc_msg(io_, VOC_MSG_UNKNOWN_REF);
    return 1;
  }
  return 0;
}

int resolver::all(const np_entry* in, std::size_t& i) {
  if (is_direct()) push_obj(role_.other);
  push_obj(role_.prep);
  push_obj(actor_);
  const run_val r = eval(role_.verb, role_.defprop, is_direct() ? 3 : 2);
  const std::size_t start = n_;
  if (r.type == DAT_LIST) {
    mcmon objs[NP_LIST_MAX + 1];
    const std::size_t total = list_objects(io_, r, objs, NP_LIST_MAX + 1);
    for (std::size_t k = 0; k < std::min(total, NP_LIST_MAX + 1); ++k)
      if (!emit(objs[k], VOC_RES_WORD_ALL, VOC_RES_WORD_ALL, 0)) return 1;
  }
  if (n_ == start) {
    voc_msg(io_, VOC_MSG_UNSEEN_REF);
    return 1;
  }

  // The phrases after "but": resolved as phrases of their own, then taken away.
  std::vector<np_entry> except;
  std::size_t j = i + 1;
  for (; !np_is_end(in[j]) && (in[j].flags & NP_EXCEPT); ++j) {
    except.push_back(in[j]);
    except.back().flags &= ~NP_EXCEPT;
  }
  i = j;
  if (except.empty()) return 0;
  except.push_back(np_end());
  std::vector<np_entry> gone(NP_LIST_SIZE);
  if (voc_resolve(io_, gone, except.data(), role_, rd_, cmd_, cmd_size_)) return 1;
  std::size_t keep = start;
  for (std::size_t k = start; k < n_; ++k) {
    bool removed = false;
    for (std::size_t g = 0; !np_is_end(gone[g]); ++g)
      removed = removed || gone[g].obj == out_[k].obj;
    if (!removed) out_[keep++] = out_[k];
  }
  n_ = keep;
  if (n_ == start) {
    voc_msg(io_, VOC_MSG_UNSEEN_REF);
    return 1;
  }
  return 0;
}

bool resolver::numbered(mcmon obj) {
  if (!numbered_known_) {
    numbered_known_ = true;
    voc_cursor cur;
    for (const voc_rel* r = voc_find(cx_, cur, "#", {}, PN_ADJECTIVE); r;
         r = voc_find_next(cx_, cur))
      numbered_.push_back(r->obj);
  }
  return std::find(numbered_.begin(), numbered_.end(), obj) != numbered_.end();
}

int resolver::phrase(const np_entry* in, std::size_t i, std::size_t& next) {
  auto w = std::make_unique<work>();
  cand_list& cands = w->cands;
  const np_entry& head = in[i];

  // The phrase's entries: its candidates, its count, its unknown words.
  std::size_t j = i;
  bool counted = false;
  int unknowns = 0;
  for (; !np_is_end(in[j]) && in[j].first_word == head.first_word; ++j) {
    if (in[j].obj != MCMONINV) cands.add(in[j].obj, in[j].flags);
    counted = counted || (in[j].flags & NP_COUNT);
    if (in[j].flags & NP_UNKNOWN) ++unknowns;
  }
  next = j;
  const std::int32_t count = counted ? voc_token_number(head.first_word) : 0;
  const phrase_toks toks(head);

  // Words the vocabulary does not know: the verb's hook may know what they mean.
  bool by_game = false;
  if (unknowns > 0) {
    const std::uint16_t hook = is_direct() ? PN_DOBJ_UNKNOWN : PN_IOBJ_UNKNOWN;
    if (!defines(io_, role_.verb, hook)) {
      trace(io_, "... unknown word: no parseUnknownXobj - restarting parsing\\n");
      return 1;
    }
    trace(io_, "... unknown word: calling parseUnknownXobj\\n");
    std::vector<std::uint8_t> blk(2);
    for (int t = 0; t < toks.n; ++t) {
      const std::size_t len = std::strlen(toks.ref[t]);
      blk.push_back(DAT_STRING);
      blk.push_back(static_cast<std::uint8_t>((len + 2) & 0xFF));
      blk.push_back(static_cast<std::uint8_t>((len + 2) >> 8));
      blk.insert(blk.end(), toks.ref[t], toks.ref[t] + len);
    }
    st_u16(blk.data(), static_cast<std::uint16_t>(blk.size()));
    run_push(*io_.vociorun, val_block(DAT_LIST, bytes(blk.data(), blk.size())));
    push_obj(role_.other);
    push_obj(role_.prep);
    push_obj(actor_);
    const run_val r = eval(role_.verb, hook, 4);
    if (r.type == DAT_OBJECT) {
      cands.add(static_cast<mcmon>(r.v), 0);
    } else if (r.type == DAT_LIST) {
      mcmon objs[VOC_RES_MAX];
      const std::size_t total = list_objects(io_, r, objs, VOC_RES_MAX);
      for (std::size_t k = 0; k < std::min(total, VOC_RES_MAX); ++k) cands.add(objs[k], 0);
      by_game = true;
    } else if (r.type == DAT_TRUE) {
      next = i + 1;  // this entry is done; the phrase's next unknown word asks again
      return 0;
    } else {
      return 1;
    }
    cx_.unknown_count -= unknowns;
  }

  // Scope: the verb may narrow the candidates (and order them).
  if (!is_actor() && cands.n > 0) {
    push_obj(role_.other);
    push_obj(role_.prep);
    push_obj(actor_);
    const run_val r = eval(role_.verb, is_direct() ? PN_DOBJ_SCOPE : PN_IOBJ_SCOPE, 3);
    if (r.type == DAT_LIST) {
      mcmon objs[VOC_RES_MAX];
      const std::size_t total = std::min(list_objects(io_, r, objs, VOC_RES_MAX), VOC_RES_MAX);
      const bool num_last = cands.n >= 2 && cands.obj[cands.n - 1] == cx_.numObj;
      cand_list& scoped = w->kept;
      scoped.n = 0;
      for (std::size_t k = 0; k < total; ++k) {
        const mcmon o = objs[k];
        if (cands.has(o) && !scoped.has(o) && !(num_last && o == cx_.numObj))
          scoped.add(o, cands.flg[cands.find(o)]);
      }
      if (num_last) scoped.add(cx_.numObj, cands.flg[cands.n - 1]);
      cands = scoped;
    }
  }

  // Visible, valid, preferred.
  cand_list& pref = w->pref;
  cand_list& valid = w->valid;
  cand_list& visible = w->visible;
  for (std::size_t p = 0; p < cands.n; ++p) {
    const mcmon c = cands.obj[p];
    push_obj(actor_);
    if (logical(eval(c, PN_VISIBLE, 1))) visible.add(c, cands.flg[p]);
    if (!voc_valid(io_, c, role_.validprop, static_cast<int>(p), role_.actor, role_.verb)) continue;
    valid.add(c, cands.flg[p]);
    bool preferred = true;
    if (is_actor()) {
      preferred = logical(eval(c, PN_ACTOR_PREFERRED, 0));
    } else if (role_.verprop != 0) {
      hide_guard hide(*io_.vociotxt);
      if (role_.other != MCMONINV) push_obj(role_.other);
      push_obj(actor_);
      eval(c, role_.verprop, role_.other != MCMONINV ? 2 : 1);
      preferred = !hide.end();
    }
    if (preferred) pref.add(c, cands.flg[p]);
  }

  char text[NP_TEXT_SIZE];
  voc_phrase_text(cx_, np_reader{toks.ref, nullptr}, 0, toks.n, true, text, sizeof text);

  // A default object (one the game supplied, not typed) has no words to read a number from.
  if (pref.n == 0 && head.first_word && head.first_word == head.last_word &&
      voc_tok_number(head.first_word)) {
    set_number(io_, cx_.numObj, voc_token_number(head.first_word));
    return emit(cx_.numObj, head.first_word, head.last_word, NP_NUMBER) ? 0 : 1;
  }
  if (pref.n == 0 && valid.n == 0) {
    if (visible.n == 0)
      voc_msg(io_, VOC_MSG_NONE_HERE, {text});
    else if (is_actor())
      voc_msg(io_, VOC_MSG_CANNOT_TALK);
    else
      voc_cant_reach(io_, visible.obj, visible.n, role_.actor, role_.verb, role_.prep,
                     role_.defprop);
    return 1;
  }
  if (pref.n == 0) pref = valid;

  std::uint32_t common = pref.flg[0];
  for (std::size_t p = 1; p < pref.n; ++p) common &= pref.flg[p];
  if (pref.n == 1 || common != 0 || by_game) return accept(*w, head, count, common, text);
  return ask(*w, text);
}

int resolver::accept(work& w, const np_entry& head, std::int32_t count, std::uint32_t common,
                     const char* text) {
  cand_list& pref = w.pref;
  const phrase_toks toks(head);
  for (std::size_t p = 0; p < pref.n; ++p) {
    const mcmon o = pref.obj[p];
    if (!numbered(o)) continue;
    const std::uint32_t f = pref.flg[p];
    if (!(f & (NP_COUNT | NP_ANY))) {
      // One numbered object: the number typed in the phrase picks it.
      if (f & NP_PLURAL) {
        run_push_nil(*io_.vociorun);
      } else {
        int t = 0;
        while (t < toks.n && !voc_tok_number(toks.ref[t])) ++t;
        if (t == toks.n) {
          voc_msg(io_, VOC_MSG_BE_SPECIFIC, {text});
          return 1;
        }
        run_push_number(*io_.vociorun, voc_token_number(toks.ref[t]));
      }
      push_obj(role_.verb);
      push_obj(actor_);
      const run_val r = eval(o, PN_NUMBERED, 3);
      if (r.type == DAT_NIL) return 1;
      if (r.type != DAT_OBJECT) err_throw(*cx_.voccxerr, ERR_FAC_MORV, RUN_ERR_OBJECT);
      pref.obj[p] = static_cast<mcmon>(r.v);
      continue;
    }
    // A count or "any": the object's index method names the numbers to pick.
    const std::size_t many = count > 1 ? static_cast<std::size_t>(count) : 1;
    if (pref.n + many - 1 > VOC_RES_MAX) {
      voc_msg(io_, VOC_MSG_TOO_MANY);
      return 1;
    }
    std::copy_backward(pref.obj + p + 1, pref.obj + pref.n, pref.obj + pref.n + many - 1);
    std::copy_backward(pref.flg + p + 1, pref.flg + pref.n, pref.flg + pref.n + many - 1);
    pref.n += many - 1;
    for (std::size_t k = 1; k <= many; ++k) {
      run_push_number(*io_.vociorun, static_cast<std::int32_t>(k));
      const run_val idx = eval(o, PN_ANY_INDEX, 1);
      if (idx.type != DAT_NUMBER) err_throw(*cx_.voccxerr, ERR_FAC_MORV, RUN_ERR_NUMBER);
      run_push_number(*io_.vociorun, run_num(idx));
      push_obj(role_.verb);
      push_obj(actor_);
      const run_val r = eval(o, PN_NUMBERED, 3);
      if (r.type == DAT_NIL) return 1;
      if (r.type != DAT_OBJECT) err_throw(*cx_.voccxerr, ERR_FAC_MORV, RUN_ERR_OBJECT);
      pref.obj[p + k - 1] = static_cast<mcmon>(r.v);
      pref.flg[p + k - 1] = f;
    }
    p += many - 1;
  }

  std::uint32_t flags = 0;
  if (common & NP_COUNT) {
    // A count of none names nothing: said so, rather than carrying out the command on no
    // objects at all, which would print nothing.
    if (count < 1) {
      voc_msg(io_, VOC_MSG_UNSEEN_REF);
      return 1;
    }
    if (pref.n < static_cast<std::size_t>(count)) {
      voc_msg(io_, VOC_MSG_ONLY_SEE, {static_cast<int>(pref.n)});
      return 1;
    }
    pref.n = static_cast<std::size_t>(count);
    flags = NP_ALL;
  } else if (common & NP_ANY) {
    pref.n = std::min<std::size_t>(pref.n, 1);
    flags = NP_ALL;
  }
  for (std::size_t p = 0; p < pref.n; ++p) {
    const std::uint32_t f = flags | (pref.obj[p] == cx_.numObj ? NP_NUMBER : 0);
    if (!emit(pref.obj[p], head.first_word, head.last_word, f)) return 1;
  }
  return 0;
}

// What take_answer gives when the answer narrows the choice to several objects still: the
// question is asked again about them.
constexpr int ASK_AGAIN = -1;

int resolver::ask(work& w, const char* text) {
  cand_list& c = w.pref;
  for (int round = 0;; ++round) {
    if (group_equivalents(w) <= 1)
      return emit(c.obj[0], VOC_RES_WORD_ONES, VOC_RES_WORD_ONES, 0) ? 0 : 1;
    ask_which(w, text, round);
    if (!read_answer(w)) return 1;
    const int r = take_answer(w);
    if (r != ASK_AGAIN) return r;
  }
}

// Equivalent objects (interchangeable, of the same first class) are put side by side and
// count as one group; returns the number of groups.
std::size_t resolver::group_equivalents(work& w) {
  cand_list& c = w.pref;
  mcmcl& cl = *io_.vociorun->runcxmem;
  std::size_t groups = c.n;
  for (std::size_t k = 0; k < c.n; ++k) w.group[k] = k;
  for (std::size_t k = 0; k < c.n; ++k) {
    if (!logical(eval(c.obj[k], PN_EQUIVALENT, 0))) continue;
    const mcmon sc = obj_first_superclass(cl, c.obj[k]);
    if (sc == MCMONINV) continue;
    std::size_t at = k + 1;
    for (std::size_t m = k + 1; m < c.n; ++m) {
      if (obj_first_superclass(cl, c.obj[m]) != sc) continue;
      std::swap(c.obj[at], c.obj[m]);
      std::swap(c.flg[at], c.flg[m]);
      std::swap(w.group[at], w.group[m]);
      w.group[at++] = w.group[k];
    }
    if (at > k + 1) --groups;
  }
  return groups;
}

// The question: the game's disambig_fn, or "Which ... do you mean, the blue book, the red book
// or the green book?" (after the first round prefixed by "Let's try it again: ").
void resolver::ask_which(work& w, const char* text, int round) {
  cand_list& c = w.pref;
  txtcx& txt = *io_.vociotxt;
  if (cx_.voccxmem) txt_capture_set(txt, *cx_.voccxmem, false);
  txt_capture_reset(txt);
  if (cx_.disambig_fn != MCMONINV) {
    push_objects(io_, c.obj, c.n);
    run_push_string(*io_.vociorun,
                    bytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
    voc_call_fn(io_, cx_.disambig_fn, 2);
    return;
  }
  if (round > 0) voc_msg(io_, VOC_MSG_TRY_AGAIN);
  voc_msg(io_, VOC_MSG_WHICH, {text});
  std::size_t runs = 0;
  for (std::size_t k = 0; k < c.n; ++k) runs += k == 0 || w.group[k] != w.group[k - 1];
  std::size_t shown = 0;
  for (std::size_t k = 0; k < c.n;) {
    std::size_t end = k + 1;
    while (end < c.n && w.group[end] == w.group[k]) ++end;
    if (shown + 1 == runs) voc_msg(io_, VOC_MSG_WHICH_OR);
    eval(c.obj[k], end - k > 1 ? PN_A_NAME : PN_THE_NAME, 0);
    // Two choices read "the blue book or the red book", without a comma.
    if (++shown < runs) {
      if (runs == 2)
        voc_msg_always(io_, VOC_MSG_DEFAULT_SPACE);
      else
        voc_msg(io_, VOC_MSG_WHICH_COMMA);
    }
    k = end;
  }
  voc_msg(io_, VOC_MSG_WHICH_END);
}

// Reads the answer into `w.line` and `w.answer`, its tokens classified. False when there is
// none to take (an empty line, which calls empty_fn; a line that cannot be read as tokens).
bool resolver::read_answer(work& w) {
  voc_read_line(io_, w.line, sizeof w.line, VOC_PROMPT_WHICH);
  voc_tokbuf tb = w.answer.buf();
  const int ntok = voc_tokenize(io_, w.line, tb, true, true);
  if (ntok == 0) {
    if (cx_.empty_fn != MCMONINV) voc_call_fn(io_, cx_.empty_fn, 0);
    return false;
  }
  if (ntok < 0) return false;
  const std::int32_t unknown = cx_.unknown_count;
  cx_.unknown_count = 1;
  const int classified = voc_classify(io_, tb, w.answer.cls, cmd_, cmd_size_);
  cx_.unknown_count = unknown;
  if (classified != 0) {
    cx_.unknown_count = 0;
    return false;
  }
  return true;
}

// Takes the answer: "all", "both" or "any", or phrases that pick among the candidates (with
// "one", "ones" or "then" after them); anything else is a new command. Returns 0 when the
// choice is made, 1 when it failed or a new command waits, ASK_AGAIN when several candidates
// are left (they are then the candidates).
int resolver::take_answer(work& w) {
  cand_list& c = w.pref;
  char** toks = w.answer.ref;
  std::uint32_t* cls = w.answer.cls;
  constexpr std::uint32_t WORDS = WC_ARTICLE | WC_ADJECTIVE | WC_NOUN;
  int first_other = 0;
  while (!voc_tok_end(toks[first_other]) && (cls[first_other] & WORDS)) ++first_other;
  // A last word that is an adjective as well as a noun is read as an adjective first ("red"
  // for the red book rather than for red paint), and as a noun only if that finds nothing.
  int held = -1;
  std::uint32_t held_cls = 0;
  if (first_other > 0 && (cls[first_other - 1] & WC_ADJECTIVE) &&
      (cls[first_other - 1] & WC_NOUN)) {
    held = first_other - 1;
    held_cls = cls[held];
    cls[held] &= ~(WC_NOUN | WC_PLURAL);
  }
  auto give_back = [&] {
    if (held < 0) return false;
    cls[held] = held_cls;
    held = -1;
    return true;
  };

  for (;;) {
    if (voc_tok_is(toks[0], VOC_SW_ALL) || voc_tok_is(toks[0], VOC_SW_BOTH)) {
      const char* word = voc_tok_is(toks[0], VOC_SW_ALL) ? VOC_RES_WORD_ALL : VOC_RES_WORD_BOTH;
      for (std::size_t k = 0; k < c.n; ++k)
        if (!emit(c.obj[k], word, word, 0)) return 1;
      return 0;
    }
    if (voc_tok_is(toks[0], VOC_SW_ANY))
      return emit(c.obj[0], VOC_RES_WORD_ANY, VOC_RES_WORD_ANY, NP_ALL) ? 0 : 1;

    int end = 0;
    bool no_match = false;
    const int got = voc_read_list(io_, np_reader{toks, cls}, 0, end, false, w.answer_list, true,
                                  false, no_match);
    if (got < 0) return 1;
    bool answered = got > 0;
    for (int t = end; answered && !voc_tok_end(toks[t]); ++t)
      answered = voc_tok_is(toks[t], VOC_SW_ONE) || voc_tok_is(toks[t], VOC_SW_ONES) ||
                 voc_tok_is(toks[t], VOC_SW_THEN);
    if (!answered) {
      if (give_back()) continue;
      // Not an answer: the player has typed a new command.
      if (cmd_size_ > 0) std::snprintf(cmd_, cmd_size_, "%s", w.line);
      cx_.unknown_count = 0;
      cx_.redo_cmd = true;
      return 1;
    }

    cand_list& kept = w.kept;
    kept.n = 0;
    std::size_t phrases = 0;
    for (int k = 0; !np_is_end(w.answer_list[k]); ++k) {
      const np_entry& e = w.answer_list[k];
      if (k == 0 || e.first_word != w.answer_list[k - 1].first_word) ++phrases;
      if (e.obj != MCMONINV && c.has(e.obj) && !kept.has(e.obj))
        kept.add(e.obj, c.flg[c.find(e.obj)]);
    }
    if (kept.n > 0 && (kept.n <= phrases || voc_tok_is(toks[end], VOC_SW_ONES))) {
      for (std::size_t k = 0; k < kept.n; ++k)
        if (!emit(kept.obj[k], VOC_RES_WORD_ONES, VOC_RES_WORD_ONES, 0)) return 1;
      return 0;
    }
    if (kept.n > 0) {
      c = kept;  // still several: ask again about these
      return ASK_AGAIN;
    }
    if (give_back()) continue;
    voc_msg(io_, VOC_MSG_NOT_HERE);
    return 1;
  }
}

}  // namespace

bool voc_logical(vocio& io, const run_val& v) {
  if (v.type == DAT_TRUE) return true;
  // Game methods must answer true or nil; a number, object or other value is thrown as an error
  // rather than treated as true.
  if (v.type != DAT_NIL) err_throw(*io.vociovoc->voccxerr, ERR_FAC_MORV, RUN_ERR_LOGICAL);
  return false;
}

int voc_resolve(vocio& io, std::span<np_entry> out, const np_entry* in, const voc_res_role& role,
                const np_reader& rd, char* cmd, std::size_t cmd_size) {
  if (out.empty()) return 1;
  resolver r(io, out, role, rd, cmd, cmd_size);
  const int res = in ? r.run(in) : 0;
  // Writes the end entry after success and after an ordinary failure alike, so `out` can be walked
  // in both cases. A null `in` yields an empty list and counts as success.
  r.finish();
  return res;
}

bool voc_valid(vocio& io, mcmon obj, std::uint16_t validprop, int seq, mcmon actor, mcmon verb) {
  voccx& cx = *io.vociovoc;
  if (validprop == PN_ACTOR_OK) {
    if (defines(io, obj, PN_ACTOR_OK))
      return voc_logical(io, voc_eval_prop(io, obj, PN_ACTOR_OK, 0));
    verb = cx.actor_verb;
    validprop = PN_DOBJ_OK;
  }
  runcx& r = *io.vociorun;
  run_push_number(r, seq + 1);
  run_push_object(r, obj);
  run_push_object(r, actor_of(cx, actor));
  return voc_logical(io, voc_eval_prop(io, verb, validprop, 3));
}

void voc_cant_reach(vocio& io, const mcmon* objs, std::size_t count, mcmon actor, mcmon verb,
                    mcmon prep, std::uint16_t defprop) {
  voccx& cx = *io.vociovoc;
  runcx& r = *io.vociorun;
  const mcmon who = actor_of(cx, actor);
  if (defines(io, verb, PN_CANT_REACH)) {
    run_push_object(r, prep);
    if (defprop == PN_DOBJ_DEFAULTS) {
      run_push_nil(r);
      push_objects(io, objs, count);
    } else {
      push_objects(io, objs, count);
      run_push_nil(r);
    }
    run_push_object(r, who);
    voc_eval_prop(io, verb, PN_CANT_REACH, 4);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (count > 1) {
      voc_eval_prop(io, objs[i], PN_SHORT_NAME, 0);
      voc_msg(io, VOC_MSG_CANT_REACH_COLON);
    }
    run_push_object(r, who);
    voc_eval_prop(io, objs[i], PN_CANT_REACH, 1);
    txt_newline(*io.vociotxt);
  }
}

int voc_pronoun(vocio& io, mcmon pron, const voc_res_role& role, np_entry& out, const char* word,
                char code) {
  voccx& cx = *io.vociovoc;
  if (pron != MCMONINV && voc_valid(io, pron, role.validprop, 0, role.actor, role.verb)) {
    out = np_entry{pron, word, word, 0};
    return 0;
  }
  if (pron == MCMONINV) {
    // The game's own word for the pronoun, when it has one.
    char name[40];
    const std::string_view sw = voc_special_word(cx, code);
    const std::string_view use = sw.empty() ? std::string_view(word) : sw;
    const std::size_t len = std::min(use.size(), sizeof name - 1);
    std::memcpy(name, use.data(), len);
    name[len] = 0;
    voc_msg(io, VOC_MSG_UNKNOWN_REF_WITH, {static_cast<const char*>(name)});
  } else {
    voc_cant_reach(io, &pron, 1, role.actor, role.verb, role.prep, role.defprop);
  }
  return 1;
}

void voc_print_prefix(vocio& io, mcmon obj) {
  voc_eval_prop(io, obj, defines(io, obj, PN_MULTI_NAME) ? PN_MULTI_NAME : PN_SHORT_NAME, 0);
  voc_msg(io, VOC_MSG_PREFIX_COLON);
}

}  // namespace lumo
