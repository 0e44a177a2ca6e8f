// Fuzz target: the regular-expression engine. The input is a pattern, a NUL byte and the
// subject (no NUL: the whole input is the pattern and the subject is empty). The pattern is
// searched for, every group read back and checked to lie inside the match's text, matched at
// a position taken from the input, and searched for again inside the text one of its groups
// matched (that text lies in the context's own copy, which the search replaces).
#include <algorithm>

#include "errors/err.h"
#include "fuzz.h"
#include "regex/rex.h"

namespace lumo {

namespace {

// A smaller step budget than a game's, so that costly patterns cost the fuzzer little; the
// budget's own path is what they then exercise.
constexpr std::uint64_t FUZZ_REX_BUDGET = 500'000;

void check_groups(const rex_context& cx, std::size_t subject_len) {
  for (int n = 1; n <= REX_NREGS; ++n) {
    std::optional<rex_span> g = rex_get_group(cx, n);
    if (!g) continue;
    fuzz_check(g->pos >= 0 && g->len >= 0, "a group with a negative position or length");
    fuzz_check(static_cast<std::size_t>(g->pos) + static_cast<std::size_t>(g->len) <= subject_len,
               "a group past the end of the subject");
    fuzz_check(g->text.size() == static_cast<std::size_t>(g->len),
               "a group's text and length differ");
  }
}

}  // namespace

bool fuzz_rex(bytes in) {
  const std::size_t cut = static_cast<std::size_t>(std::find(in.begin(), in.end(), 0) - in.begin());
  const bytes pattern = in.first(cut);
  const bytes subject = cut < in.size() ? in.subspan(cut + 1) : bytes{};

  errcx ec;
  err_init(ec, nullptr, nullptr);
  rex_context cx;
  rex_init(cx, ec);
  cx.rexcxbud = FUZZ_REX_BUDGET;
  bool compiled = false;
  try {
    if (std::optional<rex_span> m = rex_find(cx, pattern, subject)) {
      fuzz_check(m->pos >= 0 && static_cast<std::size_t>(m->pos) < subject.size(),
                 "a match outside the subject");
      fuzz_check(
          static_cast<std::size_t>(m->pos) + static_cast<std::size_t>(m->len) <= subject.size(),
          "a match past the end of the subject");
      check_groups(cx, subject.size());
      // Search inside the first group that matched something: its text is the context's copy.
      for (int n = 1; n <= REX_NREGS; ++n) {
        std::optional<rex_span> g = rex_get_group(cx, n);
        if (!g || g->len == 0) continue;
        const std::size_t len = g->text.size();
        if (rex_find(cx, pattern, g->text)) check_groups(cx, len);
        break;
      }
    }
    rex_machine m;
    if (rex_compile(cx, pattern, m) == 0) {
      compiled = true;
      rex_group regs[REX_NREGS];
      const std::size_t pos = subject.empty() ? 0 : subject[0] % (subject.size() + 1);
      const std::int32_t len = rex_match(cx, subject, pos, m, regs);
      fuzz_check(len < 0 || pos + static_cast<std::size_t>(len) <= subject.size(),
                 "rex_match past the end of the subject");
      for (const rex_group& g : regs)
        fuzz_check(
            g.start < 0 || (g.start <= g.end && static_cast<std::size_t>(g.end) <= subject.size()),
            "rex_match: a group outside the subject");
    }
  } catch (const err_signal&) {
  }
  rex_release(cx);
  return compiled;
}

}  // namespace lumo
