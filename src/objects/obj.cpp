// obj: property lookup, inheritance, storing and removing values, the property index, revert.
#include "objects/obj.h"

#include <cstring>
#include <new>
#include <vector>

#include "errors/err.h"
#include "objects/lst.h"

namespace lumo {

namespace {

errcx& ec_of(mcmcl& cl) { return *cl.mcmcxgl->mcmcxerr; }

// The index orders numbers by their low byte, then their high byte: the byte-swapped value.
std::uint16_t index_key(std::uint16_t prop) {
  return static_cast<std::uint16_t>((prop << 8) | (prop >> 8));
}

bool visible(std::uint8_t flags, bool deleted_visible) {
  return !(flags & PROP_FLAG_SUPERSEDED) && (deleted_visible || !(flags & PROP_FLAG_DELETED));
}

bool deleted_visible(const mcmcl& cl) { return (cl.mcmcxflg & MCMCL_V20X) != 0; }

// A record in memory with its header fields, checked against its size: the superclass list and
// the entries lie inside the object. Every entry and index read goes through `entry_end` and
// `index_at`, which check their own bounds, so a damaged record signals instead of reading
// outside the object.
// A record known to be whole (`trusted`, see record_whole) skips the per-entry checks of
// lookups: its entries and index were checked once since it last changed.
struct rec {
  errcx& ec;
  int number;  // the error for a damaged record
  std::uint8_t* p;
  std::size_t size;
  std::uint16_t flags, nsc, nprop, free, init_nprop, init_free;
  std::size_t first;  // offset of the first entry
  bool trusted = false;

  rec(errcx& e, int num, std::uint8_t* ptr, std::size_t sz) : ec(e), number(num), p(ptr), size(sz) {
    if (size < OBJ_HEADER_SIZE) fail();
    reload();
  }
  // Reads the header fields again after the record has changed.
  void reload() {
    flags = ld_u16(p + OBJ_OFS_FLAGS);
    nsc = ld_u16(p + OBJ_OFS_NSC);
    nprop = ld_u16(p + OBJ_OFS_NPROP);
    free = ld_u16(p + OBJ_OFS_FREE);
    init_nprop = ld_u16(p + OBJ_OFS_INIT_NPROP);
    init_free = ld_u16(p + OBJ_OFS_INIT_FREE);
    first = OBJ_HEADER_SIZE + 2 * std::size_t{nsc};
    if (first > size || free > size || free < first) fail();
  }
  void moved(std::uint8_t* ptr, std::size_t sz) {
    p = ptr;
    size = sz;
  }
  [[noreturn]] void fail() const { err_throw(ec, ERR_FAC_MORV, number); }

  // The end of the entry at `off`, which must lie wholly below `limit`.
  std::size_t entry_end(std::size_t off, std::size_t limit) const {
    if (trusted) return off + PROP_HEADER_SIZE + prop_size(p + off);
    if (!bytes_fit(limit, off, PROP_HEADER_SIZE)) fail();
    std::size_t end = off + PROP_HEADER_SIZE + prop_size(p + off);
    if (end > limit) fail();
    return end;
  }
  std::uint8_t* entry(std::size_t off) const { return p + off; }
  // Index entry `i` (the caller has checked that the index fits the object).
  const std::uint8_t* index_at(std::size_t i) const { return p + free + OBJ_INDEX_ENTRY * i; }
  bool index_fits() const { return bytes_fit(size, free, OBJ_INDEX_ENTRY * std::size_t{nprop}); }
  mcmon superclass(std::size_t i) const { return ld_u16(p + OBJ_HEADER_SIZE + 2 * i); }
  void set_counts(std::size_t np, std::size_t fr) {
    st_u16(p + OBJ_OFS_NPROP, static_cast<std::uint16_t>(np));
    st_u16(p + OBJ_OFS_FREE, static_cast<std::uint16_t>(fr));
    reload();
  }
};

// Whether a record is whole: header, superclass list, every entry inside the free offset, the
// initial area inside the entries, and for an indexed object an index inside the object whose
// offsets lead to entries of their numbers.
bool record_whole(const std::uint8_t* p, std::size_t size) {
  if (size < OBJ_HEADER_SIZE) return false;
  std::uint16_t flags = ld_u16(p + OBJ_OFS_FLAGS), nsc = ld_u16(p + OBJ_OFS_NSC);
  std::uint16_t nprop = ld_u16(p + OBJ_OFS_NPROP), free = ld_u16(p + OBJ_OFS_FREE);
  std::uint16_t init_nprop = ld_u16(p + OBJ_OFS_INIT_NPROP),
                init_free = ld_u16(p + OBJ_OFS_INIT_FREE);
  std::size_t first = OBJ_HEADER_SIZE + 2 * std::size_t{nsc};
  if (first > size || free > size || free < first) return false;
  // Steps `count` entries from `off`, each wholly below `limit`.
  auto walk = [&](std::size_t off, std::size_t count, std::size_t limit) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!bytes_fit(limit, off, PROP_HEADER_SIZE)) return false;
      off += PROP_HEADER_SIZE + prop_size(p + off);
      if (off > limit) return false;
    }
    return true;
  };
  if (!walk(first, nprop, free)) return false;
  if (init_nprop > nprop || init_free < first || init_free > free) return false;
  if (!walk(first, init_nprop, init_free) || !walk(init_free, nprop - init_nprop, free))
    return false;
  if (flags & OBJ_FLAG_INDEXED) {
    if (!bytes_fit(size, free, OBJ_INDEX_ENTRY * std::size_t{nprop})) return false;
    for (std::size_t i = 0; i < nprop; ++i) {
      const std::uint8_t* ix = p + free + OBJ_INDEX_ENTRY * i;
      std::size_t off = ld_u16(ix + 2);
      if (off < first || !walk(off, 1, free) || prop_num(p + off) != ld_u16(ix)) return false;
    }
  }
  return true;
}

// The record a guard holds. A whole record is marked so in the cache (until it changes), and
// trusted; a damaged one keeps every check, so it signals where an operation meets the damage.
rec locked_rec(mcmcl& cl, const mcm_lock_guard& g) {
  rec r(ec_of(cl), OBJ_ERR_BAD_RECORD, g.get(), g.size());
  if (mcm_gl_checked(cl, g.glob())) {
    r.trusted = true;
  } else if (record_whole(r.p, r.size)) {
    mcm_gl_set_checked(cl, g.glob());
    r.trusted = true;
  }
  return r;
}

// Own lookup on a locked record: the entry's offset or 0.
std::size_t find_own(const rec& r, std::uint16_t prop, bool del_vis) {
  if (r.flags & OBJ_FLAG_INDEXED) {
    if (!r.trusted && !r.index_fits()) r.fail();
    // The first index entry of the number, then forward to a visible one or the last one.
    std::uint16_t key = index_key(prop);
    std::size_t lo = 0, hi = r.nprop;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (index_key(ld_u16(r.index_at(mid))) < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    std::size_t found = 0;
    for (std::size_t i = lo; i < r.nprop && ld_u16(r.index_at(i)) == prop; ++i) {
      std::size_t off = ld_u16(r.index_at(i) + 2);
      if (!r.trusted) {
        if (off < r.first) r.fail();
        r.entry_end(off, r.free);
        if (prop_num(r.entry(off)) != prop) r.fail();
      }
      found = off;
      if (visible(prop_flags(r.entry(off)), del_vis)) break;
    }
    return found;
  }
  std::size_t superseded = 0;
  std::size_t off = r.first;
  for (std::size_t i = 0; i < r.nprop; ++i) {
    std::size_t end = r.entry_end(off, r.free);
    if (prop_num(r.entry(off)) == prop) {
      std::uint8_t f = prop_flags(r.entry(off));
      if (visible(f, del_vis)) return off;
      if ((f & PROP_FLAG_DELETED) && !del_vis) {
        // skipped, and not a fallback
      } else if (f & PROP_FLAG_SUPERSEDED) {
        superseded = off;
      }
    }
    off = end;
  }
  return superseded;
}

// Rebuilds the index of the record that `g` holds, growing the object when it lacks room.
void rebuild_index(mcm_lock_guard& g, rec& r) {
  std::size_t need = OBJ_INDEX_ENTRY * std::size_t{r.nprop} + 2;
  std::size_t room = r.size - r.free;
  if (room < need) {
    g.resize(r.size + need - room + OBJ_INDEX_SPARE);
    r.moved(g.get(), g.size());
  }
  std::uint8_t* idx = r.p + r.free;
  std::size_t n = 0;
  std::size_t off = r.first;
  for (std::size_t i = 0; i < r.nprop; ++i) {
    std::size_t end = r.entry_end(off, r.free);
    std::uint16_t num = prop_num(r.entry(off));
    std::uint16_t key = index_key(num);
    // After every entry that compares equal or less, so equal numbers keep their entry order.
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (index_key(ld_u16(idx + OBJ_INDEX_ENTRY * mid)) <= key)
        lo = mid + 1;
      else
        hi = mid;
    }
    std::memmove(idx + OBJ_INDEX_ENTRY * (lo + 1), idx + OBJ_INDEX_ENTRY * lo,
                 OBJ_INDEX_ENTRY * (n - lo));
    st_u16(idx + OBJ_INDEX_ENTRY * lo, num);
    st_u16(idx + OBJ_INDEX_ENTRY * lo + 2, static_cast<std::uint16_t>(off));
    ++n;
    off = end;
  }
  st_u16(r.p + OBJ_OFS_FLAGS, static_cast<std::uint16_t>(r.flags | OBJ_FLAG_INDEXED));
  r.reload();
  g.touch();
}

// Removes or hides the own entry of `prop`; true when bytes were cut out of the record (so an
// index no longer matches it).
bool remove_prop(rec& r, std::uint16_t prop, bool mark_only, bool del_vis) {
  std::size_t off = find_own(r, prop, del_vis);
  if (!off) return false;
  std::uint8_t* e = r.entry(off);
  if (prop_flags(e) & PROP_FLAG_INITIAL) {
    e[PROP_OFS_FLAGS] |= PROP_FLAG_SUPERSEDED;
    return false;
  }
  if (mark_only) {
    e[PROP_OFS_FLAGS] |= PROP_FLAG_DELETED;
    return false;
  }
  std::size_t end = r.entry_end(off, r.free);
  std::memmove(r.p + off, r.p + end, r.free - end);
  r.set_counts(r.nprop - 1u, r.free - (end - off));
  return true;
}

// The superclass list of an object, visited one superclass at a time with the object unlocked
// in between (each visit may load and move other objects). The first few numbers are copied
// while the object is locked; any further ones are read again by locking it once more.
class superclasses {
 public:
  superclasses(mcmcl& cl, mcmon obj, const rec& r) : cl_(cl), obj_(obj), n_(r.nsc) {
    for (std::size_t i = 0; i < n_ && i < COPIED; ++i) copy_[i] = r.superclass(i);
  }
  std::size_t count() const { return n_; }
  mcmon at(std::size_t i) const {
    if (i < COPIED) return copy_[i];
    mcm_lock_guard g(cl_, obj_);
    rec r = locked_rec(cl_, g);
    if (i >= r.nsc) r.fail();
    return r.superclass(i);
  }

 private:
  static constexpr std::size_t COPIED = 8;
  mcmcl& cl_;
  mcmon obj_;
  std::size_t n_;
  mcmon copy_[COPIED] = {};
};

superclasses superclasses_of(mcmcl& cl, mcmon obj) {
  mcm_lock_guard g(cl, obj);
  return superclasses(cl, obj, locked_rec(cl, g));
}

obj_hit find_in_superclasses(mcmcl& cl, mcmon obj, const rec& r, mcm_lock_guard& g,
                             std::uint16_t prop, int depth);

bool is_descendant(mcmcl& cl, mcmon obj, mcmon cls, int depth) {
  if (depth > OBJ_MAX_CLASS_DEPTH) err_throw(ec_of(cl), ERR_FAC_MORV, OBJ_ERR_BAD_RECORD);
  superclasses sc = superclasses_of(cl, obj);
  for (std::size_t i = 0; i < sc.count(); ++i) {
    mcmon s = sc.at(i);
    if (s == cls || is_descendant(cl, s, cls, depth + 1)) return true;
  }
  return false;
}

// ---- the lookup cache ----

// Notes the objects a lookup goes through, for an entry of the cache. `ok` turns false once
// the lookup is one the cache does not keep.
struct chain_note {
  obj_lookups& c;
  obj_lookups::entry e;
  bool ok = true;

  void add(mcmcl& cl, const mcm_lock_guard& g, const rec& r) {
    if (!ok) return;
    if (!r.trusted || e.n == obj_lookups::CHAIN) {
      ok = false;
      return;
    }
    obj_lookups::link& k = e.chain[e.n++];
    k.hdr = mcm_gl_header(cl, g.glob());
    k.layout = mcm_gl_layout(*k.hdr);
    k.obj = g.objn();
    k.glob = g.glob();
  }
};

// Empties the cache when it was last used with another global context.
void cache_own(obj_lookups& c, mcmcl& cl) {
  if (c.owner == cl.mcmcxgl) return;
  c.entries.reset();
  c.owner = cl.mcmcxgl;
}

void keep(obj_lookups& c, const obj_lookups::entry& e) {
  if (!c.entries) c.entries.reset(new (std::nothrow) obj_lookups::entry[obj_lookups::ENTRIES]);
  if (c.entries) c.entries[obj_lookup_slot(e.key)] = e;
}

// Keeps what a store found or made: the object's own visible entry of `prop` at `off` in the
// whole record `r` (held by `g`) is what a lookup of `prop` there finds, so that the next
// store or read of the same property finds it without looking.
void keep_own(obj_lookups& c, mcmcl& cl, const mcm_lock_guard& g, const rec& r, std::uint16_t prop,
              std::size_t off) {
  if (!r.trusted || !visible(prop_flags(r.entry(off)), deleted_visible(cl))) return;
  cache_own(c, cl);
  chain_note note{c, {}};
  note.e.key = obj_lookup_key(cl, g.objn(), prop, false);
  note.add(cl, g, r);
  note.e.ofs = static_cast<std::uint16_t>(off);
  keep(c, note.e);
}

// ---- lookups ----

obj_hit find_inherited(mcmcl& cl, mcmon obj, std::uint16_t prop, bool skip_own, int depth,
                       chain_note* note = nullptr) {
  // Along a chain of single superclasses there is nothing to choose between: the walk goes up
  // in a loop, each object unlocked before the next is locked, as the recursion below does.
  bool del_vis = deleted_visible(cl);
  for (;; ++depth, skip_own = false) {
    if (depth > OBJ_MAX_CLASS_DEPTH) err_throw(ec_of(cl), ERR_FAC_MORV, OBJ_ERR_BAD_RECORD);
    mcm_lock_guard g(cl, obj);
    rec r = locked_rec(cl, g);
    if (note) note->add(cl, g, r);
    if (!skip_own) {
      if (std::size_t off = find_own(r, prop, del_vis))
        return obj_hit{off, obj, prop_type(r.entry(off))};
    }
    if (r.nsc == 1) {
      obj = r.superclass(0);
      continue;
    }
    // Several superclasses: the answer depends on how they are related, which the cache
    // does not follow.
    if (note && r.nsc) note->ok = false;
    return find_in_superclasses(cl, obj, r, g, prop, depth);
  }
}

// The best hit among the superclasses of the locked record `r` (held by `g`, given up here).
obj_hit find_in_superclasses(mcmcl& cl, mcmon obj, const rec& r, mcm_lock_guard& g,
                             std::uint16_t prop, int depth) {
  superclasses sc(cl, obj, r);
  g.unlock();
  obj_hit best;
  for (std::size_t i = 0; i < sc.count(); ++i) {
    obj_hit h = find_inherited(cl, sc.at(i), prop, false, depth + 1);
    if (!h.ofs) continue;
    if (!best.ofs || is_descendant(cl, h.obj, best.obj, 0)) best = h;
  }
  return best;
}

// Writes the header of a new object: no properties, an empty initial area, room for `nsc`
// superclasses.
void init_header(errcx& ec, std::uint8_t* p, std::size_t size, std::uint16_t nsc, bool is_class) {
  std::size_t first = OBJ_HEADER_SIZE + 2 * std::size_t{nsc};
  if (size < first) err_throw(ec, ERR_FAC_MORV, OBJ_ERR_BAD_RECORD);
  std::memset(p, 0, OBJ_HEADER_SIZE);
  st_u16(p + OBJ_OFS_FLAGS, is_class ? OBJ_FLAG_CLASS : 0);
  st_u16(p + OBJ_OFS_NSC, nsc);
  st_u16(p + OBJ_OFS_FREE, static_cast<std::uint16_t>(first));
  st_u16(p + OBJ_OFS_INIT_FREE, static_cast<std::uint16_t>(first));
}

}  // namespace

std::size_t obj_find_own_prop(mcmcl& cl, mcmon obj, std::uint16_t prop, std::uint8_t* type) {
  mcm_lock_guard g(cl, obj);
  rec r = locked_rec(cl, g);
  std::size_t off = find_own(r, prop, deleted_visible(cl));
  if (off && type) *type = prop_type(r.entry(off));
  return off;
}

obj_hit obj_find_inherited(mcmcl& cl, mcmon obj, std::uint16_t prop, bool skip_own) {
  return find_inherited(cl, obj, prop, skip_own, 0);
}

namespace {

// obj_find_prop; `note`, when given, notes the objects of the first lookup (before any
// synonym is followed).
obj_hit find_prop(mcmcl& cl, mcmon obj, std::uint16_t prop, bool skip_own, chain_note* note) {
  // Properties already passed on the way through the chain: a few kept here, and a full set
  // only for a chain longer than that.
  constexpr std::size_t FEW = 8;
  std::uint16_t few[FEW];
  std::size_t nfew = 0;
  std::vector<bool> many;
  auto seen = [&](std::uint16_t p) {
    if (!many.empty()) return static_cast<bool>(many[p]);
    for (std::size_t i = 0; i < nfew; ++i)
      if (few[i] == p) return true;
    return false;
  };
  auto mark = [&](std::uint16_t p) {
    if (nfew < FEW) {
      few[nfew++] = p;
      return;
    }
    if (many.empty()) {
      many.assign(0x10000, false);
      for (std::size_t i = 0; i < nfew; ++i) many[few[i]] = true;
    }
    many[p] = true;
  };

  std::uint16_t cur = prop;
  for (;;) {
    obj_hit h = find_inherited(cl, obj, cur, skip_own, 0, note);
    if (!h.ofs || h.type != DAT_SYNONYM) return h;
    if (note) note->ok = false;
    note = nullptr;
    std::uint16_t target;
    {
      mcm_lock_guard g(cl, h.obj);
      rec r = locked_rec(cl, g);
      r.entry_end(h.ofs, r.free);
      if (prop_size(r.entry(h.ofs)) < 2) r.fail();
      target = ld_u16(prop_value(r.entry(h.ofs)));
    }
    mark(cur);
    if (seen(target)) err_throw(ec_of(cl), ERR_FAC_MORV, OBJ_ERR_CIRCULAR_SYNONYM);
    cur = target;
  }
}

}  // namespace

obj_hit obj_find_prop(mcmcl& cl, mcmon obj, std::uint16_t prop, bool skip_own) {
  return find_prop(cl, obj, prop, skip_own, nullptr);
}

obj_hit obj_find_prop_fill(mcmcl& cl, obj_lookups& cache, mcmon obj, std::uint16_t prop,
                           bool skip_own) {
  cache_own(cache, cl);
  chain_note note{cache, {}};
  note.e.key = obj_lookup_key(cl, obj, prop, skip_own);
  obj_hit h = find_prop(cl, obj, prop, skip_own, &note);
  if (note.ok && note.e.n) {
    note.e.ofs = static_cast<std::uint16_t>(h.ofs);
    keep(cache, note.e);
  }
  return h;
}

bool obj_is_descendant(mcmcl& cl, mcmon obj, mcmon cls) { return is_descendant(cl, obj, cls, 0); }

void obj_undo_changed(const obj_undo& u, mcmon obj, std::uint16_t prop, const std::uint8_t* entry,
                      std::size_t n) {
  constexpr std::size_t CHANGED_MIN = OBJU_HEADER + 4 + PROP_HEADER_SIZE;
  const std::size_t need = OBJU_HEADER + 4 + n;
  if (u.buf) {
    const std::size_t head = *u.head, last = *u.last, top = *u.top, cap = u.cap;
    std::size_t tail = *u.tail;
    // Records that do not wrap leave the rest of the buffer free; wrapped ones, the gap up to
    // the oldest, which grows by the oldest records dropped.
    bool fits = head != last && (tail < head ? cap - head >= need : true);
    while (fits && tail >= head && tail - head < need) {
      const std::uint8_t* old = u.buf + tail;
      fits =
          tail != last && tail != top && cap - tail >= CHANGED_MIN && old[0] == UNDO_PROP_CHANGED;
      const std::size_t len =
          fits ? CHANGED_MIN + ld_u16(old + OBJU_HEADER + 4 + PROP_OFS_SIZE) : 0;
      fits = fits && len <= cap - tail;
      tail += len;
    }
    if (fits) {
      std::uint8_t* p = u.buf + head;
      p[0] = UNDO_PROP_CHANGED;
      st_u16(p + 1, static_cast<std::uint16_t>(last));
      st_u16(p + OBJU_HEADER, obj);
      st_u16(p + OBJU_HEADER + 2, prop);
      if (n == PROP_HEADER_SIZE + 4)
        std::memcpy(p + OBJU_HEADER + 4, entry, PROP_HEADER_SIZE + 4);  // a number: no call
      else
        std::memcpy(p + OBJU_HEADER + 4, entry, n);
      *u.tail = static_cast<std::uint16_t>(tail);
      *u.last = static_cast<std::uint16_t>(head);
      *u.head = static_cast<std::uint16_t>(head + need);
      if (top < head) *u.top = static_cast<std::uint16_t>(head);
      return;
    }
  }
  u.record(u.ctx, UNDO_PROP_CHANGED, obj, prop, bytes(entry, n));
}

void obj_set_prop(mcmcl& cl, mcmon obj, std::uint16_t prop, std::uint8_t type, bytes value,
                  const obj_undo* undo, obj_lookups* cache) {
  errcx& ec = ec_of(cl);
  std::size_t len = val_checked_length(ec, type, value);
  bool del_vis = deleted_visible(cl);

  mcm_lock_guard g(cl, obj);  // unlocks on every way out, errors included
  rec r = locked_rec(cl, g);
  bool indexed = (r.flags & OBJ_FLAG_INDEXED) != 0;
  std::size_t off = find_own(r, prop, del_vis);
  bool overwritable = off != 0;

  if (obj_undo_records(undo)) {
    if (!off) {
      undo->record(undo->ctx, UNDO_PROP_ADDED, obj, prop, {});
    } else if (!(prop_flags(r.entry(off)) & PROP_FLAG_INITIAL)) {
      obj_undo_changed(*undo, obj, prop, r.p + off, r.entry_end(off, r.free) - off);
    } else {
      undo->record(undo->ctx, UNDO_PROP_INITIAL_HIDDEN, obj, prop, {});
      overwritable = false;
    }
  }

  const bool in_place = overwritable && off >= r.init_free && prop_size(r.entry(off)) >= len;
  std::size_t stored_at = off;
  if (in_place) {
    // The entry keeps its place and size: the index, if any, still holds.
    std::uint8_t* e = r.entry(off);
    e[PROP_OFS_TYPE] = type;
    if (len) std::memcpy(e + PROP_HEADER_SIZE, value.data(), len);
  } else {
    bool cut = off && remove_prop(r, prop, false, del_vis);
    try {
      std::size_t room = r.size - r.free;
      if (room < len + PROP_HEADER_SIZE) {
        g.resize(r.size + (len + PROP_HEADER_SIZE - room) + OBJ_GROW_SPARE);
        r.moved(g.get(), g.size());
      }
    } catch (const err_signal&) {
      // The old entry is gone already; keep the index true to the entries that remain.
      if (indexed && cut) {
        try {
          rebuild_index(g, r);
        } catch (const err_signal&) {
        }
      }
      g.touch();
      throw;
    }
    stored_at = r.free;
    std::uint8_t* e = r.entry(r.free);
    st_u16(e + PROP_OFS_NUM, prop);
    e[PROP_OFS_TYPE] = type;
    st_u16(e + PROP_OFS_SIZE, static_cast<std::uint16_t>(len));
    e[PROP_OFS_FLAGS] = 0;
    if (len) std::memcpy(e + PROP_HEADER_SIZE, value.data(), len);
    r.set_counts(r.nprop + 1u, r.free + PROP_HEADER_SIZE + len);
  }
  g.touch();
  if (indexed && !in_place) rebuild_index(g, r);
  // A store into a whole record leaves it whole: one well-formed entry, counts and index kept.
  if (r.trusted) mcm_gl_set_checked(cl, g.glob());
  // The entry stored to is the one a lookup finds now (where no index was rebuilt, which may
  // have moved the object).
  if (cache && !indexed) keep_own(*cache, cl, g, r, prop, stored_at);
}

namespace {

// obj_set_prop_in_place when the cache does not know the entry: the record is looked at.
bool set_in_place_uncached(mcmcl& cl, obj_lookups& cache, mcmon obj, std::uint16_t prop,
                           std::uint8_t type, bytes value, std::size_t len, const obj_undo* undo) {
  // The guard holds the object through the store; the undo log does not use the cache, so
  // nothing can move it meanwhile.
  mcm_lock_guard g(cl, obj);
  rec r = locked_rec(cl, g);
  if (!r.trusted) return false;
  const std::size_t off = find_own(r, prop, deleted_visible(cl));
  if (!off) return false;
  keep_own(cache, cl, g, r, prop, off);
  return obj_store_in_place(cl, obj, prop, type, value, len, undo, r.p, off,
                            r.entry_end(off, r.free), g.glob());
}

}  // namespace

bool obj_set_prop_in_place(mcmcl& cl, obj_lookups& cache, mcmon obj, std::uint16_t prop,
                           std::uint8_t type, bytes value, const obj_undo* undo) {
  const std::size_t len =
      type == DAT_NUMBER && value.size() >= 4 ? 4 : val_checked_length(ec_of(cl), type, value);
  cache_own(cache, cl);
  const obj_lookups::entry* ce = obj_lookup_find(cl, cache, obj, prop, false);
  if (!ce) return set_in_place_uncached(cl, cache, obj, prop, type, value, len, undo);
  // An entry found in a superclass, or none at all: a new entry is needed.
  if (ce->n != 1 || !ce->ofs) return false;
  // The object is present: the cache entry holds.
  const obj_lookups::link& k = ce->chain[0];
  std::uint8_t* p = k.hdr->mcmoptr;
  return obj_store_in_place(cl, obj, prop, type, value, len, undo, p, ce->ofs,
                            ce->ofs + PROP_HEADER_SIZE + prop_size(p + ce->ofs), k.glob);
}

void obj_remove_prop(mcmcl& cl, mcmon obj, std::uint16_t prop, bool mark_only) {
  mcm_lock_guard g(cl, obj);
  rec r = locked_rec(cl, g);
  if (find_own(r, prop, deleted_visible(cl))) {
    remove_prop(r, prop, mark_only, deleted_visible(cl));
    g.touch();
  }
}

void obj_rebuild_index(mcmcl& cl, mcmon obj) {
  mcm_lock_guard g(cl, obj);
  rec r = locked_rec(cl, g);
  rebuild_index(g, r);
}

void obj_revert(mcmcl& cl, mcmon obj) {
  mcm_lock_guard g(cl, obj);
  rec r = locked_rec(cl, g);
  if (r.init_free < r.first || r.init_free > r.size) r.fail();
  std::size_t off = r.first;
  for (std::size_t i = 0; i < r.init_nprop; ++i) {
    std::size_t end = r.entry_end(off, r.init_free);
    r.entry(off)[PROP_OFS_FLAGS] &= static_cast<std::uint8_t>(~PROP_FLAG_SUPERSEDED);
    off = end;
  }
  r.set_counts(r.init_nprop, r.init_free);
  g.touch();
  if (r.flags & OBJ_FLAG_INDEXED) rebuild_index(g, r);
}

void obj_revert_callback(void* client, mcmon obj) { obj_revert(*static_cast<mcmcl*>(client), obj); }

void obj_hide_superseded(mcmcl& cl, mcmon obj) {
  mcm_lock_guard g(cl, obj);
  rec r = locked_rec(cl, g);
  if (r.init_nprop > r.nprop || r.init_free < r.first || r.init_free > r.free) r.fail();
  std::size_t off = r.init_free;
  for (std::size_t i = r.init_nprop; i < r.nprop; ++i) {
    std::size_t end = r.entry_end(off, r.free);
    std::uint16_t num = prop_num(r.entry(off));
    std::size_t ioff = r.first;
    for (std::size_t j = 0; j < r.init_nprop; ++j) {
      std::size_t iend = r.entry_end(ioff, r.init_free);
      if (prop_num(r.entry(ioff)) == num) {
        r.entry(ioff)[PROP_OFS_FLAGS] |= PROP_FLAG_SUPERSEDED;
        break;
      }
      ioff = iend;
    }
    off = end;
  }
  g.touch();
  if (r.flags & OBJ_FLAG_INDEXED) rebuild_index(g, r);
}

mcmon obj_create(mcmcl& cl, std::uint16_t nsc, std::size_t prop_space, bool is_class) {
  mcmon n = MCMONINV;
  std::uint8_t* p = mcm_alloc(cl, OBJ_HEADER_SIZE + 2 * std::size_t{nsc} + prop_space, &n);
  mcm_lock_guard g(cl, n, p, mcm_adopt_lock);
  init_header(ec_of(cl), p, g.size(), nsc, is_class);
  g.touch();
  return n;
}

void obj_init_header(mcmcl& cl, std::uint16_t nsc, mcmon obj, bool is_class) {
  mcm_lock_guard g(cl, obj);
  init_header(ec_of(cl), g.get(), g.size(), nsc, is_class);
  g.touch();
}

mcmon obj_first_superclass(mcmcl& cl, mcmon obj) {
  mcm_lock_guard g(cl, obj);
  rec r = locked_rec(cl, g);
  return r.nsc ? r.superclass(0) : MCMONINV;
}

void obj_check_record(errcx& ec, int number, bytes rec_bytes) {
  if (!record_whole(rec_bytes.data(), rec_bytes.size())) err_throw(ec, ERR_FAC_MORV, number);
}

}  // namespace lumo
