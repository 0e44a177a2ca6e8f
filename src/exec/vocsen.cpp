// vocsen: the parser stack, command lines and sentences, actors, verbs of two words,
// prepositions, and commands rewritten by preparseCmd.
#include "exec/vocsen.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "errors/err.h"
#include "exec/execmd.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "output/txt.h"
#include "parser/vocmsg.h"
#include "parser/vocres.h"
#include "vocab/voc.h"

namespace lumo {

namespace {

// Every block of the parser stack starts at this alignment, so that lists of entries holding
// pointers can live there.
constexpr std::size_t STK_ALIGN = alignof(np_entry) > 4 ? alignof(np_entry) : 4;

bytes text_bytes(const char* text, std::size_t len) {
  return bytes(reinterpret_cast<const std::uint8_t*>(text), len);
}

bool tracing(const vocio& io) { return (io.vociovoc->voc_flags & VF_TRACE) != 0; }

// True at the end of a command: the end of the list, a "," or a ".".
bool cmd_end(const char* tok) {
  return voc_tok_end(tok) || voc_tok_is(tok, '.') || voc_tok_is(tok, ',');
}
bool separator(const char* tok) { return voc_tok_is(tok, '.') || voc_tok_is(tok, ','); }

// Whether `w1` and `w2` together name a verb.
bool two_word_verb(const voccx& cx, const char* w1, const char* w2) {
  voc_cursor cur;
  return voc_find(cx, cur, w1, w2, PN_VERB) != nullptr;
}

// The preposition object `word` names, or MCMONINV.
mcmon find_prep(const voccx& cx, const char* word) {
  voc_cursor cur;
  const voc_rel* r = voc_find(cx, cur, word, {}, PN_PREP);
  return r ? r->obj : MCMONINV;
}

// True when some token of the list is a word the vocabulary does not know at all.
bool has_unknown_word(const voccx& cx, char* const* toks) {
  for (std::size_t i = 0; !voc_tok_end(toks[i]); ++i)
    if (voc_token_classes(cx, toks[i]) == 0 && !voc_is_special(cx, toks[i], VOC_SW_OF)) return true;
  return false;
}

// Copies the tokens `from` up to (not including) `to` of a list into `out`, a list of its own.
void copy_tokens(char* const* from, char* const* to, voc_tokbuf& out) {
  std::size_t used = 0, n = 0;
  for (char* const* t = from; t != to; ++t) {
    const std::size_t len = voc_token_size(*t);
    std::memcpy(out.text + used, *t, len + 1);
    out.ref[n++] = out.text + used;
    used += len + 1;
  }
  out.text[used] = 0;
  out.ref[n] = out.text + used;
}

// Turns the list preparseCmd returned into tokens of `out`: VOC_MSG_PREPARSE_LIST when an
// element is not a string, VOC_MSG_PREPARSE_TOO_LONG when the words do not fit the text
// buffer, 0 when they do.
int store_rewrite(errcx& ec, bytes list, voc_rewrite& out) {
  const bytes content = lst_content(ec, list);
  for (bytes rest = content; !rest.empty();) {
    const std::uint8_t type = rest[0];
    lst_skip_element(ec, rest);
    if (type != DAT_STRING) return VOC_MSG_PREPARSE_LIST;
  }
  std::size_t used = 0, n = 0;
  auto put = [&](char c) {
    if (used >= VOC_REWRITE_SIZE) return false;
    out.text[used++] = c;
    return true;
  };
  for (bytes rest = content; !rest.empty();) {
    const bytes el = rest;
    lst_skip_element(ec, rest);
    const bytes blk = blk_checked(ec, LST_ERR_BAD_STRING, el.subspan(1));
    bytes s = blk.subspan(2);
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] == 0) s = s.first(i);  // a word ends at a NUL byte
    if (s.empty()) continue;          // an empty word is no token
    if (n + 1 >= VOC_TOKREF_SIZE) return VOC_MSG_PREPARSE_TOO_LONG;
    const std::size_t start = used;
    if (s[0] == '"' || s[0] == '\'') {
      // A quoted string, as the tokenizer stores one: the marker, a length counting itself,
      // the text up to the closing quote with every backslash doubled.
      if (!put('"') || !put(0) || !put(0)) return VOC_MSG_PREPARSE_TOO_LONG;
      std::size_t i = 1;
      for (; i < s.size() && s[i] != s[0]; ++i) {
        if (s[i] == '\\' && !put('\\')) return VOC_MSG_PREPARSE_TOO_LONG;
        if (!put(static_cast<char>(s[i]))) return VOC_MSG_PREPARSE_TOO_LONG;
      }
      st_u16(reinterpret_cast<std::uint8_t*>(out.text + start + 1),
             static_cast<std::uint16_t>(used - start - 1));
    } else {
      for (std::uint8_t c : s)
        if (!put(static_cast<char>(c))) return VOC_MSG_PREPARSE_TOO_LONG;
    }
    if (!put(0)) return VOC_MSG_PREPARSE_TOO_LONG;
    out.ref[n++] = out.text + start;
  }
  out.text[used] = 0;  // the final empty text (the buffer has a byte beyond the words)
  out.ref[n] = out.text + used;
  return 0;
}

// One run of the sentence parser over a sentence's tokens.
struct sentence {
  voccmd& cx;
  vocio& io;
  voccx& vc;
  voc_tokbuf& orig;  // the sentence as typed
  voc_sentbuf& sb;
  char* cmd;
  std::size_t cmd_size;
  mcmon& actor;

  voc_tokbuf cur;  // the tokens being read: the sentence's or a rewrite's
  int pos = 0;
  int result = 0;          // of the last command executed
  bool executed = false;   // some command of this sentence has run
  bool rewritten = false;  // preparseCmd has rewritten a command of this sentence
  bool in_rewrite = false;
  int saved_pos = 0;

  // The command being read.
  const char* verb = nullptr;
  const char* verb2 = nullptr;
  int cmd_start = 0;
  mcmon prep = MCMONINV;

  // How reading one command ended: the sentence goes on with the next command, or it ends
  // with a value.
  struct step {
    bool stop;
    int value;
  };
  static step go() { return {false, 0}; }
  static step stop(int v) { return {true, v}; }

  char* const* toks() const { return cur.ref; }
  np_reader rd() const { return {cur.ref, sb.cls}; }
  bool at_end(int i) const { return voc_tok_end(cur.ref[i]); }
  bool has(int i, std::uint32_t mask) const { return !at_end(i) && (sb.cls[i] & mask); }
  bool end_of_cmd(int i) const { return cmd_end(cur.ref[i]); }
  int count() const { return static_cast<int>(voc_token_count(cur.ref)); }

  int run() {
    cur = orig;
    for (;;) {
      if (result == VOC_REWRITTEN) {
        if (rewritten) {
          voc_msg(io, VOC_MSG_PREPARSE_LOOP);
          return 1;
        }
        rewritten = true;
        if (sb.rewrite->status != 0) {
          voc_msg(io, sb.rewrite->status);
          return 1;
        }
        saved_pos = pos;
        in_rewrite = true;
        cur = sb.rewrite->buf();
        if (voc_classify(io, cur, sb.cls, cmd, cmd_size) != 0) return 1;
        pos = 0;
        result = 0;
      } else if (result != 0) {
        return result;
      }
      while (!at_end(pos) && separator(cur.ref[pos])) ++pos;
      if (at_end(pos)) {
        if (!in_rewrite) return 0;
        // Back to the sentence as typed, after the command that was rewritten.
        in_rewrite = false;
        cur = orig;
        pos = saved_pos;
        if (voc_classify(io, cur, sb.cls, cmd, cmd_size) != 0) return 1;
        continue;
      }
      if (executed) txt_print(*io.vociotxt, "\\b");
      const step s = command();
      if (s.stop) return s.value;
    }
  }

  // Runs the command read so far, as it stands.
  void execute(np_entry* dobj, np_entry* iobj) {
    if (tracing(io)) {
      char line[2 * VOC_TOKBUF_SIZE + 40];
      std::snprintf(line, sizeof line, ". executing verb:  %s %s\\n", verb, verb2 ? verb2 : "");
      txt_print(*io.vociotxt, line);
    }
    voc_cmdargs a;
    a.actor = actor;
    a.prep = prep;
    a.verb_word = verb;
    a.verb_word2 = verb2;
    a.dobj = dobj;
    a.iobj = iobj;
    a.dobj_rd = rd();
    a.iobj_rd = rd();
    a.toks = cur.ref + cmd_start;
    a.ntoks = static_cast<std::size_t>(pos - cmd_start);
    a.rewrite = sb.rewrite;
    a.cmd = cmd;
    a.cmd_size = cmd_size;
    result = voc_execute(cx, a);
    executed = true;
  }

  // Executes the command when it ends at the current position.
  bool try_execute() {
    if (!end_of_cmd(pos)) return false;
    execute(sb.dobj, sb.iobj);
    return true;
  }

  // Reads a noun list at `at` into `out`.
  int read_list(int at, int& end, bool complain, np_entry* out, bool& no_match) {
    no_match = false;
    end = at;
    return voc_read_list(io, rd(), at, end, complain, std::span<np_entry>(out, NP_LIST_SIZE), true,
                         false, no_match);
  }

  // The sentence could not be read as a command: preparseCmd may still make something of it.
  step not_recognised() {
    pos = count();
    const int r = voc_preparse_cmd(io, cur.ref + cmd_start,
                                   static_cast<std::size_t>(pos - cmd_start), *sb.rewrite);
    if (r == VOC_REWRITTEN) {
      result = r;
      return go();
    }
    if (r == VOC_DROPPED) return stop(0);
    voc_msg(io, VOC_MSG_NOT_UNDERSTOOD);
    return stop(1);
  }

  // Reads (and runs) one command at `pos`.
  step command() {
    if (const auto s = read_verb()) return *s;
    bool prep_first = false;
    if (const auto s = read_verb_prep(prep_first)) return *s;
    np_entry* first_list = nullptr;
    if (const auto s = read_first_list(prep_first, first_list)) return *s;
    if (try_execute()) return go();
    if (prep == MCMONINV && has(pos, WC_PREP)) return read_indirect();
    return read_second_list(first_list);
  }

  // The steps of command(): each gives how the command ended, or nothing when it goes on.

  // An actor addressed ("bob, ..."), then the verb; the command runs when it ends there.
  std::optional<step> read_verb() {
    int end = pos;
    const mcmon a = voc_actor(io, rd(), pos, end, sb.dobj, sb.iobj, cmd, cmd_size);
    if (a != MCMONINV) {
      actor = a;
      pos = end;
    } else if (end != pos) {
      return stop(1);
    }

    if (!has(pos, WC_VERB)) {
      voc_msg(io, VOC_MSG_NO_VERB);
      return stop(1);
    }
    verb = cur.ref[pos];
    verb2 = nullptr;
    cmd_start = pos++;
    prep = MCMONINV;
    sb.dobj[0] = np_end();
    sb.iobj[0] = np_end();
    if (try_execute()) return go();
    return std::nullopt;
  }

  // A preposition right after the verb: the verb's second word, or the start of an indirect
  // object ("look at lamp"), which sets `prep_first`.
  std::optional<step> read_verb_prep(bool& prep_first) {
    if (!has(pos, WC_PREP)) return std::nullopt;
    if (two_word_verb(vc, verb, cur.ref[pos])) {
      verb2 = cur.ref[pos++];
      if (try_execute()) return go();
    } else if (const mcmon p = find_prep(vc, cur.ref[pos]); p != MCMONINV) {
      bool first = true;
      if (sb.cls[pos] & WC_NOUN) {
        first = false;
      } else if (sb.cls[pos] & WC_ADJECTIVE) {
        int j = pos + 1;
        while (has(j, WC_ADJECTIVE)) ++j;
        first = !has(j, WC_NOUN);
      }
      if (first) {
        prep = p;
        prep_first = true;
        ++pos;
      }
    }
    return std::nullopt;
  }

  // The first noun list, in `first_list` (the indirect objects' after a first preposition).
  std::optional<step> read_first_list(bool prep_first, np_entry*& first_list) {
    int end = pos;
    for (;;) {
      first_list = prep_first ? sb.iobj : sb.dobj;
      bool no_match = false;
      const int n = read_list(pos, end, false, first_list, no_match);
      if (n > 0) {
        pos = end;
        return std::nullopt;
      }
      first_list[0] = np_end();
      if (no_match) {
        read_list(pos, end, true, first_list, no_match);
        return stop(1);
      }
      if (n < 0) return stop(1);
      if (prep_first && has(pos - 1, WC_NOUN | WC_ADJECTIVE)) {
        // The preposition is a word of the phrase after all.
        prep_first = false;
        prep = MCMONINV;
        --pos;
        continue;
      }
      return not_recognised();
    }
  }

  // A preposition and the indirect object ("put coin in slot"), or the verb's second word
  // after the objects ("pick lamp up").
  step read_indirect() {
    int end = pos;
    int p = pos;
    if (end_of_cmd(p + 1)) {
      if (!verb2 && two_word_verb(vc, verb, cur.ref[p])) {
        verb2 = cur.ref[p];
        ++pos;
        execute(sb.dobj, sb.iobj);
        return go();
      }
      voc_msg(io, VOC_MSG_UNUSED_WORDS);
      return stop(1);
    }
    if (!verb2 && has(p + 1, WC_PREP) && !at_end(p + 2) && two_word_verb(vc, verb, cur.ref[p])) {
      // "pick lamp up from table": "up" belongs to the verb when no phrase starts at "from".
      bool no_match = false;
      int e = p + 1;
      if (read_list(p + 1, e, false, sb.iobj, no_match) <= 0) {
        verb2 = cur.ref[p];
        p = ++pos;
      }
      sb.iobj[0] = np_end();
    }
    bool no_match = false;
    const int n = read_list(p + 1, end, true, sb.iobj, no_match);
    if (n < 0) return stop(1);
    if (n == 0) {
      sb.iobj[0] = np_end();
      // Words that name nothing together have been reported: the sentence was understood.
      if (no_match) return stop(1);
      return not_recognised();
    }
    const mcmon po = find_prep(vc, cur.ref[p]);
    if (po == MCMONINV) {
      voc_msg(io, VOC_MSG_WORD_MISUSED, {cur.ref[p]});
      return stop(1);
    }
    prep = po;
    pos = end;
    if (try_execute()) return go();
    if (!verb2 && two_word_verb(vc, verb, cur.ref[pos])) {
      verb2 = cur.ref[pos++];
      if (try_execute()) return go();
      voc_msg(io, VOC_MSG_UNUSED_WORDS);
    } else {
      voc_msg(io, VOC_MSG_UNUSED_WORDS, VOC_MSG_UNUSED_WORDS_THAT, {});
    }
    return stop(1);
  }

  // Two bare noun phrases ("give troll axe"): the first is the indirect object. The second
  // list goes to whichever buffer the first one does not occupy.
  step read_second_list(np_entry* first_list) {
    int end = pos;
    np_entry* second_list = first_list == sb.dobj ? sb.iobj : sb.dobj;
    bool no_match = false;
    const int n = read_list(pos, end, false, second_list, no_match);
    if (n < 0) return stop(1);
    if (n == 0) {
      second_list[0] = np_end();
      return not_recognised();
    }
    pos = end;
    if (!verb2 && !at_end(pos) && two_word_verb(vc, verb, cur.ref[pos])) verb2 = cur.ref[pos++];
    if (!end_of_cmd(pos)) {
      voc_msg(io, VOC_MSG_EXTRA_WORDS);
      return stop(1);
    }
    if (prep == MCMONINV) {
      voc_cursor vcur;
      if (const voc_rel* v = voc_find(vc, vcur, verb, verb2 ? verb2 : "", PN_VERB)) {
        voc_run_reset(*io.vociorun);
        const run_val pv = voc_eval_prop(io, v->obj, PN_PAIR_PREP, 0);
        if (pv.type == DAT_OBJECT) prep = static_cast<mcmon>(pv.v);
      }
      if (prep == MCMONINV) prep = find_prep(vc, "to");
    }
    execute(second_list, first_list);
    return go();
  }
};

}  // namespace

// ---- the parser stack ----

void voc_stk_ini(voccmd& cx, std::size_t size) {
  if (!cx.voccmdstk) {
    errcx& ec = *cx.voccmdio->vociovoc->voccxerr;
    cx.voccmdstk.reset(static_cast<std::uint8_t*>(mcm_alloc_checked(ec, size, "voc_stk_ini")));
    cx.voccmdsiz = size;
  }
  cx.voccmdtop = 0;
}

void* voc_stk_alloc(voccmd& cx, std::size_t size) {
  const std::size_t n = (size + STK_ALIGN - 1) / STK_ALIGN * STK_ALIGN;
  if (!cx.voccmdstk || n < size || n > cx.voccmdsiz - cx.voccmdtop)
    err_throw(*cx.voccmdio->vociovoc->voccxerr, ERR_FAC_MORV, VOC_ERR_STACK);
  void* p = cx.voccmdstk.get() + cx.voccmdtop;
  cx.voccmdtop += n;
  return p;
}

// ---- preparseCmd ----

int voc_preparse_cmd(vocio& io, char* const* toks, std::size_t count, voc_rewrite& out) {
  voccx& vc = *io.vociovoc;
  if (vc.preparseCmd == MCMONINV) return 0;
  std::uint8_t list[VOC_PREPARSE_LIST];
  std::size_t n = 2;
  for (std::size_t i = 0; i < count; ++i) {
    char word[VOC_TOKBUF_SIZE + 3];
    const std::size_t len = voc_token_text(toks[i], word, sizeof word);
    if (n + 3 + len > sizeof list) break;
    list[n] = DAT_STRING;
    st_u16(list + n + 1, static_cast<std::uint16_t>(len + 2));
    std::memcpy(list + n + 3, word, len);
    n += 3 + len;
  }
  st_u16(list, static_cast<std::uint16_t>(n));
  runcx& r = *io.vociorun;
  voc_run_reset(r);
  run_push(r, val_block(DAT_LIST, bytes(list, n)));
  const run_val res = voc_call_fn(io, vc.preparseCmd, 1);
  if (res.type == DAT_LIST) {
    out.status = store_rewrite(*vc.voccxerr, run_block(r, res), out);
    return VOC_REWRITTEN;
  }
  return res.type == DAT_NIL ? VOC_DROPPED : 0;
}

// ---- actors ----

mcmon voc_actor(vocio& io, const np_reader& rd, int start, int& end, np_entry* list, np_entry* out,
                char* cmd, std::size_t cmd_size) {
  voccx& vc = *io.vociovoc;
  bool no_match = false;
  int e = start;
  const int n = voc_read_list(io, rd, start, e, false, std::span<np_entry>(list, NP_LIST_SIZE),
                              false, true, no_match);
  if (n > 0 && voc_tok_is(rd.toks[e], ',')) {
    voc_res_role role;
    role.defprop = PN_DOBJ_DEFAULTS;
    const mcmon first = list[0].obj;
    role.validprop = first == MCMONINV || obj_find_prop(*vc.voccxmem, first, PN_ACTOR_OK, false).ofs
                         ? PN_ACTOR_OK
                         : PN_DOBJ_OK;
    role.verprop = 20;
    role.actor = vc.me;
    role.verb = vc.actor_verb;
    const int r =
        voc_resolve(io, std::span<np_entry>(out, NP_LIST_SIZE), list, role, rd, cmd, cmd_size);
    list[0] = np_end();
    if (r != 0) {
      out[0] = np_end();
      end = e;
      return MCMONINV;
    }
    std::size_t count = 0;
    while (!np_is_end(out[count])) ++count;
    const mcmon who = count ? out[0].obj : MCMONINV;
    out[0] = np_end();
    if (count > 1) {
      voc_msg(io, VOC_MSG_ONE_ACTOR);
      end = start + 1;
      return MCMONINV;
    }
    if (count == 0) {
      end = start;
      return MCMONINV;
    }
    end = e + 1;
    return who;
  }
  list[0] = np_end();
  end = n < 0 ? start + 1 : start;
  return MCMONINV;
}

// ---- sentences ----

int voc_sentence(voccmd& cx, voc_tokbuf& tb, char* cmd, std::size_t cmd_size, mcmon& actor) {
  vocio& io = *cx.voccmdio;
  voc_stk_mark mark(cx);
  voc_sentbuf sb;
  sb.dobj = voc_stk_array<np_entry>(cx, NP_LIST_SIZE);
  sb.iobj = voc_stk_array<np_entry>(cx, NP_LIST_SIZE);
  sb.cls = voc_stk_array<std::uint32_t>(cx, VOC_TOKREF_SIZE);
  sb.rewrite = new (voc_stk_alloc(cx, sizeof(voc_rewrite))) voc_rewrite;
  if (voc_classify(io, tb, sb.cls, cmd, cmd_size) != 0) return 1;
  sentence s{cx, io, *io.vociovoc, tb, sb, cmd, cmd_size, actor, tb};
  return s.run();
}

// ---- command lines ----

int voc_command(voccmd& cx, char* cmd, std::size_t size) {
  vocio& io = *cx.voccmdio;
  voccx& vc = *io.vociovoc;
  runcx& r = *io.vociorun;
  voc_stk_ini(cx, VOC_STACK_SIZE);
  voc_stk_mark mark(cx);
  voc_tokbuf line{voc_stk_array<char>(cx, VOC_TOKBUF_SIZE), VOC_TOKBUF_SIZE,
                  voc_stk_array<char*>(cx, VOC_TOKREF_SIZE), VOC_TOKREF_SIZE};

  txt_set_actor(*io.vociotxt, vc.me);
  vc.voc_flags = static_cast<std::uint8_t>(vc.voc_flags & ~VF_SKIP_REST);
  if (size == 0) return 0;
  cmd[size - 1] = 0;

  if (vc.preparse_fn != MCMONINV) {
    voc_run_reset(r);
    run_push_string(r, text_bytes(cmd, std::strlen(cmd)));
    const run_val res = voc_call_fn(io, vc.preparse_fn, 1);
    if (res.type == DAT_NIL) return 0;
    if (res.type == DAT_STRING) {
      const bytes s = run_block(r, res).subspan(2);
      const std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
      std::memcpy(cmd, s.data(), n);
      cmd[n] = 0;
    }
  }

  const int ntok = voc_tokenize(io, cmd, line, true, false);
  if (ntok < 0) return 0;
  int pos = 0;
  while (!voc_tok_end(line.ref[pos]) && separator(line.ref[pos])) ++pos;
  if (voc_tok_end(line.ref[pos])) {
    voc_run_reset(r);
    if (vc.empty_fn != MCMONINV) voc_call_fn(io, vc.empty_fn, 0);
    return 0;
  }

  // Each sentence is read from a copy of its own tokens, so that an "oops" correction that
  // rebuilds it cannot spill into the sentences after it.
  voc_tokbuf sent{voc_stk_array<char>(cx, VOC_TOKBUF_SIZE), VOC_TOKBUF_SIZE,
                  voc_stk_array<char*>(cx, VOC_TOKREF_SIZE), VOC_TOKREF_SIZE};
  mcmon actor = MCMONINV;
  for (;;) {
    int end = pos;
    while (!voc_tok_end(line.ref[end]) && !voc_tok_is(line.ref[end], '.')) ++end;
    copy_tokens(line.ref + pos, line.ref + end, sent);
    vc.unknown_count = 0;
    while (voc_sentence(cx, sent, cmd, size, actor) != 0) {
      // A second reading starts the unknown-word dialogue; without an unknown word of its
      // own the sentence would only fail the same way again.
      if (vc.unknown_count < 1 || !has_unknown_word(vc, sent.ref)) return 1;
    }
    if (vc.voc_flags & VF_SKIP_REST) return 0;
    pos = end;
    while (!voc_tok_end(line.ref[pos]) && separator(line.ref[pos])) ++pos;
    if (voc_tok_end(line.ref[pos])) break;
    txt_print(*io.vociotxt, "\\b");
  }
  return 0;
}

}  // namespace lumo
