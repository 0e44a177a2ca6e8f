// bif_val: the value built-ins: printing values, taking lists and strings apart, converting
// between numbers and strings, letter case, searching, random numbers, types and the
// arguments of the calling function.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "builtins/bif.h"
#include "console/os_sys.h"
#include "errors/err.h"
#include "objects/lst.h"
#include "output/txt.h"
#include "vocab/voccx.h"

namespace lumo {

namespace {

runcx& run_of(bifcx& cx) { return *cx.bifcxrun; }
errcx& ec_of(bifcx& cx) { return *cx.bifcxerr; }

// The top element's type must be `type` (1023 with `name` otherwise); the stack stays as it is.
void expect_top(bifcx& cx, std::uint8_t type, const char* name) {
  if (run_top_type(run_of(cx)) != type) bif_type_error(cx, name);
}

// The content of a string or list element (the bytes after its length field).
bytes content_of(runcx& rcx, const run_val& e) { return run_block(rcx, e).subspan(2); }

// Decimal text of a number.
std::size_t decimal(char (&buf)[16], std::int32_t n) {
  return static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(n)));
}

void print(runcx& rcx, const char* text, std::size_t len) {
  if (rcx.runcxprt && len) rcx.runcxprt(rcx.runcxprc, text, len);
}

// Copies a string's content out of the heap before printing it: the formatter may run game
// code (format strings), which can compact the heap under a popped string.
void print_string(runcx& rcx, bytes text) {
  char small[256];
  if (text.size() <= sizeof small) {
    std::memcpy(small, text.data(), text.size());
    print(rcx, small, text.size());
  } else {
    std::string copy(reinterpret_cast<const char*>(text.data()), text.size());
    print(rcx, copy.data(), copy.size());
  }
}

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Changes the letters of the string on top of the stack in place, leaving each backslash and
// the byte after it alone so that escape sequences keep their meaning.
void change_case(bifcx& cx, int argc, const char* name, bool to_upper) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  expect_top(cx, DAT_STRING, name);
  run_val s = run_pop(rcx);
  run_push_string(rcx, content_of(rcx, s), 1);
  const bytes copy = content_of(rcx, rcx.runcxsp[-1]);
  std::uint8_t* p = const_cast<std::uint8_t*>(copy.data());
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (p[i] == '\\' && i + 1 < copy.size()) {
      ++i;
      continue;
    }
    if (to_upper && p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<std::uint8_t>(p[i] - 'a' + 'A');
    if (!to_upper && p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<std::uint8_t>(p[i] - 'A' + 'a');
  }
}

}  // namespace

void bif_say(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1, 2);
  // Only the first argument is used; a second one stays on the stack.
  switch (run_top_type(rcx)) {
    case DAT_NUMBER: {
      char buf[16];
      const std::size_t n = decimal(buf, run_pop_number(rcx));
      print(rcx, buf, n);
      return;
    }
    case DAT_STRING: print_string(rcx, content_of(rcx, run_pop(rcx))); return;
    case DAT_NIL: run_pop(rcx); return;
    default: bif_type_error(cx, "say");
  }
}

void bif_car(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  expect_top(cx, DAT_LIST, "car");
  const bytes items = lst_content(ec_of(cx), run_block(rcx, run_pop(rcx)));
  if (items.empty()) {
    run_push_nil(rcx);
    return;
  }
  bytes rest = items;
  lst_skip_element(ec_of(cx), rest);
  const bytes first = items.first(items.size() - rest.size());
  run_push_data(rcx, first[0], first.subspan(1));
}

void bif_cdr(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  expect_top(cx, DAT_LIST, "cdr");
  run_val list = run_pop(rcx);
  bytes rest = lst_content(ec_of(cx), run_block(rcx, list));
  if (rest.empty()) {
    run_push_nil(rcx);
    return;
  }
  lst_skip_element(ec_of(cx), rest);
  const std::size_t skip = run_block(rcx, list).size() - 2 - rest.size();
  std::uint8_t* out = bif_reserve(rcx, 2 + rest.size(), 1, &list);
  const bytes moved = run_block(rcx, list).subspan(2 + skip);
  if (!moved.empty()) std::memmove(out + 2, moved.data(), moved.size());
  run_push_reserved(rcx, DAT_LIST);
}

void bif_length(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  switch (run_top_type(rcx)) {
    case DAT_STRING:
      run_push_number(rcx, static_cast<std::int32_t>(content_of(rcx, run_pop(rcx)).size()));
      return;
    case DAT_LIST:
      run_push_number(
          rcx, static_cast<std::int32_t>(lst_count(ec_of(cx), run_block(rcx, run_pop(rcx)))));
      return;
    default: bif_type_error(cx, "length");
  }
}

void bif_randomize(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  cx.bifcxseed = static_cast<std::uint32_t>(os_time(nullptr));
  cx.bifcxrnd = true;
}

void bif_rand(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  expect_top(cx, DAT_NUMBER, "rand");
  const std::int32_t n = run_pop_number(rcx);
  if (n == 0) {
    run_push_number(rcx, 0);
    return;
  }
  std::uint32_t seed = cx.bifcxseed;
  if (!cx.bifcxrnd) {
    // A short linear congruential sequence, the same in every run.
    seed = (seed * 1033u + 5u) % 16384u;
  } else {
    // The minimal standard generator (multiplier 16807, modulus 2^31 - 1), computed without
    // overflow by splitting the seed at 127773 = modulus / multiplier.
    const std::int64_t hi = seed / 127773u, lo = seed % 127773u;
    std::int64_t t = 16807 * lo - 2836 * hi;
    if (t <= 0) t += 2147483647;
    seed = static_cast<std::uint32_t>(t);
  }
  cx.bifcxseed = seed;
  run_push_number(rcx, static_cast<std::int32_t>(seed % static_cast<std::uint32_t>(n) + 1u));
}

void bif_substr(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 3);
  expect_top(cx, DAT_STRING, "substr");
  run_val s = run_pop(rcx);
  expect_top(cx, DAT_NUMBER, "substr");
  const std::int32_t start = run_pop_number(rcx);
  expect_top(cx, DAT_NUMBER, "substr");
  const std::int32_t count = run_pop_number(rcx);
  if (start < 1 || count < 0) bif_value_error(cx, "substr");
  const bytes text = content_of(rcx, s);
  const std::size_t from = static_cast<std::size_t>(start) - 1;
  if (from >= text.size()) {
    run_push_string(rcx, {}, 3);
    return;
  }
  const std::size_t n = std::min(static_cast<std::size_t>(count), text.size() - from);
  run_push_string(rcx, text.subspan(from, n), 3);
}

void bif_cvtstr(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  char buf[16];
  std::size_t n = 0;
  switch (run_top_type(rcx)) {
    case DAT_NUMBER: n = decimal(buf, run_pop_number(rcx)); break;
    case DAT_NIL:
      run_pop(rcx);
      n = 3;
      std::memcpy(buf, "nil", n);
      break;
    case DAT_TRUE:
      run_pop(rcx);
      n = 4;
      std::memcpy(buf, "true", n);
      break;
    default: bif_type_error(cx, "cvtstr");
  }
  run_push_string(rcx, bytes(reinterpret_cast<const std::uint8_t*>(buf), n), 1);
}

void bif_cvtnum(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  const bytes t = content_of(rcx, run_pop_string(rcx));
  auto is = [&](const char* word) {
    return t.size() == std::strlen(word) && std::memcmp(t.data(), word, t.size()) == 0;
  };
  if (is("nil")) {
    run_push_nil(rcx);
    return;
  }
  if (is("true")) {
    run_push_true(rcx);
    return;
  }
  std::size_t i = 0;
  while (i < t.size() && is_space(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && t[i] == '-') {
    negative = true;
    ++i;
    while (i < t.size() && is_space(t[i])) ++i;
  }
  std::uint32_t value = 0;  // wraps as 32-bit arithmetic does
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) value = value * 10u + (t[i] - '0');
  if (negative) value = 0u - value;
  run_push_number(rcx, static_cast<std::int32_t>(value));
}

void bif_upper(bifcx& cx, int argc) { change_case(cx, argc, "upper", true); }
void bif_lower(bifcx& cx, int argc) { change_case(cx, argc, "lower", false); }

void bif_caps(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  if (cx.bifcxtxt) txt_caps(*cx.bifcxtxt);
}

void bif_nocaps(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  if (cx.bifcxtxt) txt_nocaps(*cx.bifcxtxt);
}

void bif_find(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 2);
  std::size_t pos = 0;
  switch (run_top_type(rcx)) {
    case DAT_STRING: {
      const bytes hay = content_of(rcx, run_pop(rcx));
      const bytes needle = content_of(rcx, run_pop_string(rcx));
      for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        if (needle.empty() || std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) {
          pos = i + 1;
          break;
        }
      }
      break;
    }
    case DAT_LIST: {
      const bytes list = run_block(rcx, run_pop(rcx));
      const run_val v = run_pop(rcx);
      pos = lst_find_element(ec_of(cx), list, run_value(rcx, v));
      break;
    }
    default: bif_type_error(cx, "find");
  }
  if (pos)
    run_push_number(rcx, static_cast<std::int32_t>(pos));
  else
    run_push_nil(rcx);
}

void bif_getarg(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  expect_top(cx, DAT_NUMBER, "getarg");
  const std::int32_t n = run_pop_number(rcx);
  if (n < 1 || n > rcx.runcxargc) bif_value_error(cx, "getarg");
  // Argument n lies n elements below the frame marker of the calling function. A number that
  // reaches below the stack, or code that built no frame, is refused rather than read.
  const run_val* bp = rcx.runcxbp;
  if (bp - rcx.runcxstk < static_cast<std::ptrdiff_t>(n) + 1 || bp[-1].type != DAT_FRAME)
    bif_value_error(cx, "getarg");
  run_push_element(rcx, bp[-1 - n]);
}

void bif_datatype(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  run_push_number(rcx, static_cast<std::int32_t>(run_pop(rcx).type));
}

void bif_setversion(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  run_pop_string(run_of(cx));
}

void bif_debugTrace(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  if (argc == 0) {
    // Whether a debugger is present: the hooks always answer yes.
    run_push_true(rcx);
    return;
  }
  bif_argc(cx, argc, 2);
  if (run_pop_number(rcx) != 1) bif_value_error(cx, "debugTrace");
  const bool on = run_pop_logical(rcx);
  if (voccx* v = rcx.runcxvoc) {
    if (on)
      v->voc_flags |= VF_TRACE;
    else
      v->voc_flags &= static_cast<std::uint8_t>(~VF_TRACE);
  }
}

void bif_intersect(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  errcx& ec = ec_of(cx);
  bif_argc(cx, argc, 2);
  run_val a = run_pop_list(rcx);
  run_val b = run_pop_list(rcx);
  // The shorter list (the first on a tie) gives the order and the repetitions of the result.
  const bool a_outer = run_block(rcx, a).size() <= run_block(rcx, b).size();
  run_val& outer = a_outer ? a : b;
  run_val& inner = a_outer ? b : a;

  // Two passes over the same elements: the size first, then (after the heap may have moved)
  // the copy.
  auto walk = [&](std::uint8_t* out) {
    std::size_t n = 2;
    const bytes other = run_block(rcx, inner);
    for (bytes rest = lst_content(ec, run_block(rcx, outer)); !rest.empty();) {
      bytes after = rest;
      lst_skip_element(ec, after);
      const bytes el = rest.first(rest.size() - after.size());
      if (lst_contains_bytes(ec, other, el)) {
        if (out) std::memcpy(out + n, el.data(), el.size());
        n += el.size();
      }
      rest = after;
    }
    return n;
  };
  std::uint8_t* out = bif_reserve(rcx, walk(nullptr), 2, &a, &b);
  walk(out);
  run_push_reserved(rcx, DAT_LIST);
}

void bif_ignore(bifcx&, int) {}

}  // namespace lumo
