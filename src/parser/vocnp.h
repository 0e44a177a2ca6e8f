// vocnp: the noun-phrase parser. From the classified tokens of a command (parser/voctok.h) and
// a start position it reads one phrase, or a list of phrases joined by "," and "and", and
// records for each phrase the objects whose vocabulary matches all of its words. Which of them
// the player meant, and whether they are at hand, is for object resolution to decide.
//
// Noun-phrase entry (the contract the resolver, command execution and the built-ins rely on):
//   - A list is an array of `np_entry` ended by an entry with object MCMONINV and flags 0
//     (np_is_end). It holds at most NP_LIST_MAX entries before the end entry.
//   - `obj` is a candidate object, or MCMONINV for an item that is not an object: "all" (NP_ALL),
//     a pronoun (NP_IT, NP_THEM, NP_HIM, NP_HER), a string (NP_STRING), a number (NP_NUMBER), an
//     unknown word (NP_UNKNOWN, one entry per unknown word of the phrase).
//   - `first_word` and `last_word` point at the first and last token of the phrase in the token
//     buffer (walk between them with voc_next_token), or both at one fixed text ("all", "it",
//     "ones" ...) that resolution records for objects it chose itself, or are null for objects
//     supplied by default. Every entry of one phrase has the same `first_word`, which is how the
//     resolver tells phrases apart.
//   - NP_EXCEPT marks the entries of the phrases after "all but"; NP_COUNT the objects of a
//     phrase that began with a count ("3 coins"), whose number is the phrase's first token;
//     NP_PLURAL objects matched through a plural word; NP_ANY the objects of a phrase that began
//     with "any" or "either". A phrase that is a lone number also ends with an entry for
//     `numObj` flagged NP_NUMBER.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cache/mcm.h"
#include "parser/vocio.h"

namespace lumo {

struct np_entry {
  mcmon obj = MCMONINV;
  const char* first_word = nullptr;
  const char* last_word = nullptr;
  std::uint32_t flags = 0;  // NP_*
};

constexpr std::uint32_t NP_ALL = 0x001;
constexpr std::uint32_t NP_EXCEPT = 0x002;
constexpr std::uint32_t NP_IT = 0x004;
constexpr std::uint32_t NP_THEM = 0x008;
constexpr std::uint32_t NP_NUMBER = 0x010;
constexpr std::uint32_t NP_COUNT = 0x020;
constexpr std::uint32_t NP_PLURAL = 0x040;
constexpr std::uint32_t NP_ANY = 0x080;
constexpr std::uint32_t NP_HIM = 0x100;
constexpr std::uint32_t NP_HER = 0x200;
constexpr std::uint32_t NP_STRING = 0x400;
constexpr std::uint32_t NP_UNKNOWN = 0x800;

constexpr std::size_t NP_LIST_MAX = 200;               // entries of a list
constexpr std::size_t NP_LIST_SIZE = NP_LIST_MAX + 1;  // ... and its end entry
constexpr std::size_t NP_WORD_MAX = 199;               // objects one word may name
constexpr std::size_t NP_TEXT_SIZE = 128;              // a phrase's text for messages

inline bool np_is_end(const np_entry& e) { return e.obj == MCMONINV && e.flags == 0; }
inline np_entry np_end() { return np_entry{}; }

// What reading a phrase or list needs: the tokens (ended by an empty text), their classes, and
// where the phrase may begin.
struct np_reader {
  char* const* toks;
  const std::uint32_t* classes;
};

// Reads phrases from token `start` into `out`: one phrase, or with `multiple` every phrase of
// a run joined by "," tokens (a trailing "," is left unread). `actor` accepts a plain phrase
// only (an actor's name before a comma). `complain` lets a phrase whose words match no object
// say so (message 9); either way `no_match` is set then. `end` receives the position after the
// last token used. `out` holds the entries and the end entry; a list with more entries than
// fit (and never more than NP_LIST_MAX) is message 11. Returns the number of entries, 0 when
// no phrase starts at `start`, negative after a message.
int voc_read_list(vocio& io, const np_reader& rd, int start, int& end, bool complain,
                  std::span<np_entry> out, bool multiple, bool actor, bool& no_match);

// Reads one phrase (arguments as voc_read_list; `out` needs NP_LIST_SIZE entries). Returns the
// number of entries, 0 for no phrase, -1 or -2 after a message.
int voc_read_phrase(vocio& io, const np_reader& rd, int start, int& end, bool complain,
                    std::span<np_entry> out, bool actor, bool& no_match);

// The objects token `pos` names in the phrase of tokens `first` to `end` (exclusive) whose
// "of" word is at `of_pos` (-1 for none): as a noun when it is one (and, when it is an
// adjective too, the last word or the one before "of"), as an adjective otherwise; a noun that
// is also a plural adds the plural's objects; a number in a phrase of more than one word adds
// the objects of the adjective "#" (numbered objects, as in "button 3" or "3 button"). Each
// object appears once (a word can name one object as a noun and as a plural), with `marks` 1
// when it was first found through a plural. `objs` and `marks` hold NP_WORD_MAX entries.
// Returns the number of objects; a word naming more than NP_WORD_MAX is message 3 and gives 0.
std::size_t voc_word_objects(vocio& io, const np_reader& rd, int first, int pos, int end,
                             int of_pos, mcmon* objs, std::uint8_t* marks);

// Keeps in `a` (with marks `am`, `an` objects) only those also in `b`, in a's order, each
// mark or-ed with that of its first place in b; returns how many remain. `b` holds at most
// NP_WORD_MAX objects (any more are not looked at).
std::size_t voc_intersect(mcmon* a, std::uint8_t* am, std::size_t an, const mcmon* b,
                          const std::uint8_t* bm, std::size_t bn);

// The text of the phrase from token `first` to `end` (exclusive) for messages, in `out` of
// `size` bytes: the tokens separated by blanks, the "of" word as the special-word table names
// it, "\" after a token ending in "." (so the blank after it is a quoted one); with
// `blank_after_last` a blank follows the last token too. Tokens that do not fit are left out.
// Returns the length.
std::size_t voc_phrase_text(const voccx& cx, const np_reader& rd, int first, int end,
                            bool blank_after_last, char* out, std::size_t size);

}  // namespace lumo
