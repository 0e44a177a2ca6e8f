// undo: the undo log.
#include "objects/undo.h"

#include <algorithm>
#include <cstring>

#include "errors/err.h"

namespace lumo {

namespace {

constexpr std::size_t NO_LENGTH = static_cast<std::size_t>(-1);

std::uint8_t* buf(objucx& u) { return u.objucxbuf.get(); }

void set_empty(objucx& u) {
  u.objucxhead = u.objucxtail = u.objucxlast = u.objucxtop = 0;
  u.objucxsvp = 0;
}

// Total length (header included) of the record at `pos`, or NO_LENGTH when what it says does
// not fit the buffer.
std::size_t record_length(objucx& u, std::size_t pos) {
  std::size_t cap = u.objucxsiz;
  if (!bytes_fit(cap, pos, OBJU_HEADER)) return NO_LENGTH;
  const std::uint8_t* p = buf(u) + pos;
  std::size_t payload = 0;
  switch (p[0]) {
    case UNDO_SAVEPOINT: payload = 0; break;
    case UNDO_PROP_ADDED:
    case UNDO_PROP_INITIAL_HIDDEN: payload = 4; break;
    case UNDO_PROP_CHANGED:
      if (!bytes_fit(cap, pos + OBJU_HEADER, 4 + PROP_HEADER_SIZE)) return NO_LENGTH;
      payload = 4 + PROP_HEADER_SIZE + ld_u16(p + OBJU_HEADER + 4 + PROP_OFS_SIZE);
      break;
    case UNDO_CLIENT:
      if (!u.objucxszf) return NO_LENGTH;
      payload = u.objucxszf(u.objucxccx, bytes(p + OBJU_HEADER, cap - pos - OBJU_HEADER));
      break;
    default: return NO_LENGTH;
  }
  if (payload == NO_LENGTH || !bytes_fit(cap, pos + OBJU_HEADER, payload)) return NO_LENGTH;
  return OBJU_HEADER + payload;
}

// A record that cannot be measured means the log no longer describes itself: it is dropped
// whole, so that nothing is undone from it.
[[noreturn]] void damaged(objucx& u) {
  set_empty(u);
  err_throw(*u.objucxerr, ERR_FAC_MORV, OBJU_ERR_NO_MORE);
}

// record_length, with the commonest records (changed properties) measured at once.
inline std::size_t length_at(objucx& u, std::size_t pos) {
  constexpr std::size_t CHANGED_MIN = OBJU_HEADER + 4 + PROP_HEADER_SIZE;
  const std::size_t cap = u.objucxsiz;
  const std::uint8_t* p = buf(u) + pos;
  if (pos < cap && cap - pos >= CHANGED_MIN && p[0] == UNDO_PROP_CHANGED) {
    const std::size_t len = CHANGED_MIN + ld_u16(p + OBJU_HEADER + 4 + PROP_OFS_SIZE);
    return len <= cap - pos ? len : NO_LENGTH;
  }
  return record_length(u, pos);
}

// Makes `need` bytes free at head, dropping the oldest records as needed. Works on copies of
// the positions, written back once (the buffer's bytes could alias them).
inline void make_room(objucx& u, std::size_t need) {
  if (obj_undo_empty(u)) {
    set_empty(u);
    return;
  }
  const std::size_t cap = u.objucxsiz, last = u.objucxlast;
  std::size_t head = u.objucxhead, tail = u.objucxtail, top = u.objucxtop;
  std::uint32_t svp = u.objucxsvp;
  if (tail < head) {  // the records do not wrap
    if (cap - head >= need) return;
    top = last;  // writing goes on at the start: the newest record is now the highest one
    head = 0;
  }
  // The records wrap: the free gap runs from head up to the oldest record.
  while (tail - head < need) {
    const std::size_t len = length_at(u, tail);
    if (len == NO_LENGTH || tail == last) {  // unreadable, or the last record gone
      set_empty(u);
      return;
    }
    if (buf(u)[tail] == UNDO_SAVEPOINT) --svp;
    tail = tail == top ? 0 : tail + len;  // past the highest record: on at the start
    if (tail <= head) {                   // the records no longer wrap
      if (cap - head >= need) break;
      top = last;
      head = 0;
    }
  }
  u.objucxhead = static_cast<std::uint16_t>(head);
  u.objucxtail = static_cast<std::uint16_t>(tail);
  u.objucxtop = static_cast<std::uint16_t>(top);
  u.objucxsvp = svp;
}

// obj_undo_reserve, inlined into the writer of the commonest records.
inline std::uint8_t* reserve(objucx& u, std::uint8_t kind, std::size_t len) {
  const std::size_t cap = u.objucxsiz;
  if (len > cap || OBJU_HEADER > cap - len) err_throw(*u.objucxerr, ERR_FAC_MORV, OBJU_ERR_TOO_BIG);
  const std::size_t need = OBJU_HEADER + len;
  make_room(u, need);

  const std::uint16_t at = u.objucxhead;
  std::uint8_t* p = buf(u) + at;
  p[0] = kind;
  st_u16(p + 1, u.objucxlast);
  u.objucxlast = at;
  u.objucxhead = static_cast<std::uint16_t>(at + need);
  u.objucxtop = std::max(u.objucxtop, at);
  if (kind == UNDO_SAVEPOINT) ++u.objucxsvp;
  return p + OBJU_HEADER;
}

bool is_indexed(mcmcl& cl, mcmon obj) {
  mcm_lock_guard g(cl, obj);
  return g.size() >= OBJ_HEADER_SIZE && (obj_flags(g.get()) & OBJ_FLAG_INDEXED);
}

// Removes the object's own entry of `prop` and keeps its index true, so that the next lookup
// through the index finds what is left.
void remove_entry(mcmcl& cl, mcmon obj, std::uint16_t prop) {
  obj_remove_prop(cl, obj, prop, false);
  if (is_indexed(cl, obj)) obj_rebuild_index(cl, obj);
}

void undo_prop(objucx& u, std::uint8_t kind, bytes payload) {
  mcmcl& cl = *u.objucxmem;
  mcmon obj = ld_u16(payload.data());
  std::uint16_t prop = ld_u16(payload.data() + 2);
  switch (kind) {
    case UNDO_PROP_ADDED: remove_entry(cl, obj, prop); break;
    case UNDO_PROP_CHANGED: {
      bytes entry = payload.subspan(4);
      obj_set_prop(cl, obj, prop, prop_type(entry.data()), entry.subspan(PROP_HEADER_SIZE),
                   nullptr);
      break;
    }
    case UNDO_PROP_INITIAL_HIDDEN: {
      // Removing the newer copy leaves the hidden initial entry as the only one.
      remove_entry(cl, obj, prop);
      std::size_t off = obj_find_own_prop(cl, obj, prop);
      if (!off) break;
      mcm_lock_guard g(cl, obj);
      mbytes rec = g.span();
      if (bytes_fit(rec.size(), off, PROP_HEADER_SIZE) &&
          (rec[off + PROP_OFS_FLAGS] & PROP_FLAG_INITIAL)) {
        rec[off + PROP_OFS_FLAGS] &= static_cast<std::uint8_t>(~PROP_FLAG_SUPERSEDED);
        g.touch();
      }
      break;
    }
  }
}

// ---- hooks ----

void hook_record_prop(void* ctx, std::uint8_t kind, mcmon obj, std::uint16_t prop,
                      bytes old_entry) {
  objucx& u = *static_cast<objucx*>(ctx);
  std::uint8_t* p = reserve(u, kind, 4 + old_entry.size());
  st_u16(p, obj);
  st_u16(p + 2, prop);
  if (old_entry.size() == PROP_HEADER_SIZE + 4)
    std::memcpy(p + 4, old_entry.data(), PROP_HEADER_SIZE + 4);  // a number: no call
  else if (!old_entry.empty())
    std::memcpy(p + 4, old_entry.data(), old_entry.size());
}

}  // namespace

// ---- the log ----

std::unique_ptr<objucx> obj_undo_create(mcmcl& cl, std::int32_t size, obj_undo_apply_fn apply,
                                        obj_undo_size_fn sizefn, void* ctx) {
  if (size <= 0) return nullptr;
  errcx& ec = *cl.mcmcxgl->mcmcxerr;
  auto u = std::make_unique<objucx>();
  u->objucxmem = &cl;
  u->objucxerr = &ec;
  u->objucxsiz = static_cast<std::uint16_t>(std::min<std::int32_t>(size, OBJU_MAX_SIZE));
  u->objucxapf = apply;
  u->objucxszf = sizefn;
  u->objucxccx = ctx;
  u->objucxbuf.reset(static_cast<std::uint8_t*>(mcm_alloc_checked(ec, u->objucxsiz, "objuini")));
  return u;
}

mbytes obj_undo_reserve(objucx& u, std::uint8_t kind, std::size_t len) {
  return {reserve(u, kind, len), len};
}

void obj_undo_savepoint(objucx& u) { obj_undo_reserve(u, UNDO_SAVEPOINT, 0); }

void obj_undo_one(objucx& u) {
  if (obj_undo_empty(u)) err_throw(*u.objucxerr, ERR_FAC_MORV, OBJU_ERR_NO_MORE);
  std::size_t pos = u.objucxlast;
  std::size_t len = record_length(u, pos);
  if (len == NO_LENGTH) damaged(u);
  const std::uint8_t* p = buf(u) + pos;
  std::uint8_t kind = p[0];

  u.objucxhead = static_cast<std::uint16_t>(pos);
  if (u.objucxlast == u.objucxtail)
    set_empty(u);
  else
    u.objucxlast = ld_u16(p + 1);
  if (kind == UNDO_SAVEPOINT && u.objucxsvp) --u.objucxsvp;

  // Nothing writes to the log while a record is applied, so its payload stays in place.
  bytes payload(p + OBJU_HEADER, len - OBJU_HEADER);
  switch (kind) {
    case UNDO_SAVEPOINT: break;
    case UNDO_PROP_ADDED:
    case UNDO_PROP_CHANGED:
    case UNDO_PROP_INITIAL_HIDDEN: undo_prop(u, kind, payload); break;
    case UNDO_CLIENT:
      if (u.objucxapf) u.objucxapf(u.objucxccx, payload);
      break;
  }
}

void obj_undo_to_savepoint(objucx& u) {
  if (obj_undo_empty(u)) err_throw(*u.objucxerr, ERR_FAC_MORV, OBJU_ERR_NO_MORE);
  if (!obj_undo_has_savepoint(u)) err_throw(*u.objucxerr, ERR_FAC_MORV, OBJU_ERR_INCOMPLETE);
  for (;;) {
    bool savepoint = buf(u)[u.objucxlast] == UNDO_SAVEPOINT;
    obj_undo_one(u);
    if (savepoint) return;
  }
}

void obj_undo_clear(objucx& u) { set_empty(u); }

obj_undo obj_undo_hooks(objucx& u) {
  return {&u,          &u.objucxsvp,  hook_record_prop, buf(u),
          u.objucxsiz, &u.objucxhead, &u.objucxtail,    &u.objucxlast,
          &u.objucxtop};
}

}  // namespace lumo
