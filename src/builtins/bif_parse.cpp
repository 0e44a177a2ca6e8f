// bif_parse: the parser built-ins: setit, objwords, addword, delword, getwords, verbinfo,
// parserSetMe and parserGetMe.
#include "builtins/bif_parse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "errors/err.h"
#include "objects/lst.h"
#include "parser/vocnp.h"
#include "parser/voctok.h"
#include "vocab/voc.h"
#include "vocab/voc_undo.h"

namespace lumo {

namespace {

constexpr std::size_t OBJWORDS_AREA = 128;  // the list of words is put together in this

voccx& voc_of(bifcx& cx) { return *cx.bifcxrun->runcxvoc; }

// Appends a string element of `text` to the list being built in `blk`.
void add_string(std::vector<std::uint8_t>& blk, std::string_view text) {
  // The length field counts its own two bytes and goes low byte first: for "lamp" len is 6, so the
  // element is the type byte, 06 00 and the four letters, seven bytes in all.
  const std::size_t len = text.size() + 2;
  blk.push_back(DAT_STRING);
  blk.push_back(static_cast<std::uint8_t>(len & 0xFF));
  blk.push_back(static_cast<std::uint8_t>(len >> 8));
  blk.insert(blk.end(), text.begin(), text.end());
}

// Pushes the list whose `size` bytes `blk` holds, elements after two bytes left for its
// length.
void push_list(runcx& rcx, const std::uint8_t* blk, std::size_t size) {
  // The first two bytes of `blk` are placeholders and are not copied; a size of 2 is the empty
  // list, with nothing to copy.
  std::uint8_t* p = bif_reserve(rcx, size);
  if (size > 2) std::memcpy(p + 2, blk + 2, size - 2);
  run_push_reserved(rcx, DAT_LIST);
}
void push_list(runcx& rcx, const std::vector<std::uint8_t>& blk) {
  push_list(rcx, blk.data(), blk.size());
}

// The object, part of speech and (for addword and delword) string of the vocabulary
// built-ins, the part of speech checked. The string's block stays in the heap until the next
// push.
struct word_args {
  mcmon obj;
  std::uint8_t pos;
  bytes str;
};
word_args pop_word_args(bifcx& cx, int argc, int want, const char* name) {
  runcx& rcx = *cx.bifcxrun;
  bif_argc(cx, argc, want);
  word_args a;
  // The object is on top of the stack, then the property, then the string, so the pops must keep
  // this order.
  a.obj = run_pop_object(rcx);
  const std::uint16_t prop = run_pop_property(rcx);
  if (want == 3) a.str = run_block(rcx, run_pop_string(rcx));
  // The range is tested on the full 16-bit number, before the cast below cuts it to a byte.
  if (prop < PN_VERB || prop > PN_PLURAL) bif_value_error(cx, name);
  a.pos = static_cast<std::uint8_t>(prop);
  return a;
}

struct word_list {
  std::uint8_t pos;
  std::vector<std::string> words;
};

// Callback for voc_each; `data` is the caller's word_list. Relations flagged as deleted are still
// handed in, so they are filtered here, and a two-word entry becomes one string joined by a space.
void collect_words(void* data, const voc_word& w, const voc_rel& r) {
  auto& l = *static_cast<word_list*>(data);
  if (r.pos != l.pos || (r.flags & REL_DELETED)) return;
  std::string s(w.word1());
  if (w.len2) s.append(" ").append(w.word2());
  l.words.push_back(std::move(s));
}

}  // namespace

// With one argument this sets `it` or the `them` list and clears the other. With two, the number
// picks the pronoun and the `them` list is emptied whatever the number is; nil stores MCMONINV.
void bif_setit(bifcx& cx, int argc) {
  runcx& rcx = *cx.bifcxrun;
  voccx& v = voc_of(cx);
  bif_argc(cx, argc, 1, 2);
  if (argc == 2) {
    mcmon obj = MCMONINV;
    if (run_top_type(rcx) == DAT_NIL)
      run_pop(rcx);
    else
      obj = run_pop_object(rcx);
    const std::int32_t which = run_pop_number(rcx);
    v.them_count = 0;
    if (which == 0)
      v.it_obj = obj;
    else if (which == 1)
      v.him_obj = obj;
    else if (which == 2)
      v.her_obj = obj;
    return;
  }
  switch (run_top_type(rcx)) {
    case DAT_LIST: {
      const run_val l = run_pop(rcx);
      errcx& ec = *cx.bifcxerr;
      std::size_t n = 0;
      for (bytes rest = lst_content(ec, run_value(rcx, l).blk); !rest.empty();) {
        const bytes el = rest;
        lst_skip_element(ec, rest);
        // `el` still starts at the element while `rest` has moved past it, so the difference in
        // size is the element's length: 3 for an object, its type byte and a 16-bit number. Other
        // types, and objects beyond VOC_THEM_MAX, are dropped silently.
        if (el[0] == DAT_OBJECT && el.size() - rest.size() >= 3 && n < VOC_THEM_MAX)
          v.them_list[n++] = ld_u16(el.data() + 1);
      }
      v.them_count = static_cast<std::uint16_t>(n);
      v.it_obj = MCMONINV;
      return;
    }
    case DAT_NIL:
      run_pop(rcx);
      v.it_obj = MCMONINV;
      v.them_count = 0;
      return;
    default:
      v.it_obj = run_pop_object(rcx);
      v.them_count = 0;
      return;
  }
}

void bif_objwords(bifcx& cx, int argc) {
  runcx& rcx = *cx.bifcxrun;
  voccx& v = voc_of(cx);
  bif_argc(cx, argc, 1);
  const std::int32_t which = run_pop_number(rcx);
  // Another number gives nil, whereas 1 or 2 without a current phrase gives an empty list.
  if (which != 1 && which != 2) {
    run_push_nil(rcx);
    return;
  }
  const np_entry* e = which == 1 ? v.cur_dobj_phrases : v.cur_iobj_phrases;
  std::vector<std::uint8_t> blk(2);
  if (e && e->first_word) {
    // The phrase's tokens, as many as the working area holds.
    for (const char* t = e->first_word; !voc_tok_end(t); t = voc_next_token(t)) {
      char text[OBJWORDS_AREA];
      const std::size_t len = voc_token_text(t, text, sizeof text);
      // Each word costs 3 bytes plus its text, and blk already counts the 2 for the list length.
      // Five-letter words take 8 each: fifteen reach 122, and a sixteenth would make 130, so the
      // list ends there with whole words only.
      if (len == 0 || blk.size() + 3 + len > OBJWORDS_AREA) break;
      add_string(blk, std::string_view(text, len));
      // Tested after the word is added, because last_word belongs to the phrase.
      if (t == e->last_word) break;
    }
  }
  push_list(rcx, blk);
}

void bif_addword(bifcx& cx, int argc) {
  voccx& v = voc_of(cx);
  const word_args a = pop_word_args(cx, argc, 3, "addword");
  std::uint8_t flags = REL_ADDED;
  const voc_obj* rec = voc_objrec(v, a.obj);
  if (rec && (rec->flags & OBJREC_CLASS)) flags |= REL_CLASS;
  // a.str points into the heap, so both calls use it before anything is pushed. The undo record
  // follows the add, so an add that ends in an error signal leaves no record.
  voc_add_string(v, a.pos, a.obj, flags, a.str);
  voc_undo_word(v, UNDO_VOC_WORD_ADDED, flags, a.pos, a.obj, a.str);
}

void bif_delword(bifcx& cx, int argc) {
  const word_args a = pop_word_args(cx, argc, 3, "delword");
  voc_delete(voc_of(cx), a.obj, a.str, a.pos, false, false, true);
}

void bif_getwords(bifcx& cx, int argc) {
  const word_args a = pop_word_args(cx, argc, 2, "getwords");
  word_list l{a.pos, {}};
  // The words are gathered as copies first; an object without any gives an empty list, not nil.
  voc_each(voc_of(cx), a.obj, collect_words, &l);
  std::vector<std::uint8_t> blk(2);
  for (const std::string& w : l.words) add_string(blk, w);
  push_list(*cx.bifcxrun, blk);
}

void bif_verbinfo(bifcx& cx, int argc) {
  runcx& rcx = *cx.bifcxrun;
  bif_argc(cx, argc, 1, 2);
  const mcmon verb = run_pop_object(rcx);
  const mcmon prep = argc == 2 ? run_pop_object(rcx) : MCMONINV;
  const voc_tpl t = voc_get_template(voc_of(cx), verb, prep);
  if (!t.found) {
    run_push_nil(rcx);
    return;
  }
  // At most three property pointers and a logical.
  std::uint8_t blk[2 + 3 * 3 + 1];
  // One argument ends at 2 + 2 * 3 = 8 bytes, two at 2 + 3 * 3 + 1 = 12, which fills blk exactly;
  // a further element needs a larger array.
  std::size_t len = 2;
  auto add_prop = [&](std::size_t field) {
    blk[len++] = DAT_PROPPTR;
    blk[len++] = t.entry[field];
    blk[len++] = t.entry[field + 1];
  };
  add_prop(TPL_VERIFY_DOBJ);
  if (argc == 1) {
    add_prop(TPL_ACTION_DOBJ);
  } else {
    add_prop(TPL_VERIFY_IOBJ);
    add_prop(TPL_ACTION_IOBJ);
    // The flags are read only for a long template; otherwise the last element is nil.
    blk[len++] = t.is_long && (t.entry[TPL_FLAGS] & TPL_DOBJ_FIRST) ? DAT_TRUE : DAT_NIL;
  }
  push_list(rcx, blk, len);
}

void bif_parserSetMe(bifcx& cx, int argc) {
  runcx& rcx = *cx.bifcxrun;
  voccx& v = voc_of(cx);
  bif_argc(cx, argc, 1);
  const mcmon obj = run_pop_object(rcx);
  if (obj == MCMONINV) bif_value_error(cx, "parserSetMe");
  // The old `me` is recorded before it is overwritten, and only when the undo hooks are set and
  // report a savepoint to go back to.
  if (v.voccxundo.record && v.voccxundo.has_savepoint && v.voccxundo.has_savepoint(v.voccxundo.ctx))
    voc_undo_record_me(v, v.me);
  v.me = obj;
}

void bif_parserGetMe(bifcx& cx, int argc) {
  runcx& rcx = *cx.bifcxrun;
  bif_argc(cx, argc, 0);
  run_push_object(rcx, voc_of(cx).me);
}

}  // namespace lumo
