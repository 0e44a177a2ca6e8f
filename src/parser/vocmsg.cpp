// vocmsg: parser messages: the default texts, the game's replacements, formatting within the
// message buffer.
#include "parser/vocmsg.h"

#include <cstdio>
#include <cstring>

#include "output/txt.h"
#include "vocab/voccx.h"

namespace lumo {

namespace {

// One row of the default table: the number a caller passes and the text used when the game gives
// no replacement. Several rows are only fragments, such as "Which %s do you mean, " and "or ", so
// their leading and trailing spaces are part of the message.
struct msg_row {
  int num;
  const char* text;
};

// The texts hold formatter escapes: a backslash before a quotation mark prints the mark.
constexpr msg_row MSG_TEXTS[] = {
    {VOC_MSG_PUNCTUATION, R"(I don't understand the punctuation \"%c\".)"},
    {VOC_MSG_UNKNOWN_WORD, R"(I don't know the word \"%s\".)"},
    {VOC_MSG_WORD_TOO_MANY, R"(The word \"%s\" refers to too many objects.)"},
    {VOC_MSG_AFTER_ALL_OF, R"(I think you left something out after \"all of\".)"},
    {VOC_MSG_AFTER_BOTH_OF, R"(There's something missing after \"both of\".)"},
    {VOC_MSG_NOUN_AFTER_OF, R"(I expected a noun after \"of\".)"},
    {VOC_MSG_ARTICLE_ALONE, "An article must be followed by a noun."},
    {VOC_MSG_NONE_HERE, "I don't see any %s here."},
    {VOC_MSG_TOO_MANY_WITH, R"(You're referring to too many objects with \"%s\".)"},
    {VOC_MSG_TOO_MANY, "You're referring to too many objects."},
    {VOC_MSG_ONE_ACTOR, "You can only speak to one person at a time."},
    {VOC_MSG_UNKNOWN_REF_WITH, "I don't know what you're referring to with '%s'."},
    {VOC_MSG_UNKNOWN_REF, "I don't know what you're referring to."},
    {VOC_MSG_UNSEEN_REF, "I don't see what you're referring to."},
    {VOC_MSG_NOT_HERE, "I don't see that here."},
    {VOC_MSG_NO_VERB, "There's no verb in that sentence!"},
    {VOC_MSG_NOT_UNDERSTOOD, "I don't understand that sentence."},
    {VOC_MSG_UNUSED_WORDS, "There are words after your command I couldn't use."},
    {VOC_MSG_WORD_MISUSED, R"(I don't know how to use the word \"%s\" like that.)"},
    {VOC_MSG_EXTRA_WORDS, "There appear to be extra words after your command."},
    {VOC_MSG_NO_ACTION, "internal error: verb has no action, doAction, or ioAction"},
    {VOC_MSG_NOT_RECOGNISED, "I don't recognize that sentence."},
    {VOC_MSG_MANY_IOBJS, "You can't use multiple indirect objects."},
    {VOC_MSG_NOTHING_TO_REPEAT, "There's no command to repeat."},
    {VOC_MSG_CANNOT_REPEAT, "You can't repeat that command."},
    {VOC_MSG_MANY_DOBJS, "You can't use multiple objects with this command."},
    {VOC_MSG_AFTER_ANY_OF, R"(I think you left something out after \"any of\".)"},
    {VOC_MSG_ONLY_SEE, "I only see %d of those."},
    {VOC_MSG_CANNOT_TALK, "You can't talk to that."},
    {VOC_MSG_PREPARSE_LIST, "Internal game error: preparseCmd returned an invalid list"},
    {VOC_MSG_PREPARSE_TOO_LONG, "Internal game error: preparseCmd command too long"},
    {VOC_MSG_PREPARSE_LOOP, "Internal game error: preparseCmd loop"},
    {VOC_MSG_TRY_AGAIN, "Let's try it again: "},
    {VOC_MSG_WHICH, "Which %s do you mean, "},
    {VOC_MSG_WHICH_COMMA, ", "},
    {VOC_MSG_WHICH_OR, "or "},
    {VOC_MSG_WHICH_END, "?"},
    {VOC_MSG_NO_HANDLER, "I don't know how to "},
    {VOC_MSG_NO_HANDLER_DOBJ, " "},
    {VOC_MSG_NO_HANDLER_ANYTHING, " anything "},
    {VOC_MSG_NO_HANDLER_TO, "to"},
    {VOC_MSG_NO_HANDLER_IOBJ, " "},
    {VOC_MSG_NO_HANDLER_END, "."},
    {VOC_MSG_PREFIX_COLON, ": "},
    {VOC_MSG_DEFAULT_OPEN, "("},
    {VOC_MSG_DEFAULT_CLOSE, ")"},
    {VOC_MSG_DEFAULT_SPACE, " "},
    {VOC_MSG_ASK_DOBJ, "What do you want to "},
    {VOC_MSG_ASK_IT, " it "},
    {VOC_MSG_ASK_TO, "to"},
    {VOC_MSG_ASK_END, "?"},
    {VOC_MSG_ASK_THEM, " them "},
    {VOC_MSG_ASK_HIM, " him "},
    {VOC_MSG_ASK_HER, " her "},
    {VOC_MSG_ASK_HIM_OR_HER, " them "},
    {VOC_MSG_ASK_IOBJ, "What do you want "},
    {VOC_MSG_ASK_IOBJ_TO, " to "},
    {VOC_MSG_BE_SPECIFIC, "You'll have to be more specific about which %s you mean."},
    {VOC_MSG_CANT_REACH_COLON, ": "},
};

// A conversion that takes an argument.
bool takes_arg(char c) { return c == 'c' || c == 'd' || c == 's'; }

// Pushes the parameters the default text asks for, last first, so that the first ends up
// first among the call's arguments; returns their number.
int push_params(runcx& r, const char* fmt, std::span<const voc_arg> args) {
  std::size_t n = 0;
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%' || !p[1]) continue;
    ++p;
    if (takes_arg(*p)) ++n;
  }
  // A text with more conversions than arguments must not read past the end of `args`.
  if (n > args.size()) n = args.size();
  // The test comes before the decrement, so n = 0 pushes nothing and the unsigned index never
  // wraps inside the body. With n = 2 the order is args[1], then args[0].
  for (std::size_t i = n; i-- > 0;) {
    const voc_arg& a = args[i];
    switch (a.k) {
      case voc_arg::kind::chr: {
        // A character goes to the game as a one-byte string, not as its numeric code.
        const std::uint8_t c = static_cast<std::uint8_t>(a.c);
        run_push_string(r, bytes(&c, 1));
        break;
      }
      case voc_arg::kind::num: run_push_number(r, a.n); break;
      case voc_arg::kind::str:
        run_push_string(r, bytes(reinterpret_cast<const std::uint8_t*>(a.s), std::strlen(a.s)));
        break;
    }
  }
  return static_cast<int>(n);
}

// Shared end of all the voc_msg calls: offers the message to the game's hook, then formats and
// prints whichever text results. `args` only views the caller's initializer list, which lives
// until the call returns.
void print_msg(vocio& io, int num, const char* fmt, std::initializer_list<voc_arg> il) {
  const std::span<const voc_arg> args(il.begin(), il.size());
  voccx& cx = *io.vociovoc;
  char replaced[VOC_MSG_SIZE];
  // Either hook may be missing. When both are set, the one that also receives the parameters wins
  // and the other is not called.
  if (cx.parse_error_param_fn != MCMONINV || cx.parse_error_fn != MCMONINV) {
    runcx& r = *io.vociorun;
    const bool with_params = cx.parse_error_param_fn != MCMONINV;
    const int nparams = with_params ? push_params(r, fmt, args) : 0;
    // The text and then the number are pushed after the parameters, so the number is the hook's
    // first argument and the text its second. For the unknown word message the pushes are word,
    // text, number, and the count passed is 3.
    run_push_string(r, bytes(reinterpret_cast<const std::uint8_t*>(fmt), std::strlen(fmt)));
    run_push_number(r, num);
    const run_val res = with_params ? voc_call_fn(io, cx.parse_error_param_fn, 2 + nparams)
                                    : voc_call_fn(io, cx.parse_error_fn, 2);
    // Any result other than a string, nil included, keeps the default text.
    if (res.type == DAT_STRING) {
      // The text starts after the first two bytes of the block. It is copied at once because the
      // result lasts only until the next push, and because the formatting loop needs a terminator.
      const bytes text = run_block(r, res).subspan(2);
      const std::size_t n = text.size() < VOC_MSG_SIZE - 1 ? text.size() : VOC_MSG_SIZE - 1;
      std::memcpy(replaced, text.data(), n);
      replaced[n] = 0;
      // The replacement is itself a format: its conversions take the same arguments again from the
      // first one, so a game text may contain "%s".
      fmt = replaced;
    }
  }
  txtcx& txt = *io.vociotxt;
  txt_hide_end(txt);
  char out[VOC_MSG_SIZE];
  voc_msg_format(out, sizeof out, fmt, args);
  txt_print(txt, out);
}

}  // namespace

// Searches the table in order. An unknown number gives null, which voc_msg_always turns into an
// empty text.
const char* voc_msg_default(int num) {
  for (const msg_row& m : MSG_TEXTS)
    if (m.num == num) return m.text;
  return nullptr;
}

// Expands `fmt` into `out`, always terminated when `size` is not zero, and returns the length
// without the terminator. The kind stored in each argument decides how it prints, not the
// conversion letter. Backslashes pass through unchanged for the output formatter to interpret.
std::size_t voc_msg_format(char* out, std::size_t size, const char* fmt,
                           std::span<const voc_arg> args) {
  if (size == 0) return 0;
  std::size_t o = 0;
  bool cut = false;
  auto put = [&](char c) {
    // One byte stays reserved for the terminator. With size 4, "abc" fits whole, while "abcd"
    // stores "abc" and sets `cut`. Once full, further calls store nothing.
    if (o + 1 < size)
      out[o++] = c;
    else
      cut = true;
  };
  std::size_t next = 0;
  for (const char* p = fmt; *p && !cut; ++p) {
    // A lone "%" at the very end is ordinary text; this test also keeps p[1] from being taken as a
    // conversion when it is the terminator.
    if (*p != '%' || !p[1]) {
      put(*p);
      continue;
    }
    const char d = p[1];
    if (d == '%') {
      put('%');
      ++p;
      continue;
    }
    if (!takes_arg(d)) {  // not ours: the formatter's, kept as it stands
      put('%');
      continue;
    }
    ++p;
    // A conversion with no argument left prints nothing, and its letter is already skipped.
    if (next >= args.size()) continue;
    const voc_arg& a = args[next++];
    switch (a.k) {
      case voc_arg::kind::chr: put(a.c); break;
      case voc_arg::kind::num: {
        char num[16];
        std::snprintf(num, sizeof num, "%d", static_cast<int>(a.n));
        for (const char* q = num; *q; ++q) put(*q);
        break;
      }
      case voc_arg::kind::str:
        for (const char* q = a.s; *q && !cut; ++q) put(*q);
        break;
    }
  }
  // A cut text must not end in half of a backslash pair, which would escape whatever the
  // formatter prints next.
  if (cut) {
    // Only the parity of the trailing run matters: two backslashes are a complete pair and stay,
    // while with one or three the last has lost its partner and is dropped.
    std::size_t slashes = 0;
    while (slashes < o && out[o - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2) --o;
  }
  out[o] = 0;
  return o;
}

// A null `fmt` becomes an empty text, not the default for `num`. The hook is still called, so the
// game can supply the wording.
void voc_msg_always(vocio& io, int num, const char* fmt, std::initializer_list<voc_arg> args) {
  print_msg(io, num, fmt ? fmt : "", args);
}

void voc_msg_always(vocio& io, int num, std::initializer_list<voc_arg> args) {
  const char* fmt = voc_msg_default(num);
  print_msg(io, num, fmt ? fmt : "", args);
}

// Once an unknown word has been counted, the message is dropped entirely: the hook is not called
// and nothing prints. Messages that must appear regardless go through voc_msg_always.
void voc_msg(vocio& io, int num, const char* fmt, std::initializer_list<voc_arg> args) {
  if (io.vociovoc->unknown_count >= 1) return;
  voc_msg_always(io, num, fmt, args);
}

void voc_msg(vocio& io, int num, std::initializer_list<voc_arg> args) {
  if (io.vociovoc->unknown_count >= 1) return;
  voc_msg_always(io, num, args);
}

}  // namespace lumo
