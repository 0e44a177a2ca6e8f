// rex: pattern compiler (Thompson construction) and the two matchers (a breadth-first thread
// simulation for patterns without back-references, explicit-stack backtracking for the rest).
#include "regex/rex.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "errors/err.h"

namespace lumo {

namespace {

// ---------------------------------------------------------------------------------------------
// Compiler

// A machine fragment; an empty fragment has no states.
struct frag {
  std::int32_t start = -1;
  std::int32_t end = -1;
  bool empty() const { return start < 0; }
};

struct open_group {
  frag seq;
  frag alt;
  int group = 0;
};

[[noreturn]] void out_of_memory(rex_context& cx) {
  assert(cx.rexcxerr);
  err_throw(*cx.rexcxerr, ERR_FAC_MORV, ERR_NO_MEMORY);
}

std::int32_t new_state(rex_context& cx, std::uint8_t token, std::uint8_t marker = 0) {
  if (cx.rexcxst.size() >= REX_MAX_STATES) out_of_memory(cx);
  rex_state s;
  s.token = token;
  s.marker = marker;
  cx.rexcxst.push_back(s);
  return static_cast<std::int32_t>(cx.rexcxst.size() - 1);
}

std::int32_t new_set(rex_context& cx) {
  cx.rexcxset.push_back(rex_set{});
  return static_cast<std::int32_t>(cx.rexcxset.size() - 1);
}

void set_add(rex_set& set, unsigned lo, unsigned hi) {
  if (lo > hi) std::swap(lo, hi);
  for (unsigned b = lo; b <= hi; ++b) set[b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
}

// Two states, the first holding `token` and leading to the second. A set token always gets a
// set (an empty one when the token came from a literal byte), so the matcher never meets a
// set state without one.
frag element(rex_context& cx, std::uint8_t token, std::int32_t set = -1) {
  std::int32_t a = new_state(cx, token);
  std::int32_t b = new_state(cx, REX_EMPTY);
  if ((token == REX_IN_SET || token == REX_NOT_IN_SET) && set < 0) set = new_set(cx);
  cx.rexcxst[a].next1 = b;
  cx.rexcxst[a].set = (token == REX_IN_SET || token == REX_NOT_IN_SET) ? set : -1;
  return {a, b};
}

frag repeat(rex_context& cx, frag f, std::uint8_t op) {
  std::int32_t s = new_state(cx, REX_EMPTY);
  std::int32_t e = new_state(cx, REX_EMPTY);
  auto& st = cx.rexcxst;
  st[s].next1 = f.start;
  st[f.end].next1 = e;
  if (op != '?') st[f.end].next2 = f.start;  // "*" and "+" loop back
  if (op != '+') st[s].next2 = e;            // "*" and "?" may skip
  return {s, e};
}

frag concat(rex_context& cx, frag seq, frag f) {
  if (seq.empty()) return f;
  std::int32_t s = new_state(cx, REX_EMPTY);
  std::int32_t e = new_state(cx, REX_EMPTY);
  auto& st = cx.rexcxst;
  st[s].next1 = seq.start;
  st[seq.end].next1 = f.start;
  st[f.end].next1 = e;
  return {s, e};
}

frag alt_add(rex_context& cx, frag a, frag b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::int32_t s = new_state(cx, REX_EMPTY);
  std::int32_t e = new_state(cx, REX_EMPTY);
  auto& st = cx.rexcxst;
  st[s].next1 = a.start;
  st[s].next2 = b.start;
  st[a.end].next1 = e;
  st[b.end].next1 = e;
  return {s, e};
}

frag group_wrap(rex_context& cx, frag body, int group) {
  // A marker's token is its group number; numbers past 255 are clamped so that they can never
  // be mistaken for a group with registers.
  auto token = static_cast<std::uint8_t>(std::min(group, 255));
  std::int32_t s = new_state(cx, token, REX_GROUP_START);
  std::int32_t e = new_state(cx, token, REX_GROUP_END);
  auto& st = cx.rexcxst;
  if (body.empty()) {
    st[s].next1 = e;
  } else {
    st[s].next1 = body.start;
    st[body.end].next1 = e;
  }
  return {s, e};
}

bool is_repeat_op(std::uint8_t c) { return c == '*' || c == '+' || c == '?'; }

// Reads a set from just after its "[" and returns its state pair; `i` ends after the "]"
// (or at the end of the pattern when the set is never closed).
frag parse_set(rex_context& cx, bytes pat, std::size_t& i) {
  const std::size_t n = pat.size();
  std::uint8_t token = REX_IN_SET;
  if (i < n && pat[i] == '^') {
    token = REX_NOT_IN_SET;
    ++i;
  }
  std::int32_t idx = new_set(cx);
  rex_set set{};
  for (std::uint8_t lead : {std::uint8_t{']'}, std::uint8_t{'-'}}) {
    if (i < n && pat[i] == lead) {
      set_add(set, lead, lead);
      ++i;
    }
  }
  while (i < n) {
    std::uint8_t x = pat[i];
    if (x == ']') {
      ++i;
      break;
    }
    if (i + 1 < n && pat[i + 1] == '-') {
      if (i + 2 < n) {
        set_add(set, x, pat[i + 2]);
        i += 3;
      } else {
        set_add(set, x, x);  // the "-" ends the pattern: only x is a member
        i += 2;
      }
      continue;
    }
    set_add(set, x, x);
    ++i;
  }
  cx.rexcxset[idx] = set;
  return element(cx, token, idx);
}

// Links every transition past plain empty states (no marker, one successor), which the
// construction leaves between fragments: they match nothing and record nothing, so skipping
// them changes no result and saves the matcher a visit each.
void shortcut_empty(rex_context& cx, rex_machine& m) {
  auto& st = cx.rexcxst;
  auto skip = [&](std::int32_t s) {
    for (std::size_t guard = st.size(); guard && s >= 0 && s != m.end; --guard) {
      const rex_state& q = st[static_cast<std::size_t>(s)];
      if (q.marker || q.token != REX_EMPTY || q.next2 >= 0 || q.next1 < 0) break;
      s = q.next1;
    }
    return s;
  };
  for (rex_state& q : st) {
    q.next1 = skip(q.next1);
    q.next2 = skip(q.next2);
  }
  m.start = skip(m.start);
}

// Fails (returns false) only for too deep nesting.
bool compile(rex_context& cx, bytes pat, rex_machine& out) {
  cx.rexcxst.clear();
  cx.rexcxset.clear();
  cx.rexcxgrp = 0;
  out = {};
  if (cx.rexcxst.capacity() < REX_INIT_STATES) cx.rexcxst.reserve(REX_INIT_STATES);

  open_group stack[REX_MAX_OPEN_GROUPS];
  int depth = 0;
  int groups = 0;
  frag seq, alt;
  bool at_alt_start = true;  // at the start of the pattern, a group or an alternative
  const std::size_t n = pat.size();
  std::size_t i = 0;

  auto close_group = [&]() {
    alt = alt_add(cx, alt, seq);
    --depth;
    frag g = group_wrap(cx, alt, stack[depth].group);
    seq = stack[depth].seq;
    alt = stack[depth].alt;
    return g;
  };

  while (i < n) {
    const std::uint8_t c = pat[i];
    frag f;
    bool may_repeat = true;
    if (c == '(') {
      if (depth == REX_MAX_OPEN_GROUPS) {
        cx.rexcxst.clear();
        cx.rexcxset.clear();
        return false;
      }
      stack[depth++] = {seq, alt, ++groups};
      seq = alt = {};
      at_alt_start = true;
      ++i;
      continue;
    }
    if (c == ')') {
      ++i;
      if (depth == 0) continue;  // no open group: ignored
      f = close_group();
    } else if (c == '|') {
      alt = alt_add(cx, alt, seq);
      seq = {};
      at_alt_start = true;
      ++i;
      continue;
    } else if (c == '^' && at_alt_start) {
      f = element(cx, REX_TEXT_START);
      may_repeat = false;
      ++i;
    } else if (c == '$' && (i + 1 == n || pat[i + 1] == ')' || pat[i + 1] == '|')) {
      f = element(cx, REX_TEXT_END);
      may_repeat = false;
      ++i;
    } else if (c == '.') {
      f = element(cx, REX_ANY);
      ++i;
    } else if (c == '[') {
      ++i;
      f = parse_set(cx, pat, i);
    } else if (c == '%') {
      if (i + 1 == n) break;  // a trailing "%" is ignored
      const std::uint8_t d = pat[i + 1];
      i += 2;
      if (d >= '1' && d <= '9') {
        f = element(cx, static_cast<std::uint8_t>(REX_BACKREF_1 + (d - '1')));
      } else if (d == '<' || d == '>' || d == 'b' || d == 'B') {
        f = element(cx, d == '<'   ? REX_WORD_START
                        : d == '>' ? REX_WORD_END
                        : d == 'b' ? REX_BOUNDARY
                                   : REX_NOT_BOUNDARY);
        may_repeat = false;
      } else if (d == 'w') {
        f = element(cx, REX_WORD_CHAR);
      } else if (d == 'W') {
        f = element(cx, REX_NONWORD_CHAR);
      } else {
        f = element(cx, d);
      }
    } else {
      f = element(cx, c);
      ++i;
    }
    at_alt_start = false;
    if (may_repeat && i < n && is_repeat_op(pat[i])) {
      f = repeat(cx, f, pat[i]);
      while (i < n && is_repeat_op(pat[i])) ++i;
    }
    seq = concat(cx, seq, f);
  }
  // Groups still open at the end are closed there.
  while (depth > 0) {
    frag g = close_group();
    seq = concat(cx, seq, g);
  }
  alt = alt_add(cx, alt, seq);
  cx.rexcxgrp = groups;
  out.start = alt.start;
  out.end = alt.end;
  shortcut_empty(cx, out);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Matching

bool is_word(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_assertion(std::uint8_t t) {
  return t == REX_TEXT_START || t == REX_TEXT_END || t == REX_WORD_START || t == REX_WORD_END ||
         t == REX_BOUNDARY || t == REX_NOT_BOUNDARY;
}

bool is_backref(const rex_state& s) {
  return !s.marker && s.token >= REX_BACKREF_1 && s.token <= REX_BACKREF_9;
}

// A state that matches no character and makes no test: a plain empty state or a group marker.
bool is_pass(const rex_state& s) { return s.marker || s.token == REX_EMPTY; }

bool assertion_holds(std::uint8_t t, bytes text, std::size_t p) {
  const std::size_t n = text.size();
  const bool prev = p > 0 && is_word(text[p - 1]);
  const bool cur = p < n && is_word(text[p]);
  switch (t) {
    case REX_TEXT_START: return p == 0;
    case REX_TEXT_END: return p == n;
    case REX_WORD_START: return !prev && cur;
    case REX_WORD_END: return prev && !cur;
    case REX_BOUNDARY: return prev != cur;
    default: return prev == cur;  // REX_NOT_BOUNDARY
  }
}

bool in_set(const rex_set& set, std::uint8_t c) { return (set[c / 8] >> (c % 8)) & 1; }

// Whether the one-character state `s` accepts `c`.
inline bool char_matches(const rex_context& cx, const rex_state& s, std::uint8_t c) {
  if (s.token > REX_BACKREF_9 || s.token == 0) return c == s.token;  // the common case
  switch (s.token) {
    case REX_ANY: return true;
    case REX_WORD_CHAR: return is_word(c);
    case REX_NONWORD_CHAR: return !is_word(c);
    case REX_IN_SET:
    case REX_NOT_IN_SET: {
      bool in = s.set >= 0 && in_set(cx.rexcxset[static_cast<std::size_t>(s.set)], c);
      return in == (s.token == REX_IN_SET);
    }
    default: return c == s.token;
  }
}

// Registers of one path: group g's start at 2(g-1), its end at 2(g-1)+1.
constexpr int REG_SLOTS = 2 * REX_NREGS;

// Slot a group marker writes, or -1 for a group without registers.
int marker_slot(const rex_state& s, int nslots) {
  int g = s.token;
  if (g < 1 || 2 * g > nslots) return -1;
  return 2 * (g - 1) + ((s.marker & REX_GROUP_END) ? 1 : 0);
}

// Stack entry kinds, in the top two bits of rex_frame::a.
constexpr std::uint32_t FR_EXPLORE = 0;      // a: state, b: position
constexpr std::uint32_t FR_RESTORE_REG = 1;  // a: slot, b: old value
constexpr std::uint32_t FR_RESTORE_MRK = 2;  // a: state, b: old mark
constexpr std::uint32_t FR_VALUE = 0x3FFFFFFF;

rex_frame frame(std::uint32_t kind, std::int32_t a, std::int32_t b) {
  return {(kind << 30) | static_cast<std::uint32_t>(a), b};
}

// A group marker with registers sets its slot to `p`, leaving on the stack how to undo that
// when the search backs out of the path.
void record_marker(const rex_state& s, int nslots, std::int32_t p, std::int32_t* work,
                   std::vector<rex_frame>& stk) {
  if (!s.marker) return;
  const int slot = marker_slot(s, nslots);
  if (slot < 0) return;
  stk.push_back(frame(FR_RESTORE_REG, slot, work[slot]));
  work[slot] = p;
}

// The best path found so far: start and end offsets and its registers.
struct match_result {
  bool found = false;
  std::int32_t start = -1;
  std::int32_t end = -1;
  std::int32_t regs[REG_SLOTS];
};

// Thread simulation for machines without back-references. Threads advance together one
// character at a time; each (state, position) is taken by the first thread to reach it, and
// threads are kept ordered by their start and then by the priority of their path (second
// transitions first), so the first arrival is the path the longest-choice rule would keep: the
// future from a state does not depend on how it was reached. A match by an earlier start
// replaces any later one; for the same start a longer one replaces a shorter one.
class simulation {
 public:
  simulation(rex_context& cx, const rex_machine& m, bytes text, int nslots, std::uint64_t& budget)
      : cx_(cx),
        st_(cx.rexcxst.data()),
        end_(m.end),
        start_state_(m.start),
        text_(text),
        nslots_(nslots),
        stride_(2 + static_cast<std::size_t>(nslots)),
        budget_(budget) {
    std::fill(work_, work_ + REG_SLOTS, -1);
  }

  // Seeds a thread at every offset from `first` to `last_seed` until a match is found, and runs
  // until no thread is left. Offsets whose byte is not in `lead` (when given) get no seed.
  // False when the budget runs out.
  bool run(std::size_t first, std::size_t last_seed, const rex_set* lead, match_result& best) {
    best_ = &best;
    cx_.rexcxmrk.assign(cx_.rexcxst.size(), -1);
    auto& cur = cx_.rexcxthr[0];
    auto& nxt = cx_.rexcxthr[1];
    cur.clear();
    const std::size_t n = text_.size();
    const bool cached = last_seed > first && cache_seed();
    int lead_byte = lead ? single_member(*lead) : -1;
    for (std::size_t p = first;; ++p) {
      if (cur.empty() && !best.found && lead) {
        p = next_lead(p, std::min(last_seed + 1, n), *lead, lead_byte);
        if (p > last_seed || p >= n) break;
      }
      if (!best.found && p <= last_seed) {
        const auto pp = static_cast<std::int32_t>(p);
        if (!(cached ? seed_from_cache(pp, cur) : seed(pp, cur))) return false;
      }
      if (cur.empty()) {
        if (best.found || p >= last_seed) break;
        continue;
      }
      if (p >= n) break;
      nxt.clear();
      const std::uint8_t c = text_[p];
      for (std::size_t i = 0; i < cur.size(); i += stride_) {
        const rex_state& s = st_[cur[i]];
        const std::int32_t start = cur[i + 1];
        if (best.found && start > best.start) continue;
        if (!char_matches(cx_, s, c)) continue;
        for (int r = 0; r < nslots_; ++r) work_[r] = cur[i + 2 + static_cast<std::size_t>(r)];
        if (!closure<false>(s.next1, static_cast<std::int32_t>(p + 1), start, nxt)) return false;
      }
      std::swap(cur, nxt);
    }
    return true;
  }

 private:
  // Marks and registers use this position while the seed cache is built; a register holding it
  // stands for the offset of the seed.
  static constexpr std::int32_t SEED_POS = -2;

  static int single_member(const rex_set& set) {
    int found = -1;
    for (int c = 0; c < 256; ++c) {
      if (!in_set(set, static_cast<std::uint8_t>(c))) continue;
      if (found >= 0) return -1;
      found = c;
    }
    return found;
  }

  // The first offset from `p` below `limit` whose byte is in `lead`, else `limit`.
  std::size_t next_lead(std::size_t p, std::size_t limit, const rex_set& lead, int one) const {
    if (p >= limit) return limit;
    if (one >= 0) {
      const void* hit = std::memchr(text_.data() + p, one, limit - p);
      return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - text_.data())
                 : limit;
    }
    while (p < limit && !in_set(lead, text_[p])) ++p;
    return p;
  }

  bool seed(std::int32_t p, std::vector<std::int32_t>& list) {
    std::fill(work_, work_ + nslots_, -1);
    return closure<false>(start_state_, p, p, list);
  }

  // The threads a seed adds are the same at every offset when no assertion lies on the way
  // from the start state; they are then worked out once, in order, into rexcxthr[2]
  // (state, then registers) and copied at each seed. False when the start needs assertions.
  bool cache_seed() {
    auto& cache = cx_.rexcxthr[2];
    cache.clear();
    std::fill(work_, work_ + nslots_, -1);
    if (!closure<true>(start_state_, SEED_POS, 0, cache)) return false;
    std::fill(cx_.rexcxmrk.begin(), cx_.rexcxmrk.end(), -1);
    return true;
  }

  // A seed from the cache. States an older thread already holds at `p` are skipped, as the
  // closure would skip them: what an older thread reached, it reached with everything behind.
  bool seed_from_cache(std::int32_t p, std::vector<std::int32_t>& list) {
    const auto& cache = cx_.rexcxthr[2];
    auto& mrk = cx_.rexcxmrk;
    const std::size_t stride = 1 + static_cast<std::size_t>(nslots_);
    for (std::size_t i = 0; i < cache.size(); i += stride) {
      const std::int32_t si = cache[i];
      if (mrk[si] == p) continue;
      mrk[si] = p;
      if (budget_ == 0) return false;
      --budget_;
      for (int r = 0; r < nslots_; ++r) {
        const std::int32_t v = cache[i + 1 + static_cast<std::size_t>(r)];
        work_[r] = v == SEED_POS ? p : v;
      }
      if (si == end_) {
        accept(p, p);
        continue;
      }
      // A thread that cannot take the byte here would only die at the next step.
      if (static_cast<std::size_t>(p) >= text_.size() ||
          !char_matches(cx_, st_[si], text_[static_cast<std::size_t>(p)]))
        continue;
      list.push_back(si);
      list.push_back(p);
      push_regs(list);
    }
    return true;
  }

  // Follows every character-free path from `s0` at `p` in priority order, with the registers in
  // `work_`, adding a thread for each one-character state it reaches and noting a match at the
  // end state. States already taken at `p` are skipped. Building the seed cache (`Cache`), the
  // end state is listed like a thread and an assertion fails the whole closure.
  template <bool Cache>
  bool closure(std::int32_t s0, std::int32_t p, std::int32_t start,
               std::vector<std::int32_t>& list) {
    auto& stk = cx_.rexcxstk;
    auto& mrk = cx_.rexcxmrk;
    stk.clear();
    stk.push_back(frame(FR_EXPLORE, s0, p));
    while (!stk.empty()) {
      const rex_frame e = stk.back();
      stk.pop_back();
      if ((e.a >> 30) == FR_RESTORE_REG) {
        work_[e.a & FR_VALUE] = e.b;
        continue;
      }
      // Follow one path inline; a choice leaves its first transition on the stack.
      for (auto si = static_cast<std::int32_t>(e.a & FR_VALUE); si >= 0;) {
        if (mrk[si] == p) break;
        mrk[si] = p;
        if (budget_ == 0) return false;
        --budget_;
        const rex_state& s = st_[si];
        record_marker(s, nslots_, p, work_, stk);
        if (si == end_) {
          if (!Cache) {
            accept(start, p);
          } else {
            list.push_back(si);
            push_regs(list);
          }
          break;
        }
        if (is_pass(s)) {
          if (s.next2 >= 0) {
            if (s.next1 >= 0) stk.push_back(frame(FR_EXPLORE, s.next1, p));
            si = s.next2;
          } else {
            si = s.next1;
          }
          continue;
        }
        if (is_assertion(s.token)) {
          if (Cache) return false;
          si = assertion_holds(s.token, text_, static_cast<std::size_t>(p)) ? s.next1 : -1;
          continue;
        }
        list.push_back(si);
        if (!Cache) list.push_back(start);
        push_regs(list);
        break;
      }
    }
    return true;
  }

  void push_regs(std::vector<std::int32_t>& list) const {
    for (int r = 0; r < nslots_; ++r) list.push_back(work_[r]);
  }

  void accept(std::int32_t start, std::int32_t p) {
    match_result& b = *best_;
    if (b.found && (start > b.start || (start == b.start && p <= b.end))) return;
    b.found = true;
    b.start = start;
    b.end = p;
    std::copy(work_, work_ + REG_SLOTS, b.regs);
  }

  rex_context& cx_;
  const rex_state* st_;
  std::int32_t end_;
  std::int32_t start_state_;
  bytes text_;
  int nslots_;
  std::size_t stride_;
  std::uint64_t& budget_;
  match_result* best_ = nullptr;
  std::int32_t work_[REG_SLOTS];
};

enum class bt_result { matched, failed, exhausted };

// Backtracking for machines with back-references, whose future depends on the registers.
// Walks every path from `pos` in priority order (second transitions first) on an explicit
// stack and keeps the first path that reaches the longest end: that is the path the
// longest-choice rule selects. A path that comes back to a state at the same position is cut.
// Expects every mark to be -1 and leaves them so unless it stops early.
bt_result backtrack(rex_context& cx, const rex_machine& m, bytes text, std::size_t pos, int nslots,
                    std::uint64_t& budget, match_result& best) {
  auto& stk = cx.rexcxstk;
  auto& mrk = cx.rexcxmrk;
  const rex_state* st = cx.rexcxst.data();
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t work[REG_SLOTS];
  std::fill(work, work + REG_SLOTS, -1);
  best.found = false;
  stk.clear();
  stk.push_back(frame(FR_EXPLORE, m.start, static_cast<std::int32_t>(pos)));
  while (!stk.empty()) {
    const rex_frame e = stk.back();
    stk.pop_back();
    const std::uint32_t v = e.a & FR_VALUE;
    const std::uint32_t kind = e.a >> 30;
    if (kind == FR_RESTORE_REG) {
      work[v] = e.b;
      continue;
    }
    if (kind == FR_RESTORE_MRK) {
      mrk[v] = e.b;
      continue;
    }
    const std::int32_t p = e.b;
    if (mrk[v] == p) continue;  // back at a state of this path without having moved
    if (budget == 0 || stk.size() + 4 > REX_MAX_STACK) {
      stk.clear();
      return bt_result::exhausted;
    }
    --budget;
    stk.push_back(frame(FR_RESTORE_MRK, static_cast<std::int32_t>(v), mrk[v]));
    mrk[v] = p;
    const rex_state& s = st[v];
    record_marker(s, nslots, p, work, stk);
    if (static_cast<std::int32_t>(v) == m.end) {
      if (!best.found || p > best.end) {
        best.found = true;
        best.start = static_cast<std::int32_t>(pos);
        best.end = p;
        std::copy(work, work + REG_SLOTS, best.regs);
        if (p == n) break;  // nothing can be longer; later paths only lose ties
      }
      continue;
    }
    if (is_pass(s)) {
      if (s.next1 >= 0) stk.push_back(frame(FR_EXPLORE, s.next1, p));
      if (s.next2 >= 0) stk.push_back(frame(FR_EXPLORE, s.next2, p));
      continue;
    }
    if (s.next1 < 0) continue;
    if (is_assertion(s.token)) {
      if (assertion_holds(s.token, text, static_cast<std::size_t>(p)))
        stk.push_back(frame(FR_EXPLORE, s.next1, p));
      continue;
    }
    if (is_backref(s)) {
      const int g = s.token - REX_BACKREF_1 + 1;
      if (2 * g > nslots) continue;  // no such group: fails
      const std::int32_t gs = work[2 * (g - 1)];
      const std::int32_t ge = work[2 * (g - 1) + 1];
      // A group with no complete text (never started or ended, or restarted since it last
      // ended) fails the reference.
      if (gs < 0 || ge < gs) continue;
      const std::int32_t len = ge - gs;
      if (len > n - p) continue;
      if (len > 0 &&
          std::memcmp(text.data() + gs, text.data() + p, static_cast<std::size_t>(len)) != 0)
        continue;
      stk.push_back(frame(FR_EXPLORE, s.next1, p + len));
      continue;
    }
    if (p < n && char_matches(cx, s, text[static_cast<std::size_t>(p)]))
      stk.push_back(frame(FR_EXPLORE, s.next1, p + 1));
  }
  stk.clear();
  return best.found ? bt_result::matched : bt_result::failed;
}

// The bytes a match can begin with, so that offsets starting with any other byte are skipped
// without running the matcher. False when a match may begin without consuming a byte (the
// end is reachable, or a back-reference comes first); assertions are taken as holding.
bool lead_bytes(rex_context& cx, const rex_machine& m, rex_set& lead) {
  lead = {};
  auto& mrk = cx.rexcxmrk;
  auto& stk = cx.rexcxstk;
  mrk.assign(cx.rexcxst.size(), -1);
  stk.clear();
  stk.push_back(frame(FR_EXPLORE, m.start, 0));
  while (!stk.empty()) {
    const auto si = static_cast<std::int32_t>(stk.back().a & FR_VALUE);
    stk.pop_back();
    if (si < 0 || mrk[si] == 0) continue;
    mrk[si] = 0;
    const rex_state& s = cx.rexcxst[si];
    if (si == m.end || is_backref(s)) return false;
    if (is_pass(s) || is_assertion(s.token)) {
      if (s.next1 >= 0) stk.push_back(frame(FR_EXPLORE, s.next1, 0));
      if (s.next2 >= 0) stk.push_back(frame(FR_EXPLORE, s.next2, 0));
      continue;
    }
    for (unsigned c = 0; c < 256; ++c)
      if (char_matches(cx, s, static_cast<std::uint8_t>(c)))
        lead[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
  }
  return true;
}

bool uses_backrefs(const rex_context& cx) {
  return std::any_of(cx.rexcxst.begin(), cx.rexcxst.end(), is_backref);
}

int slots_for(const rex_context& cx) { return 2 * std::min(cx.rexcxgrp, REX_NREGS); }

void clear_regs(rex_group (&regs)[REX_NREGS]) {
  for (rex_group& r : regs) r = {};
}

void copy_regs(const match_result& r, int nslots, rex_group (&regs)[REX_NREGS]) {
  clear_regs(regs);
  for (int g = 0; 2 * g < nslots; ++g) regs[g] = {r.regs[2 * g], r.regs[2 * g + 1]};
}

// Positions are held in 32 bits; texts longer than this are never searched.
constexpr std::size_t MAX_TEXT = 0x7FFFFFF0;

// Finds the match of the compiled machine with the earliest start in [first, last], longest
// at that start. -1 when none (or the budget ran out: rexcxovr).
std::int32_t find_match(rex_context& cx, const rex_machine& m, bytes text, std::size_t first,
                        std::size_t last, match_result& best) {
  std::uint64_t budget = cx.rexcxbud;
  const int nslots = slots_for(cx);
  best.found = false;
  rex_set lead_set;
  const rex_set* lead = lead_bytes(cx, m, lead_set) ? &lead_set : nullptr;
  if (!uses_backrefs(cx)) {
    simulation sim(cx, m, text, nslots, budget);
    if (!sim.run(first, last, lead, best)) {
      cx.rexcxovr = true;
      return -1;
    }
    return best.found ? best.start : -1;
  }
  cx.rexcxmrk.assign(cx.rexcxst.size(), -1);
  for (std::size_t p = first; p <= last; ++p) {
    if (lead && !(p < text.size() && in_set(*lead, text[p]))) continue;
    switch (backtrack(cx, m, text, p, nslots, budget, best)) {
      case bt_result::matched: return best.start;
      case bt_result::exhausted: cx.rexcxovr = true; return -1;
      case bt_result::failed: break;
    }
  }
  return -1;
}

bool machine_valid(const rex_context& cx, const rex_machine& m) {
  const auto n = static_cast<std::int32_t>(cx.rexcxst.size());
  return m.start >= 0 && m.start < n && m.end >= 0 && m.end < n;
}

}  // namespace

void rex_init(rex_context& cx, errcx& ec) {
  rex_release(cx);
  cx.rexcxerr = &ec;
  cx.rexcxbud = REX_STEP_BUDGET;
}

void rex_release(rex_context& cx) {
  cx.rexcxst = {};
  cx.rexcxset = {};
  cx.rexcxsub = {};
  cx.rexcxmrk = {};
  for (auto& list : cx.rexcxthr) list = {};
  cx.rexcxstk = {};
  cx.rexcxgrp = 0;
  clear_regs(cx.rexcxreg);
  cx.rexcxovr = false;
}

int rex_compile(rex_context& cx, bytes pattern, rex_machine& out) {
  try {
    return compile(cx, pattern, out) ? 0 : 1;
  } catch (const std::bad_alloc&) {
    out_of_memory(cx);
  }
}

std::int32_t rex_match(rex_context& cx, bytes subject, std::size_t pos, const rex_machine& m,
                       rex_group (&regs)[REX_NREGS]) {
  clear_regs(regs);
  cx.rexcxovr = false;
  if (pos > subject.size() || subject.size() > MAX_TEXT) return -1;
  if (m.start == m.end) return 0;  // the empty pattern
  if (!machine_valid(cx, m)) return -1;
  try {
    match_result best;
    if (find_match(cx, m, subject, pos, pos, best) < 0) return -1;
    copy_regs(best, slots_for(cx), regs);
    return best.end - best.start;
  } catch (const std::bad_alloc&) {
    out_of_memory(cx);
  }
}

std::int32_t rex_search(rex_context& cx, bytes pattern, bytes text, std::int32_t* match_len) {
  cx.rexcxovr = false;
  rex_machine m;
  const bool compiled = rex_compile(cx, pattern, m) == 0;
  try {
    // The text may lie in the old copy (a group of the previous search), so copy it aside
    // first in that case.
    const std::uint8_t* old = cx.rexcxsub.data();
    if (!text.empty() && text.data() >= old && text.data() < old + cx.rexcxsub.size()) {
      std::vector<std::uint8_t> copy(text.begin(), text.end());
      cx.rexcxsub.swap(copy);
    } else {
      cx.rexcxsub.assign(text.begin(), text.end());
    }
    clear_regs(cx.rexcxreg);
    if (!compiled || cx.rexcxsub.empty() || cx.rexcxsub.size() > MAX_TEXT) return -1;
    const bytes subject(cx.rexcxsub);
    if (m.start == m.end) {  // the empty pattern matches at the first offset
      if (match_len) *match_len = 0;
      return 0;
    }
    match_result best;
    const std::int32_t at = find_match(cx, m, subject, 0, subject.size() - 1, best);
    if (at < 0) return -1;
    copy_regs(best, slots_for(cx), cx.rexcxreg);
    if (match_len) *match_len = best.end - best.start;
    return at;
  } catch (const std::bad_alloc&) {
    out_of_memory(cx);
  }
}

std::optional<rex_span> rex_find(rex_context& cx, bytes pattern, bytes text) {
  std::int32_t len = 0;
  const std::int32_t at = rex_search(cx, pattern, text, &len);
  if (at < 0) return std::nullopt;
  return rex_span{
      at, len,
      bytes(cx.rexcxsub).subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len))};
}

std::optional<rex_span> rex_get_group(const rex_context& cx, int n) {
  if (n < 1 || n > REX_NREGS || n > cx.rexcxgrp) return std::nullopt;
  const rex_group& r = cx.rexcxreg[n - 1];
  if (r.start < 0 || r.end < r.start || static_cast<std::size_t>(r.end) > cx.rexcxsub.size())
    return std::nullopt;
  return rex_span{
      r.start, r.end - r.start,
      bytes(cx.rexcxsub)
          .subspan(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.end - r.start))};
}

}  // namespace lumo
