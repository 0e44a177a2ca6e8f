// obj: object records in the cache: superclasses, property entries and the property index;
// finding a property in an object and through its superclasses, storing and removing values,
// reverting to the state as loaded.
//
// Record layout (little-endian; offsets from the start of the object's memory):
//   0 u16 reserved   2 u16 flags   4 u16 superclass count   6 u16 property count
//   8 u16 free offset (first byte after the last entry; the index starts here)
//  10 u16 initial property count   12 u16 initial free offset   14 u16 x count superclasses
// then the property entries: u16 number, u8 type, u16 value size, u8 flags, value bytes.
// An indexed object keeps, at its free offset, one 4-byte entry (u16 number, u16 entry offset)
// per property entry, ordered by the number's low byte, then its high byte.
//
// Every operation takes the cache client, locks the objects it reads for the duration of the
// step and unlocks them before it returns, also when it signals. Every offset read from a
// record is checked against the object's size: a record whose offsets or sizes point outside
// the object signals OBJ_ERR_BAD_RECORD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "errors/errnum.h"
#include "objects/lst.h"

namespace lumo {

// Record header.
constexpr std::size_t OBJ_OFS_FLAGS = 2;
constexpr std::size_t OBJ_OFS_NSC = 4;    // superclass count
constexpr std::size_t OBJ_OFS_NPROP = 6;  // property count, hidden entries included
constexpr std::size_t OBJ_OFS_FREE = 8;
constexpr std::size_t OBJ_OFS_INIT_NPROP = 10;
constexpr std::size_t OBJ_OFS_INIT_FREE = 12;
constexpr std::size_t OBJ_HEADER_SIZE = 14;  // the superclass list starts here

constexpr std::uint16_t OBJ_FLAG_CLASS = 0x0001;
constexpr std::uint16_t OBJ_FLAG_INDEXED = 0x0002;

// Property entry.
constexpr std::size_t PROP_OFS_NUM = 0;
constexpr std::size_t PROP_OFS_TYPE = 2;
constexpr std::size_t PROP_OFS_SIZE = 3;
constexpr std::size_t PROP_OFS_FLAGS = 5;
constexpr std::size_t PROP_HEADER_SIZE = 6;  // the value starts here

constexpr std::uint8_t PROP_FLAG_INITIAL = 0x01;     // part of the object as loaded
constexpr std::uint8_t PROP_FLAG_SUPERSEDED = 0x02;  // initial entry hidden by a newer copy
constexpr std::uint8_t PROP_FLAG_DELETED = 0x04;     // marked deleted in the game file

constexpr std::size_t OBJ_INDEX_ENTRY = 4;
constexpr std::size_t OBJ_GROW_SPARE = 64;   // spare bytes added when a store grows an object
constexpr std::size_t OBJ_INDEX_SPARE = 40;  // spare bytes added when the index grows one

// How deep a superclass graph may go before it is taken for a cycle in a damaged game file.
constexpr int OBJ_MAX_CLASS_DEPTH = 512;

// Kinds of the undo records that obj_set_prop writes.
constexpr std::uint8_t UNDO_PROP_ADDED = 1;    // the property did not exist
constexpr std::uint8_t UNDO_PROP_CHANGED = 2;  // a copy of the old entry is kept
constexpr std::uint8_t UNDO_SAVEPOINT = 3;
constexpr std::uint8_t UNDO_PROP_INITIAL_HIDDEN = 4;  // an initial entry was hidden
constexpr std::uint8_t UNDO_CLIENT = 5;

constexpr std::size_t OBJU_HEADER = 3;  // every record: u8 kind, u16 previous record

// The undo log as the object model sees it. When obj_set_prop is given one whose count of
// savepoints (read in place: stores are frequent) is above zero, the change is recorded once,
// before the object changes: the kind, the object, the property and, for UNDO_PROP_CHANGED,
// the old entry (its 6-byte header and its value bytes; empty for the other kinds). A record of
// a changed property that fits the log's free gap as it is is written there directly
// (obj_undo_changed); every other one goes through `record`, which makes room first and may
// signal (for instance when the record cannot fit the log); the object is then left unchanged.
// Neither callback may use the cache.
struct obj_undo {
  void* ctx = nullptr;
  const std::uint32_t* savepoints = nullptr;
  void (*record)(void* ctx, std::uint8_t kind, mcmon obj, std::uint16_t prop,
                 bytes old_entry) = nullptr;
  // The log's buffer, capacity and positions (next record, oldest, newest, highest before the
  // wrap point), as the log keeps them; no buffer: every record goes through `record`.
  std::uint8_t* buf = nullptr;
  std::uint16_t cap = 0;
  std::uint16_t* head = nullptr;
  std::uint16_t* tail = nullptr;
  std::uint16_t* last = nullptr;
  std::uint16_t* top = nullptr;
};

// Records the UNDO_PROP_CHANGED record of `obj`'s entry of `prop`, whose `n` bytes (header and
// value) start at `entry`, straight into the log where the log's writer would place it, when
// that takes no more than dropping older records of changed properties from the gap's end
// (what a full log meets on every store of a command); otherwise, a savepoint, a wrap or an
// empty log in the way, through `record`. Not inline: in the interpreter's loop, where every
// store to a property is made, its body would cost the stores that record nothing. Errors:
// those of `record`.
void obj_undo_changed(const obj_undo& u, mcmon obj, std::uint16_t prop, const std::uint8_t* entry,
                      std::size_t n);

// True when a store with `undo` must be recorded.
inline bool obj_undo_records(const obj_undo* undo) {
  return undo && undo->savepoints && *undo->savepoints != 0;
}

// Where a lookup found a property: the entry's offset within the defining object (0: not
// found), the defining object and the entry's value type.
struct obj_hit {
  std::size_t ofs = 0;
  mcmon obj = MCMONINV;
  std::uint8_t type = 0;
};

// A cache of property lookups for one cache client. An entry remembers what a lookup found
// (or that it found nothing) together with the chain of objects it went through, each with
// the layout counter its header had then (mcm_gl_layout). A layout is the arrangement of a
// record's entries and superclasses: it stays across the in-place stores that
// obj_set_prop_in_place makes, which change values but move nothing. Any other change of an
// object (a store that appends or removes, undo, restore, revert, a load, a resize, leaving
// memory, a free and a new use of its number) gives its header a new layout, and the entries
// that went through it are not used again; entries through other objects stay. Only lookups
// through single superclasses, in records checked whole, are kept.
class obj_lookups {
 public:
  static constexpr std::size_t CHAIN = 8;  // objects a kept lookup may go through
  // Entries, a power of two: enough that a command over 200 objects ("take all"), each with
  // the handful of properties the parser and the verb look up, keeps most of them.
  static constexpr std::size_t ENTRIES = 4096;

  // One object a lookup went through: its numbers, its header (which does not move while the
  // contexts live) and the layout the header had.
  struct link {
    const mcmodef* hdr = nullptr;
    std::uint64_t layout = 0;
    mcmon obj = MCMONINV;
    mcmon glob = MCMONINV;
  };
  struct entry {
    std::uint64_t key = 0;  // obj_lookup_key of the lookup; 0: an empty entry
    std::uint8_t n = 0;     // objects in `chain`; the last defines the property
    std::uint16_t ofs = 0;  // the entry's offset in the defining object; 0: none found
    link chain[CHAIN];
  };

  obj_lookups() = default;
  obj_lookups(const obj_lookups&) = delete;
  obj_lookups& operator=(const obj_lookups&) = delete;

  mcmcx* owner = nullptr;  // the global context the entries belong to
  std::unique_ptr<entry[]> entries;
};

// What tells lookups apart in the cache: the object, the property, whether the object's own
// entries are skipped and whether entries marked deleted count (a client flag).
inline std::uint64_t obj_lookup_key(const mcmcl& cl, mcmon obj, std::uint16_t prop, bool skip_own) {
  return std::uint64_t{obj} | (std::uint64_t{prop} << 16) | (std::uint64_t{skip_own} << 32) |
         (std::uint64_t{(cl.mcmcxflg & MCMCL_V20X) != 0} << 33) | (std::uint64_t{1} << 34);
}
inline std::size_t obj_lookup_slot(std::uint64_t key) {
  // Knuth's multiplicative hash: the high bits mix all of the key.
  const std::uint32_t h = static_cast<std::uint32_t>(key ^ (key >> 32)) * 2654435761u;
  return h >> (32 - 12);
}
static_assert(obj_lookups::ENTRIES == 4096, "obj_lookup_slot gives 12 bits");

// The entry of `cache` for a lookup when it holds: every object it went through still has the
// layout it had (its contents are present and laid out as the entry saw them). Null
// otherwise. The number needs no lookup of its own: a free or a new use of the header gives
// it a layout never seen before.
inline const obj_lookups::entry* obj_lookup_find(const mcmcl& cl, const obj_lookups& c, mcmon obj,
                                                 std::uint16_t prop, bool skip_own) {
  const std::uint64_t key = obj_lookup_key(cl, obj, prop, skip_own);
  if (c.owner != cl.mcmcxgl || !c.entries) return nullptr;
  const obj_lookups::entry& e = c.entries[obj_lookup_slot(key)];
  if (e.key != key) return nullptr;
  for (std::size_t i = 0; i < e.n; ++i) {
    const obj_lookups::link& k = e.chain[i];
    if (mcm_gl_layout(*k.hdr) != k.layout) return nullptr;
  }
  return &e;
}

// obj_find_prop_cached when the cache has no answer: looks up and keeps what it may.
obj_hit obj_find_prop_fill(mcmcl& cl, obj_lookups& cache, mcmon obj, std::uint16_t prop,
                           bool skip_own);

// obj_find_prop answered from `cache` where it can, and the answer kept there when it may be.
// Gives what obj_find_prop gives, errors included. When the cache answers with an entry and
// `entry` is given, `*entry` receives the entry in the defining object (its header and its
// value, known to lie inside the object), valid until the cache is next used (a lock, an
// allocation, a change); else null.
inline obj_hit obj_find_prop_cached(mcmcl& cl, obj_lookups& cache, mcmon obj, std::uint16_t prop,
                                    bool skip_own, const std::uint8_t** entry = nullptr) {
  if (entry) *entry = nullptr;
  if (const obj_lookups::entry* e = obj_lookup_find(cl, cache, obj, prop, skip_own)) {
    if (!e->ofs) return {};
    // The type is read again: a store in place may have changed it. A synonym is followed
    // by the full lookup.
    const obj_lookups::link& def = e->chain[e->n - 1];
    const std::uint8_t* at = def.hdr->mcmoptr + e->ofs;
    const std::uint8_t type = at[PROP_OFS_TYPE];
    if (type != DAT_SYNONYM) {
      if (entry) *entry = at;
      return obj_hit{e->ofs, def.obj, type};
    }
  }
  return obj_find_prop_fill(cl, cache, obj, prop, skip_own);
}

// The store of obj_set_prop when it can overwrite the object's own entry of `prop` in place
// (a non-initial entry with room, in a record without an index): records the change in the
// undo log as obj_set_prop does, stores and returns true. An own entry it had to look for is
// kept in the lookup cache, whether it took the store or not. Returns false, changing nothing,
// when the store needs more than that; the caller then calls obj_set_prop. Locks no object
// for longer than the store and never moves or resizes one, so the caller may hold locks.
bool obj_set_prop_in_place(mcmcl& cl, obj_lookups& cache, mcmon obj, std::uint16_t prop,
                           std::uint8_t type, bytes value, const obj_undo* undo);

// The offset of the object's own entry for `prop`, or 0. The first visible entry wins; without
// one, a superseded entry (the last one met) is returned, so that an initial entry can be found
// again once its newer copy has gone. `type` receives the entry's value type when given.
std::size_t obj_find_own_prop(mcmcl& cl, mcmon obj, std::uint16_t prop,
                              std::uint8_t* type = nullptr);

// Looks `prop` up in the object (unless `skip_own`) and then depth first through its
// superclasses in list order. A later superclass's hit replaces an earlier one only when its
// defining object descends from the earlier one's.
obj_hit obj_find_inherited(mcmcl& cl, mcmon obj, std::uint16_t prop, bool skip_own);

// obj_find_inherited with synonyms followed: a hit whose type is DAT_SYNONYM names another
// property, looked up again in the same object. A chain that comes back to a property it has
// already passed (the one asked for included) signals OBJ_ERR_CIRCULAR_SYNONYM.
obj_hit obj_find_prop(mcmcl& cl, mcmon obj, std::uint16_t prop, bool skip_own);

// True when `cls` is in the superclass graph of `obj`, at any depth; never for `obj` itself.
bool obj_is_descendant(mcmcl& cl, mcmon obj, mcmon cls);

// Stores a value of `type` whose encoded data begins `value` (its length comes from the type;
// for code, all of `value`). A non-initial entry with room is overwritten in place; otherwise the
// old entry is removed (an initial one only hidden) and a new entry appended, growing the object
// when needed. With an undo log (may be none) that holds a savepoint, the change is recorded
// first. A stored value whose length runs past `value` signals 1020 (1007 for strings). With a
// lookup cache, the entry stored to is kept there (see obj_set_prop_in_place), so that the next
// store finds it in place.
void obj_set_prop(mcmcl& cl, mcmon obj, std::uint16_t prop, std::uint8_t type, bytes value,
                  const obj_undo* undo, obj_lookups* cache = nullptr);

// Removes the entry that obj_find_own_prop finds: an initial entry is marked superseded; any
// other is marked deleted when `mark_only`, else cut out. The index is not rebuilt.
void obj_remove_prop(mcmcl& cl, mcmon obj, std::uint16_t prop, bool mark_only);

// Rebuilds the property index (growing the object when it has no room) and sets
// OBJ_FLAG_INDEXED.
void obj_rebuild_index(mcmcl& cl, mcmon obj);

// Returns the object to its state as loaded: the entries appended since are dropped and every
// initial entry is visible again. Suits the cache's revert callback (see obj_revert_callback).
void obj_revert(mcmcl& cl, mcmon obj);
// The cache's revert callback: the revert context is the client itself.
void obj_revert_callback(void* client, mcmon obj);

// After a restore has appended saved entries beyond the initial area, hides the initial entry
// that each of them replaces.
void obj_hide_superseded(mcmcl& cl, mcmon obj);

// Allocates an object with room for `nsc` superclasses and `prop_space` bytes of entries, with
// any free number, and initialises its header. The superclass list is the caller's to fill.
mcmon obj_create(mcmcl& cl, std::uint16_t nsc, std::size_t prop_space, bool is_class);

// Initialises the header of `obj`: no properties, an empty initial area, room for `nsc`
// superclasses, OBJ_FLAG_CLASS when `is_class`.
void obj_init_header(mcmcl& cl, std::uint16_t nsc, mcmon obj, bool is_class);

// The first superclass of `obj`, or MCMONINV when it has none.
mcmon obj_first_superclass(mcmcl& cl, mcmon obj);

// Checks a whole record, as read from a file, against its size: the header, the superclass
// list, every entry inside the free offset, the initial area inside the entries, and for an
// indexed object an index inside the object whose offsets lead to entries of their numbers.
// Signals `number` on the first defect.
void obj_check_record(errcx& ec, int number, bytes rec);

// ---- reading a locked record (unchecked: for offsets a lookup has just returned) ----

inline std::uint16_t obj_nsc(const std::uint8_t* rec) { return ld_u16(rec + OBJ_OFS_NSC); }
inline std::uint16_t obj_nprop(const std::uint8_t* rec) { return ld_u16(rec + OBJ_OFS_NPROP); }
inline std::uint16_t obj_free(const std::uint8_t* rec) { return ld_u16(rec + OBJ_OFS_FREE); }
inline std::uint16_t obj_flags(const std::uint8_t* rec) { return ld_u16(rec + OBJ_OFS_FLAGS); }
inline std::size_t obj_first_prop(const std::uint8_t* rec) {
  return OBJ_HEADER_SIZE + 2 * obj_nsc(rec);
}

inline std::uint16_t prop_num(const std::uint8_t* e) { return ld_u16(e + PROP_OFS_NUM); }
inline std::uint8_t prop_type(const std::uint8_t* e) { return e[PROP_OFS_TYPE]; }
inline std::uint16_t prop_size(const std::uint8_t* e) { return ld_u16(e + PROP_OFS_SIZE); }
inline std::uint8_t prop_flags(const std::uint8_t* e) { return e[PROP_OFS_FLAGS]; }
inline const std::uint8_t* prop_value(const std::uint8_t* e) { return e + PROP_HEADER_SIZE; }

// ---- stores in place (obj_set_prop_in_place) ----

// Whether the entry at `off` of the record at `p` can take `len` bytes in place, as
// obj_set_prop requires: a non-initial entry after the initial area, with room, in a record
// without an index (which would have to be rebuilt).
inline bool obj_entry_takes(const std::uint8_t* p, std::size_t off, std::size_t len) {
  const std::uint8_t* e = p + off;
  return !(prop_flags(e) & PROP_FLAG_INITIAL) && off >= ld_u16(p + OBJ_OFS_INIT_FREE) &&
         prop_size(e) >= len && !(obj_flags(p) & OBJ_FLAG_INDEXED);
}

// The store of obj_set_prop_in_place into an entry that takes it (obj_entry_takes): `len`
// bytes of `value` into the record at `p` (global number `glob`, present and not moving),
// whose own entry of `prop` is at `off` and ends at `end`.
inline void obj_write_in_place(mcmcl& cl, mcmon obj, std::uint16_t prop, std::uint8_t type,
                               bytes value, std::size_t len, const obj_undo* undo, std::uint8_t* p,
                               std::size_t off, std::size_t end, mcmon glob) {
  std::uint8_t* e = p + off;
  if (obj_undo_records(undo)) obj_undo_changed(*undo, obj, prop, e, end - off);
  e[PROP_OFS_TYPE] = type;
  if (len == 4)
    std::memcpy(e + PROP_HEADER_SIZE, value.data(), 4);  // a number: no call
  else if (len)
    std::memcpy(e + PROP_HEADER_SIZE, value.data(), len);

  // Nothing moved: the object keeps its layout, and the record, if checked whole before,
  // still is (one value changed, no offset or count).
  mcm_gl_touch_value(cl, glob);
}

// Both: false, changing nothing, when the entry cannot take the store.
inline bool obj_store_in_place(mcmcl& cl, mcmon obj, std::uint16_t prop, std::uint8_t type,
                               bytes value, std::size_t len, const obj_undo* undo, std::uint8_t* p,
                               std::size_t off, std::size_t end, mcmon glob) {
  if (!obj_entry_takes(p, off, len)) return false;
  obj_write_in_place(cl, obj, prop, type, value, len, undo, p, off, end, glob);
  return true;
}

// obj_set_prop_in_place of a number, the commonest store (a counter, a score, a state),
// made here when the cache knows the object's own entry.
inline bool obj_set_number_in_place(mcmcl& cl, obj_lookups& cache, mcmon obj, std::uint16_t prop,
                                    std::int32_t n, const obj_undo* undo) {
  std::uint8_t buf[4];
  st_u32(buf, static_cast<std::uint32_t>(n));
  if (const obj_lookups::entry* ce = obj_lookup_find(cl, cache, obj, prop, false);
      ce && ce->n == 1 && ce->ofs) {
    const obj_lookups::link& k = ce->chain[0];
    std::uint8_t* p = k.hdr->mcmoptr;
    return obj_store_in_place(cl, obj, prop, DAT_NUMBER, bytes(buf, 4), 4, undo, p, ce->ofs,
                              ce->ofs + PROP_HEADER_SIZE + prop_size(p + ce->ofs), k.glob);
  }
  return obj_set_prop_in_place(cl, cache, obj, prop, DAT_NUMBER, bytes(buf, 4), undo);
}

}  // namespace lumo
