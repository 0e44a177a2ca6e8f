// undo: the undo log, a circular byte buffer of records that take the game state back
// command by command: property changes (written by obj_set_prop through obj_undo), savepoints
// (one before each command), and client records whose layout and effect only their client
// knows: the driver registers the word and object store's (vocab/voc_undo.h), which covers
// timed-event slots, objects created and deleted at run time, words and the player object.
//
// Record: u8 kind, u16 position of the previous (next older) record, then the kind's payload.
//   UNDO_PROP_ADDED, UNDO_PROP_INITIAL_HIDDEN  u16 object, u16 property
//   UNDO_PROP_CHANGED                           u16 object, u16 property, the old entry (its
//                                               6-byte header and its value bytes)
//   UNDO_SAVEPOINT                              nothing
//   UNDO_CLIENT                                 a client record; its length comes from the
//                                               client size callback
// A record never wraps round the buffer's end: when it does not fit above the newest record,
// writing starts again at the buffer's start, and the oldest records are dropped until the
// gap before the oldest remaining one holds it. Undo therefore reaches back only as far as the
// buffer allows, and never meets a record that a newer one has overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "errors/errnum.h"
#include "objects/obj.h"

namespace lumo {

constexpr std::int32_t OBJU_DEFAULT_SIZE = 60000;  // bytes of the log when "-u" is not given
constexpr std::uint16_t OBJU_MAX_SIZE = 65245;     // a larger size is cut to this

// Applies one client record, given the callback context and the record's payload.
using obj_undo_apply_fn = void (*)(void* ctx, bytes payload);
// The length of the client record whose payload begins `payload` (which runs to the end of
// the buffer); a length that cannot be right (larger than `payload`) marks a damaged log.
using obj_undo_size_fn = std::size_t (*)(void* ctx, bytes payload);

struct objucx_free {
  void operator()(void* p) const noexcept { mcm_free_checked(p); }
};

// The log. Created by obj_undo_create; not copyable (its hooks point at it).
struct objucx {
  mcmcl* objucxmem = nullptr;  // the cache client the property records name
  errcx* objucxerr = nullptr;
  std::uint16_t objucxsiz = 0;            // capacity of the buffer
  std::uint16_t objucxhead = 0;           // where the next record goes
  std::uint16_t objucxtail = 0;           // start of the oldest record
  std::uint16_t objucxlast = 0;           // start of the newest record (head == last: empty)
  std::uint16_t objucxtop = 0;            // start of the highest record before the wrap point
  std::uint32_t objucxsvp = 0;            // savepoints in the log, so the question is cheap
  obj_undo_apply_fn objucxapf = nullptr;  // client records
  obj_undo_size_fn objucxszf = nullptr;
  void* objucxccx = nullptr;  // their context
  std::unique_ptr<std::uint8_t[], objucx_free> objucxbuf;

  objucx() = default;
  objucx(const objucx&) = delete;
  objucx& operator=(const objucx&) = delete;
};

// Creates an empty log of `size` bytes (cut to OBJU_MAX_SIZE; the buffer is allocated under
// the tag "objuini"), or none when `size` is 0 or below: undo is off then. The client
// callbacks are the word and object store's voc_undo_apply and voc_undo_size with the parser
// context.
// Errors: 1.
std::unique_ptr<objucx> obj_undo_create(mcmcl& cl, std::int32_t size, obj_undo_apply_fn apply,
                                        obj_undo_size_fn sizefn, void* ctx);

// Makes room for a record of `kind` with `len` payload bytes, dropping the oldest records as
// needed, writes its header and returns its payload, which the caller fills at once (before
// anything else can use the log). Errors: 200 when the record is larger than the log (nothing
// changes then).
mbytes obj_undo_reserve(objucx& u, std::uint8_t kind, std::size_t len);

// Adds a savepoint: the place the next obj_undo_to_savepoint returns to.
void obj_undo_savepoint(objucx& u);

// True when the log holds a savepoint. Property and slot changes are recorded only then.
inline bool obj_undo_has_savepoint(const objucx& u) { return u.objucxsvp != 0; }
inline bool obj_undo_empty(const objucx& u) { return u.objucxhead == u.objucxlast; }

// Undoes the newest record. Errors: 201 when the log is empty, and those of the change it
// makes (the record is gone from the log then).
void obj_undo_one(objucx& u);

// Undoes every record back to and including the newest savepoint. Errors: 201 for an empty
// log; 202 when no savepoint is left (nothing is undone then).
void obj_undo_to_savepoint(objucx& u);

// Empties the log (restart and restore).
void obj_undo_clear(objucx& u);

// The hooks through which obj_set_prop writes to the log. They point at `u`, which must outlive
// them.
obj_undo obj_undo_hooks(objucx& u);

}  // namespace lumo
