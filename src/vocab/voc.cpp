// voc: the vocabulary table and the parser's object table.
#include "vocab/voc.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "errors/err.h"
#include "objects/lst.h"
#include "objects/obj.h"

namespace lumo {

namespace {

constexpr std::uint32_t round4(std::uint32_t n) { return (n + 3) & ~std::uint32_t{3}; }

// An entry needs its header and its text rounded up to 4; asking for the text plus 15 bytes
// is the same bound with room for the rounding.
constexpr std::uint32_t WORD_ROOM_EXTRA = sizeof(voc_word) + 3;
// A record block keeps its last byte unused.
constexpr std::uint32_t OBJ_BLOCK_USABLE = VOC_BLOCK_SIZE - 1;
// An object record: its header, a 4-byte reserve and the superclasses, rounded up to 4.
constexpr std::uint32_t obj_record_size(std::uint32_t nsc) { return round4(10 + 2 * nsc); }

[[noreturn]] void fail(const voccx& cx, int number) {
  err_throw(*cx.voccxerr, ERR_FAC_MORV, number);
}

std::string_view cut(std::string_view w) { return w.substr(0, std::min(w.size(), VOC_WORD_MAX)); }

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `given` equals the folded `stored` text, without regard to case.
bool same_folded(const char* stored, std::string_view given) {
  for (std::size_t i = 0; i < given.size(); ++i)
    if (fold(given[i]) != stored[i]) return false;
  return true;
}

// The bytes of word reference `ref`.
std::uint8_t* word_bytes(const voccx& cx, std::uint32_t ref) {
  return cx.voccxwbk[ref / VOC_BLOCK_SIZE].get() + ref % VOC_BLOCK_SIZE;
}

voc_word& word_at(const voccx& cx, std::uint32_t ref) {
  return *std::launder(reinterpret_cast<voc_word*>(word_bytes(cx, ref)));
}

voc_rel& rel_at(const voccx& cx, std::uint32_t idx) {
  return cx.voccxrel[idx / VOC_RELS_PER_PAGE][idx % VOC_RELS_PER_PAGE];
}

template <class T>
voc_mem<T[]> alloc_array(errcx& ec, std::size_t n, const char* tag) {
  // Every caller's n keeps the size far below what mcm_alloc_checked accepts, or the
  // allocation itself refuses it.
  void* p = mcm_alloc_checked(ec, n * sizeof(T), tag);
  std::uninitialized_value_construct_n(static_cast<T*>(p), n);
  return voc_mem<T[]>(static_cast<T*>(p));
}

// The index's hash of the words `w1` and `w2`, folded as the entries store them.
std::uint32_t words_hash(std::string_view w1, std::string_view w2) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  auto mix = [&](std::string_view w) {
    for (char c : w) h = (h ^ static_cast<unsigned char>(fold(c))) * 16777619u;
    h = (h ^ 0x100u) * 16777619u;  // the end of a word: "ab" + "c" differs from "a" + "bc"
  };
  mix(w1);
  mix(w2);
  return h;
}

// The index's hash of a relation of entry `ref` for `obj` in part of speech `pos` with REL_CLASS
// bit `cls`.
std::uint32_t rel_hash(std::uint32_t ref, mcmon obj, std::uint8_t pos, std::uint8_t cls) {
  std::uint64_t k =
      (std::uint64_t{ref} << 32) | (std::uint32_t{obj} << 16) | (std::uint32_t{pos} << 8) | cls;
  k *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(k >> 32);
}

// The entry with exactly these words (whose words_hash is `hash`), or VOC_NONE.
std::uint32_t find_entry(const voccx& cx, std::uint32_t hash, std::string_view w1,
                         std::string_view w2) {
  return cx.voccxwix.find(
      hash,
      [&](std::uint32_t ref) {
        const voc_word& w = word_at(cx, ref);
        return w.len1 == w1.size() && w.len2 == w2.size() && same_folded(w.text(), w1) &&
               same_folded(w.text() + w.len1, w2);
      },
      VOC_NONE);
}

// The relation of entry `ref` for `obj` and `pos` whose REL_CLASS bit is `cls`, or VOC_NONE.
// An entry holds at most one such relation (vocwset adds none beside an existing one).
std::uint32_t find_rel(const voccx& cx, std::uint32_t ref, mcmon obj, std::uint8_t pos,
                       std::uint8_t cls) {
  return cx.voccxrix.find(
      rel_hash(ref, obj, pos, cls),
      [&](std::uint32_t idx) {
        const voc_rel& r = rel_at(cx, idx);
        return cx.voccxrwd[idx] == ref && r.obj == obj && r.pos == pos &&
               (r.flags & REL_CLASS) == cls;
      },
      VOC_NONE);
}

// Takes room for an entry of `len` text bytes: a freed entry recorded with that length, else
// a piece of the current block, else a new block.
std::uint32_t take_entry(voccx& cx, std::uint32_t len) {
  for (std::uint32_t* link = &cx.voccxwfr; *link != VOC_NONE;) {
    voc_word& w = word_at(cx, *link);
    if (w.len1 == len) {
      std::uint32_t ref = *link;
      *link = w.next;
      return ref;
    }
    link = &w.next;
  }
  if (cx.voccxwbk.empty() || VOC_BLOCK_SIZE - cx.voccxwof < len + WORD_ROOM_EXTRA) {
    cx.voccxwbk.push_back(alloc_array<std::uint8_t>(*cx.voccxerr, VOC_BLOCK_SIZE, "vocadd2"));
    cx.voccxwof = 0;
  }
  std::uint32_t ref =
      static_cast<std::uint32_t>(cx.voccxwbk.size() - 1) * VOC_BLOCK_SIZE + cx.voccxwof;
  cx.voccxwof += round4(sizeof(voc_word) + len);
  return ref;
}

// Puts an entry that is out of its chain on the free list. Its recorded first-word length
// becomes its whole text length, the room a new word may use.
void free_entry(voccx& cx, std::uint32_t ref) {
  voc_word& w = word_at(cx, ref);
  cx.voccxwix.erase(words_hash(w.word1(), w.word2()), ref);
  w.len1 = static_cast<std::uint8_t>(std::min<std::size_t>(w.len1 + w.len2, VOC_WORD_MAX));
  w.len2 = 0;
  w.rels = VOC_NONE;
  w.next = cx.voccxwfr;
  cx.voccxwfr = ref;
}

// A relation index: a freed one first, else the next never used, with a new page at every
// multiple of the page size.
std::uint32_t take_rel(voccx& cx) {
  if (cx.voccxrfr != VOC_NONE) {
    std::uint32_t idx = cx.voccxrfr;
    cx.voccxrfr = rel_at(cx, idx).next;
    return idx;
  }
  std::uint32_t idx = cx.voccxrnx;
  if (idx % VOC_RELS_PER_PAGE == 0) {
    std::uint32_t page = idx / VOC_RELS_PER_PAGE;
    if (page >= VOC_REL_PAGES) fail(cx, VOC_ERR_TOO_MANY_RELS);
    cx.voccxrel[page] = alloc_array<voc_rel>(*cx.voccxerr, VOC_RELS_PER_PAGE, "vocwset");
  }
  ++cx.voccxrnx;
  return idx;
}

void free_rel(voccx& cx, std::uint32_t idx) {
  voc_rel& r = rel_at(cx, idx);
  cx.voccxrix.erase(rel_hash(cx.voccxrwd[idx], r.obj, r.pos, r.flags & REL_CLASS), idx);
  r.next = cx.voccxrfr;
  cx.voccxrfr = idx;
}

// Puts a new relation at the head of entry `ref`'s list and files it in the index.
void link_rel(voccx& cx, std::uint32_t ref, std::uint8_t pos, mcmon obj, std::uint8_t flags) {
  voc_word& w = word_at(cx, ref);
  std::uint32_t idx = take_rel(cx);
  rel_at(cx, idx) = voc_rel{w.rels, obj, pos, flags};
  w.rels = idx;
  if (cx.voccxrwd.size() <= idx) cx.voccxrwd.resize(idx + 1);
  cx.voccxrwd[idx] = ref;
  cx.voccxrix.insert(rel_hash(ref, obj, pos, flags & REL_CLASS), idx);
}

// The first relation from `idx` on with part of speech `pos` that the parser may match.
std::uint32_t first_usable(const voccx& cx, std::uint32_t idx, std::uint8_t pos) {
  for (; idx != VOC_NONE; idx = rel_at(cx, idx).next) {
    const voc_rel& r = rel_at(cx, idx);
    if (r.pos == pos && !(r.flags & (REL_CLASS | REL_DELETED))) return idx;
  }
  return VOC_NONE;
}

// Chooses, among the entries from `ref` to the end of the chain that the cursor's words name
// and that have a usable relation, the one with the shortest first word (the first on a tie).
const voc_rel* choose(const voccx& cx, voc_cursor& cur, std::uint32_t ref) {
  cur.word = VOC_NONE;
  cur.rel = VOC_NONE;
  std::size_t best_len = 0;
  for (; ref != VOC_NONE; ref = word_at(cx, ref).next) {
    const voc_word& w = word_at(cx, ref);
    if (!voc_match(cur.w1, w.word1()) || !voc_match(cur.w2, w.word2())) continue;
    if (cur.word != VOC_NONE && w.len1 >= best_len) continue;
    std::uint32_t r = first_usable(cx, w.rels, cur.pos);
    if (r == VOC_NONE) continue;
    cur.word = ref;
    cur.rel = r;
    best_len = w.len1;
  }
  return cur.rel == VOC_NONE ? nullptr : &rel_at(cx, cur.rel);
}

voc_obj*& obj_slot(const voccx& cx, mcmon obj) {
  return cx.voccxinh[obj / VOC_OBJS_PER_PAGE][obj % VOC_OBJS_PER_PAGE];
}

// A record with room for `nsc` superclasses: from the free list (exactly `nsc` slots, else the
// fewest more; the newest on a tie), else carved from the current block or a new one.
voc_obj* take_record(voccx& cx, std::uint8_t nsc) {
  std::vector<voc_obj*>& fr = cx.voccxifr;
  auto pick = fr.end();
  for (auto it = fr.end(); it != fr.begin();) {
    --it;
    std::uint8_t have = (*it)->nsc;
    if (have == nsc) {
      pick = it;
      break;
    }
    if (have > nsc && (pick == fr.end() || have < (*pick)->nsc)) pick = it;
  }
  if (pick != fr.end()) {
    voc_obj* rec = *pick;
    fr.erase(pick);
    return rec;
  }
  std::uint32_t size = obj_record_size(nsc);
  if (cx.voccxibn == 0 || cx.voccxiof + size > OBJ_BLOCK_USABLE) {
    if (cx.voccxibn == VOC_OBJ_BLOCKS) fail(cx, ERR_NO_MEMORY);
    cx.voccxibk[cx.voccxibn] = alloc_array<std::uint8_t>(*cx.voccxerr, VOC_BLOCK_SIZE, "vociadd");
    ++cx.voccxibn;
    cx.voccxiof = 0;
  }
  std::uint8_t* p = cx.voccxibk[cx.voccxibn - 1].get() + cx.voccxiof;
  cx.voccxiof += size;
  return new (p) voc_obj{};
}

// Checks what vociadd can be asked, takes the record and fills all but the superclasses.
voc_obj* new_record(voccx& cx, mcmon obj, mcmon loc, std::size_t nsc, std::uint8_t flags) {
  if (obj >= VOC_OBJ_LIMIT || nsc > 255) fail(cx, FIO_ERR_READ);
  vocialo(cx, obj);
  if (obj_slot(cx, obj)) fail(cx, VOC_ERR_REDEFINED);
  voc_obj* rec = take_record(cx, static_cast<std::uint8_t>(nsc));
  rec->nsc = static_cast<std::uint8_t>(nsc);
  rec->flags = static_cast<std::uint8_t>(flags & ~OBJREC_SC_STREAM);
  rec->loc = loc;
  rec->iloc = MCMONINV;
  return rec;
}

bool descends(const voccx& cx, const voc_obj& rec, mcmon cls, int depth) {
  if (depth > OBJ_MAX_CLASS_DEPTH) fail(cx, OBJ_ERR_BAD_RECORD);
  for (mcmon s : rec.supers()) {
    if (s == cls) return true;
    const voc_obj* up = voc_objrec(cx, s);
    if (up && descends(cx, *up, cls, depth + 1)) return true;
  }
  return false;
}

// Looks for the entry of `prep` in the template list that hit `h` found; copies it on success.
bool scan_template(voccx& cx, const obj_hit& h, mcmon prep, voc_tpl& out) {
  std::size_t esize;
  if (h.type == DAT_TPL2) {
    esize = TPL2_RECORD_SIZE;
  } else if (h.type == DAT_TPL) {
    esize = TPL_RECORD_SIZE;
  } else {
    return false;  // a value of another type holds no entries
  }
  errcx& ec = *cx.voccxerr;
  mcm_lock_guard g(*cx.voccxmem, h.obj);
  bytes rec = g.span();
  std::uint16_t size = rd_u16(ec, OBJ_ERR_BAD_RECORD, rec, h.ofs + PROP_OFS_SIZE);
  bytes val = rd_span(ec, OBJ_ERR_BAD_RECORD, rec, h.ofs + PROP_HEADER_SIZE, size);
  std::size_t count = rd_u8(ec, OBJ_ERR_BAD_RECORD, val, 0);
  if (!bytes_fit(val.size(), 1, count * esize)) fail(cx, OBJ_ERR_BAD_RECORD);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = val.data() + 1 + i * esize;
    if (ld_u16(e + TPL_PREP) != prep) continue;
    std::memcpy(out.entry, e, esize);
    out.found = true;
    out.is_long = esize == TPL2_RECORD_SIZE;
    return true;
  }
  return false;
}

}  // namespace

// ---- the context ----

void voc_init(voccx& cx, errcx& ec, mcmcl& cl, runcx* run, const voc_undo* undo, int fuses,
              int daemons, int notifiers) {
  cx = voccx{};
  cx.voccxerr = &ec;
  cx.voccxmem = &cl;
  cx.voccxrun = run;
  if (undo) cx.voccxundo = *undo;
  auto table = [&](int n) {
    return alloc_array<voc_slot>(ec, static_cast<std::size_t>(std::max(n, 0)), "vocinialo");
  };
  cx.voccxfus = table(fuses);
  cx.voccxfuc = std::max(fuses, 0);
  cx.voccxdmn = table(daemons);
  cx.voccxdmc = std::max(daemons, 0);
  cx.voccxalm = table(notifiers);
  cx.voccxalc = std::max(notifiers, 0);
}

// ---- words ----

void voc_fold(char* dst, const char* text, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) dst[i] = fold(text[i]);
}

std::uint8_t voc_hash(std::string_view word1) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < word1.size() && i < 6; ++i)
    sum += static_cast<unsigned char>(fold(word1[i]));
  return static_cast<std::uint8_t>(sum);
}

bool voc_match(std::string_view typed, std::string_view stored) {
  if (typed.empty() || stored.empty()) return typed.empty() && stored.empty();
  if (typed.size() > 5 && typed.size() <= stored.size())
    return stored.compare(0, typed.size(), typed) == 0;
  return typed == stored;
}

voc_words voc_split(errcx& ec, bytes str) {
  std::uint16_t len = 0;
  if (!try_rd_u16(str, 0, len) || len < 2 || len > str.size())
    err_throw(ec, ERR_FAC_MORV, LST_ERR_BAD_STRING);
  std::string_view t(reinterpret_cast<const char*>(str.data()) + 2, len - 2u);
  auto skip_blanks = [&](std::size_t i) { return std::min(t.find_first_not_of(' ', i), t.size()); };
  auto word_end = [&](std::size_t i) { return std::min(t.find(' ', i), t.size()); };
  std::size_t b1 = skip_blanks(0), e1 = word_end(b1);
  std::size_t b2 = skip_blanks(e1), e2 = word_end(b2);
  return {cut(t.substr(b1, e1 - b1)), cut(t.substr(b2, e2 - b2))};
}

// ---- the vocabulary table ----

const voc_word& voc_word_at(const voccx& cx, std::uint32_t ref) { return word_at(cx, ref); }
const voc_rel& voc_rel_at(const voccx& cx, std::uint32_t idx) { return rel_at(cx, idx); }

void vocadd2(voccx& cx, std::uint8_t pos, mcmon obj, std::uint8_t flags, std::string_view w1,
             std::string_view w2) {
  w1 = cut(w1);
  w2 = cut(w2);
  if (w1.empty() && w2.empty()) return;
  const std::uint32_t hash = words_hash(w1, w2);
  std::uint32_t ref = find_entry(cx, hash, w1, w2);
  if (ref != VOC_NONE) {
    vocwset(cx, ref, pos, obj, flags);
  } else {
    std::uint8_t h = voc_hash(w1);
    std::uint32_t len = static_cast<std::uint32_t>(w1.size() + w2.size());
    ref = take_entry(cx, len);
    std::uint8_t* p = word_bytes(cx, ref);
    new (p) voc_word{cx.voccxhsh[h], static_cast<std::uint8_t>(w1.size()),
                     static_cast<std::uint8_t>(w2.size()), 0, VOC_NONE};
    char* text = reinterpret_cast<char*>(p + sizeof(voc_word));
    voc_fold(text, w1.data(), w1.size());
    voc_fold(text + w1.size(), w2.data(), w2.size());
    cx.voccxhsh[h] = ref;
    cx.voccxwix.insert(hash, ref);
    link_rel(cx, ref, pos, obj, flags);  // a new entry has no relation to find first
  }
}

void voc_reserve(voccx& cx, std::size_t relations) {
  // An estimate from a damaged file may be far beyond anything the table can hold.
  relations = std::min<std::size_t>(relations, VOC_REL_PAGES * VOC_RELS_PER_PAGE);
  cx.voccxwix.reserve(relations);
  cx.voccxrix.reserve(relations);
}

void vocwset(voccx& cx, std::uint32_t ref, std::uint8_t pos, mcmon obj, std::uint8_t flags) {
  const std::uint32_t plain = find_rel(cx, ref, obj, pos, 0);
  const std::uint32_t cls = find_rel(cx, ref, obj, pos, REL_CLASS);
  auto deleted = [&](std::uint32_t i) {
    return i != VOC_NONE && (rel_at(cx, i).flags & REL_DELETED);
  };
  std::uint32_t revive = deleted(plain) ? plain : deleted(cls) ? cls : VOC_NONE;
  if (deleted(plain) && deleted(cls)) {
    // Both deleted: the one met first in the entry's list comes back.
    std::uint32_t i = word_at(cx, ref).rels;
    while (i != plain && i != cls) i = rel_at(cx, i).next;
    revive = i;
  }
  if (revive != VOC_NONE) {
    rel_at(cx, revive).flags &= static_cast<std::uint8_t>(~REL_DELETED);
    return;
  }
  if ((flags & REL_CLASS ? cls : plain) == VOC_NONE) link_rel(cx, ref, pos, obj, flags);
}

void voc_add_string(voccx& cx, std::uint8_t pos, mcmon obj, std::uint8_t flags, bytes str) {
  voc_words ws = voc_split(*cx.voccxerr, str);
  vocadd2(cx, pos, obj, flags, ws.w1, ws.w2);
}

void voc_undo_word(voccx& cx, std::uint8_t kind, std::uint8_t flags, std::uint8_t pos, mcmon obj,
                   bytes str) {
  if (!cx.voccxundo.record) return;
  std::uint16_t len = 0;
  if (!try_rd_u16(str, 0, len) || len < 2 || len > str.size()) fail(cx, LST_ERR_BAD_STRING);
  std::uint8_t head[5] = {kind, flags, pos, 0, 0};
  st_u16(head + 3, obj);
  cx.voccxundo.record(cx.voccxundo.ctx, bytes(head), str.first(len));
}

void voc_delete(voccx& cx, mcmon obj, bytes str, std::uint8_t pos, bool remove, bool revert,
                bool undo) {
  bool have = !revert && !str.empty();
  voc_words ws;
  if (have) ws = voc_split(*cx.voccxerr, str);
  for (std::uint32_t& head : cx.voccxhsh) {
    for (std::uint32_t* link = &head; *link != VOC_NONE;) {
      std::uint32_t ref = *link;
      voc_word& w = word_at(cx, ref);
      bool qualifies =
          !have ||
          (w.len1 == ws.w1.size() && same_folded(w.text(), ws.w1) &&
           (ws.w2.empty() || (w.len2 == ws.w2.size() && same_folded(w.text() + w.len1, ws.w2))));
      if (!qualifies) {
        link = &w.next;
        continue;
      }
      for (std::uint32_t* rl = &w.rels; *rl != VOC_NONE;) {
        std::uint32_t idx = *rl;
        voc_rel& r = rel_at(cx, idx);
        bool drop = (r.flags & REL_ADDED) != 0;
        if (revert) {
          if (!drop) r.flags &= static_cast<std::uint8_t>(~REL_DELETED);
        } else {
          if (r.obj != obj || (have && r.pos != pos)) {
            rl = &r.next;
            continue;
          }
          drop = drop || remove;
          if (!drop && (r.flags & REL_DELETED)) {  // nothing to change, nothing to record
            rl = &r.next;
            continue;
          }
          if (undo && have) voc_undo_word(cx, UNDO_VOC_WORD_DELETED, r.flags, r.pos, obj, str);
          if (!drop) r.flags |= REL_DELETED;
        }
        if (drop) {
          *rl = r.next;
          free_rel(cx, idx);
        } else {
          rl = &r.next;
        }
      }
      if (w.rels == VOC_NONE) {
        *link = w.next;
        free_entry(cx, ref);
      } else {
        link = &w.next;
      }
    }
  }
}

void voc_delete_object_words(voccx& cx, mcmon obj) {
  voc_delete(cx, obj, {}, 0, true, false, false);
}

void voc_each(voccx& cx, mcmon obj, voc_each_fn fn, void* data) {
  for (std::uint32_t head : cx.voccxhsh) {
    for (std::uint32_t ref = head; ref != VOC_NONE; ref = word_at(cx, ref).next) {
      const voc_word& w = word_at(cx, ref);
      for (std::uint32_t i = w.rels; i != VOC_NONE; i = rel_at(cx, i).next) {
        const voc_rel& r = rel_at(cx, i);
        if (obj == MCMONINV || r.obj == obj) fn(data, w, r);
      }
    }
  }
}

voc_counts voc_count(const voccx& cx, mcmon obj, std::uint8_t pos) {
  voc_counts n;
  for (std::uint32_t head : cx.voccxhsh) {
    for (std::uint32_t ref = head; ref != VOC_NONE; ref = word_at(cx, ref).next) {
      const voc_word& w = word_at(cx, ref);
      for (std::uint32_t i = w.rels; i != VOC_NONE; i = rel_at(cx, i).next) {
        const voc_rel& r = rel_at(cx, i);
        if (r.obj != obj || (pos && r.pos != pos) || (r.flags & REL_DELETED)) continue;
        ++n.count;
        n.bytes += w.len1 + w.len2;
      }
    }
  }
  return n;
}

const voc_rel* voc_find(const voccx& cx, voc_cursor& cur, std::string_view w1, std::string_view w2,
                        std::uint8_t pos) {
  cur.w1 = w1;
  cur.w2 = w2;
  cur.pos = pos;
  return choose(cx, cur, cx.voccxhsh[voc_hash(w1)]);
}

const voc_rel* voc_find_next(const voccx& cx, voc_cursor& cur) {
  if (cur.word == VOC_NONE) return nullptr;
  std::uint32_t r = first_usable(cx, rel_at(cx, cur.rel).next, cur.pos);
  if (r != VOC_NONE) {
    cur.rel = r;
    return &rel_at(cx, r);
  }
  return choose(cx, cur, word_at(cx, cur.word).next);
}

// ---- the object table ----

void vocialo(voccx& cx, mcmon obj) {
  if (obj >= VOC_OBJ_LIMIT) fail(cx, FIO_ERR_READ);
  voc_mem<voc_obj*[]>& page = cx.voccxinh[obj / VOC_OBJS_PER_PAGE];
  if (!page) page = alloc_array<voc_obj*>(*cx.voccxerr, VOC_OBJS_PER_PAGE, "vocialo");
}

void vociadd(voccx& cx, mcmon obj, mcmon loc, std::span<const mcmon> sc, std::uint8_t flags) {
  voc_obj* rec = new_record(cx, obj, loc, sc.size(), flags);
  std::copy(sc.begin(), sc.end(), rec->sc());
  obj_slot(cx, obj) = rec;
}

void vociadd(voccx& cx, mcmon obj, mcmon loc, std::uint16_t count, bytes sc_le,
             std::uint8_t flags) {
  if (!bytes_fit(sc_le.size(), 0, 2 * std::size_t{count})) fail(cx, FIO_ERR_READ);
  voc_obj* rec = new_record(cx, obj, loc, count, flags);
  for (std::size_t i = 0; i < count; ++i) rec->sc()[i] = ld_u16(sc_le.data() + 2 * i);
  obj_slot(cx, obj) = rec;
}

void voc_free_object(voccx& cx, mcmon obj) {
  voc_obj* rec = voc_objrec(cx, obj);
  if (!rec) return;
  obj_slot(cx, obj) = nullptr;
  cx.voccxifr.push_back(rec);
}

voc_obj* voc_objrec(const voccx& cx, mcmon obj) {
  if (obj >= VOC_OBJ_LIMIT || !cx.voccxinh[obj / VOC_OBJS_PER_PAGE]) return nullptr;
  return obj_slot(cx, obj);
}

bool voc_is_descendant(const voccx& cx, const voc_obj& rec, mcmon cls) {
  return descends(cx, rec, cls, 0);
}

// ---- game state ----

void voc_revert(voccx& cx) {
  mcmcl& cl = *cx.voccxmem;
  for (std::uint32_t n = 0; n < VOC_OBJ_LIMIT; ++n) {
    mcmon obj = static_cast<mcmon>(n);
    voc_obj* rec = voc_objrec(cx, obj);
    if (!rec) {
      if (!cx.voccxinh[n / VOC_OBJS_PER_PAGE]) n += VOC_OBJS_PER_PAGE - 1 - n % VOC_OBJS_PER_PAGE;
      continue;
    }
    if (rec->flags & OBJREC_DYNAMIC) {
      voc_free_object(cx, obj);
      voc_delete_object_words(cx, obj);
      mcm_free(cl, obj);
    } else {
      mcm_revert(cl, obj);
    }
  }
  voc_delete(cx, MCMONINV, {}, 0, false, true, false);
}

voc_tpl voc_get_template(voccx& cx, mcmon verb, mcmon prep) {
  voc_tpl out;
  mcmcl& cl = *cx.voccxmem;
  mcmon from = verb;
  bool skip_own = false;
  // Each round moves strictly up the superclass graph, so a sound graph ends long before this.
  for (int round = 0; round <= OBJ_MAX_CLASS_DEPTH; ++round) {
    obj_hit h = obj_find_prop(cl, from, PN_TEMPLATE_LONG, skip_own);
    if (!h.ofs) h = obj_find_prop(cl, from, PN_TEMPLATE_SHORT, skip_own);
    if (!h.ofs) return out;
    if (scan_template(cx, h, prep, out)) return out;
    from = h.obj;
    skip_own = true;
  }
  fail(cx, OBJ_ERR_BAD_RECORD);
}

}  // namespace lumo
