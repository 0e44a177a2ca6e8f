// voctok: reading lines, the tokenizer with abbreviations, compound words and special words,
// word classes, and the unknown-word dialogue.
#include "parser/voctok.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "console/os_console.h"
#include "errors/err.h"
#include "output/txt.h"
#include "parser/vocmsg.h"
#include "vocab/voc.h"

namespace lumo {

namespace {

bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(unsigned char c) { return is_upper(c) || is_lower(c); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes that continue a word or a number.
bool is_word_byte(unsigned char c) {
  return is_letter(c) || is_digit(c) || c == '\'' || c == '-' || c >= 128;
}
unsigned char fold(unsigned char c) { return is_upper(c) ? static_cast<unsigned char>(c + 32) : c; }

// The built-in special words, matched on their first six characters, in this order.
struct special_row {
  const char* word;
  char code;
};
constexpr special_row BUILTIN_SPECIALS[] = {
    {"of", VOC_SW_OF},      {"and", VOC_SW_AND},   {"then", VOC_SW_THEN}, {"all", VOC_SW_ALL},
    {"everyt", VOC_SW_ALL}, {"both", VOC_SW_BOTH}, {"but", VOC_SW_BUT},   {"except", VOC_SW_BUT},
    {"one", VOC_SW_ONE},    {"ones", VOC_SW_ONES}, {"it", VOC_SW_IT},     {"them", VOC_SW_THEM},
    {"him", VOC_SW_HIM},    {"her", VOC_SW_HER},   {"any", VOC_SW_ANY},   {"either", VOC_SW_ANY},
};
constexpr std::size_t BUILTIN_MATCH_LEN = 6;

bool builtin_match(std::string_view word, const char* entry) {
  return word.substr(0, BUILTIN_MATCH_LEN) == entry;
}

// Walks the game's special-word table (entries of a code byte, a length byte and the word);
// `fn(code, word)` returns true to stop. An entry that runs past the table ends it.
template <class F>
void each_game_special(const voccx& cx, F fn) {
  const std::uint8_t* t = cx.voccxspp.get();
  const std::size_t n = cx.voccxspl;
  for (std::size_t i = 0; i + 2 <= n;) {
    const char code = static_cast<char>(t[i]);
    const std::size_t len = t[i + 1];
    if (i + 2 + len > n) return;
    if (fn(code, std::string_view(reinterpret_cast<const char*>(t + i + 2), len))) return;
    i += 2 + len;
  }
}

bool has_game_specials(const voccx& cx) { return cx.voccxspp && cx.voccxspl > 0; }

// The code `word` is replaced by while tokenizing, or 0.
char special_code(const voccx& cx, std::string_view word, bool one_ones) {
  auto allowed = [one_ones](char code) {
    if (code == VOC_SW_OF) return false;
    if (code == VOC_SW_ONE || code == VOC_SW_ONES) return one_ones;
    return true;
  };
  if (!has_game_specials(cx)) {
    for (const special_row& r : BUILTIN_SPECIALS)
      if (allowed(r.code) && builtin_match(word, r.word)) return r.code;
    return 0;
  }
  char found = 0;
  each_game_special(cx, [&](char code, std::string_view w) {
    if (allowed(code) && w == word) found = code;
    return found != 0;
  });
  return found;
}

// One counted string of the compound-word table at `i`: its text, and `i` moved past it.
// False when the table ends or is damaged there.
bool compound_string(const voccx& cx, std::size_t& i, std::string_view& out) {
  const std::uint8_t* t = cx.voccxcpp.get();
  const std::size_t n = cx.voccxcpl;
  if (i + 2 > n) return false;
  const std::size_t len = ld_u16(t + i);
  if (len < 2 || i + len > n) return false;
  out = std::string_view(reinterpret_cast<const char*>(t + i + 2), len - 2);
  i += len;
  return true;
}

// The compound that `first` followed by `second` becomes, or an empty view.
std::string_view compound_of(const voccx& cx, std::string_view first, std::string_view second) {
  if (!cx.voccxcpp) return {};
  std::size_t i = 0;
  std::string_view a, b, c;
  while (compound_string(cx, i, a) && compound_string(cx, i, b) && compound_string(cx, i, c))
    if (a == first && b == second) return c;
  return {};
}

// True when `word` names something as a noun or an adjective.
bool names_something(const voccx& cx, std::string_view word) {
  voc_cursor cur;
  return voc_find(cx, cur, word, {}, PN_NOUN) || voc_find(cx, cur, word, {}, PN_ADJECTIVE);
}

std::string_view token_view(const char* tok) { return {tok, voc_token_size(tok)}; }

// Prints trace text through the formatter.
void trace(vocio& io, const char* text) { txt_print(*io.vociotxt, text); }
bool tracing(const vocio& io) { return (io.vociovoc->voc_flags & VF_TRACE) != 0; }

// A token as the trace shows it: a string between quotes, its backslashes still doubled so
// that the formatter prints them as typed.
void trace_token(vocio& io, const char* tok) {
  if (!voc_tok_string(tok)) {
    trace(io, tok);
    return;
  }
  const bytes s = voc_token_string(tok).subspan(2);
  char buf[VOC_TOKBUF_SIZE + 3];
  std::size_t n = 0;
  buf[n++] = '"';
  for (std::size_t i = 0; i < s.size() && n + 2 < sizeof buf; ++i)
    buf[n++] = static_cast<char>(s[i]);
  buf[n++] = '"';
  buf[n] = 0;
  trace(io, buf);
}

constexpr const char* WC_TRACE_NAMES[] = {"article", "adj",     "noun",   "prep",
                                          "verb",    "special", "plural", "unknown"};

void trace_classes(vocio& io, const char* tok, std::uint32_t cls) {
  trace(io, "... ");
  trace_token(io, tok);
  trace(io, " (");
  bool first = true;
  for (int b = 0; b < 8; ++b) {
    if (!(cls & (1u << b))) continue;
    if (!first) trace(io, ",");
    trace(io, WC_TRACE_NAMES[b]);
    first = false;
  }
  trace(io, ")\\n");
}

// Appends text to a bounded buffer, all of it or nothing.
struct appender {
  char* buf;
  std::size_t size;
  std::size_t len = 0;
  bool full = false;

  bool add(const char* text, std::size_t n) {
    if (full || len + n + 1 > size) {
      full = true;
      return false;
    }
    std::memcpy(buf + len, text, n);
    len += n;
    buf[len] = 0;
    return true;
  }
  bool add_token(const char* tok) {
    char t[VOC_TOKBUF_SIZE + 3];
    const std::size_t n = voc_token_text(tok, t, sizeof t);
    if (n == 0) full = true;
    return !full && add(t, n) && add(" ", 1);
  }
};

// The unknown-word dialogue for token `k`: 0 when `tb` holds the corrected list, 1 when the
// command is abandoned or a new command waits in `cmd`.
int unknown_dialogue(vocio& io, voc_tokbuf& tb, std::size_t k, char* cmd, std::size_t cmd_size) {
  voccx& cx = *io.vociovoc;
  cx.unknown_count = 0;
  voc_msg(io, VOC_MSG_UNKNOWN_WORD, {tb.ref[k]});

  char answer[VOC_LINE_SIZE];
  voc_read_line(io, answer, sizeof answer, VOC_PROMPT_UNKNOWN);
  char folded[VOC_LINE_SIZE];
  std::size_t alen = 0;
  for (; answer[alen]; ++alen)
    folded[alen] = static_cast<char>(fold(static_cast<unsigned char>(answer[alen])));
  folded[alen] = 0;
  std::size_t skip = 0;
  while (skip < alen && is_blank(static_cast<unsigned char>(folded[skip]))) ++skip;
  const char* a = folded + skip;
  const std::size_t rest = alen - skip;
  const bool oops = (rest >= 6 && (!std::strncmp(a, "oops ", 5) || !std::strncmp(a, "oops,", 5))) ||
                    (rest >= 3 && (!std::strncmp(a, "o ", 2) || !std::strncmp(a, "o,", 2)));
  if (!oops) {
    // A new command, kept as typed so that quoted strings keep their case.
    if (cmd_size > 0) {
      std::size_t n = rest < cmd_size - 1 ? rest : cmd_size - 1;
      std::memcpy(cmd, answer + skip, n);
      cmd[n] = 0;
    }
    cx.unknown_count = 0;
    cx.redo_cmd = true;
    return 1;
  }

  char text[VOC_OOPS_SIZE];
  text[0] = 0;
  appender out{text, sizeof text};
  for (std::size_t i = 0; i < k; ++i) out.add_token(tb.ref[i]);
  const char* q = a;
  while (*q && *q != ' ' && *q != ',') ++q;  // the word "oops" or "o"
  while (*q == ',' || is_blank(static_cast<unsigned char>(*q))) ++q;
  const char* e = q;
  while (*e && !std::strchr(".,?!", *e)) ++e;
  out.add(q, static_cast<std::size_t>(e - q));
  out.add(" ", 1);
  for (std::size_t i = k + 1; !voc_tok_end(tb.ref[i]); ++i) out.add_token(tb.ref[i]);

  const int n = voc_tokenize(io, text, tb, false, false);
  return n <= 0 ? 1 : 0;
}

[[noreturn]] void abend(vocio& io) {
  if (io.vocioabd) io.vocioabd(io.vocioabc);
  os_console_term();
  std::_Exit(1);
}

}  // namespace

// ---- tokens ----

std::size_t voc_token_size(const char* tok) {
  if (voc_tok_string(tok)) {
    const std::size_t len = ld_u16(reinterpret_cast<const std::uint8_t*>(tok + 1));
    return 1 + (len < 2 ? 2 : len);
  }
  return std::strlen(tok);
}

bytes voc_token_string(const char* tok) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(tok + 1);
  const std::size_t len = ld_u16(p);
  return bytes(p, len < 2 ? 2 : len);
}

std::int32_t voc_token_number(const char* tok) {
  std::int64_t v = 0;
  for (const char* p = tok; is_digit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    if (v > std::numeric_limits<std::int32_t>::max())
      return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

std::size_t voc_token_text(const char* tok, char* out, std::size_t size) {
  if (size == 0) return 0;
  if (!voc_tok_string(tok)) {
    const std::size_t n = std::strlen(tok);
    if (n + 1 > size) return 0;
    std::memcpy(out, tok, n + 1);
    return n;
  }
  // The tokenizer doubled every backslash; a text can hold only one kind of quotation mark
  // (the other one ended it), so the other one encloses it.
  const bytes s = voc_token_string(tok).subspan(2);
  const char quote = std::memchr(s.data(), '"', s.size()) ? '\'' : '"';
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 >= size) return false;
    out[n++] = c;
    return true;
  };
  if (!put(quote)) return 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!put(static_cast<char>(s[i]))) return 0;
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') ++i;
  }
  if (!put(quote)) return 0;
  out[n] = 0;
  return n;
}

std::size_t voc_token_count(char* const* toks) {
  std::size_t n = 0;
  while (!voc_tok_end(toks[n])) ++n;
  return n;
}

// ---- special words ----

bool voc_is_special(const voccx& cx, const char* text, char code) {
  const std::string_view word(text);
  if (!has_game_specials(cx)) {
    for (const special_row& r : BUILTIN_SPECIALS)
      if (r.code == code && builtin_match(word, r.word)) return true;
    return false;
  }
  bool found = false;
  each_game_special(cx, [&](char c, std::string_view w) {
    found = c == code && w == word;
    return found;
  });
  return found;
}

std::string_view voc_special_word(const voccx& cx, char code) {
  std::string_view found;
  if (has_game_specials(cx)) {
    each_game_special(cx, [&](char c, std::string_view w) {
      if (c == code) found = w;
      return c == code;
    });
  }
  return found;
}

std::string_view voc_of_word(const voccx& cx) {
  const std::string_view w = voc_special_word(cx, VOC_SW_OF);
  return w.empty() ? std::string_view("of") : w;
}

// ---- reading ----

void voc_read_line(vocio& io, char* buf, std::size_t size, int kind) {
  voccx& cx = *io.vociovoc;
  txtcx& txt = *io.vociotxt;
  if (cx.voccxmem) txt_capture_set(txt, *cx.voccxmem, false);
  txt_capture_reset(txt);
  if (size > 0) buf[0] = 0;

  // The line is read with room for one byte more than `buf` holds, so that a line too long for
  // it is told from one that fits. A line cut at the buffer's end could run a command that was
  // never typed (a word cut short; "drop all" of "drop all but the lamp"), so a long line is
  // refused whole, with a word why, and the prompt comes again.
  std::vector<char> line(size + 1);
  for (;;) {
    const char* prompt = ">";
    if (cx.prompt_fn == MCMONINV) {
      txt_blank_line(txt);
    } else {
      try {
        run_push_number(*io.vociorun, kind);
        voc_call_fn(io, cx.prompt_fn, 1);
        prompt = "";
      } catch (const err_signal& e) {
        // A prompt function that fails (or is cancelled) must not keep the line from being
        // read: the turn would end and the next one fail the same way, for ever, never
        // reaching the end of input. The error is shown and the plain prompt stands in.
        if (e.number() == ERR_QUIT || e.number() == ERR_RESTART) throw;
        voc_run_reset(*io.vociorun);
        txt_flush(txt, 1);
        err_report_caught(*cx.voccxerr, e);
      }
      txt_flush(txt, 0);
    }
    if (!io.vocioread || size == 0 ||
        io.vocioread(io.vociordc, prompt, line.data(), line.size()) != 0)
      err_throw(*cx.voccxerr, ERR_FAC_MORV, ERR_QUIT);
    line[size] = 0;
    if (std::strlen(line.data()) < size) break;
    char note[VOC_LINE_SIZE];
    std::snprintf(note, sizeof note,
                  "(That line was too long to read; a line holds at most %zu characters.)\\n",
                  size - 1);
    txt_print(txt, note);
  }
  std::memcpy(buf, line.data(), std::strlen(line.data()) + 1);

  static constexpr char ABEND[] = "$$abend";
  std::size_t i = 0;
  while (ABEND[i] &&
         fold(static_cast<unsigned char>(buf[i])) == static_cast<unsigned char>(ABEND[i]))
    ++i;
  if (!ABEND[i] && !buf[i]) abend(io);

  if (cx.after_read_fn != MCMONINV) {
    voc_run_reset(*io.vociorun);
    run_push_number(*io.vociorun, kind);
    voc_call_fn(io, cx.after_read_fn, 1);
  }
}

// ---- tokenizing ----

int voc_tokenize(vocio& io, const char* line, voc_tokbuf& tb, bool fold_on, bool one_ones) {
  const voccx& cx = *io.vociovoc;
  if (tb.text_size == 0 || tb.ref_size == 0) return 0;
  // One byte of text and one reference stay free for the final empty text.
  const std::size_t text_room = tb.text_size - 1;
  const std::size_t ref_room = tb.ref_size - 1;
  std::size_t used = 0;  // bytes of token text stored
  std::size_t n = 0;     // tokens stored
  const auto* p = reinterpret_cast<const unsigned char*>(line);
  char tok[VOC_TOKBUF_SIZE * 2 + 4];  // the token being built; longer ones cannot be stored
  const std::size_t tok_max = sizeof tok - 1;

  for (;;) {
    while (*p && is_blank(*p)) ++p;
    if (!*p) break;
    std::size_t len = 0;
    bool too_long = false;
    auto put = [&](char c) {
      if (len < tok_max)
        tok[len++] = c;
      else
        too_long = true;
    };
    std::size_t at = used;  // where the token goes
    std::size_t slot = n;   // its reference
    const unsigned char c = *p;

    if (is_letter(c) || c == '-' || c >= 128) {
      while (is_word_byte(*p)) put(static_cast<char>(fold_on ? fold(*p++) : *p++));
      // An abbreviation keeps its "." when the vocabulary knows the word with it.
      if (*p == '.' && !too_long && len < tok_max) {
        tok[len] = '.';
        if (names_something(cx, std::string_view(tok, len + 1))) {
          ++len;
          ++p;
        }
      }
      // A compound word replaces the previous token and this one.
      if (n > 0) {
        const std::string_view comp =
            compound_of(cx, token_view(tb.ref[n - 1]), std::string_view(tok, len));
        if (!comp.empty() && comp.size() <= tok_max) {
          std::memcpy(tok, comp.data(), comp.size());
          len = comp.size();
          slot = n - 1;
          at = static_cast<std::size_t>(tb.ref[n - 1] - tb.text);
        }
      }
      if (const char code = special_code(cx, std::string_view(tok, len), one_ones)) {
        tok[0] = code;
        len = 1;
      }
    } else if (is_digit(c)) {
      while (is_word_byte(*p)) put(static_cast<char>(*p++));
    } else if (c == '!' || c == '.' || c == ';' || c == '?') {
      put('.');
      ++p;
    } else if (c == ',' || c == ':') {
      put(',');
      ++p;
    } else if (c == '"' || c == '\'') {
      const unsigned char quote = *p++;
      put('"');
      put(0);
      put(0);
      while (*p && *p != quote) {
        if (*p == '\\') put('\\');
        put(static_cast<char>(*p++));
      }
      if (*p == quote) ++p;
      st_u16(reinterpret_cast<std::uint8_t*>(tok + 1), static_cast<std::uint16_t>(len - 1));
    } else {
      tb.text[used] = 0;  // the list read so far stays a valid list
      tb.ref[n] = tb.text + used;
      voc_msg(io, VOC_MSG_PUNCTUATION, {static_cast<char>(c)});
      return -1;
    }

    // A token that cannot be stored ends the list.
    if (too_long || at + len + 1 > text_room || (slot == n && n >= ref_room)) break;
    std::memcpy(tb.text + at, tok, len);
    tb.text[at + len] = 0;
    tb.ref[slot] = tb.text + at;
    used = at + len + 1;
    n = slot + 1;
  }
  tb.text[used] = 0;
  tb.ref[n] = tb.text + used;
  return static_cast<int>(n);
}

// ---- classes ----

std::uint32_t voc_token_classes(const voccx& cx, const char* tok) {
  const unsigned char c = static_cast<unsigned char>(tok[0]);
  if (!(is_lower(c) || c == '\'' || c == '-' || c >= 128)) return WC_SPECIAL;
  const std::string_view word(tok);
  std::uint32_t cls = 0;
  for (std::uint32_t ref = voc_chain_head(cx, voc_hash(word)); ref != VOC_NONE;) {
    const voc_word& w = voc_word_at(cx, ref);
    ref = w.next;
    if (!voc_match(word, w.word1())) continue;
    for (std::uint32_t ri = w.rels; ri != VOC_NONE;) {
      const voc_rel& r = voc_rel_at(cx, ri);
      ri = r.next;
      if (r.flags & REL_DELETED) continue;
      switch (r.pos) {
        case PN_VERB: cls |= WC_VERB; break;
        case PN_NOUN: cls |= WC_NOUN; break;
        case PN_ADJECTIVE: cls |= WC_ADJECTIVE; break;
        case PN_PREP: cls |= WC_PREP; break;
        case PN_ARTICLE: cls |= WC_ARTICLE; break;
        case PN_PLURAL:
          // A plural is never abbreviated.
          if (word.size() == w.len1) cls |= WC_PLURAL | WC_NOUN;
          break;
        default: break;
      }
    }
  }
  return cls;
}

int voc_classify(vocio& io, voc_tokbuf& tb, std::uint32_t* classes, char* cmd,
                 std::size_t cmd_size) {
  voccx& cx = *io.vociovoc;
  for (;;) {
    if (tracing(io)) trace(io, ". Checking words:\\n");
    std::int32_t unknown = 0;
    bool rebuilt = false;
    std::size_t i = 0;
    for (; !voc_tok_end(tb.ref[i]); ++i) {
      std::uint32_t cls = voc_token_classes(cx, tb.ref[i]);
      if (cls == 0 && !voc_is_special(cx, tb.ref[i], VOC_SW_OF)) {
        cls = WC_UNKNOWN;
        if (cx.unknown_count >= 1) {
          if (unknown_dialogue(io, tb, i, cmd, cmd_size) != 0) return 1;
          rebuilt = true;
          break;
        }
        ++unknown;
      }
      classes[i] = cls;
      if (tracing(io)) trace_classes(io, tb.ref[i], cls);
    }
    if (rebuilt) continue;
    classes[i] = 0;  // the end of the list has no class, so a look past the last token is safe
    cx.unknown_count = unknown;
    return 0;
  }
}

}  // namespace lumo
