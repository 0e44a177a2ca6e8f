// mk_gen: turns a checked program into a game: byte code through the assembler (wr_asm), the
// objects, vocabulary, inheritance records and game-level tables through the game writer
// (wr_game).
//
// Objects and functions are added in number order. Every object that does not define
// `contents` gets it as a demand value, so that the run-time builds the list on first use.
// Inheritance records carry each object's location (its own `location` when that is an
// object), the location it inherits from its classes, and the class, shared-vocabulary and
// own-location flags; objects that are not classes receive the words of the superclasses that
// share theirs.
#pragma once

#include "mk_ast.h"
#include "mk_diag.h"
#include "mk_sema.h"
#include "wr_game.h"

namespace lumo {

// Fills `game` from the checked program (the tree annotated by mk_check and its model). Returns
// false when an error was reported (byte code or an object too large, a jump too far, a mistake in
// hand-written byte code).
bool mk_generate(mk_model& model, wr_game& game, mk_diags& diags);

}  // namespace lumo
