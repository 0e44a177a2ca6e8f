// vocpro: what the parser remembers between commands: the objects of the pronouns "it",
// "him", "her" and "them", and the last command executed, which the game's again verb
// repeats. The memories live in the parser context (it_obj ... them_list, last_*), which
// forgets a deleted object (voc_forget_object); they are not saved, not undone and not cleared
// by restart.
#pragma once

#include "cache/mcm.h"
#include "parser/vocio.h"
#include "parser/vocnp.h"
#include "vocab/voc.h"

namespace lumo {

// Sets the pronouns from the resolved direct objects of a command (`list`, ended by the end
// entry; null counts as empty), called after resolution and before the command runs. One
// object: a string or number (NP_STRING, NP_NUMBER) unsets "it"; any other object becomes
// "it", empties "them", and becomes "him" / "her" too when its property 29 / 30 is true.
// Several: they become "them" (at most 200) and "it" is unset; "him" and "her" stay. None:
// nothing changes. Prints trace lines under VF_TRACE. Errors: 1005 when property 29 or 30 is
// neither true nor nil, and game code's.
void voc_set_pronouns(vocio& io, const np_entry* list);

// Remembers a command for the again verb: actor, verb, direct object, preposition, indirect
// object (MCMONINV where none) and a copy of its template entry (16 bytes of a long-form
// entry, 10 of a short one; `tpl.found` false stores an empty entry).
void voc_remember_command(voccx& cx, mcmon actor, mcmon verb, mcmon dobj, mcmon prep, mcmon iobj,
                          const voc_tpl& tpl);

// The again verb's check. With no remembered command: message 26, the end of the line, and 1.
// Otherwise the remembered actor, verb, objects, preposition and template are stored in the
// arguments and checked: the direct object (if any) with validity 21, the indirect object (if
// any) with 22, then the actor with 41 (each by voc_valid under the remembered verb; the
// actor's check is made for `me`, as an actor named in a command is). Any check failing:
// message 27, the end of the line, and 1 (the caller runs nothing, not even the timed events).
// All pass: 0, and the memory stays as it is. Errors: game code's.
int voc_again(vocio& io, mcmon& actor, mcmon& verb, mcmon& dobj, mcmon& prep, mcmon& iobj,
              voc_tpl& tpl);

}  // namespace lumo
