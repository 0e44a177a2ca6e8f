// voc: the vocabulary table (which words name which objects, in which part of speech) and the
// parser's object table (superclasses, location and flags of every object), both kept in the
// parser context.
//
// A word entry holds one distinct text: a first word and an optional second word (the second
// word of a two-word verb), stored folded to lower case. Its relations say which object the
// text names in which part of speech. Entries hang in 256 hash chains (new entries at the
// head), relations in a list per entry (new relations at the head). Entries are carved from
// 8192-byte blocks, relations from at most 16 pages of 2000, object records from at most 32
// blocks of 8192 bytes; nothing is returned to the system while the context lives, and freed
// entries, relations and records are reused from free lists.
//
// Words are byte strings: a word longer than 255 bytes is cut to its first 255 bytes wherever
// it enters (adding, deleting, splitting a string value), so every operation sees the same
// word. An empty second word means "none".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "errors/errnum.h"
#include "vocab/voccx.h"

namespace lumo {

constexpr std::size_t VOC_WORD_MAX = 255;  // bytes of one word
constexpr std::uint32_t VOC_RELS_PER_PAGE = 2000;
constexpr int VOC_OBJS_PER_PAGE = 256;
constexpr std::uint32_t VOC_OBJ_LIMIT = VOC_OBJ_PAGES * VOC_OBJS_PER_PAGE;  // 32768 objects

// Relation flags.
constexpr std::uint8_t REL_CLASS = 0x01;      // the object is a class: never matches typed words
constexpr std::uint8_t REL_INHERITED = 0x02;  // copied from a superclass
constexpr std::uint8_t REL_ADDED = 0x04;      // added at run time: removed outright when deleted
constexpr std::uint8_t REL_DELETED = 0x08;    // from the game file, deleted at run time: kept
                                              // but ignored, so restart and undo can restore it

// Object-record flags.
constexpr std::uint8_t OBJREC_CLASS = 0x01;            // a class
constexpr std::uint8_t OBJREC_VOCAB_INHERITED = 0x02;  // derived objects receive its words
constexpr std::uint8_t OBJREC_SC_STREAM = 0x04;        // given to vociadd by the loader; never
                                                       // stored
constexpr std::uint8_t OBJREC_OWN_LOC = 0x08;          // defines its location itself
constexpr std::uint8_t OBJREC_DYNAMIC = 0x10;          // created at run time

// A word entry, at a 4-byte boundary of its block, its text right behind it.
struct voc_word {
  std::uint32_t next;  // next entry of the same chain (a word reference), VOC_NONE ends it
  std::uint8_t len1;   // bytes of the first word
  std::uint8_t len2;   // bytes of the second word, 0 for none
  std::uint16_t spare;
  std::uint32_t rels;  // first relation, VOC_NONE for none

  const char* text() const { return reinterpret_cast<const char*>(this) + sizeof(voc_word); }
  std::string_view word1() const { return {text(), len1}; }
  std::string_view word2() const { return {text() + len1, len2}; }
};
static_assert(sizeof(voc_word) == 12);

// A relation: the entry's text names `obj` in part of speech `pos`.
struct voc_rel {
  std::uint32_t next;  // next relation of the same entry, VOC_NONE ends it
  mcmon obj;
  std::uint8_t pos;    // PN_VERB ... PN_PLURAL
  std::uint8_t flags;  // REL_*
};
static_assert(sizeof(voc_rel) == 8);

// An object record, its `nsc` superclasses right behind it.
struct voc_obj {
  std::uint8_t nsc;    // number of superclasses
  std::uint8_t flags;  // OBJREC_*
  mcmon loc;           // location from the game file; MCMONINV none
  mcmon iloc;          // location inherited from a class; MCMONINV none

  mcmon* sc() {
    return reinterpret_cast<mcmon*>(reinterpret_cast<std::uint8_t*>(this) + sizeof(voc_obj));
  }
  std::span<const mcmon> supers() const {
    return {reinterpret_cast<const mcmon*>(reinterpret_cast<const std::uint8_t*>(this) +
                                           sizeof(voc_obj)),
            nsc};
  }
};
static_assert(sizeof(voc_obj) == 6);

// ---- the context ----

// Sets the context up afresh, releasing whatever it held: links, every game-interface slot and
// pronoun absent, empty tables, and `fuses`, `daemons`, `notifiers` free timed-event slots.
// `undo` may be none (no undo log). Errors: 1.
void voc_init(voccx& cx, errcx& ec, mcmcl& cl, runcx* run, const voc_undo* undo, int fuses,
              int daemons, int notifiers);

// ---- words ----

// Copies `len` bytes of `text` to `dst`, turning A to Z into a to z; every other byte, those
// of 128 and above included, is copied unchanged.
void voc_fold(char* dst, const char* text, std::size_t len);

// The chain of a first word: the sum of its first six bytes (fewer if shorter), folded, mod 256.
std::uint8_t voc_hash(std::string_view word1);

// Whether typed word `typed` (already folded) names stored word `stored`: two empty words
// match, one empty word matches nothing; a typed word of six bytes or more matches every stored
// word it begins, a shorter one only the same word.
bool voc_match(std::string_view typed, std::string_view stored);

// The two words of a string value (a counted block: u16 length counting itself, then text):
// leading blanks skipped, the first word up to the next blank, blanks skipped, the second word
// up to the next blank. Errors: 1007 for a length field that does not fit `str`.
struct voc_words {
  std::string_view w1, w2;  // point into `str`
};
voc_words voc_split(errcx& ec, bytes str);

// ---- the vocabulary table ----

// The chain head for hash `h`, the entry a word reference names, the relation an index names.
inline std::uint32_t voc_chain_head(const voccx& cx, std::uint8_t h) { return cx.voccxhsh[h]; }
const voc_word& voc_word_at(const voccx& cx, std::uint32_t ref);
const voc_rel& voc_rel_at(const voccx& cx, std::uint32_t idx);

// Adds the relation (word, obj, pos) with `flags` through vocwset, creating the entry (at the
// head of its chain) when no entry has the same words, compared without regard to case.
// Nothing happens when both words are empty. Errors: 451, 1.
void vocadd2(voccx& cx, std::uint8_t pos, mcmon obj, std::uint8_t flags, std::string_view w1,
             std::string_view w2 = {});

// Makes room for about `relations` more relations and their entries (a loader's estimate, cut
// to the most the table holds), so that adding them does not grow the table's index step by
// step.
void voc_reserve(voccx& cx, std::size_t relations);

// Adds a relation to entry `ref`: a deleted relation for the same object and part of speech is
// brought back instead; an existing one with the same REL_CLASS bit leaves everything as it
// is; otherwise the new relation goes to the head of the entry's list. Errors: 451, 1.
void vocwset(voccx& cx, std::uint32_t ref, std::uint8_t pos, mcmon obj, std::uint8_t flags);

// vocadd2 with the words of string value `str` (voc_split). Errors: 1007, 451, 1.
void voc_add_string(voccx& cx, std::uint8_t pos, mcmon obj, std::uint8_t flags, bytes str);

// Deletes words. `str` is a string value, or empty for "every word of the object"; a one-word
// string also takes entries that have a second word. Normal mode: each relation of `obj` (with
// part of speech `pos` when a string is given) is marked REL_DELETED, or, when `remove` is set
// or it carries REL_ADDED, unlinked and freed, its entry with it once it has no relation left.
// With `undo`, a string and an undo log, each change is first recorded as
// UNDO_VOC_WORD_DELETED; a relation already marked deleted and not to be removed is left as it
// is and recorded nothing. Revert mode (`revert`; the other arguments are ignored): every
// REL_ADDED relation is removed and every other loses REL_DELETED. Errors: 1007, the undo
// log's.
void voc_delete(voccx& cx, mcmon obj, bytes str, std::uint8_t pos, bool remove, bool revert,
                bool undo);

// Removes every word of `obj` (voc_delete with no string, removing, without undo).
void voc_delete_object_words(voccx& cx, mcmon obj);

// Writes a parser undo record of kind UNDO_VOC_WORD_ADDED or UNDO_VOC_WORD_DELETED for word
// `str` (a string value), when the context has an undo log. Errors: 1007, the undo log's.
void voc_undo_word(voccx& cx, std::uint8_t kind, std::uint8_t flags, std::uint8_t pos, mcmon obj,
                   bytes str);

// Calls `fn(data, entry, relation)` for every relation of `obj` (of every object for
// MCMONINV), chains 0 to 255, each from its head, each entry's relations from its first.
// Deleted relations are included. `fn` may add relations for the entry it is given (they go to
// the head and are not visited) but must not delete any.
using voc_each_fn = void (*)(void* data, const voc_word& w, const voc_rel& r);
void voc_each(voccx& cx, mcmon obj, voc_each_fn fn, void* data);

// The relations of `obj` with part of speech `pos` (0: any) that are not deleted, and the
// total bytes of their words.
struct voc_counts {
  std::size_t count = 0;
  std::size_t bytes = 0;
};
voc_counts voc_count(const voccx& cx, mcmon obj, std::uint8_t pos);

// A search for the objects a typed word names. The typed words must stay alive while the
// cursor is used, and the table must not change between voc_find and voc_find_next.
struct voc_cursor {
  std::string_view w1, w2;  // the typed words, folded
  std::uint8_t pos = 0;
  std::uint32_t word = VOC_NONE;  // the entry chosen
  std::uint32_t rel = VOC_NONE;   // the relation returned last
};

// The first relation with part of speech `pos`, neither REL_CLASS nor REL_DELETED, of the entry
// that both typed words name by voc_match; among several such entries in the chain the one
// with the shortest first word, the first met on a tie. Null when there is none.
const voc_rel* voc_find(const voccx& cx, voc_cursor& cur, std::string_view w1, std::string_view w2,
                        std::uint8_t pos);
// The next such relation of the chosen entry; after its last, the first of the shortest
// candidate among the entries that follow it in the chain (entries before it are not visited
// again). Null when there is none.
const voc_rel* voc_find_next(const voccx& cx, voc_cursor& cur);

// ---- the object table ----

// Makes sure the table page for `obj` exists. Errors: 607 (obj 32768 or above), 1.
void vocialo(voccx& cx, mcmon obj);

// Creates the record of `obj`: location `loc`, no inherited location, superclasses `sc` in
// order, `flags` without OBJREC_SC_STREAM. A freed record with exactly that many superclass
// slots is reused, else the one with the fewest more, else a new one is carved. Errors: 450
// (the object has a record), 607 (see FIO_ERR_READ), 1.
void vociadd(voccx& cx, mcmon obj, mcmon loc, std::span<const mcmon> sc, std::uint8_t flags);
// The same with `count` superclasses read from `sc_le`, a little-endian byte stream of at least
// 2 * count bytes (the form the game file holds).
void vociadd(voccx& cx, mcmon obj, mcmon loc, std::uint16_t count, bytes sc_le, std::uint8_t flags);

// Clears the slot of `obj` and puts its record on the free list; nothing without a record.
void voc_free_object(voccx& cx, mcmon obj);

// The record of `obj`, or null.
voc_obj* voc_objrec(const voccx& cx, mcmon obj);

// True when `cls` is a superclass of the object with record `rec`, directly or through any
// chain of superclass records; never for the object itself. Errors: 612 for a superclass graph
// deeper than OBJ_MAX_CLASS_DEPTH (a loop).
bool voc_is_descendant(const voccx& cx, const voc_obj& rec, mcmon cls);

// ---- game state ----

// Returns the game to its state in the game file: every object created at run time loses its
// record and words and is freed in the cache; every other object with a record is reverted
// (at once when in memory, else when next loaded); then every word added at run time is
// removed and every word deleted at run time is brought back. Errors: the cache's.
void voc_revert(voccx& cx);

// The template entry of `verb` for preposition `prep` (MCMONINV: the one-object form): the
// nearest template list (long form first, then short) in the verb's inheritance is searched,
// then the nearest one above the object that defined it, and so on. A short entry is copied
// with its flags byte 0. Errors: 612 for a template list longer than its value, and those of
// property lookup.
struct voc_tpl {
  bool found = false;
  bool is_long = false;
  std::uint8_t entry[TPL_ENTRY_MAX] = {};
};
voc_tpl voc_get_template(voccx& cx, mcmon verb, mcmon prep);

}  // namespace lumo
