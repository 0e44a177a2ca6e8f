// voc_undo: the word and object store's records in the undo log.
#include "vocab/voc_undo.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "errors/err.h"
#include "objects/obj.h"
#include "vocab/exe_tab.h"
#include "vocab/voc.h"

namespace lumo {

namespace {

// A length longer than any payload: what the size callback gives for a record it cannot read,
// so that the log counts itself damaged.
constexpr std::size_t DAMAGED = static_cast<std::size_t>(-1);

bool hook_has_savepoint(void* ctx) { return obj_undo_has_savepoint(*static_cast<objucx*>(ctx)); }

void hook_record_client(void* ctx, bytes head, bytes tail) {
  objucx& u = *static_cast<objucx*>(ctx);
  mbytes p = obj_undo_reserve(u, UNDO_CLIENT, head.size() + tail.size());
  if (!head.empty()) std::memcpy(p.data(), head.data(), head.size());
  if (!tail.empty()) std::memcpy(p.data() + head.size(), tail.data(), tail.size());
}

voccx& voc_of(void* ctx) { return *static_cast<voccx*>(ctx); }

[[noreturn]] void bad_record(voccx& cx) {
  err_throw(*cx.voccxerr, ERR_FAC_MORV, OBJ_ERR_BAD_RECORD);
}

void write_record(voccx& cx, bytes head, bytes tail = {}) {
  if (cx.voccxundo.record) cx.voccxundo.record(cx.voccxundo.ctx, head, tail);
}

// A record of a sub-kind and one object.
void write_object_record(voccx& cx, std::uint8_t kind, mcmon obj) {
  std::uint8_t r[3] = {kind, 0, 0};
  st_u16(r + 1, obj);
  write_record(cx, bytes(r));
}

std::string_view text_of(bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Brings back an object deleted at run time: its memory, its record and its words.
void apply_delete(voccx& cx, bytes rec) {
  errcx& ec = *cx.voccxerr;
  mcmcl& cl = *cx.voccxmem;
  mcmon obj = rd_u16(ec, OBJ_ERR_BAD_RECORD, rec, 1);
  std::size_t dlen = rd_u16(ec, OBJ_ERR_BAD_RECORD, rec, 3);
  std::size_t vlen = rd_u16(ec, OBJ_ERR_BAD_RECORD, rec, 5);
  bytes mem = rd_span(ec, OBJ_ERR_BAD_RECORD, rec, 7, dlen);
  bytes words = rd_span(ec, OBJ_ERR_BAD_RECORD, rec, 7 + dlen, vlen);
  if (dlen < OBJ_HEADER_SIZE) bad_record(cx);
  std::uint16_t nsc = ld_u16(mem.data() + OBJ_OFS_NSC);
  if (!bytes_fit(dlen, OBJ_HEADER_SIZE, 2 * std::size_t{nsc})) bad_record(cx);
  bool indexed = (ld_u16(mem.data() + OBJ_OFS_FLAGS) & OBJ_FLAG_INDEXED) != 0;

  {
    std::uint8_t* p = mcm_alloc(cl, dlen, nullptr, obj);
    mcm_lock_guard g(cl, obj, p, mcm_adopt_lock);
    std::memcpy(p, mem.data(), dlen);
    g.touch();
  }
  // The index was not kept (it lies beyond the free offset): build it again.
  if (indexed) obj_rebuild_index(cl, obj);

  // Objects made at run time have at most one superclass.
  mcmon sc = nsc ? ld_u16(mem.data() + OBJ_HEADER_SIZE) : MCMONINV;
  vociadd(cx, obj, MCMONINV, std::span<const mcmon>(&sc, nsc ? 1 : 0),
          OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);

  for (std::size_t off = 0; off < words.size();) {
    std::uint8_t pos = rd_u8(ec, OBJ_ERR_BAD_RECORD, words, off);
    std::uint8_t flags = rd_u8(ec, OBJ_ERR_BAD_RECORD, words, off + 1);
    std::size_t l1 = rd_u16(ec, OBJ_ERR_BAD_RECORD, words, off + 2);
    std::size_t l2 = rd_u16(ec, OBJ_ERR_BAD_RECORD, words, off + 4);
    bytes w1 = rd_span(ec, OBJ_ERR_BAD_RECORD, words, off + 6, l1);
    bytes w2 = rd_span(ec, OBJ_ERR_BAD_RECORD, words, off + 6 + l1, l2);
    vocadd2(cx, pos, obj, flags, text_of(w1), text_of(w2));
    off += 6 + l1 + l2;
  }
}

// Takes back an object created at run time.
void apply_new(voccx& cx, mcmon obj) {
  voc_delete_object_words(cx, obj);
  voc_free_object(cx, obj);
  mcm_free(*cx.voccxmem, obj);
}

// What voc_each hands over for a deletion record: the words of the relations still in force.
struct word_sink {
  std::vector<std::uint8_t> out;
};

void collect_word(void* data, const voc_word& w, const voc_rel& r) {
  if (r.flags & REL_DELETED) return;
  std::vector<std::uint8_t>& out = static_cast<word_sink*>(data)->out;
  std::uint8_t h[6] = {r.pos, r.flags, 0, 0, 0, 0};
  st_u16(h + 2, w.len1);
  st_u16(h + 4, w.len2);
  out.insert(out.end(), h, h + 6);
  out.insert(out.end(), w.text(), w.text() + w.len1 + w.len2);
}

}  // namespace

voc_undo voc_undo_hooks(objucx& u) { return {&u, hook_has_savepoint, hook_record_client}; }

std::size_t voc_undo_size(void*, bytes p) {
  if (p.empty()) return DAMAGED;
  switch (p[0]) {
    case UNDO_VOC_SLOT: return EXE_SLOT_RECORD;
    case UNDO_VOC_NEW:
    case UNDO_VOC_ME: return 3;
    case UNDO_VOC_DELETE:
      if (p.size() < 7) return DAMAGED;
      return 7 + std::size_t{ld_u16(p.data() + 3)} + ld_u16(p.data() + 5);
    case UNDO_VOC_WORD_ADDED:
    case UNDO_VOC_WORD_DELETED:
      if (p.size() < 7) return DAMAGED;
      return 5 + std::size_t{ld_u16(p.data() + 5)};
    default: return DAMAGED;
  }
}

void voc_undo_apply(void* ctx, bytes p) {
  voccx& cx = voc_of(ctx);
  errcx& ec = *cx.voccxerr;
  switch (rd_u8(ec, OBJ_ERR_BAD_RECORD, p, 0)) {
    case UNDO_VOC_SLOT: exe_apply_slot_record(cx, p); break;
    case UNDO_VOC_NEW: apply_new(cx, rd_u16(ec, OBJ_ERR_BAD_RECORD, p, 1)); break;
    case UNDO_VOC_DELETE: apply_delete(cx, p); break;
    case UNDO_VOC_WORD_ADDED:
    case UNDO_VOC_WORD_DELETED: {
      std::uint8_t flags = rd_u8(ec, OBJ_ERR_BAD_RECORD, p, 1);
      std::uint8_t pos = rd_u8(ec, OBJ_ERR_BAD_RECORD, p, 2);
      mcmon obj = rd_u16(ec, OBJ_ERR_BAD_RECORD, p, 3);
      bytes word = p.subspan(5);
      if (p[0] == UNDO_VOC_WORD_ADDED)
        voc_delete(cx, obj, word, pos, false, false, false);
      else
        voc_add_string(cx, pos, obj, flags, word);
      break;
    }
    case UNDO_VOC_ME: cx.me = rd_u16(ec, OBJ_ERR_BAD_RECORD, p, 1); break;
    default: bad_record(cx);
  }
}

void voc_undo_record_new(voccx& cx, mcmon obj) { write_object_record(cx, UNDO_VOC_NEW, obj); }

void voc_undo_record_me(voccx& cx, mcmon prev) { write_object_record(cx, UNDO_VOC_ME, prev); }

void voc_undo_record_delete(voccx& cx, mcmon obj) {
  if (!cx.voccxundo.record) return;
  word_sink words;
  voc_each(cx, obj, collect_word, &words);

  mcm_lock_guard g(*cx.voccxmem, obj);
  bytes mem = g.span();
  if (mem.size() < OBJ_HEADER_SIZE) bad_record(cx);
  std::size_t dlen = obj_free(mem.data());
  if (dlen < OBJ_HEADER_SIZE || dlen > mem.size()) bad_record(cx);
  // Both lengths are u16 fields: a record that cannot state them cannot fit any log.
  if (words.out.size() > 0xFFFF) err_throw(*cx.voccxerr, ERR_FAC_MORV, OBJU_ERR_TOO_BIG);

  std::vector<std::uint8_t> rec(7 + dlen);
  rec[0] = UNDO_VOC_DELETE;
  st_u16(rec.data() + 1, obj);
  st_u16(rec.data() + 3, static_cast<std::uint16_t>(dlen));
  st_u16(rec.data() + 5, static_cast<std::uint16_t>(words.out.size()));
  std::memcpy(rec.data() + 7, mem.data(), dlen);
  g.unlock();
  write_record(cx, rec, words.out);
}

}  // namespace lumo
