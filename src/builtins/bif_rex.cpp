// bif_rex: the pattern built-ins: the first match of a pattern in a string, and what a group
// of the last search matched. Both report a match as a list of its 1-based position, its
// length and its text.
#include <cstring>

#include "builtins/bif.h"
#include "objects/lst.h"

namespace lumo {

namespace {

// Pushes the list [position + 1, length, text] for a match or group.
void push_span(runcx& rcx, const rex_span& m, int live) {
  const std::size_t n = m.text.size();
  std::uint8_t* out = bif_reserve(rcx, 2 + 5 + 5 + 3 + n, live);
  out[2] = DAT_NUMBER;
  st_i32(out + 3, m.pos + 1);
  out[7] = DAT_NUMBER;
  st_i32(out + 8, m.len);
  out[12] = DAT_STRING;
  st_u16(out + 13, static_cast<std::uint16_t>(n + 2));
  if (n) std::memcpy(out + 15, m.text.data(), n);
  run_push_reserved(rcx, DAT_LIST);
}

}  // namespace

void bif_reSearch(bifcx& cx, int argc) {
  runcx& rcx = *cx.bifcxrun;
  bif_argc(cx, argc, 2);
  const bytes pattern = run_block(rcx, run_pop_string(rcx)).subspan(2);
  const bytes text = run_block(rcx, run_pop_string(rcx)).subspan(2);
  // The matcher works on its own copy of the text, so the heap may move afterwards.
  const std::optional<rex_span> m = rex_find(cx.bifcxrex, pattern, text);
  if (!m)
    run_push_nil(rcx);
  else
    push_span(rcx, *m, 2);
}

void bif_reGetGroup(bifcx& cx, int argc) {
  runcx& rcx = *cx.bifcxrun;
  bif_argc(cx, argc, 1);
  const std::int32_t n = run_pop_number(rcx);
  if (n < 1 || n > REX_NREGS) bif_value_error(cx, "reGetGroup");
  const std::optional<rex_span> g = rex_get_group(cx.bifcxrex, n);
  if (!g)
    run_push_nil(rcx);
  else
    push_span(rcx, *g, 1);
}

}  // namespace lumo
