// bif_parse: the parser built-ins: the pronouns, the words the player used for the current
// objects, the vocabulary read and changed at run time, a verb's templates, and the player
// character. Table slots: setit 29, objwords 47, addword 48, delword 49, getwords 50,
// verbinfo 55, parserSetMe 66, parserGetMe 67.
#pragma once

#include "builtins/bif.h"

namespace lumo {

// setit (object, nil or list) or (object or nil, number 0 it / 1 him / 2 her).
void bif_setit(bifcx& cx, int argc);
// objwords (1 direct, 2 indirect): the words of the current object's phrase.
void bif_objwords(bifcx& cx, int argc);
// addword, delword (object, part-of-speech property pointer, string); with undo records.
void bif_addword(bifcx& cx, int argc);
void bif_delword(bifcx& cx, int argc);
// getwords (object, part-of-speech property pointer): the object's words of that kind.
void bif_getwords(bifcx& cx, int argc);
// verbinfo (verb [, preposition]): the template's property pointers, or nil.
void bif_verbinfo(bifcx& cx, int argc);
// parserSetMe (object), with an undo record; parserGetMe ().
void bif_parserSetMe(bifcx& cx, int argc);
void bif_parserGetMe(bifcx& cx, int argc);

}  // namespace lumo
