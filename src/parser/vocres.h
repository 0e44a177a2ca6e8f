// vocres: object resolution. Turns the noun-phrase lists the phrase reader made from
// vocabulary alone (parser/vocnp.h) into the objects a command acts on: expands "all",
// pronouns, strings and numbers, asks the game which candidates are in scope, visible, valid
// and preferred for the verb at hand, picks numbered objects, counts and "any", and, when it
// cannot choose, asks the player which one was meant.
//
// Resolution runs once per role, told by its property numbers:
//   direct objects    default list PN_DOBJ_DEFAULTS (10), validity PN_DOBJ_OK (21)
//   indirect objects  default list PN_IOBJ_DEFAULTS (11), validity PN_IOBJ_OK (22)
//   an actor          default list PN_DOBJ_DEFAULTS (10), validity PN_ACTOR_OK (41), verb
//                     `actor_verb`, verification property 20 (not evaluated)
//
// Output entries (the contract command execution and `objwords` rely on): one entry per
// chosen object, ended by the end entry. `flags` is 0; NP_ALL for an object picked as one of
// several by a count or "any" (execution prints its name first); NP_NUMBER for `numObj`;
// NP_STRING for `strObj`; NP_THEM for an object of "them". `first_word`/`last_word` point at
// the phrase's own tokens (in the caller's token list), or both at one of the fixed texts
// VOC_RES_WORD_* for objects the resolver chose itself.
//
// Every function here may call game code: errors the game's code signals pass through
// unchanged (1013 to 1016 among them), as do those of the line reader (1017 at end of input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cache/mcm.h"
#include "parser/vocio.h"
#include "parser/vocnp.h"
#include "vocab/voccx.h"

namespace lumo {

// The fixed word texts recorded for objects the resolver chose (static storage; an entry's
// word references point at these very arrays, so `first_word == VOC_RES_WORD_ALL` tells them).
inline constexpr char VOC_RES_WORD_ALL[] = "all";    // from "all", or the answer "all"
inline constexpr char VOC_RES_WORD_BOTH[] = "both";  // the answer "both"
inline constexpr char VOC_RES_WORD_ANY[] = "any";    // the answer "any"
inline constexpr char VOC_RES_WORD_ONES[] = "ones";  // chosen by a which-one answer
inline constexpr char VOC_RES_WORD_IT[] = "it";      // pronouns
inline constexpr char VOC_RES_WORD_THEM[] = "them";
inline constexpr char VOC_RES_WORD_HIM[] = "him";
inline constexpr char VOC_RES_WORD_HER[] = "her";

constexpr std::size_t VOC_RES_MAX = 200;  // objects of one working list, and of the output

// Who is resolving what: the fixed arguments of one resolution.
struct voc_res_role {
  std::uint16_t defprop = PN_DOBJ_DEFAULTS;  // 10 direct objects and actors, 11 indirect
  std::uint16_t validprop = PN_DOBJ_OK;      // 21, 22 or 41 (an actor)
  std::uint16_t verprop = 0;                 // the template's verify property for the role;
                                             // 0 (or 20 for an actor): none
  mcmon other = MCMONINV;  // the indirect object while resolving direct ones and vice versa
  mcmon actor = MCMONINV;  // MCMONINV: `me`
  mcmon verb = MCMONINV;   // the verb object (`actor_verb` for an actor)
  mcmon prep = MCMONINV;   // MCMONINV: none
};

// Resolves the noun-phrase list `in` (ended by the end entry; entries with equal `first_word`
// form one phrase) into `out`, which must hold NP_LIST_SIZE entries and is always ended with
// the end entry. `rd` is the token list (and classes) the entries' words point into; it is
// used for phrase texts and may be the command's full list. `cmd` (`cmd_size` bytes) receives
// a new command typed instead of an answer to a which-one question (`redo_cmd` set then).
// Sets `strObj`.14 and `numObj`.14 (with undo) for strings and numbers, and may change
// `unknown_count`. Returns 0 on success, 1 on failure: a message has been printed, or a new
// command waits in `cmd` with `redo_cmd` set, or (`unknown_count` > 0 on return) the phrase has
// an unknown word and the sentence should be parsed again. Errors: game code's, the line
// reader's.
int voc_resolve(vocio& io, std::span<np_entry> out, const np_entry* in, const voc_res_role& role,
                const np_reader& rd, char* cmd, std::size_t cmd_size);

// Whether `obj` is valid for the verb: for validity property 41, `obj`.41 () when the object
// defines it, else `actor_verb`.21 is asked; otherwise `verb`.`validprop` (actor, obj, seq + 1)
// with the actor `me` for MCMONINV. Errors: 1005 for a result that is neither true nor nil,
// and game code's.
bool voc_valid(vocio& io, mcmon obj, std::uint16_t validprop, int seq, mcmon actor, mcmon verb);

// Reports that the `count` objects at `objs` are there but cannot be used: `verb`.28 (actor,
// list, nil, prep) for direct objects (`defprop` 10) or (actor, nil, list, prep) otherwise when
// the verb defines property 28; else, per object, its short name and message 200 when there
// are several, `obj`.28 (actor) and the end of the line.
void voc_cant_reach(vocio& io, const mcmon* objs, std::size_t count, mcmon actor, mcmon verb,
                    mcmon prep, std::uint16_t defprop);

// Resolves one pronoun: when `pron` is set and valid (voc_valid with sequence 0), fills `out`
// (the object, flags 0, `word` as both word references) and returns 0. Otherwise prints
// message 13 (pronoun unset; the word is the game's special word with `code`, cut to 39 bytes,
// or `word`) or reports it out of reach (voc_cant_reach), and returns 1.
int voc_pronoun(vocio& io, mcmon pron, const voc_res_role& role, np_entry& out, const char* word,
                char code);

// The truth of a result the game must give as true or nil. Errors: 1005 for any other value.
bool voc_logical(vocio& io, const run_val& v);

// Prints the name shown before an object's result in a command with several objects: its
// property 45 when it defines one, else property 8; then message 120 ": ".
void voc_print_prefix(vocio& io, mcmon obj);

}  // namespace lumo
