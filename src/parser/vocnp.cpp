// vocnp: reading noun phrases and lists of them, the objects each word names, and the
// retries that shorten a phrase whose words name no object together.
#include "parser/vocnp.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>

#include "output/txt.h"
#include "parser/vocmsg.h"
#include "parser/voctok.h"
#include "vocab/voc.h"

namespace lumo {

namespace {

bool tracing(const vocio& io) { return (io.vociovoc->voc_flags & VF_TRACE) != 0; }
void trace(vocio& io, const char* text) {
  if (tracing(io)) txt_print(*io.vociotxt, text);
}

// The objects of a word or a phrase, with a plural mark each.
struct objset {
  mcmon obj[NP_WORD_MAX];
  std::uint8_t mark[NP_WORD_MAX];
  std::size_t n = 0;
};

// Reading one phrase: the token list and the helpers that look at it.
struct phrase_reader {
  vocio& io;
  const voccx& cx;
  const np_reader& rd;

  bool at_end(int i) const { return voc_tok_end(rd.toks[i]); }
  // True when token i exists and has one of the classes in `mask`.
  bool has(int i, std::uint32_t mask) const { return !at_end(i) && (rd.classes[i] & mask); }
  bool is_of(int i) const { return !at_end(i) && voc_is_special(cx, rd.toks[i], VOC_SW_OF); }
  bool is_number(int i) const { return voc_tok_number(rd.toks[i]); }
  bool is(int i, char code) const { return voc_tok_is(rd.toks[i], code); }
};

// Collects the objects of the tokens after `first` up to `end` (exclusive) into `cur`, skipping
// "of" words and articles: each word's objects intersected with those so far. Without
// `have_set` (after a count) the first word that names anything gives the set whole. False
// when no object is left.
bool collect(const phrase_reader& p, int first, int end, int of_pos, bool have_set, objset& cur) {
  objset word;
  for (int t = first + 1; t < end; ++t) {
    if (p.is_of(t) || p.has(t, WC_ARTICLE)) continue;
    word.n = voc_word_objects(p.io, p.rd, first, t, end, of_pos, word.obj, word.mark);
    if (!have_set) {
      if (word.n == 0) continue;
      cur = word;
      have_set = true;
      continue;
    }
    cur.n = voc_intersect(cur.obj, cur.mark, cur.n, word.obj, word.mark, word.n);
    if (cur.n == 0) return false;
  }
  return have_set && cur.n > 0;
}

}  // namespace

// ---- objects of words ----

std::size_t voc_intersect(mcmon* a, std::uint8_t* am, std::size_t an, const mcmon* b,
                          const std::uint8_t* bm, std::size_t bn) {
  // b's objects sorted, each with the place it first has in b, so that every object of `a`
  // is looked up by halving and not by a walk through b.
  struct place {
    mcmon obj;
    std::uint16_t at;
    bool operator<(const place& o) const { return obj != o.obj ? obj < o.obj : at < o.at; }
  };
  place sorted[NP_WORD_MAX];
  bn = std::min(bn, NP_WORD_MAX);
  for (std::size_t j = 0; j < bn; ++j) sorted[j] = {b[j], static_cast<std::uint16_t>(j)};
  std::sort(sorted, sorted + bn);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < an; ++i) {
    const place* hit = std::lower_bound(sorted, sorted + bn, place{a[i], 0});
    if (hit == sorted + bn || hit->obj != a[i]) continue;
    a[kept] = a[i];
    am[kept] = static_cast<std::uint8_t>(am[i] | bm[hit->at]);
    ++kept;
  }
  return kept;
}

std::size_t voc_word_objects(vocio& io, const np_reader& rd, int first, int pos, int end,
                             int of_pos, mcmon* objs, std::uint8_t* marks) {
  const voccx& cx = *io.vociovoc;
  const char* tok = rd.toks[pos];
  const std::string_view word(tok);
  const std::uint32_t c = rd.classes[pos];
  const bool plural = (c & WC_PLURAL) != 0;

  // A word that is both a noun and an adjective is a noun at the end of the phrase and before
  // "of", an adjective elsewhere.
  bool as_noun;
  if ((c & (WC_NOUN | WC_PLURAL)) && (c & WC_ADJECTIVE))
    as_noun = pos == end - 1 || (of_pos >= 0 && pos == of_pos - 1);
  else
    as_noun = (c & WC_NOUN) != 0;
  voc_cursor probe;
  const bool noun_lookup = as_noun && (!plural || voc_find(cx, probe, word, {}, PN_NOUN));

  if (tracing(io)) {
    char line[VOC_TOKBUF_SIZE + 64];
    const char* kind = !as_noun ? "adjective" : noun_lookup ? "noun" : "plural";
    std::snprintf(line, sizeof line, "... %s (treating as %s%s)\\n", tok, kind,
                  noun_lookup && plural ? " + plural" : "");
    txt_print(*io.vociotxt, line);
  }

  std::size_t n = 0;
  bool too_many = false;
  std::bitset<MCMONINV + 1> listed;  // the objects in `objs`, found without a walk through it
  // Appends the objects `w` names as `part`; an object already listed keeps its place and mark.
  auto add = [&](std::string_view w, std::uint8_t part, std::uint8_t mark) {
    voc_cursor cur;
    for (const voc_rel* r = voc_find(cx, cur, w, {}, part); r && !too_many;
         r = voc_find_next(cx, cur)) {
      if (listed[r->obj]) continue;
      if (n >= NP_WORD_MAX) {
        too_many = true;
        break;
      }
      objs[n] = r->obj;
      marks[n] = mark;
      listed[r->obj] = true;
      ++n;
    }
  };
  if (as_noun) {
    if (noun_lookup) add(word, PN_NOUN, 0);
    if (plural) add(word, PN_PLURAL, 1);
  } else {
    add(word, PN_ADJECTIVE, 0);
    // Objects with the adjective "#" take a number beside their noun; a number alone is not
    // one of them.
    if (voc_tok_number(tok) && end - first > 1) add("#", PN_ADJECTIVE, 0);
  }
  if (too_many) {
    voc_msg(io, VOC_MSG_WORD_TOO_MANY, {tok});
    return 0;
  }
  return n;
}

// ---- phrase text ----

std::size_t voc_phrase_text(const voccx& cx, const np_reader& rd, int first, int end,
                            bool blank_after_last, char* out, std::size_t size) {
  if (size == 0) return 0;
  std::size_t len = 0;
  out[0] = 0;
  for (int t = first; t < end; ++t) {
    const char* tok = rd.toks[t];
    std::string_view piece(tok);
    if (voc_is_special(cx, tok, VOC_SW_OF)) piece = voc_of_word(cx);
    const bool abbrev = !piece.empty() && piece.back() == '.';
    const bool blank = t + 1 < end || blank_after_last;
    const std::size_t need = piece.size() + (abbrev ? 1 : 0) + (blank ? 1 : 0);
    if (len + need + 1 > size) break;
    std::memcpy(out + len, piece.data(), piece.size());
    len += piece.size();
    if (abbrev) out[len++] = '\\';
    if (blank) out[len++] = ' ';
    out[len] = 0;
  }
  return len;
}

// ---- phrases ----

namespace {

// The entries of one phrase as they are read; `out` has room for them and the end entry.
struct phrase_sink {
  std::span<np_entry> out;
  std::size_t n = 0;

  void emit(mcmon obj, const char* first, const char* last, std::uint32_t flags) {
    out[n++] = np_entry{obj, first, last, flags};
  }
  int finish() {
    out[n] = np_end();
    return static_cast<int>(n);
  }
};

// "all", "both", "any" or "either" at `s` (with words after it) before a plural, or "any"
// before anything without "of", only introduces the phrase: `f` then moves past it and its
// "of", and `any` tells whether it was "any". Returns -1 after a message ("of" with nothing
// after it; `end` set there), else 0.
int read_quantifier(vocio& io, const phrase_reader& p, int s, int& f, bool& any, int& end) {
  const char q = p.rd.toks[s][0];
  int after = s + 1;
  bool of = false;
  if (p.is_of(after)) {
    trace(io, "... found ALL/ANY/BOTH/EITHER OF\\n");
    ++after;
    of = true;
    if (p.at_end(after)) {
      voc_msg(io, q == VOC_SW_ALL   ? VOC_MSG_AFTER_ALL_OF
                  : q == VOC_SW_ANY ? VOC_MSG_AFTER_ANY_OF
                                    : VOC_MSG_AFTER_BOTH_OF);
      end = after;
      return -1;
    }
  }
  int t = after;
  if (p.has(t, WC_ARTICLE)) ++t;
  while (!p.at_end(t)) {
    if (p.is_of(t)) {
      if (p.at_end(t + 1)) {
        voc_msg(io, VOC_MSG_NOUN_AFTER_OF);
        end = t + 1;
        return -1;
      }
      ++t;
      if (p.has(t, WC_ARTICLE)) ++t;
    } else if (p.has(t, WC_ADJECTIVE | WC_NOUN)) {
      ++t;
    } else {
      break;
    }
  }
  if (p.has(t - 1, WC_PLURAL) || (q == VOC_SW_ANY && !of)) {
    trace(io, "... found ALL/ANY/BOTH/EITHER + noun phrase\\n");
    f = after;
    any = q == VOC_SW_ANY;
  }
  return 0;
}

// "all" at `s`, and the phrases after "all except". Returns the number of entries, negative
// after a message.
int read_all(vocio& io, const phrase_reader& p, int s, int& end, bool complain, phrase_sink& sink,
             bool& no_match) {
  char* const* toks = p.rd.toks;
  trace(io, "... found ALL\\n");
  sink.emit(MCMONINV, toks[s], toks[s], NP_ALL);
  end = s + 1;
  if (p.is(s + 1, VOC_SW_BUT)) {
    trace(io, "... found ALL EXCEPT\\n");
    int e = s + 2;
    const int k =
        voc_read_list(io, p.rd, s + 2, e, complain, sink.out.subspan(1), true, false, no_match);
    if (k < 0) return k;
    for (int i = 1; i <= k; ++i) sink.out[i].flags |= NP_EXCEPT;
    sink.n = 1 + static_cast<std::size_t>(k);
    end = e;
  }
  return sink.finish();
}

// The entry flag of a pronoun token ("it", "him", "her", "them"), 0 for any other.
std::uint32_t pronoun_flag(const char* tok) {
  const char code = tok[1] == 0 ? tok[0] : 0;
  return code == VOC_SW_IT     ? NP_IT
         : code == VOC_SW_HIM  ? NP_HIM
         : code == VOC_SW_HER  ? NP_HER
         : code == VOC_SW_THEM ? NP_THEM
                               : 0;
}

// The extent of the phrase from `f`: adjectives, unknown words and numbers, up to a noun (and
// a number after it), which ends it unless "of" follows; one "of", with an article after it.
// Returns its end; `of_pos` receives the "of" (-1 for none), `unknowns` the unknown words.
int phrase_extent(const phrase_reader& p, int f, int& of_pos, int& unknowns) {
  int e = f;
  of_pos = -1;
  unknowns = 0;
  while (!p.at_end(e)) {
    const std::uint32_t c = p.rd.classes[e];
    if (c & WC_ADJECTIVE) {
      ++e;
    } else if (c & WC_UNKNOWN) {
      ++unknowns;
      ++e;
    } else if (c & WC_NOUN) {
      ++e;
      if (p.is_number(e)) ++e;
      if (!p.is_of(e)) break;
    } else if (p.is_number(e)) {
      ++e;
    } else if (of_pos < 0 && p.is_of(e)) {
      of_pos = e++;
      if (p.has(e, WC_ARTICLE)) ++e;
    } else {
      break;
    }
  }
  return e;
}

// The objects that the words from `f` to `e` name together (a first number a count or a
// number of its own), the phrase shortened and tried again while they name none: the part
// after "of" dropped, then the words from a preposition on. `s` is where the phrase began.
// Returns as voc_read_phrase.
int match_words(vocio& io, const phrase_reader& p, int s, int f, int e, int of_pos, bool any,
                bool actor, bool complain, phrase_sink& sink, int& end, bool& no_match) {
  char* const* toks = p.rd.toks;
  objset cur;
  for (;;) {  // one pass per extent of the phrase; each retry that shortens it starts one
    char text[NP_TEXT_SIZE];
    voc_phrase_text(p.cx, p.rd, f, e, false, text, sizeof text);
    const bool num_first = p.is_number(f);
    bool plural_later = false;
    for (int t = f + 1; t < e; ++t) plural_later = plural_later || p.has(t, WC_PLURAL);
    const bool count_cand =
        num_first && (plural_later || (e - f > 1 && voc_token_number(toks[f]) == 1));

    bool use_count = false;
    cur.n = voc_word_objects(io, p.rd, f, f, e, of_pos, cur.obj, cur.mark);
    if (cur.n == 0) {
      if (actor) return 0;
      if (!num_first) {
        voc_msg(io, VOC_MSG_NONE_HERE, {text});
        end = e;
        return -1;
      }
      if (!count_cand) {
        sink.emit(MCMONINV, toks[f], toks[f], NP_NUMBER);
        end = f + 1;
        return sink.finish();
      }
      use_count = true;
    }

    bool found = collect(p, f, e, of_pos, !use_count, cur);
    while (!found) {
      trace(io, "... can't find any objects matching these words\\n");
      if (of_pos >= 0 || use_count || !count_cand) break;
      trace(io, "... treating the number as a count and retrying\\n");
      use_count = true;
      found = collect(p, f, e, of_pos, false, cur);
    }

    if (!found) {
      if (of_pos >= 0) {
        trace(io, "... dropping the part after OF and retrying\\n");
        e = of_pos;
        of_pos = -1;
        continue;
      }
      int prep = e - 1;
      while (prep > f && !p.has(prep, WC_PREP)) --prep;
      if (prep > f) {
        trace(io, "... changing word to prep and retrying\\n");
        e = prep;
        continue;
      }
      if (actor) return 0;
      if (complain) voc_msg(io, VOC_MSG_NONE_HERE, {text});
      no_match = true;
      end = s;
      return 0;
    }

    if (tracing(io)) {
      trace(io, "... found objects matching vocabulary:\\n");
      for (std::size_t i = 0; i < cur.n; ++i) {
        trace(io, "..... ");
        voc_eval_prop(io, cur.obj[i], PN_SHORT_NAME, 0);
        trace(io, "\\n");
      }
    }
    if (cur.n > NP_LIST_MAX) {
      voc_msg(io, VOC_MSG_TOO_MANY_WITH, {text});
      return -2;
    }
    for (std::size_t i = 0; i < cur.n; ++i) {
      std::uint32_t flags = 0;
      if (cur.mark[i]) flags |= NP_PLURAL;
      if (use_count) flags |= NP_COUNT;
      if (any) flags |= NP_ANY;
      sink.emit(cur.obj[i], toks[f], toks[e - 1], flags);
    }
    if (e - f == 1 && num_first) sink.emit(p.cx.numObj, toks[f], toks[f], NP_NUMBER);
    end = e;
    return sink.finish();
  }
}

}  // namespace

int voc_read_phrase(vocio& io, const np_reader& rd, int s, int& end, bool complain,
                    std::span<np_entry> out, bool actor, bool& no_match) {
  const voccx& cx = *io.vociovoc;
  const phrase_reader p{io, cx, rd};
  char* const* toks = rd.toks;
  end = s;
  if (p.at_end(s)) return 0;
  trace(io, actor ? ". Checking for actor\\n" : ". Reading noun phrase\\n");
  phrase_sink sink{out};

  if (voc_tok_string(toks[s])) {
    if (actor) return 0;
    trace(io, "... found quoted string\\n");
    sink.emit(MCMONINV, toks[s], toks[s], NP_STRING);
    end = s + 1;
    return sink.finish();
  }

  int f = s;         // where the ordinary phrase starts
  bool any = false;  // it began with "any" or "either"
  if ((p.is(s, VOC_SW_ALL) || p.is(s, VOC_SW_BOTH) || p.is(s, VOC_SW_ANY)) && !p.at_end(s + 1)) {
    if (actor) return 0;
    if (read_quantifier(io, p, s, f, any, end) < 0) return -1;
  }

  if (f == s && p.is(s, VOC_SW_ALL)) {
    if (actor) return 0;
    return read_all(io, p, s, end, complain, sink, no_match);
  }

  if (f == s) {
    if (const std::uint32_t pron = pronoun_flag(toks[s])) {
      trace(io, "... found pronoun\\n");
      sink.emit(MCMONINV, toks[s], toks[s], pron);
      end = s + 1;
      return sink.finish();
    }
  }

  constexpr std::uint32_t WORDS = WC_ADJECTIVE | WC_NOUN | WC_UNKNOWN;
  if (!p.has(f, WC_ARTICLE | WORDS) && !p.is_number(f)) return 0;
  if (p.has(f, WC_ARTICLE)) {
    if (!p.has(f + 1, WORDS) && !p.is_number(f + 1)) {
      voc_msg(io, VOC_MSG_ARTICLE_ALONE);
      end = f + 1;
      return -1;
    }
    ++f;
  }

  int of_pos = -1;
  int unknowns = 0;
  const int e = phrase_extent(p, f, of_pos, unknowns);

  // A phrase with unknown words is left to the resolver (the game may know them).
  if (unknowns > 0) {
    for (int i = 0; i < unknowns; ++i) sink.emit(MCMONINV, toks[f], toks[e - 1], NP_UNKNOWN);
    end = e;
    return sink.finish();
  }
  return match_words(io, p, s, f, e, of_pos, any, actor, complain, sink, end, no_match);
}

int voc_read_list(vocio& io, const np_reader& rd, int start, int& end, bool complain,
                  std::span<np_entry> out, bool multiple, bool actor, bool& no_match) {
  end = start;
  if (out.empty()) return 0;
  const std::size_t room = std::min(NP_LIST_MAX, out.size() - 1);
  np_entry phrase[NP_LIST_SIZE];
  std::size_t total = 0;
  int pos = start;
  for (;;) {
    int e = pos;
    const int k = voc_read_phrase(io, rd, pos, e, complain, phrase, actor, no_match);
    if (k < 0) {
      end = e;
      return k;
    }
    if (total + static_cast<std::size_t>(k) > room) {
      voc_msg(io, VOC_MSG_TOO_MANY);
      end = e;
      return -1;
    }
    std::copy(phrase, phrase + k, out.begin() + static_cast<std::ptrdiff_t>(total));
    total += static_cast<std::size_t>(k);
    // No phrase after the separators: they stay unread (end is still before them).
    if (k == 0) break;
    end = e;
    if (!multiple || actor || !voc_tok_is(rd.toks[e], ',')) break;
    pos = e;
    while (voc_tok_is(rd.toks[pos], ',')) ++pos;
  }
  out[total] = np_end();
  return static_cast<int>(total);
}

}  // namespace lumo
