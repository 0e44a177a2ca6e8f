// rex: the regular-expression engine behind the game's search built-ins: a pattern compiler
// that builds a small nondeterministic state machine, and a matcher that finds the leftmost
// match and, at that position, the longest one.
//
// Pattern syntax ("%" is the escape character):
//   c          itself (case matters)           .        any one character
//   [set]      one character in the set        [^set]   one character not in it
//   (...)      group, numbered by its "("      |        alternative
//   * + ?      repeat the character, ".", set, "%w", "%W", literal escape, back-reference or
//              ")" just before; further "*", "+", "?" right after are ignored
//   ^          start of the text, at the start of the pattern, a group or an alternative
//   $          end of the text, at the end of the pattern or before ")" or "|"
//   %1 .. %9   the text group 1 .. 9 matched    %w %W    word / non-word character
//   %< %>      start / end of a word            %b %B    word boundary / not a boundary
//   %x         x literally, for any other x; a "%" at the end of the pattern is ignored
// Word characters are the ASCII letters and digits. Anchors and word assertions match no
// characters and take no repetition (a "*", "+" or "?" after them stands for itself). A ")"
// without an open group is ignored; a "(" left open at the end is closed there; a set that is
// never closed takes the rest of the pattern. In a set, a "]" first (after any "^") and a "-"
// next are members; x-y is the range from x to y whatever y is (bounds in either order).
//
// Matching rule: at every choice the branch with the longer overall match wins, the second
// branch on equal length; group registers follow the winning path. A path never passes the
// same state twice at the same position, so a repeated part that can match the empty string
// stops repeating instead of looping. Matching never recurses on the native stack: patterns
// without back-references run as a breadth-first simulation in time proportional to text
// length times pattern size; patterns with back-references backtrack on an explicit stack.
// Both spend from a step budget; a search that exhausts it reports no match (and sets
// `rexcxovr`) rather than running without bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"

namespace lumo {

struct errcx;

// Tokens of a state (any value not listed is a literal byte; a group marker's token is its
// group number instead, clamped to 255).
constexpr std::uint8_t REX_EMPTY = 1;  // no character: follow next1, or choose
constexpr std::uint8_t REX_ANY = 2;
constexpr std::uint8_t REX_TEXT_START = 3;
constexpr std::uint8_t REX_TEXT_END = 4;
constexpr std::uint8_t REX_WORD_START = 5;
constexpr std::uint8_t REX_WORD_END = 6;
constexpr std::uint8_t REX_WORD_CHAR = 7;
constexpr std::uint8_t REX_NONWORD_CHAR = 8;
constexpr std::uint8_t REX_BOUNDARY = 9;
constexpr std::uint8_t REX_NOT_BOUNDARY = 10;
constexpr std::uint8_t REX_IN_SET = 11;
constexpr std::uint8_t REX_NOT_IN_SET = 12;
constexpr std::uint8_t REX_BACKREF_1 = 13;  // 13 .. 21: back-references to groups 1 .. 9
constexpr std::uint8_t REX_BACKREF_9 = 21;

// Marker flags of a state.
constexpr std::uint8_t REX_GROUP_START = 2;
constexpr std::uint8_t REX_GROUP_END = 4;

constexpr int REX_NREGS = 10;                     // groups 1 .. 10 have registers
constexpr int REX_MAX_OPEN_GROUPS = 51;           // deeper nesting fails the compilation
constexpr std::size_t REX_INIT_STATES = 100;      // room the state array starts with
constexpr std::size_t REX_MAX_STATES = 1u << 20;  // a pattern needing more signals error 1
// State visits one search may make. Ordinary game searches take thousands; a simulation over
// a 100 000-character text with a mid-sized pattern takes a few million.
constexpr std::uint64_t REX_STEP_BUDGET = 20'000'000;
// Entries the backtracking stack may hold (8 bytes each).
constexpr std::size_t REX_MAX_STACK = 1u << 22;

using rex_set = std::array<std::uint8_t, 32>;  // bit b (byte b / 8, bit b % 8): b is a member

struct rex_state {
  std::uint8_t token = REX_EMPTY;
  std::uint8_t marker = 0;  // REX_GROUP_START / REX_GROUP_END
  std::int32_t next1 = -1;  // first following state, -1 none
  std::int32_t next2 = -1;  // second following state (choices only), -1 none
  std::int32_t set = -1;    // for REX_IN_SET / REX_NOT_IN_SET: index into rexcxset
};

// A compiled pattern: its start and end state. Start equal to end is the empty pattern.
struct rex_machine {
  std::int32_t start = -1;
  std::int32_t end = -1;
};

// Where a group matched, as offsets in the subject; -1 when it took no part.
struct rex_group {
  std::int32_t start = -1;
  std::int32_t end = -1;
};

// A match or a group's part of it: offset in the searched text (0-based; the built-ins report
// offset + 1), length, and the matched bytes (in the context's copy of the text, valid until
// the next search).
struct rex_span {
  std::int32_t pos = 0;
  std::int32_t len = 0;
  bytes text;
};

// One entry of the matcher's explicit stack (kind, state or register, position or old value).
struct rex_frame {
  std::uint32_t a = 0;
  std::int32_t b = 0;
};

struct rex_context {
  errcx* rexcxerr = nullptr;                 // where allocation failures are signalled
  std::vector<rex_state> rexcxst;            // states of the last pattern (count = size)
  std::vector<rex_set> rexcxset;             // character sets of the last pattern
  int rexcxgrp = 0;                          // groups in the last pattern
  rex_group rexcxreg[REX_NREGS] = {};        // registers of groups 1 .. 10 after the last search
  std::vector<std::uint8_t> rexcxsub;        // private copy of the last searched text
  std::uint64_t rexcxbud = REX_STEP_BUDGET;  // step budget of one search
  bool rexcxovr = false;                     // the last search ran out of budget or stack

  // Work areas of the matcher, kept to avoid allocating per search.
  std::vector<std::int32_t> rexcxmrk;     // per state: position last visited (or on the path)
  std::vector<std::int32_t> rexcxthr[3];  // thread lists (state, start, registers) and the
                                          // threads every seed adds (state, registers)
  std::vector<rex_frame> rexcxstk;        // explicit stack
};

// Empties the context and ties it to the error context for allocation failures.
void rex_init(rex_context& cx, errcx& ec);
// Frees the states, sets, subject copy and work areas.
void rex_release(rex_context& cx);

// Compiles `pattern` into a fresh state array, replacing the previous pattern. Returns 0 with
// the machine, or 1 when more than 51 groups are open at once. Errors: 1 (out of memory, or a
// pattern needing more than REX_MAX_STATES states).
int rex_compile(rex_context& cx, bytes pattern, rex_machine& out);

// Matches the compiled machine `m` at offset `pos` of `subject` (the whole text: assertions
// see the characters before `pos`, and the remaining length is subject.size() - pos). Returns
// the length matched, or -1. On a match `regs` holds the groups of the winning path (others
// -1); on failure every register is -1.
std::int32_t rex_match(rex_context& cx, bytes subject, std::size_t pos, const rex_machine& m,
                       rex_group (&regs)[REX_NREGS]);

// Compiles `pattern`, copies `text` into the context, clears the registers and finds the
// first offset from 0 to text.size() - 1 where the pattern matches. Returns that offset and
// sets *match_len, or returns -1 when there is none, the pattern does not compile, or the
// budget runs out. The registers then hold the match's groups (all -1 after no match).
std::int32_t rex_search(rex_context& cx, bytes pattern, bytes text, std::int32_t* match_len);

// The search behind `reSearch`: the match as offset, length and text, or none.
std::optional<rex_span> rex_find(rex_context& cx, bytes pattern, bytes text);
// What group `n` (1 .. 10) of the last search matched, or none when the last pattern had
// fewer than n groups or the group took no part in the match. The built-in checks the range.
std::optional<rex_span> rex_get_group(const rex_context& cx, int n);

}  // namespace lumo
