// vocmsg: parser messages: the default texts, the game's replacements, formatting within the
// message buffer.
#include "parser/vocmsg.h"

#include <cstdio>
#include <cstring>

#include "output/txt.h"
#include "vocab/voccx.h"

namespace lumo {

namespace {

struct msg_row {
  int num;
  const char* text;
};

// The texts hold formatter escapes: a backslash before a quotation mark prints the mark.
constexpr msg_row MSG_TEXTS[] = {
    {1, R"(I don't understand the punctuation \"%c\".)"},
    {2, R"(I don't know the word \"%s\".)"},
    {3, R"(The word \"%s\" refers to too many objects.)"},
    {4, R"(I think you left something out after \"all of\".)"},
    {5, R"(There's something missing after \"both of\".)"},
    {6, R"(I expected a noun after \"of\".)"},
    {7, "An article must be followed by a noun."},
    {9, "I don't see any %s here."},
    {10, R"(You're referring to too many objects with \"%s\".)"},
    {11, "You're referring to too many objects."},
    {12, "You can only speak to one person at a time."},
    {13, "I don't know what you're referring to with '%s'."},
    {14, "I don't know what you're referring to."},
    {15, "I don't see what you're referring to."},
    {16, "I don't see that here."},
    {17, "There's no verb in that sentence!"},
    {18, "I don't understand that sentence."},
    {19, "There are words after your command I couldn't use."},
    {20, R"(I don't know how to use the word \"%s\" like that.)"},
    {21, "There appear to be extra words after your command."},
    {23, "internal error: verb has no action, doAction, or ioAction"},
    {24, "I don't recognize that sentence."},
    {25, "You can't use multiple indirect objects."},
    {26, "There's no command to repeat."},
    {27, "You can't repeat that command."},
    {28, "You can't use multiple objects with this command."},
    {29, R"(I think you left something out after \"any of\".)"},
    {30, "I only see %d of those."},
    {31, "You can't talk to that."},
    {32, "Internal game error: preparseCmd returned an invalid list"},
    {33, "Internal game error: preparseCmd command too long"},
    {34, "Internal game error: preparseCmd loop"},
    {100, "Let's try it again: "},
    {101, "Which %s do you mean, "},
    {102, ", "},
    {103, "or "},
    {104, "?"},
    {110, "I don't know how to "},
    {111, " "},
    {112, " anything "},
    {113, "to"},
    {114, " "},
    {115, "."},
    {120, ": "},
    {130, "("},
    {131, ")"},
    {132, " "},
    {140, "What do you want to "},
    {141, " it "},
    {142, "to"},
    {143, "?"},
    {144, " them "},
    {145, " him "},
    {146, " her "},
    {147, " them "},
    {148, "What do you want "},
    {149, " to "},
    {160, "You'll have to be more specific about which %s you mean."},
    {200, ": "},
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
  if (n > args.size()) n = args.size();
  for (std::size_t i = n; i-- > 0;) {
    const voc_arg& a = args[i];
    switch (a.k) {
      case voc_arg::kind::chr: {
        const std::uint8_t c = static_cast<std::uint8_t>(a.c);
        run_push_string(r, bytes(&c, 1));
        break;
      }
      case voc_arg::kind::num:
        run_push_number(r, a.n);
        break;
      case voc_arg::kind::str:
        run_push_string(r, bytes(reinterpret_cast<const std::uint8_t*>(a.s), std::strlen(a.s)));
        break;
    }
  }
  return static_cast<int>(n);
}

void print_msg(vocio& io, int num, const char* fmt, std::initializer_list<voc_arg> il) {
  const std::span<const voc_arg> args(il.begin(), il.size());
  voccx& cx = *io.vociovoc;
  char replaced[VOC_MSG_SIZE];
  if (cx.parse_error_param_fn != MCMONINV || cx.parse_error_fn != MCMONINV) {
    runcx& r = *io.vociorun;
    const bool with_params = cx.parse_error_param_fn != MCMONINV;
    const int nparams = with_params ? push_params(r, fmt, args) : 0;
    run_push_string(r, bytes(reinterpret_cast<const std::uint8_t*>(fmt), std::strlen(fmt)));
    run_push_number(r, num);
    const run_val res = with_params ? voc_call_fn(io, cx.parse_error_param_fn, 2 + nparams)
                                    : voc_call_fn(io, cx.parse_error_fn, 2);
    if (res.type == DAT_STRING) {
      const bytes text = run_block(r, res).subspan(2);
      const std::size_t n = text.size() < VOC_MSG_SIZE - 1 ? text.size() : VOC_MSG_SIZE - 1;
      std::memcpy(replaced, text.data(), n);
      replaced[n] = 0;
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

const char* voc_msg_default(int num) {
  for (const msg_row& m : MSG_TEXTS)
    if (m.num == num) return m.text;
  return nullptr;
}

std::size_t voc_msg_format(char* out, std::size_t size, const char* fmt,
                           std::span<const voc_arg> args) {
  if (size == 0) return 0;
  std::size_t o = 0;
  bool cut = false;
  auto put = [&](char c) {
    if (o + 1 < size) out[o++] = c;
    else cut = true;
  };
  std::size_t next = 0;
  for (const char* p = fmt; *p && !cut; ++p) {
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
    if (!takes_arg(d)) {   // not ours: the formatter's, kept as it stands
      put('%');
      continue;
    }
    ++p;
    if (next >= args.size()) continue;
    const voc_arg& a = args[next++];
    switch (a.k) {
      case voc_arg::kind::chr:
        put(a.c);
        break;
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
    std::size_t slashes = 0;
    while (slashes < o && out[o - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2) --o;
  }
  out[o] = 0;
  return o;
}

void voc_msg_always(vocio& io, int num, const char* fmt, std::initializer_list<voc_arg> args) {
  print_msg(io, num, fmt ? fmt : "", args);
}

void voc_msg_always(vocio& io, int num, std::initializer_list<voc_arg> args) {
  const char* fmt = voc_msg_default(num);
  print_msg(io, num, fmt ? fmt : "", args);
}

void voc_msg(vocio& io, int num, const char* fmt, std::initializer_list<voc_arg> args) {
  if (io.vociovoc->unknown_count >= 1) return;
  voc_msg_always(io, num, fmt, args);
}

void voc_msg(vocio& io, int num, std::initializer_list<voc_arg> args) {
  if (io.vociovoc->unknown_count >= 1) return;
  voc_msg_always(io, num, args);
}

}  // namespace lumo
