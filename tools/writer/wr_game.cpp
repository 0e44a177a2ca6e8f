// wr_game: laying out a game file.
#include "wr_game.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/bytes.h"
#include "console/os_exe.h"
#include "objects/lst.h"
#include "objects/obj.h"

namespace lumo {

namespace {

// The numbers and sizes the reader's object cache can hold.
constexpr std::uint32_t MAX_OBJECTS = static_cast<std::uint32_t>(MCM_MAX_MAPS) * MCM_MAP_ENTRIES;

constexpr std::size_t U16_MAX = 0xFFFF;

// Narrows a size to a 16-bit field: 65535 passes, 65536 throws. Some callers drop the result and
// use it for the check alone.
std::uint16_t size16(std::size_t n, const std::string& what) {
  if (n > U16_MAX)
    throw wr_error("writer: " + what + " of " + std::to_string(n) + " bytes is too big");
  return static_cast<std::uint16_t>(n);
}

// Starts a resource; returns the offset of its next-position field.
std::size_t res_begin(wr_buf& out, std::string_view name) {
  // The length takes one byte, so a name over 255 bytes would lose its high bits here;
  // add_resource limits the names that callers supply.
  out.u8(static_cast<std::uint8_t>(name.size()));
  out.put(name);
  const std::size_t field = out.size();
  out.u32(0);
  return field;
}

// Links the chain by storing the current end of the buffer, so it must run after the whole payload
// and before the next resource starts. With a 3-letter name at offset 100, the field is at 104 and
// the payload at 108; 10 payload bytes make the stored position 118.
void res_end(wr_buf& out, std::size_t field) {
  if (out.size() > 0xFFFFFFFFu) throw wr_error("writer: game file exceeds 4 GB");
  out.patch_u32(field, static_cast<std::uint32_t>(out.size()));
}

void res_whole(wr_buf& out, std::string_view name, std::span<const std::uint8_t> payload) {
  const std::size_t f = res_begin(out, name);
  out.put(payload);
  res_end(out, f);
}

// A body must fit one block of the reader's object cache.
void check_body(std::size_t n, const char* what) {
  if (n > MCM_MAX_BLOCK)
    throw wr_error(std::string("writer: ") + what + " of " + std::to_string(n) +
                   " bytes exceeds the largest object (" + std::to_string(MCM_MAX_BLOCK) + ")");
}

void check_word(std::string_view w) {
  if (w.size() > 255) throw wr_error("writer: a vocabulary word holds at most 255 bytes");
}

// The count includes its own two bytes: "abc" is stored as 5 followed by three letters.
void put_counted(wr_buf& out, std::string_view s) {
  out.u16(size16(s.size() + 2, "compound word"));
  out.put(s);
}

}  // namespace

// Numbers are not compared with those already present, so adding one twice stores two entries. To
// set the deleted flag or a reserve, change the entry in props afterwards.
wr_object& wr_object::prop(std::uint16_t p, wr_val v) {
  props.push_back(wr_prop{p, std::move(v), false, 0});
  return *this;
}

wr_game::wr_game() : version_(FIO_VERSION_CURRENT) {
  // Slots left unset below the highest one set are still written, and must then read as 0xFFFF.
  req_.fill(0xFFFF);
  const std::time_t now = std::time(nullptr);
  char text[FIO_HDR_TIME_LEN + 8] = {};
  // If the local time cannot be had, the text stays empty and the timestamp becomes all zeros.
  if (std::tm tmv{}; localtime_r(&now, &tmv))
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &tmv);
  set_timestamp(text);
}

// ---- numbers and bodies ----

void wr_game::claim(std::uint16_t num, wr_object* obj) {
  // Objects, functions and fixed records share this one number space. External functions stay
  // outside it and are numbered by their own index.
  if (num >= MAX_OBJECTS)
    throw wr_error("writer: object number " + std::to_string(num) + " is beyond the object table");
  // emplace leaves an existing entry alone, so the first definition survives when a duplicate
  // throws.
  if (!defined_.emplace(num, obj).second)
    throw wr_error("writer: object number " + std::to_string(num) + " defined twice");
}

// Searches upward from the last number handed out, skipping those defined by hand: with 0 and 1
// defined, the first call returns 2 and the next search starts at 3. The number is not claimed
// here; that happens when a body is added under it.
std::uint16_t wr_game::new_number() {
  std::uint32_t n = next_number_;
  while (n < MAX_OBJECTS && defined_.count(static_cast<std::uint16_t>(n))) ++n;
  if (n >= MAX_OBJECTS) throw wr_error("writer: no object numbers left");
  next_number_ = n + 1;
  return static_cast<std::uint16_t>(n);
}

// The object lives on the heap, so the returned reference and the pointer in defined_ survive when
// bodies_ grows and moves its records.
wr_object& wr_game::add_object(std::uint16_t num) {
  auto obj = std::make_unique<wr_object>();
  obj->num = num;
  // Claiming comes before the record is stored, so a duplicate number throws without leaving a
  // second body behind.
  claim(num, obj.get());
  bodies_.push_back(body_rec{FIO_OBJ_OBJECT, num, std::move(obj), {}});
  return *bodies_.back().obj;
}

wr_object& wr_game::add_object(std::uint16_t num, std::vector<std::uint16_t> sc, bool is_class) {
  wr_object& o = add_object(num);
  o.sc = std::move(sc);
  o.is_class = is_class;
  return o;
}

wr_object* wr_game::find_object(std::uint16_t num) {
  const auto it = defined_.find(num);
  // Null also comes back for a number taken by a function or a fixed record, since those are
  // claimed without an object.
  return it == defined_.end() ? nullptr : it->second;
}

void wr_game::add_function(std::uint16_t num, wr_bytes code) {
  // The size is checked before the number is claimed, so a rejected body leaves the number free.
  // Objects are checked only in object_body, because they can still gain properties until then.
  check_body(code.size(), "function body");
  claim(num, nullptr);
  bodies_.push_back(body_rec{FIO_OBJ_FUNCTION, num, nullptr, std::move(code)});
}

void wr_game::add_fixed(std::uint8_t type, std::uint16_t num, wr_bytes body) {
  if (type != FIO_OBJ_FIXED_A && type != FIO_OBJ_FIXED_B)
    throw wr_error("writer: a fixed record has type 7 or 8");
  check_body(body.size(), "fixed record");
  claim(num, nullptr);
  bodies_.push_back(body_rec{type, num, nullptr, std::move(body)});
}

std::uint16_t wr_game::add_external(std::string_view name, std::optional<wr_bytes> code) {
  if (name.empty() || name.size() > FIO_XFN_NAME_MAX)
    throw wr_error("writer: an external function's name has 1 to 39 characters");
  // Called only for its check; build later narrows the same size with a plain cast. Code that is
  // given but empty still gets its own resource, unlike code left out.
  if (code) size16(code->size(), "external function code");
  // The count is written in 16 bits, so at most 65535 functions fit, with indexes 0 to 65534.
  if (externals_.size() >= U16_MAX) throw wr_error("writer: too many external functions");
  externals_.push_back(external{std::string(name), std::move(code)});
  return static_cast<std::uint16_t>(externals_.size() - 1);
}

// ---- parser records ----

void wr_game::add_inh(wr_inh rec) {
  // Only the check matters here: build writes this count with an unchecked cast.
  size16(rec.sc.size(), "superclass count");
  inh_.push_back(std::move(rec));
}

void wr_game::add_inh_for(const wr_object& obj, std::uint8_t flags, std::uint16_t loc,
                          std::uint16_t iloc) {
  // The superclass list is copied now; superclasses given to the object later do not reach this
  // record.
  add_inh(wr_inh{obj.num, flags, loc, iloc, obj.sc});
}

void wr_game::add_word(std::uint16_t obj, std::uint16_t part_of_speech, std::string_view word1,
                       std::string_view word2, std::uint16_t rel_flags) {
  check_word(word1);
  check_word(word2);
  // The texts are kept as given, with no folding to lower case as format strings get.
  words_.push_back(word{obj, part_of_speech, rel_flags, std::string(word1), std::string(word2)});
}

void wr_game::set_req(fio_req slot, std::uint16_t obj) {
  if (slot >= FIO_REQ_WORDS) throw wr_error("writer: no such game-interface slot");
  req_[slot] = obj;
  // The top only rises: setting slot 3 and then slot 1 leaves it at 4. Setting a slot to 0xFFFF
  // still counts as setting it.
  req_top_ = std::max<std::size_t>(req_top_, slot + 1u);
}

bool wr_game::set_req(std::string_view name, std::uint16_t obj) {
  // The position of a name in the table is its slot number, so the table must keep the order of
  // the fio_req values.
  const auto* it = std::find(std::begin(FIO_REQ_NAMES), std::end(FIO_REQ_NAMES), name);
  if (it == std::end(FIO_REQ_NAMES)) return false;
  set_req(static_cast<fio_req>(it - std::begin(FIO_REQ_NAMES)), obj);
  return true;
}

void wr_game::set_preinit(std::uint16_t fn) { preinit_ = fn; }

// ---- tables ----

void wr_game::add_format_string(std::uint16_t prop, std::string_view name) {
  // The formatter folds a typed name to lower case before it looks it up.
  wr_buf e;
  e.u16(prop);
  // As in compound words, the count includes its own two bytes: "You" is stored as 5 and then
  // "you".
  e.u16(size16(name.size() + 2, "format string name"));
  // tolower is undefined for negative values other than EOF, so a plain char with its high bit set
  // must go through unsigned char first.
  for (char c : name) e.u8(static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(c))));
  fmtstr_.insert(fmtstr_.end(), e.bytes().begin(), e.bytes().end());
}

void wr_game::add_compound(std::string_view first, std::string_view second,
                           std::string_view compound) {
  // The entry is built apart and appended whole, so a word that is too long throws without leaving
  // half an entry in the table. "a", "b" and "ab" take 3 + 3 + 4 = 10 bytes.
  wr_buf e;
  put_counted(e, first);
  put_counted(e, second);
  put_counted(e, compound);
  cmpd_.insert(cmpd_.end(), e.bytes().begin(), e.bytes().end());
}

void wr_game::add_special_word(char code, std::string_view text) {
  if (text.size() > 255) throw wr_error("writer: a special word holds at most 255 bytes");
  specword_.push_back(static_cast<std::uint8_t>(code));
  // This length is a single byte and does not count itself, unlike the counts in the two tables
  // above.
  specword_.push_back(static_cast<std::uint8_t>(text.size()));
  specword_.insert(specword_.end(), text.begin(), text.end());
}

void wr_game::set_chrset(std::string_view id, std::string_view name) {
  if (id.size() != FIO_CHRSET_ID_LEN) throw wr_error("writer: a character-set id has 4 characters");
  if (name.size() > FIO_CHRSET_NAME_MAX)
    throw wr_error("writer: a character-set name has at most 40 characters");
  // A second call replaces the earlier identifier and name.
  chrset_.emplace(std::string(id), std::string(name));
}

void wr_game::add_symbol(std::uint8_t kind, std::uint16_t num, std::string_view name) {
  if (kind != WR_SYM_FUNCTION && kind != WR_SYM_OBJECT && kind != WR_SYM_PROPERTY)
    throw wr_error("writer: unknown kind of symbol");
  // An empty name would start with a zero length byte, which is what build writes to close the
  // table.
  if (name.empty() || name.size() > WR_SYM_NAME_MAX)
    throw wr_error("writer: a symbol's name has 1 to 255 characters: '" + std::string(name) + "'");
  wr_buf e;
  e.u8(static_cast<std::uint8_t>(name.size()));
  e.u8(kind);
  e.u16(num);
  e.put(name);
  symtab_.insert(symtab_.end(), e.bytes().begin(), e.bytes().end());
}

void wr_game::add_resource(std::string_view name, wr_bytes payload) {
  if (name.size() > FIO_RES_NAME_MAX) throw wr_error("writer: resource name too long");
  // Names are not compared, so the same name added twice gives two resources, in the order of the
  // calls.
  extra_res_.emplace_back(std::string(name), std::move(payload));
}

// ---- form ----

void wr_game::set_version(std::string_view v) {
  // The text must be shorter than the field, so that build's zero fill leaves at least one closing
  // zero.
  if (v.size() >= FIO_HDR_VER_LEN)
    throw wr_error("writer: a version text has at most 6 characters");
  version_ = v;
}

void wr_game::set_timestamp(std::string_view text) {
  if (text.size() > FIO_HDR_TIME_LEN) throw wr_error("writer: a timestamp has at most 26 bytes");
  // Cleared first, so that a shorter text leaves no tail of the previous one. A text of the full
  // 26 bytes has no closing zero.
  timestamp_.fill(0);
  std::copy(text.begin(), text.end(), timestamp_.begin());
}

void wr_game::set_scrambled(bool on, std::uint8_t seed, std::uint8_t inc, bool write_xsi) {
  scrambled_ = on;
  // Turning scrambling off also restores the default seed and increment and drops "XSI", whatever
  // the other arguments say.
  seed_ = on ? seed : FIO_SCRAMBLE_SEED;
  inc_ = on ? inc : FIO_SCRAMBLE_INC;
  write_xsi_ = on && write_xsi;
}

// ---- layout ----

void wr_game::scramble(wr_buf& out, std::size_t off, std::size_t n) const {
  // Does nothing when scrambling is off, so callers need no test of their own. Each region is
  // given the same seed, however many were scrambled before it.
  if (scrambled_) fio_scramble(out.span(off, n), seed_, inc_);
}

// Lays out seven 16-bit header words (14 bytes), the superclasses, the property entries and then
// the optional index. With one superclass and one 4-byte value, the entry starts at 16, its value
// at 22, and the free offset is 26; an index adds 4 bytes, making 30.
wr_bytes wr_game::object_body(const wr_object& o) const {
  wr_buf b;
  const std::uint16_t nsc = size16(o.sc.size(), "superclass list");
  const std::uint16_t nprops = size16(o.props.size(), "property count");
  b.u16(0);
  b.u16(static_cast<std::uint16_t>((o.is_class ? OBJ_FLAG_CLASS : 0) |
                                   (o.indexed ? OBJ_FLAG_INDEXED : 0)));
  b.u16(nsc);
  b.u16(nprops);
  b.u16(0);  // free offset, below
  // The initial count equals the count above, because every property written here belongs to the
  // object as loaded.
  b.u16(nprops);
  b.u16(0);  // initial free offset, below
  for (std::uint16_t s : o.sc) b.u16(s);

  struct slot {
    std::uint16_t num, ofs;
  };
  std::vector<slot> index;
  for (const wr_prop& p : o.props) {
    const wr_bytes data = wr_data(p.val);
    // A 3-byte value with a reserve of 10 is stored with size 10: its three bytes and then seven
    // zeros. A reserve smaller than the value has no effect.
    const std::size_t vsize = std::max<std::size_t>(data.size(), p.reserve);
    // The buffer holds only this body, so its size is the entry's offset from the start of the
    // object.
    index.push_back({p.num, size16(b.size(), "object")});
    b.u16(p.num);
    b.u8(p.val.type);
    b.u16(size16(vsize, "property value"));
    b.u8(static_cast<std::uint8_t>(PROP_FLAG_INITIAL | (p.deleted ? PROP_FLAG_DELETED : 0)));
    b.put(data);
    b.zeros(vsize - data.size());
  }
  // Taken before the index is written, so the index lies beyond the free offset and is not counted
  // as entries.
  const std::uint16_t free_ofs = size16(b.size(), "object");
  b.patch_u16(OBJ_OFS_FREE, free_ofs);
  b.patch_u16(OBJ_OFS_INIT_FREE, free_ofs);

  if (o.indexed) {
    // Ordered as a byte-wise comparison of the little-endian numbers (low byte first); equal
    // numbers keep the order of their entries.
    std::stable_sort(index.begin(), index.end(), [](const slot& x, const slot& y) {
      // Swapping the bytes gives the low byte the most weight: 0x0201 becomes 0x0102 and sorts
      // before 0x0102, which becomes 0x0201.
      const auto key = [](std::uint16_t n) { return ((n & 0xFF) << 8) | (n >> 8); };
      return key(x.num) < key(y.num);
    });
    for (const slot& s : index) {
      b.u16(s.num);
      b.u16(s.ofs);
    }
  }
  // The spare room counts too, because write_bodies stores body plus spare in a 16-bit field with
  // a plain cast and relies on this limit.
  check_body(b.size() + o.spare, "object with its spare room");
  return b.take();
}

// Records of types 1, 2, 7 and 8; `positions` receives each record's position when given.
void wr_game::write_bodies(wr_buf& out, std::vector<std::uint32_t>* positions) const {
  for (const body_rec& r : bodies_) {
    // The cast comes before the size is known to fit, but build closes "OBJ" before it uses the
    // positions, and res_end throws past 4 GB.
    if (positions) positions->push_back(static_cast<std::uint32_t>(out.size()));
    out.u8(r.type);
    out.u16(r.num);
    if (r.type == FIO_OBJ_FIXED_A || r.type == FIO_OBJ_FIXED_B) {
      // Fixed records carry one size instead of two, and their bytes stay unscrambled.
      out.u16(static_cast<std::uint16_t>(r.bytes.size()));
      out.put(r.bytes);
      continue;
    }
    // Objects are turned into bytes at each build, so changes made through their references up to
    // this point are included.
    const wr_bytes body = r.obj ? object_body(*r.obj) : r.bytes;
    // A function is read back with its allocation size, so it has no spare room.
    const std::size_t spare = r.obj ? r.obj->spare : 0;
    out.u16(static_cast<std::uint16_t>(body.size() + spare));
    out.u16(static_cast<std::uint16_t>(body.size()));
    const std::size_t at = out.size();
    out.put(body);
    // Only the body is scrambled; the type, number and sizes before it stay readable.
    scramble(out, at, body.size());
  }
}

// Type 10 records, one per external function, numbered by their index.
void wr_game::write_externals(wr_buf& out) const {
  for (std::size_t i = 0; i < externals_.size(); ++i) {
    out.u8(FIO_OBJ_EXTERN);
    out.u16(static_cast<std::uint16_t>(i));
    out.u8(static_cast<std::uint8_t>(externals_[i].name.size()));
    out.put(externals_[i].name);
  }
}

wr_bytes wr_game::build() const {
  // The directory copies two sizes from fixed offsets in each record. Types 7 and 8 store only
  // one, so the second would be read from their data.
  if (fst_) {
    for (const body_rec& r : bodies_)
      if (r.type != FIO_OBJ_FUNCTION && r.type != FIO_OBJ_OBJECT)
        throw wr_error("writer: records of type 7 or 8 cannot be written in the directory form");
  }
  wr_buf out;

  // Header.
  out.put(FIO_SIGNATURE);
  out.put(version_);
  out.zeros(FIO_HDR_VER_LEN - version_.size());
  // The extra bits are ORed in, so they can add flags but not clear those set by the form.
  out.u16(static_cast<std::uint16_t>((scrambled_ ? FIO_FLAG_SCRAMBLED : 0) |
                                     (fst_ ? FIO_FLAG_FST : 0) | extra_flags_));
  out.put(timestamp_);

  // Comes before every scrambled region, so a reader following the chain has the seed before it
  // needs it.
  if (write_xsi_) {
    const std::size_t f = res_begin(out, FIO_RES_XSI);
    out.u8(seed_);
    out.u8(inc_);
    res_end(out, f);
  }
  if (chrset_) {
    const std::size_t f = res_begin(out, FIO_RES_CHRSET);
    out.put(chrset_->first);
    out.u16(static_cast<std::uint16_t>(chrset_->second.size()));
    out.put(chrset_->second);
    res_end(out, f);
  }
  // The external-function table must exist before any record names an external function.
  std::size_t section_field = 0;
  if (!externals_.empty()) {
    const std::size_t f = res_begin(out, FIO_RES_EXTCNT);
    out.u16(static_cast<std::uint16_t>(externals_.size()));
    if (xfcn_section_) {
      // Holds zero until the position of the "XFCN" resources is known. Zero in section_field can
      // mean that there is no such field, since a real one always has header bytes before it.
      section_field = out.size();
      out.u32(0);
    }
    res_end(out, f);
  }

  {
    const std::size_t f = res_begin(out, FIO_RES_OBJ);
    std::vector<std::uint32_t> positions;
    write_bodies(out, fst_ ? &positions : nullptr);
    // In the plain form the external records end "OBJ"; in the directory form they go after the
    // entries of "FST" instead.
    if (!fst_) write_externals(out);
    res_end(out, f);
    if (fst_) {
      const std::size_t g = res_begin(out, FIO_RES_FST);
      for (std::size_t i = 0; i < bodies_.size(); ++i) {
        const std::uint32_t pos = positions[i];
        out.u8(bodies_[i].type);
        out.u16(bodies_[i].num);
        // The directory repeats the record's two sizes and adds its position.
        const std::uint8_t* rec = out.bytes().data() + pos;
        // Both sizes must be loaded before the next append: rec points into the buffer's storage,
        // which may move when it grows.
        const std::uint16_t alloc = ld_u16(rec + FIO_OBJREC_ALLOC_OFS);
        const std::uint16_t size = ld_u16(rec + FIO_OBJREC_SIZE_OFS);
        out.u16(alloc);
        out.u16(size);
        out.u32(pos);
      }
      write_externals(out);
      res_end(out, g);
    }
  }

  if (!inh_.empty()) {
    const std::size_t f = res_begin(out, FIO_RES_INH);
    for (const wr_inh& r : inh_) {
      out.u8(r.flags);
      out.u16(r.obj);
      out.u16(r.loc);
      out.u16(r.iloc);
      out.u16(static_cast<std::uint16_t>(r.sc.size()));
      for (std::uint16_t s : r.sc) out.u16(s);
    }
    res_end(out, f);
  }
  if (!words_.empty()) {
    const std::size_t f = res_begin(out, FIO_RES_VOC);
    for (const word& w : words_) {
      out.u16(static_cast<std::uint16_t>(w.w1.size()));
      out.u16(static_cast<std::uint16_t>(w.w2.size()));
      out.u16(w.pos);
      out.u16(w.obj);
      out.u16(w.flags);
      const std::size_t at = out.size();
      out.put(w.w1);
      out.put(w.w2);
      // Both texts are scrambled as one run, not word by word: "take" and "off" give 7 bytes.
      // Their lengths stay readable in front.
      scramble(out, at, w.w1.size() + w.w2.size());
    }
    res_end(out, f);
  }
  if (req_top_ > 0) {
    const std::size_t f = res_begin(out, FIO_RES_REQ);
    // The highest slot set is req_top_ - 1; the test above keeps this subtraction from wrapping
    // when no slot is set.
    const std::size_t words = fio_req_min_bytes(req_top_ - 1) / 2;
    for (std::size_t k = 0; k < words; ++k) out.u16(req_[k]);
    res_end(out, f);
  }
  const std::pair<std::string_view, const wr_bytes*> tables[] = {
      {FIO_RES_FMTSTR, &fmtstr_}, {FIO_RES_CMPD, &cmpd_}, {FIO_RES_SPECWORD, &specword_}};
  for (const auto& [name, table] : tables) {
    if (table->empty()) continue;
    const std::size_t f = res_begin(out, name);
    // The tables grow without a limit of their own, or are set as raw bytes, so their total size
    // is first checked here. The size stays unscrambled.
    out.u16(size16(table->size(), std::string(name) + " table"));
    const std::size_t at = out.size();
    out.put(*table);
    scramble(out, at, table->size());
    res_end(out, f);
  }
  // Tests whether a function was set, not its number, so function 0 is written too.
  if (preinit_) {
    const std::size_t f = res_begin(out, FIO_RES_PREINIT);
    out.u16(*preinit_);
    res_end(out, f);
  }
  if (!symtab_.empty()) {
    const std::size_t f = res_begin(out, FIO_RES_SYMTAB);
    out.put(symtab_);
    // A zero where the next record's name length would stand closes the table.
    out.u8(0);
    res_end(out, f);
  }
  for (const auto& [name, payload] : extra_res_) res_whole(out, name, payload);

  // Embedded external code last, so that the section "EXTCNT" may point at is the tail of the
  // chain: the reader visits it after the directory and meets it again, as seen, at the end.
  if (section_field) out.patch_u32(section_field, static_cast<std::uint32_t>(out.size()));
  for (const external& x : externals_) {
    // A function declared without code has only its name record. If none has code, the position
    // patched above is that of the closing resource.
    if (!x.code) continue;
    const std::size_t f = res_begin(out, FIO_RES_XFCN);
    // The size covers the code alone; the name's length and text in front of it are not included.
    out.u16(static_cast<std::uint16_t>(x.code->size()));
    out.u8(static_cast<std::uint8_t>(x.name.size()));
    out.put(x.name);
    out.put(*x.code);
    res_end(out, f);
  }
  // The closing resource has no payload, so its next position is the length of the file.
  res_end(out, res_begin(out, FIO_RES_EOF));
  return out.take();
}

// ---- files ----

wr_bytes wr_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw wr_error("writer: cannot open " + path);
  // The extra parentheses keep this from being parsed as the declaration of a function.
  wr_bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw wr_error("writer: cannot read " + path);
  return b;
}

void wr_write_file(const std::string& path, std::span<const std::uint8_t> data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Closing flushes what is still buffered, so the test below also catches a failure that shows
  // only then. A failed open is caught there too, as the stream stays in its failed state.
  out.close();
  if (!out) throw wr_error("writer: cannot write " + path);
}

// The game is built before the file is opened, so a build that throws leaves an existing file
// untouched.
void wr_game::write_file(const std::string& path) const { wr_write_file(path, build()); }

// The check words are computed from positions in the file, so a finished block cannot be moved.
// For a 1000-byte file and a 100-byte payload, the head takes 1000 to 1007, the payload starts at
// 1008, the trailer at 1108, and the file ends at 1120.
void wr_append_block(wr_bytes& file, std::string_view tag, std::span<const std::uint8_t> payload) {
  if (tag.size() != OS_EXE_TAG_LEN) throw wr_error("writer: a block tag has 4 characters");
  const std::size_t start = file.size();
  const std::size_t trailer = start + OS_EXE_HEAD_SIZE + payload.size();
  // Keeps every position below within 32 bits, so the casts lose nothing.
  if (trailer + OS_EXE_TRAILER_SIZE > 0xFFFFFFFFu)
    throw wr_error("writer: blocks must end within the first 4 GB of the file");
  wr_buf b;
  b.u32(os_exe_check(static_cast<std::uint32_t>(start)));
  b.put(tag);
  b.put(payload);
  b.u32(os_exe_check(static_cast<std::uint32_t>(trailer)));
  b.put(tag);
  // The trailer ends with the block's start, so a reader coming from the end of the file can find
  // the head.
  b.u32(static_cast<std::uint32_t>(start));
  file.insert(file.end(), b.bytes().begin(), b.bytes().end());
}

void wr_bind_game(const std::string& exe_path, const std::string& out_path, const wr_game& game) {
  wr_bytes file = wr_read_file(exe_path);
  wr_append_block(file, OS_EXE_TAG_GAME, game.build());
  wr_write_file(out_path, file);
  std::error_code ec;
  // A newly created file does not take its mode from the executable, so the mode is copied once
  // the file exists. If this step throws, the output has already been written.
  std::filesystem::permissions(out_path, std::filesystem::status(exe_path, ec).permissions(),
                               std::filesystem::perm_options::replace, ec);
  if (ec) throw wr_error("writer: cannot set the permissions of " + out_path);
}

}  // namespace lumo
