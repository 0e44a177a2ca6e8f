// voc_undo: the word and object store's records in the undo log, the log's client: timed-event
// slots (written by vocab/exe_tab.h), objects created and deleted at run time, words added and
// deleted, and the player object. The driver registers voc_undo_apply and voc_undo_size as the
// log's client callbacks with the parser context, and gives the parser context the log through
// voc_undo_hooks.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "objects/undo.h"
#include "vocab/voccx.h"

namespace lumo {

// Payload of UNDO_CLIENT records; the first byte is the sub-kind (vocab/voccx.h):
//   UNDO_VOC_SLOT          u8 1, u8 table, u8 0, u16 slot index, the slot's 20 bytes (exe_tab.h)
//   UNDO_VOC_NEW           u8 2, u16 object
//   UNDO_VOC_DELETE        u8 3, u16 object, u16 D, u16 V, D bytes of the object (from its
//                          start to its free offset), then V bytes of its words that are not
//                          deleted, each u8 part of speech, u8 relation flags, u16 length of
//                          the first word, u16 length of the second word, the two words
//   UNDO_VOC_WORD_ADDED    u8 4, u8 relation flags, u8 part of speech, u16 object, the word
//   UNDO_VOC_WORD_DELETED  u8 5, the same       (one or two words) as a counted block
//   UNDO_VOC_ME            u8 6, u16 previous player object

// The parser context's way to write to `u` (it must outlive the hooks).
voc_undo voc_undo_hooks(objucx& u);

// Applies a parser record; `ctx` is the parser context. Errors: those of the cache and the
// vocabulary; 612 for a record whose lengths do not fit it.
void voc_undo_apply(void* ctx, bytes payload);
// The length of a parser record.
std::size_t voc_undo_size(void* ctx, bytes payload);

// Records, when the parser context has an undo log, that `obj` has just been created at run
// time (undo frees it with its words and record).
void voc_undo_record_new(voccx& cx, mcmon obj);
// Records, when the parser context has an undo log, the object `obj` that is about to be
// deleted: its memory up to its free offset and its words that are not deleted (undo brings
// it back under the same number). Call before anything of it is removed. Errors: 200 when the
// record does not fit the log, 612 for a damaged object, and those of locking it.
void voc_undo_record_delete(voccx& cx, mcmon obj);
// Records, when the parser context has an undo log, the player object `prev` that is about to
// be replaced.
void voc_undo_record_me(voccx& cx, mcmon prev);

}  // namespace lumo
