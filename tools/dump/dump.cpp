// dump: the game file as a whole: finding the game (standalone or appended), the header, the
// resource chain, the object records, the parser records and the tables.
#include "dump.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "cache/mcm.h"
#include "console/os_exe.h"
#include "dump_int.h"
#include "files/fio_format.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "vocab/voc.h"
#include "vocab/voccx.h"
#include "wr_sym.h"

namespace lumo {

namespace dmp {

namespace {

// The product is taken in 32 bits so that claim() can compare a 16-bit object number with it
// safely. Valid object numbers run from 0 to this value minus one.
constexpr std::uint32_t OBJECT_TABLE_SIZE =
    static_cast<std::uint32_t>(MCM_MAX_MAPS) * MCM_MAP_ENTRIES;

// The parts of speech by name.
const char* pos_name(std::uint16_t pos) {
  // An unknown value gives nullptr and not a text, so that voc() can print the number itself, as
  // in "pos 7".
  switch (pos) {
    case PN_VERB: return "verb";
    case PN_NOUN: return "noun";
    case PN_ADJECTIVE: return "adjective";
    case PN_PREP: return "preposition";
    case PN_ARTICLE: return "article";
    case PN_PLURAL: return "plural";
    default: return nullptr;
  }
}

// One row of the brace lists handed to flags_str(). The order of the rows is the order of the
// names in the output.
struct flag_name {
  std::uint32_t bit;
  const char* name;
};

// "0x0028 (scrambled, directory)": the known bits by name, the others as one hex number.
std::string flags_str(std::uint32_t v, std::initializer_list<flag_name> names, int digits) {
  // With only bit 0x0001 named "a", the value 0x0005 at 4 digits starts as "0x0005". The loop
  // takes "a" and leaves rest = 0x0004, so the result is "0x0005 (a, other 0x0004)". A value of
  // zero yields no parts, and the bare number is returned.
  std::string s = fmt("0x%0*x", digits, v);
  std::string parts;
  std::uint32_t rest = v;
  for (const flag_name& f : names) {
    if (!(v & f.bit)) continue;
    parts += (parts.empty() ? "" : ", ") + std::string(f.name);
    rest &= ~f.bit;
  }
  if (rest) parts += (parts.empty() ? "" : ", ") + fmt("other 0x%0*x", digits, rest);
  return parts.empty() ? s : s + " (" + parts + ")";
}

// Only a pointer and a length are passed on, nothing is copied, so the characters behind `s` must
// outlive the result.
bytes as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One link of the chain, filled by read_resource(). It carries its own scramble values because an
// "XSI" may change them between two resources: the tables and the vocabulary are unscrambled with
// the values kept here, the bodies with the last ones of the chain.
struct resource {
  std::string name;
  std::size_t at = 0;    // file offset of the resource header
  view payload;          // up to the next resource
  bool section = false;  // reached through the external-function section
  std::uint8_t seed = FIO_SCRAMBLE_SEED, inc = FIO_SCRAMBLE_INC;  // in force when read
};

// A body record of "OBJ" (through "FST" in the directory form).
struct record {
  std::uint8_t type = 0;
  // In the directory form this stays the number given by the directory entry, even when the record
  // it leads to has another one.
  std::uint16_t num = 0;
  std::size_t at = 0;  // file offset of the "OBJ" record
  // `stored` counts the bytes the file holds. `alloc` is the block size: it comes from the record
  // head, and directory_entry() replaces it with the directory's figure once the sizes have been
  // compared.
  std::uint16_t alloc = 0, stored = 0;
  view body;         // the stored body, unscrambled
  std::string name;  // type 10
};

// Reads a game in passes that share the members below. locate() sets data_, header() sets flags_,
// and chain() fills res_ and the scramble values. read_symbols() and records() then fill the name
// tables in c_, which the listing passes use, so their order in run() matters. A dump_fail thrown
// in a pass is caught near the item at fault and goes to defect(), and the dump continues with
// what can still be reached.
class dumper {
 public:
  // The file bytes, the name and the options are held by reference, so the caller must keep all
  // three alive until run() returns.
  dumper(bytes file, std::string_view name, std::FILE* out, const dump_options& opt)
      : file_(file), name_(name), out_(out), opt_(opt), c_(opt) {}

  int run() {
    // Every part is read whatever the options select, so that a defect is reported (and the
    // result is the same) however little is shown.
    try {
      // The three steps share one try block because each needs the result of the one before. A
      // failure in the chain still leaves the resources read so far in res_, and the passes below
      // work on those.
      locate();
      on_ = opt_.header;
      header();
      chain();
    } catch (const dump_fail& f) {
      defect(f);
    }
    // This must come before the listing, since print_resources() already writes a function label
    // for "PREINIT" and the later passes label objects and properties.
    read_symbols();
    on_ = opt_.header;
    print_resources();
    // records() runs with the same setting as the listing, so a defect found while the records are
    // read appears in the output just ahead of the objects.
    on_ = opt_.objects || opt_.code;
    records();
    print_records();
    on_ = opt_.vocab;
    print_vocab();
    on_ = opt_.tables;
    print_tables();
    flush();
    return defects_ ? 1 : 0;
  }

 private:
  // ---- output and defects ----

  // Text of the section being read, when the options show it.
  void put(const std::string& s) {
    // Passes may call this without testing the options. Where one setting of on_ covers two
    // options, as for objects and code, the caller tests the finer option itself.
    if (on_) text_ += s;
  }
  // The text gathers in memory and goes out in one write at the end of run(), so messages on
  // opt_.err appear before any of the listing.
  void flush() {
    std::fwrite(text_.data(), 1, text_.size(), out_);
    text_.clear();
  }
  // The count goes up and opt_.err gets its line whatever section is selected; only the copy in
  // the listing depends on on_. The exit status therefore does not depend on whether the text was
  // shown.
  void defect(const dump_fail& f) {
    ++defects_;
    put(fmt("*** offset 0x%08zx: %s\n", f.off, f.what.c_str()));
    if (opt_.err)
      std::fprintf(opt_.err, "%.*s: offset 0x%08zx: %s\n", static_cast<int>(name_.size()),
                   name_.data(), f.off, f.what.c_str());
  }
  void defect(std::size_t off, std::string what) { defect(dump_fail{off, std::move(what)}); }

  // ---- finding the game ----

  // A standalone game file starts with the signature; otherwise the game must be the "MGAM"
  // block of an executable, found through the trailer chain at its end.
  void locate() {
    // This view has base offset 0. Views cut from it keep their place in the file, which is how
    // messages can name file offsets even when the game sits deep inside an executable.
    const view f{file_, 0};
    on_ = true;
    put(fmt("file %.*s, %zu bytes\n", static_cast<int>(name_.size()), name_.data(), file_.size()));
    // The length is tested first, so that the signature is only cut out of a file long enough to
    // hold it.
    if (file_.size() >= FIO_HDR_SIG_LEN && f.sub(0, FIO_HDR_SIG_LEN, "").text() == FIO_SIGNATURE) {
      data_ = f;
      put("  standalone game file\n");
      return;
    }
    std::string why;
    if (const auto blk = find_game_block(why)) {
      data_ = *blk;
      put(
          fmt("  game appended to an executable: \"MGAM\" block at 0x%08zx, game data 0x%08zx "
              "to 0x%08zx\n",
              blk->at - OS_EXE_HEAD_SIZE, blk->at, blk->at + blk->size()));
      return;
    }
    // The throw leaves data_ empty and skips header() and chain(). `why` holds the reason from the
    // trailer walk, so the message covers both ways of finding a game.
    fail(0, "not a game file: no game signature at offset 0, and no appended game (" + why + ")");
  }

  std::optional<view> find_game_block(std::string& why) {
    // The callback os_exe_find() reads the file through. It refuses a range that is not wholly
    // inside the file, so offsets taken from a damaged trailer cannot lead the copy out of bounds.
    auto read = [this](std::uint64_t off, std::size_t n, unsigned char* out) {
      if (!bytes_fit(file_.size(), off, n)) return false;
      std::memcpy(out, file_.data() + off, n);
      return true;
    };
    const os_exe_walk w = os_exe_find(file_.size(), OS_EXE_TAG_GAME.data(), read);
    switch (w.end) {
      case os_exe_end::found:
        // The payload lies between the block's head and its trailer. A block starting at 0x1000
        // whose trailer is at 0x5000 gives 0x4000 bytes less the head, starting just after the
        // head.
        return view{file_, 0}.sub(w.start + OS_EXE_HEAD_SIZE,
                                  w.trailer - w.start - OS_EXE_HEAD_SIZE, "game block");
      case os_exe_end::too_short: why = "the file is shorter than a trailer"; break;
      case os_exe_end::no_trailer:
        // w.trailer is where the trailer would begin; adding its size gives the place where it
        // should have ended, which is the offset the message names.
        why = fmt("no trailer ends at 0x%08zx",
                  static_cast<std::size_t>(w.trailer) + OS_EXE_TRAILER_SIZE);
        break;
      case os_exe_end::bad_start:
        why = fmt("the trailer at 0x%08zx names a block start 0x%08x that does not lie before it",
                  static_cast<std::size_t>(w.trailer), w.start);
        break;
      case os_exe_end::bad_header:
        why = fmt("the \"MGAM\" block header at 0x%08x is damaged", w.start);
        break;
      case os_exe_end::not_found: why = "the trailer chain ends without an \"MGAM\" block"; break;
    }
    return std::nullopt;
  }

  // ---- header and chain ----

  void header() {
    // Runs before chain() because flags_ decides there whether the external-function section is
    // visited, and later how records are read and whether text is unscrambled.
    const view h = data_.sub(0, FIO_HDR_SIZE, "file header");
    // locate() compared the signature only for a standalone file. For an appended game this is the
    // first look at the payload itself.
    if (h.sub(FIO_HDR_SIG_OFS, FIO_HDR_SIG_LEN, "").text() != FIO_SIGNATURE)
      fail(h.at, "wrong signature: not a game file");
    const view ver = h.sub(FIO_HDR_VER_OFS, FIO_HDR_VER_LEN, "");
    std::string_view v = ver.text();
    // The version ends at its first zero byte. Without one, find() returns npos and substr() keeps
    // the whole field.
    v = v.substr(0, v.find('\0'));
    flags_ = h.u16(FIO_HDR_FLAGS_OFS, "");
    old_version_ = fio_version_is_old(v);
    if (opt_.header) {
      std::string_view stamp = h.sub(FIO_HDR_TIME_OFS, FIO_HDR_TIME_LEN, "").text();
      // Only the zero bytes at the end are cut, so one in the middle would still be shown. "AB"
      // followed by two zeros gives z = 1 and a length of 2; a field of nothing but zeros gives
      // npos and an empty stamp.
      const std::size_t z = stamp.find_last_not_of('\0');
      stamp = stamp.substr(0, z == std::string_view::npos ? 0 : z + 1);
      put("header\n");
      put(fmt("  version    %s%s\n", quote(as_bytes(v)).c_str(),
              old_version_ ? " (older format: deleted property entries stay visible)" : ""));
      put("  flags      " +
          flags_str(flags_, {{FIO_FLAG_SCRAMBLED, "scrambled"}, {FIO_FLAG_FST, "directory"}}, 4) +
          "\n");
      put("  timestamp  " + quote(as_bytes(stamp)) + "\n");
    }
    // Reported as a defect and not thrown, so the rest of the file is still read and listed.
    if (!fio_version_is_known(v))
      defect(ver.at, "unknown version " + quote(as_bytes(v)) +
                         ": the run-time refuses the file (error 611)");
  }

  // A resource header at `pos` (a position in the game data) and its payload.
  resource read_resource(std::size_t pos) {
    // The head is a length byte, the name, and a 32-bit position of the next resource. At position
    // 100 with a name of 3 bytes, the name is at 101 to 103 and the next position at 104 to 107.
    // That position counts from the start of the game data, not of the file.
    resource r;
    r.at = data_.at + pos;
    const std::uint8_t n = data_.u8(pos, "resource header");
    r.name = std::string(data_.sub(pos + 1, n, "resource name").text());
    const std::size_t start = pos + fio_res_head_size(n);
    const std::uint32_t next = data_.u32(pos + 1 + n, "resource header");
    // This test makes walk() end: a position before the payload could send it backwards into a
    // loop. Equality with `start` is allowed and means an empty payload, and a position equal to
    // the data size is allowed too.
    if (next < start || next > data_.size())
      fail(data_.at + pos + 1 + n,
           fmt("resource \"%s\": the next resource's position 0x%08x lies %s", r.name.c_str(), next,
               next < start ? "before this resource's payload" : "past the end of the game data"));
    r.payload = data_.sub(start, next - start, "");
    // Taken before walk() acts on the resource, so an "XSI" itself still carries the values from
    // before it, and the resources after it carry the new ones.
    r.seed = seed_;
    r.inc = inc_;
    return r;
  }

  // Walks a chain from `pos` to "$EOF", appending to `res_`.
  void walk(std::size_t pos, bool section) {
    // There are two ways out: "$EOF", which is itself appended, or a dump_fail from
    // read_resource(), which goes to the caller and leaves the resources read so far in res_.
    for (;;) {
      resource r = read_resource(pos);
      r.section = section;
      try {
        if (r.name == FIO_RES_XSI) {
          // The seed waits in a local until the increment has been read as well. If the payload
          // holds only one byte, the second read throws and seed_ and inc_ both keep their old
          // values.
          const std::uint8_t seed = r.payload.u8(0, "\"XSI\" seed");
          inc_ = r.payload.u8(1, "\"XSI\" increment");
          seed_ = seed;
          xsi_ = true;
        } else if (r.name == FIO_RES_EXTCNT && r.payload.size() >= FIO_EXTCNT_SECTION_SIZE) {
          // The section's position is taken only from a payload long enough to hold it; a shorter
          // "EXTCNT" carries just the count. If several carry a position, the last one counts.
          section_pos_ = r.payload.u32(FIO_EXTCNT_SIZE, "");
        }
      } catch (const dump_fail& f) {
        defect(f);
      }
      // Both the test for "$EOF" and the next position are worked out before `r` is moved into
      // res_, since the move may empty its name.
      const bool eof = r.name == FIO_RES_EOF;
      // The payload's end is a file offset. Taking off data_.at turns it back into a position in
      // the game data, which read_resource() expects.
      pos = r.payload.at + r.payload.size() - data_.at;
      res_.push_back(std::move(r));
      if (eof) return;
    }
  }

  void chain() {
    // The main chain is walked first because it supplies section_pos_, and its final scramble
    // values are in force when the section is walked.
    walk(FIO_HDR_SIZE, false);
    // The run-time reads the external-function section right after the directory; a section
    // that is not simply part of the main chain is walked as a chain of its own.
    if (!section_pos_ || !(flags_ & FIO_FLAG_FST)) return;
    for (const resource& r : res_)
      if (r.at == data_.at + *section_pos_) return;
    // Index where the section is to be inserted. If there is no "FST" it is the size of the chain,
    // and the section goes at the end.
    std::size_t fst = 0;  // after the first directory
    while (fst < res_.size() && res_[fst].name != FIO_RES_FST) ++fst;
    if (fst < res_.size()) ++fst;
    // walk() appends to res_, so the main chain is set aside while the section is read. The
    // section has its own try block, so that a damaged one still lets the two parts be joined
    // again below.
    std::vector<resource> main = std::move(res_);
    res_.clear();
    try {
      walk(*section_pos_, true);
    } catch (const dump_fail& f) {
      defect(f);
    }
    std::vector<resource> sec = std::move(res_);
    // A main chain A, FST, B, $EOF with a section X, $EOF becomes A, FST, X, $EOF, B, $EOF. An
    // "$EOF" can thus stand in the middle of res_, so the passes over it must run to the end of
    // the list and not stop at that name.
    res_.assign(std::make_move_iterator(main.begin()), std::make_move_iterator(main.begin() + fst));
    res_.insert(res_.end(), std::make_move_iterator(sec.begin()),
                std::make_move_iterator(sec.end()));
    res_.insert(res_.end(), std::make_move_iterator(main.begin() + fst),
                std::make_move_iterator(main.end()));
  }

  // ---- records ----

  // Reads the body records of every "OBJ" (or, in the directory form, every "FST") in chain
  // order, as the run-time registers them.
  void records() {
    const bool dir = flags_ & FIO_FLAG_FST;
    for (const resource& r : res_) {
      // Only the first readable "EXTCNT" sets the table's size. It is handled inside this loop, in
      // chain order, so that external() can tell when a record comes before the table exists.
      if (r.name == FIO_RES_EXTCNT && !externals_) {
        try {
          externals_.emplace(r.payload.u16(0, "\"EXTCNT\" count"));
          c_.externals.assign(*externals_, std::string());
        } catch (const dump_fail& f) {
          defect(f);
        }
      }
      if ((dir && r.name == FIO_RES_FST) || (!dir && r.name == FIO_RES_OBJ)) {
        try {
          // A failure here gives up the rest of this resource only. Records already added to recs_
          // stay, and the loop goes on with the next resource.
          record_list(r.payload, dir);
        } catch (const dump_fail& f) {
          defect(f);
        }
      }
    }
  }

  // A copy of `v` unscrambled (kept by the dumper), with the offsets of `v`.
  view unscrambled(const view& v, std::uint8_t seed, std::uint8_t inc) {
    // Views point into these copies, so they are kept until the dumper is destroyed. Each has its
    // own heap block, which stays in place while copies_ grows.
    auto& copy =
        copies_.emplace_back(std::make_unique<std::vector<std::uint8_t>>(v.b.begin(), v.b.end()));
    fio_scramble(*copy, seed, inc);
    // Keeping the original offset lets a defect found in the unscrambled bytes name the right
    // place in the file.
    return view{*copy, v.at};
  }

  // The body at `off` of `v`, unscrambled when the game is: bodies are loaded on demand, after
  // the whole chain has been read, so the last "XSI" applies.
  view body(const view& v, std::size_t off, std::size_t n, bool scrambled, const char* what) {
    const view b = v.sub(off, n, what);
    return scrambled ? unscrambled(b, seed_, inc_) : b;
  }

  // Each pass round the loop moves `off` past one record before the next is read. A type that
  // gives no length cannot be stepped over, so it ends the walk of this resource by a throw.
  void record_list(const view& p, bool dir) {
    std::size_t off = 0;
    while (off < p.size()) {
      record rec;
      rec.type = p.u8(off + FIO_REC_TYPE_OFS, "record type");
      rec.num = p.u16(off + FIO_REC_NUM_OFS, "record object number");
      rec.at = p.at + off;
      const bool scrambled = flags_ & FIO_FLAG_SCRAMBLED;
      switch (rec.type) {
        case FIO_OBJ_FUNCTION:
        case FIO_OBJ_OBJECT:
          if (dir) {
            const std::uint16_t dest = p.u16(off + FIO_FSTREC_ALLOC_OFS, "directory record");
            const std::uint32_t pos = p.u32(off + FIO_FSTREC_POS_OFS, "directory record");
            // Stepping on comes before the entry is followed, so the `continue` in the handler
            // goes to the next entry. A bad entry is thereby left out of recs_ and does not claim
            // its number.
            off += FIO_FSTREC_SIZE;
            // The directory's records have a fixed size, so the walk goes on past a bad one.
            try {
              directory_entry(rec, dest, pos, scrambled);
            } catch (const dump_fail& f) {
              defect(f);
              continue;
            }
          } else {
            rec.alloc = p.u16(off + FIO_OBJREC_ALLOC_OFS, "record head");
            rec.stored = p.u16(off + FIO_OBJREC_SIZE_OFS, "record head");
            rec.body = body(p, off + FIO_OBJREC_HEAD, rec.stored, scrambled, "record body");
            // In this form the record's own allocation size is the block, so for an object the
            // test comes down to whether the stored bytes fit in it.
            sizes_agree(rec, rec.alloc);
            // The next record follows the stored bytes, whatever the allocation size says.
            off += FIO_OBJREC_HEAD + rec.stored;
          }
          break;
        case FIO_OBJ_FIXED_A:
        case FIO_OBJ_FIXED_B:
          // A directory is not allowed records of fixed type, and this call does not return.
          if (dir) unknown_type(rec);
          // Such a record has a single size, used both as block and as stored size. Its body is
          // taken as it stands, without unscrambling.
          rec.stored = rec.alloc = p.u16(off + FIO_FIXREC_SIZE_OFS, "record head");
          rec.body = p.sub(off + FIO_FIXREC_HEAD, rec.stored, "record body");
          off += FIO_FIXREC_HEAD + rec.stored;
          break;
        case FIO_OBJ_EXTERN: {
          const std::uint8_t n = p.u8(off + FIO_EXTREC_LEN_OFS, "external-function record");
          rec.name = std::string(p.sub(off + FIO_EXTREC_HEAD, n, "external-function name").text());
          off += FIO_EXTREC_HEAD + n;
          external(rec);
          break;
        }
        default: unknown_type(rec);
      }
      // External functions are numbered in their own table, so their numbers are not held against
      // those of the objects and functions.
      if (rec.type != FIO_OBJ_EXTERN) claim(rec);
      recs_.push_back(std::move(rec));
    }
  }

  [[noreturn]] static void unknown_type(const record& rec) {
    fail(rec.at,
         fmt("record of unknown type %u: the run-time refuses the file (error 610)", rec.type));
  }

  // A directory entry: the "OBJ" record at `pos`, loaded into a block of `dest` bytes.
  void directory_entry(record& rec, std::uint16_t dest, std::uint32_t pos, bool scrambled) {
    // `pos` counts from the start of the game data, not from the directory, so the head is cut
    // from data_. If it does not lie wholly inside, the throw makes record_list() drop the entry.
    const view head = data_.sub(pos, FIO_OBJREC_HEAD, "the \"OBJ\" record a directory entry names");
    const std::uint8_t type = head.u8(FIO_REC_TYPE_OFS, "");
    if (type != FIO_OBJ_FUNCTION && type != FIO_OBJ_OBJECT)
      fail(head.at, fmt("the directory entry of object %u leads to a record of type %u "
                        "(error 610 when it is loaded)",
                        rec.num, type));
    // A mismatch is only reported. Reading goes on with the type found in the record but the
    // number of the directory, under which the object is then listed.
    if (type != rec.type || head.u16(FIO_REC_NUM_OFS, "") != rec.num)
      defect(head.at, fmt("the directory entry of object %u (type %u) leads to the record of "
                          "object %u (type %u)",
                          rec.num, rec.type, head.u16(FIO_REC_NUM_OFS, ""), type));
    rec.type = type;
    rec.alloc = head.u16(FIO_OBJREC_ALLOC_OFS, "");
    rec.stored = head.u16(FIO_OBJREC_SIZE_OFS, "");
    rec.at = head.at;
    rec.body = body(data_, pos + FIO_OBJREC_HEAD, rec.stored, scrambled, "record body");
    // This must run while rec.alloc still holds the figure from the record head, because it
    // compares that with the stored size. An object with 80 stored bytes and a directory size of
    // 120 passes, and the next line then sets its block to 120.
    sizes_agree(rec, dest);
    rec.alloc = dest;  // the block the cache reserves
  }

  // The loader reads a function with its allocation size and an object with its stored size,
  // into a block of `dest` bytes.
  void sizes_agree(const record& rec, std::uint16_t dest) {
    if (rec.type == FIO_OBJ_FUNCTION && rec.alloc != rec.stored)
      defect(rec.at, fmt("function %u: allocation size %u differs from its stored size %u (the "
                         "run-time loads %u bytes)",
                         rec.num, rec.alloc, rec.stored, rec.alloc));
    // Only for a function can the two sizes lead to different loads. A function with allocation
    // size 100 and stored size 80 gets the first message, and 100 is what is compared with the
    // block.
    const std::uint16_t load = rec.type == FIO_OBJ_FUNCTION ? rec.alloc : rec.stored;
    if (load > dest)
      defect(rec.at, fmt("object %u: %u bytes to load exceed its block of %u (error 613)", rec.num,
                         load, dest));
  }

  // Runs once for each record that is kept and is not an external function. Nothing here throws,
  // so a record with a defect is still added and listed.
  void claim(const record& rec) {
    if (rec.alloc > MCM_MAX_BLOCK)
      defect(rec.at, fmt("object %u: a block of %u bytes is larger than the largest object (%u, "
                         "error 613)",
                         rec.num, rec.alloc, MCM_MAX_BLOCK));
    // A number beyond the table is not entered in numbers_, so it gets this message and not a
    // second one about a repeated record.
    if (rec.num >= OBJECT_TABLE_SIZE)
      defect(rec.at, fmt("object number %u is beyond the object table (0 to %u)", rec.num,
                         OBJECT_TABLE_SIZE - 1));
    else if (!numbers_.insert(rec.num).second)
      defect(rec.at, fmt("object %u has a second record", rec.num));
  }

  // A name is stored only when its number lies inside the table, which keeps the write within
  // c_.externals. A later record with the same number replaces the name. The length test below
  // applies in any case.
  void external(const record& rec) {
    if (!externals_) {
      defect(rec.at, fmt("external function %u before \"EXTCNT\" (error 614)", rec.num));
    } else if (rec.num >= *externals_) {
      defect(rec.at, fmt("external function %u lies beyond the table of %u", rec.num, *externals_));
    } else {
      c_.externals[rec.num] = rec.name;
    }
    if (rec.name.size() > FIO_XFN_NAME_MAX)
      defect(rec.at, fmt("external function %u: a name of %zu bytes does not fit the table's %zu",
                         rec.num, rec.name.size(), FIO_XFN_NAME_MAX));
  }

  // ---- the resource list ----

  void print_resources() {
    put("resources\n");
    const bool dir = flags_ & FIO_FLAG_FST;
    for (const resource& r : res_) {
      std::string note;
      try {
        // When this throws, the defect line is written first and the resource is then still
        // listed, without a note.
        note = resource_note(r, dir);
      } catch (const dump_fail& f) {
        defect(f);
      }
      put(fmt("  0x%08zx  %-9s %6zu bytes%s%s%s\n", r.at, quote(as_bytes(r.name)).c_str(),
              r.payload.size(), r.section ? "  (external-function section)" : "",
              note.empty() ? "" : "  ", note.c_str()));
    }
    if (flags_ & FIO_FLAG_SCRAMBLED)
      put(fmt("  scrambled with seed 0x%02x, increment 0x%02x%s\n", seed_, inc_,
              xsi_ ? "" : " (the defaults: no \"XSI\")"));
  }

  // What the resource list says about one resource; unknown names are defects.
  std::string resource_note(const resource& r, bool dir) {
    // An empty result means there is nothing to add to the name and size. Short payloads of the
    // other kinds are reported through the reads below, which throw.
    const view& p = r.payload;
    // "XSI" and "EXTCNT" were read, and any defect of theirs reported, with the chain.
    if ((r.name == FIO_RES_XSI && p.size() < FIO_XSI_SIZE) ||
        (r.name == FIO_RES_EXTCNT && p.size() < FIO_EXTCNT_SIZE))
      return "damaged";
    if (r.name == FIO_RES_XSI)
      return fmt("seed 0x%02x, increment 0x%02x", p.u8(0, "\"XSI\""), p.u8(1, "\"XSI\""));
    if (r.name == FIO_RES_OBJ) return dir ? "bodies, read through the directory" : "";
    if (r.name == FIO_RES_FST) return dir ? "" : "skipped: the game is not in the directory form";
    if (r.name == FIO_RES_PREINIT) return "preinit " + c_.fn(p.u16(0, "\"PREINIT\""));
    if (r.name == FIO_RES_PRPCNT) return fmt("property count %u", p.u16(0, "\"PRPCNT\""));
    if (r.name == FIO_RES_EXTCNT) {
      std::string s = fmt("external-function table of %u", p.u16(0, "\"EXTCNT\""));
      if (section_pos_)
        s += fmt(", section at position 0x%08x%s", *section_pos_,
                 dir ? "" : " (not visited: the game is not in the directory form)");
      return s;
    }
    if (r.name == FIO_RES_CHRSET) {
      const view id = p.sub(0, FIO_CHRSET_ID_LEN, "\"CHRSET\" identifier");
      const std::uint16_t n = p.u16(FIO_CHRSET_NAMELEN_OFS, "\"CHRSET\" name length");
      // The limit is tested before the name is cut out, so an overlong name is reported as such
      // and not as one that runs past the payload.
      if (n > FIO_CHRSET_NAME_MAX)
        fail(p.at + FIO_CHRSET_NAMELEN_OFS,
             fmt("\"CHRSET\": a name of %u bytes is longer than %zu (error 607)", n,
                 FIO_CHRSET_NAME_MAX));
      return "character set " + quote(id.b) + " " +
             quote(p.sub(FIO_CHRSET_HEAD, n, "\"CHRSET\" name").b);
    }
    if (r.name == FIO_RES_ERRMSG || r.name == FIO_RES_HTMLRES) return "not interpreted";
    if (r.name == FIO_RES_INH || r.name == FIO_RES_VOC || r.name == FIO_RES_REQ ||
        r.name == FIO_RES_FMTSTR || r.name == FIO_RES_CMPD || r.name == FIO_RES_SPECWORD ||
        r.name == FIO_RES_SYMTAB || r.name == FIO_RES_SRC || r.name == FIO_RES_XFCN ||
        r.name == FIO_RES_EOF)
      return "";
    fail(r.at, "unknown resource " + quote(as_bytes(r.name)) +
                   ": the run-time refuses the file (error 609)");
  }

  // ---- objects ----

  void print_records() {
    if (recs_.empty()) return;
    put("objects\n");
    for (const record& rec : recs_) {
      try {
        // The handler stands inside the loop, so a failure in one object costs the rest of that
        // object's listing but not the objects after it.
        print_record(rec);
      } catch (const dump_fail& f) {
        defect(f);
      }
    }
  }

  void print_record(const record& rec) {
    switch (rec.type) {
      case FIO_OBJ_FUNCTION:
        if (!opt_.code) return;
        put(fmt("  function %u%s  (record at 0x%08zx, %u bytes)\n", rec.num,
                c_.obj_label(rec.num).c_str(), rec.at, rec.stored));
        code(rec.body, "    ");
        return;
      case FIO_OBJ_OBJECT:
        put(fmt("  object %u%s  (record at 0x%08zx, %u bytes, block of %u)\n", rec.num,
                c_.obj_label(rec.num).c_str(), rec.at, rec.stored, rec.alloc));
        object_record(rec.body, rec.num);
        return;
      case FIO_OBJ_EXTERN:
        if (opt_.objects)
          put(fmt("  external function %u  %s  (record at 0x%08zx)\n", rec.num,
                  quote(as_bytes(rec.name)).c_str(), rec.at));
        return;
      default: {
        // Loaded as they are, so they may hold anything: an object record when they read as
        // one, else bytes.
        if (!opt_.objects) return;
        put(fmt("  fixed record of type %u, object %u%s  (record at 0x%08zx, %u bytes)\n", rec.type,
                rec.num, c_.obj_label(rec.num).c_str(), rec.at, rec.stored));
        bool is_record = true;
        try {
          // The check serves as a question here, not as a verdict: err_signal only means that the
          // bytes do not form an object record, and they are then shown in hex without counting a
          // defect.
          obj_check_record(c_.ec, OBJ_ERR_BAD_RECORD, rec.body.b);
        } catch (const err_signal&) {
          is_record = false;
        }
        if (is_record) {
          object_record(rec.body, rec.num);
        } else {
          std::string s;
          hex_lines(s, rec.body.b, 0, "    ");
          put(s);
        }
      }
    }
  }

  // An object record: header, superclasses, entries (methods disassembled) and index.
  void object_record(const view& b, std::uint16_t num) {
    // The section is also switched on when only code was asked for, so the lines about the object
    // itself need this test of their own. The entries are walked either way.
    const bool show = opt_.objects;
    if (b.size() < OBJ_HEADER_SIZE)
      fail(b.at, fmt("object %u: a record of %zu bytes is shorter than its %zu-byte header", num,
                     b.size(), OBJ_HEADER_SIZE));
    const std::uint16_t flags = b.u16(OBJ_OFS_FLAGS, ""), nsc = b.u16(OBJ_OFS_NSC, "");
    const std::uint16_t nprop = b.u16(OBJ_OFS_NPROP, ""), free = b.u16(OBJ_OFS_FREE, "");
    const std::uint16_t init_nprop = b.u16(OBJ_OFS_INIT_NPROP, "");
    const std::uint16_t init_free = b.u16(OBJ_OFS_INIT_FREE, "");
    // Offset of the first entry, after the header and two bytes for each superclass. With 3
    // superclasses the entries begin 6 bytes after the header.
    const std::size_t first = OBJ_HEADER_SIZE + 2 * std::size_t{nsc};
    if (show) {
      put("    flags " +
          flags_str(flags, {{OBJ_FLAG_CLASS, "class"}, {OBJ_FLAG_INDEXED, "indexed"}}, 4) + "\n");
      std::string sc;
      for (std::size_t i = 0; i < nsc; ++i)
        sc += (i ? ", " : "") + c_.obj(b.u16(OBJ_HEADER_SIZE + 2 * i, "superclass list"));
      put("    superclasses " + (nsc ? sc : std::string("none")) + "\n");
      put(fmt("    properties %u (initial %u), free offset 0x%04x (initial 0x%04x)\n", nprop,
              init_nprop, free, init_free));
    }
    if (first > b.size())
      fail(b.at + OBJ_OFS_NSC,
           fmt("object %u: %u superclasses run past the record's %zu bytes", num, nsc, b.size()));
    // `free` is the end of the entries. It has to be confirmed before the view below is cut at it
    // and before it serves as the start of the index.
    if (free < first || free > b.size())
      fail(b.at + OBJ_OFS_FREE, fmt("object %u: free offset 0x%04x lies outside the entries "
                                    "(0x%04zx to 0x%04zx)",
                                    num, free, first, b.size()));
    if (init_nprop > nprop || init_free < first || init_free > free)
      defect(b.at + OBJ_OFS_INIT_NPROP,
             fmt("object %u: the initial area (%u entries to 0x%04x) does not lie within the "
                 "entries (%u to 0x%04x)",
                 num, init_nprop, init_free, nprop, free));
    // Remembered so that the run-time's own check at the end is reported only when nothing more
    // exact was found in this record; otherwise one fault would be counted twice.
    const int before = defects_;
    // Cutting the view at the free offset makes entry() measure against that limit, and not
    // against the end of the record, which may also hold an index.
    const view entries = b.sub(0, free, "");
    std::size_t off = first;
    // The entries differ in length, so each one's offset comes from the one before it. If entry()
    // throws, the walk has lost its place and the rest of the object is given up.
    for (std::size_t i = 0; i < nprop; ++i) off = entry(entries, off, i);
    if (show && off < free) put(fmt("    %zu bytes after the last entry\n", free - off));
    if (flags & OBJ_FLAG_INDEXED) index(b, nprop, free, first);
    if (defects_ != before) return;
    try {
      obj_check_record(c_.ec, OBJ_ERR_BAD_RECORD, b.b);
    } catch (const err_signal&) {
      defect(b.at, fmt("object %u: the record fails the run-time's check (error %d)", num,
                       OBJ_ERR_BAD_RECORD));
    }
  }

  // The entry at `off`; returns the offset of the next one.
  std::size_t entry(const view& entries, std::size_t off, std::size_t i) {
    // Two limits are tested, first the header and then the value of the size it names. Either
    // failure is thrown, since without a sound size the next entry cannot be found.
    if (!bytes_fit(entries.size(), off, PROP_HEADER_SIZE))
      fail(entries.at + off, fmt("property entry %zu: its header runs past the free offset 0x%04zx",
                                 i + 1, entries.size()));
    const std::uint16_t num = entries.u16(off + PROP_OFS_NUM, "");
    const std::uint8_t type = entries.u8(off + PROP_OFS_TYPE, "");
    const std::uint16_t size = entries.u16(off + PROP_OFS_SIZE, "");
    const std::uint8_t flags = entries.u8(off + PROP_OFS_FLAGS, "");
    if (!bytes_fit(entries.size(), off + PROP_HEADER_SIZE, size))
      fail(entries.at + off + PROP_OFS_SIZE,
           fmt("%s: a value of %u bytes runs past the free offset 0x%04zx", c_.prop(num).c_str(),
               size, entries.size()));
    const view value = entries.sub(off + PROP_HEADER_SIZE, size, "");
    std::string v;
    std::size_t len = 0;
    // A damaged value does not end the walk: its size has been tested already, so the next entry
    // can still be reached.
    try {
      v = value_str(c_, type, value, len, false);
    } catch (const dump_fail& f) {
      defect(f);
      v = type_name(type) + " (damaged)";
      // Setting the length to the full size keeps the "value size" note off a value that has
      // already been reported as damaged.
      len = size;
    }
    // With only code selected, the entries that hold code still get their line, as a heading for
    // the instructions that follow.
    if (opt_.objects || type == DAT_CODE) {
      std::string notes;
      // Shown when the decoded value uses fewer bytes than the entry sets aside for it.
      if (len < size) notes += fmt(" (value size %u)", size);
      const std::string fl = entry_flags(flags);
      put(fmt("    +%04zx %s %s%s%s\n", off, c_.prop(num).c_str(), v.c_str(), notes.c_str(),
              fl.c_str()));
    }
    if (type == DAT_CODE && opt_.code) code(value, "        ");
    // The step uses the size in the entry's header and not the length decoded from the value,
    // because the next entry follows the full stored size.
    return off + PROP_HEADER_SIZE + size;
  }

  void code(const view& body, const char* indent) {
    std::string s;
    disassemble(s, c_, body, indent);
    put(s);
  }

  std::string entry_flags(std::uint8_t f) const {
    std::string s;
    if (f & PROP_FLAG_INITIAL) s += " initial";
    if (f & PROP_FLAG_SUPERSEDED) s += " superseded";
    if (f & PROP_FLAG_DELETED) s += old_version_ ? " deleted(visible)" : " deleted";
    if (const std::uint8_t rest =
            f & ~(PROP_FLAG_INITIAL | PROP_FLAG_SUPERSEDED | PROP_FLAG_DELETED))
      s += fmt(" flags 0x%02x", rest);
    // Each flag was added with a blank before it. The first blank is dropped and the list put in
    // brackets, so " initial deleted" becomes " [initial deleted]". Without flags the result is
    // empty.
    return s.empty() ? s : " [" + s.substr(1) + "]";
  }

  // The property index: one entry per property, ordered by low byte then high byte, each
  // leading to an entry of its number.
  void index(const view& b, std::uint16_t nprop, std::uint16_t free, std::size_t first) {
    // The index begins at the free offset, right after the entries. If the record is too short for
    // nprop index entries, this throws before any is read.
    const view idx = b.sub(free, OBJ_INDEX_ENTRY * std::size_t{nprop}, "property index");
    std::string s;
    std::uint16_t prev_key = 0;
    for (std::size_t i = 0; i < nprop; ++i) {
      const std::uint16_t num = idx.u16(OBJ_INDEX_ENTRY * i, "");
      const std::uint16_t ofs = idx.u16(OBJ_INDEX_ENTRY * i + 2, "");
      s += fmt("%s%u@+%04x", i ? ", " : "", num, ofs);
      // The bytes are swapped so that a plain comparison gives the index order. Property 0x0201
      // has the key 0x0102 and property 0x0102 the key 0x0201, so 0x0201 comes first. Equal keys
      // are accepted.
      const std::uint16_t key = static_cast<std::uint16_t>(((num & 0xFF) << 8) | (num >> 8));
      if (i && key < prev_key)
        defect(idx.at + OBJ_INDEX_ENTRY * i, fmt("property index: entry %zu (prop %u) is out of "
                                                 "order",
                                                 i + 1, num));
      prev_key = key;
      // The order of the tests matters: the property number is read at `ofs` only after the offset
      // is known to lie among the entries with room for a whole header before `free`.
      if (ofs < first || !bytes_fit(free, ofs, PROP_HEADER_SIZE) || b.u16(ofs, "") != num)
        defect(idx.at + OBJ_INDEX_ENTRY * i,
               fmt("property index: entry %zu (prop %u) does not lead to an entry of prop %u",
                   i + 1, num, num));
    }
    if (opt_.objects) put(fmt("    index at +%04x: %s\n", free, s.c_str()));
  }

  // ---- vocabulary and inheritance ----

  void print_vocab() {
    for (const resource& r : res_) {
      try {
        if (r.name == FIO_RES_VOC) voc(r);
        if (r.name == FIO_RES_INH) inh(r);
      } catch (const dump_fail& f) {
        defect(f);
      }
    }
  }

  void voc(const resource& r) {
    put(fmt("vocabulary  (\"VOC\" at 0x%08zx)\n", r.at));
    const view& p = r.payload;
    std::size_t off = 0;
    while (off < p.size()) {
      // The fixed head holds the two word lengths and is not scrambled, so the lengths can be read
      // before the text is touched.
      const view h = p.sub(off, FIO_VOCREC_HEAD, "vocabulary record");
      const std::uint16_t a = h.u16(FIO_VOCREC_LEN1_OFS, ""), b = h.u16(FIO_VOCREC_LEN2_OFS, "");
      const std::uint16_t pos = h.u16(FIO_VOCREC_POS_OFS, "");
      const std::uint16_t obj = h.u16(FIO_VOCREC_OBJ_OFS, "");
      const std::uint16_t flags = h.u16(FIO_VOCREC_FLAGS_OFS, "");
      // Both words stand next to each other after the head and are unscrambled as one run, then
      // divided. With lengths 4 and 2 the text "lookat" gives "look" and "at". A second length of
      // 0 means a single word.
      view text = p.sub(off + FIO_VOCREC_HEAD, std::size_t{a} + b, "vocabulary record text");
      if (flags_ & FIO_FLAG_SCRAMBLED) text = unscrambled(text, r);
      const char* pn = pos_name(pos);
      std::string words = quote(text.b.first(a));
      if (b) words += " " + quote(text.b.subspan(a));
      put(fmt("  %-11s %s  %s%s\n", pn ? pn : fmt("pos %u", pos).c_str(), words.c_str(),
              c_.obj(obj).c_str(),
              flags ? ("  flags " + flags_str(flags,
                                              {{REL_CLASS, "class"},
                                               {REL_INHERITED, "inherited"},
                                               {REL_ADDED, "added"},
                                               {REL_DELETED, "deleted"}},
                                              2))
                          .c_str()
                    : ""));
      if (a > VOC_WORD_MAX || b > VOC_WORD_MAX)
        defect(h.at, "vocabulary record: a word longer than 255 bytes does not fit the table");
      off += FIO_VOCREC_HEAD + a + b;
    }
  }

  void inh(const resource& r) {
    put(fmt("inheritance  (\"INH\" at 0x%08zx)\n", r.at));
    const view& p = r.payload;
    std::size_t off = 0;
    while (off < p.size()) {
      const view h = p.sub(off, FIO_INHREC_HEAD, "inheritance record");
      const std::uint16_t k = h.u16(FIO_INHREC_COUNT_OFS, "");
      // Cut to the full size first, so that the superclass numbers in the loop below are known to
      // lie inside the record. Its size is also the step to the next one.
      const view rec = p.sub(off, fio_inhrec_size(k), "inheritance record superclasses");
      const std::uint16_t obj = h.u16(FIO_INHREC_OBJ_OFS, "");
      // The set is shared by all the "INH" resources, so a repeat in a later one is found too. A
      // number beyond the limit is reported but not entered.
      if (obj >= VOC_OBJ_LIMIT)
        defect(h.at, fmt("inheritance record of object %u, beyond the object table (0 to %u)", obj,
                         VOC_OBJ_LIMIT - 1));
      else if (!inh_objs_.insert(obj).second)
        defect(h.at, fmt("a second inheritance record for object %u", obj));
      std::string sc;
      for (std::size_t i = 0; i < k; ++i)
        sc += (i ? ", " : "") + c_.obj(rec.u16(FIO_INHREC_HEAD + 2 * i, ""));
      put(fmt("  %s  flags %s  location %s  inherited location %s  superclasses %s\n",
              c_.obj(obj).c_str(),
              flags_str(h.u8(FIO_INHREC_FLAGS_OFS, ""),
                        {{OBJREC_CLASS, "class"},
                         {OBJREC_VOCAB_INHERITED, "vocabulary inherited"},
                         {OBJREC_OWN_LOC, "own location"},
                         {OBJREC_DYNAMIC, "dynamic"}},
                        2)
                  .c_str(),
              c_.obj(h.u16(FIO_INHREC_LOC_OFS, "")).c_str(),
              c_.obj(h.u16(FIO_INHREC_ILOC_OFS, "")).c_str(), k ? sc.c_str() : "none"));
      off += rec.size();
    }
  }

  // For the vocabulary and the tables, which use the values in force at their place in the chain.
  // body() passes the last values instead, so the two must not be exchanged.
  view unscrambled(const view& v, const resource& r) { return unscrambled(v, r.seed, r.inc); }

  // ---- tables ----

  void print_tables() {
    // Follows the order of the chain, so an "XFCN" is reported only when no "EXTCNT" stands before
    // it in res_. The resource is listed all the same.
    bool have_table = false;  // "EXTCNT" has been read
    for (const resource& r : res_) {
      try {
        have_table = have_table || r.name == FIO_RES_EXTCNT;
        if (r.name == FIO_RES_XFCN && !have_table)
          defect(r.at, "\"XFCN\" before \"EXTCNT\" (error 614)");
        if (r.name == FIO_RES_REQ)
          req(r);
        else if (r.name == FIO_RES_FMTSTR)
          table(r, "format strings", &dumper::fmtstr_entry);
        else if (r.name == FIO_RES_CMPD)
          table(r, "compound words", &dumper::cmpd_entry);
        else if (r.name == FIO_RES_SPECWORD)
          table(r, "special words", &dumper::specword_entry);
        else if (r.name == FIO_RES_XFCN)
          xfcn(r);
        else if (r.name == FIO_RES_SYMTAB)
          symtab(r);
        else if (r.name == FIO_RES_SRC)
          src(r);
      } catch (const dump_fail& f) {
        defect(f);
      }
    }
    // Comes from the table that records() filled, so it needs that pass to have run. Numbers for
    // which no name was stored stay empty and are shown as such.
    if (externals_ && !c_.externals.empty()) {
      put("external functions\n");
      for (std::size_t i = 0; i < c_.externals.size(); ++i)
        put(fmt(
            "  %zu  %s\n", i,
            c_.externals[i].empty() ? "(no record)" : quote(as_bytes(c_.externals[i])).c_str()));
    }
  }

  void req(const resource& r) {
    const view& p = r.payload;
    put(fmt("game interface  (\"REQ\" at 0x%08zx, %zu words)\n", r.at, p.size() / 2));
    if (p.size() < FIO_REQ_MIN_BYTES)
      defect(p.at, fmt("\"REQ\": %zu bytes, fewer than the %zu always read", p.size(),
                       FIO_REQ_MIN_BYTES));
    for (std::size_t k = 0; k < FIO_REQ_WORDS; ++k) {
      // The slot must be reached by the length asked for it, and its two bytes must be there: slot
      // 3 is bytes 6 and 7. The second test keeps the read below in bounds whatever the first one
      // allows.
      const bool present = p.size() >= fio_req_min_bytes(k) && bytes_fit(p.size(), 2 * k, 2);
      put(fmt("  %-21s %s\n", FIO_REQ_NAMES[k].data(),
              present ? c_.obj(p.u16(2 * k, "")).c_str() : "absent"));
    }
    if (p.size() > FIO_REQ_MAX_BYTES)
      put(fmt("  (%zu bytes past the last slot are ignored)\n", p.size() - FIO_REQ_MAX_BYTES));
  }

  using entry_fn = std::size_t (dumper::*)(const view& t, std::size_t off);

  // A table resource: u16 length, then the table (unscrambled when the game is).
  void table(const resource& r, const char* title, entry_fn each) {
    put(fmt("%s  (%s at 0x%08zx)\n", title, quote(as_bytes(r.name)).c_str(), r.at));
    const std::uint16_t n = r.payload.u16(0, "table length");
    if (!bytes_fit(r.payload.size(), FIO_TABLE_HEAD, n))
      fail(r.payload.at, fmt("%s: table length %u runs past the resource's %zu bytes",
                             quote(as_bytes(r.name)).c_str(), n, r.payload.size()));
    // The length field is read as it stands; only the table after it is unscrambled. Bytes after
    // the table's stated length are not looked at.
    view t = r.payload.sub(FIO_TABLE_HEAD, n, "table");
    if (flags_ & FIO_FLAG_SCRAMBLED) t = unscrambled(t, r);
    // `each` lists one entry and returns the offset of the next. An entry function must return
    // more than it was given, or this loop would not end; the three used here add at least 2.
    std::size_t off = 0;
    while (off < t.size()) off = (this->*each)(t, off);
  }

  // A counted string: u16 length counting itself, then the text.
  view counted(const view& t, std::size_t off, const char* what) {
    const std::uint16_t n = t.u16(off, what);
    // A field below 2 would make the subtraction on the next line wrap round to a huge length. A
    // field of 6 stands for 4 bytes of text.
    if (n < 2) fail(t.at + off, fmt("%s: length field %u is below 2", what, n));
    return t.sub(off + 2, n - 2u, what);
  }

  std::size_t fmtstr_entry(const view& t, std::size_t off) {
    const std::uint16_t prop = t.u16(off, "format string");
    const view name = counted(t, off + 2, "format string name");
    put("  %" + std::string(name.text()) + "%  " + c_.prop(prop) + "\n");
    // The 4 are the property number and the length field, two bytes each. A name of 4 bytes puts
    // the next entry at off + 8.
    return off + 4 + name.size();
  }

  std::size_t cmpd_entry(const view& t, std::size_t off) {
    const view a = counted(t, off, "compound word");
    const view b = counted(t, off + 2 + a.size(), "compound word");
    // The offset skips two length fields and two texts. For "pick", "up", "take" the words start
    // at off, off + 6 and off + 10, and the next entry at off + 16.
    const view c = counted(t, off + 4 + a.size() + b.size(), "compound word");
    put("  " + quote(a.b) + " " + quote(b.b) + " -> " + quote(c.b) + "\n");
    return off + 6 + a.size() + b.size() + c.size();
  }

  std::size_t specword_entry(const view& t, std::size_t off) {
    const std::uint8_t code = t.u8(off, "special word");
    // One byte of code, one byte of length, then the word. Unlike counted(), this length does not
    // include itself.
    const view w = t.sub(off + 2, t.u8(off + 1, "special word"), "special word");
    put("  " + quote(bytes(&code, 1)) + " " + quote(w.b) + "\n");
    return off + 2 + w.size();
  }

  void xfcn(const resource& r) {
    const view& p = r.payload;
    const std::uint16_t code = p.u16(FIO_XFCN_CODE_LEN_OFS, "\"XFCN\"");
    const view name =
        p.sub(FIO_XFCN_HEAD, p.u8(FIO_XFCN_NAME_LEN_OFS, "\"XFCN\""), "\"XFCN\" name");
    // The result is dropped on purpose: the call is there to throw when the stated code length
    // runs past the payload.
    p.sub(FIO_XFCN_HEAD + name.size(), code, "\"XFCN\" code");
    bool known = false;
    // Compares with the names stored by records(), so the whole external-function table is known
    // here, wherever in the chain the records stood.
    for (const std::string& x : c_.externals) known = known || x == name.text();
    put(fmt("embedded external code  (\"XFCN\" at 0x%08zx)  %s, %u bytes, never run%s\n", r.at,
            quote(name.b).c_str(), code, known ? "" : " (no external function of this name)"));
  }

  // The listing of a symbol table read by read_symbols, and its defects: a kind that is not
  // known, an object or function number without a record of that kind, a second name for a
  // number, a record cut off by the end of the resource.
  void symtab(const resource& r) {
    put(fmt("symbols  (\"SYMTAB\" at 0x%08zx)\n", r.at));
    // The search cannot come back empty: read_symbols() adds an element for each "SYMTAB" in res_,
    // even for a damaged one, with the same offset. `t` is used below without a test for that
    // reason.
    const auto t = std::find_if(symtabs_.begin(), symtabs_.end(),
                                [&](const symtab_read& s) { return s.at == r.at; });
    std::map<std::uint16_t, std::uint8_t> types;  // the record type of each number
    // emplace() keeps the first entry, so when an object has two records the first decides its
    // type. External functions are left out, as their numbers belong to another table.
    for (const record& rec : recs_)
      if (rec.type != FIO_OBJ_EXTERN) types.emplace(rec.num, rec.type);
    for (const symbol& s : t->syms) {
      const char* kind = s.kind == WR_SYM_FUNCTION   ? "function"
                         : s.kind == WR_SYM_OBJECT   ? "object"
                         : s.kind == WR_SYM_PROPERTY ? "property"
                                                     : nullptr;
      put(fmt("  %-9s %5u  %s\n", kind ? kind : fmt("kind %u", s.kind).c_str(), s.num,
              s.name.c_str()));
      if (!kind) {
        defect(s.at, fmt("symbol %s: unknown kind %u", s.name.c_str(), s.kind));
        continue;
      }
      const bool prop = s.kind == WR_SYM_PROPERTY;
      // Objects and functions share one set of numbers, properties have another. Both maps are
      // members, so a second name is found even when it stands in a later symbol table.
      const auto [first, fresh] = (prop ? named_props_ : named_objs_).emplace(s.num, s.name);
      if (!fresh)
        defect(s.at, fmt("symbol %s: a second name for %s %u (first %s)", s.name.c_str(),
                         prop ? "property" : "object", s.num, first->second.c_str()));
      // Properties have no records of their own, so the tests that follow do not apply to them.
      if (prop) continue;
      const auto type = types.find(s.num);
      if (type == types.end())
        defect(s.at,
               fmt("symbol %s names %s %u, which has no record", s.name.c_str(), kind, s.num));
      else if ((type->second == FIO_OBJ_FUNCTION) != (s.kind == WR_SYM_FUNCTION))
        defect(s.at, fmt("symbol %s names %s %u, whose record is %s", s.name.c_str(), kind, s.num,
                         type->second == FIO_OBJ_FUNCTION ? "a function" : "an object"));
    }
    // Kept back until here, so that the symbols read before the damage are listed first.
    if (t->cut) defect(*t->cut);
  }

  // Reads every symbol table of the chain, before anything is listed, so that the listing can
  // show the names; its defects are reported where the table is listed.
  void read_symbols() {
    bool any = false;
    for (const resource& r : res_) {
      if (r.name != FIO_RES_SYMTAB) continue;
      any = true;
      // Added before anything is read, so that symtab() finds an element even if the first record
      // fails.
      symtab_read& t = symtabs_.emplace_back();
      t.at = r.at;
      const view& p = r.payload;
      try {
        for (std::size_t off = 0; off < p.size();) {
          const std::uint8_t n = p.u8(off, "symbol");
          // A name length of zero marks the end of the table; bytes after it are not read. The end
          // of the payload ends it as well.
          if (n == 0) break;
          const view head = p.sub(off, WR_SYM_HEAD, "symbol record");
          const view name = p.sub(off + WR_SYM_HEAD, n, "symbol name");
          t.syms.push_back(symbol{head.at, head.u8(WR_SYM_KIND_OFS, ""),
                                  head.u16(WR_SYM_NUM_OFS, ""), shown_name(name.text())});
          off += WR_SYM_HEAD + n;
        }
      } catch (const dump_fail& f) {
        // Stored and not reported now, because the defect belongs in the tables section, and this
        // pass runs before any section is switched on for it.
        t.cut = f;
      }
      // The table has been read by now, so its listing and its defects are the same with names
      // switched off; only the labels elsewhere do without them.
      if (opt_.symbols == dump_options::symbol_names::off) continue;
      for (const symbol& s : t.syms) {
        // emplace() leaves an existing name alone, so the first name in chain order is used as the
        // label. That is also the one symtab() calls the first.
        if (s.kind == WR_SYM_PROPERTY) c_.prop_names.emplace(s.num, s.name);
        if (s.kind == WR_SYM_FUNCTION || s.kind == WR_SYM_OBJECT)
          c_.obj_names.emplace(s.num, s.name);
      }
    }
    // Only a hint for the user. It does not go through defect(), so the result of the dump is
    // unchanged.
    if (!any && opt_.symbols == dump_options::symbol_names::required && opt_.err)
      std::fprintf(opt_.err,
                   "%.*s: no symbol table: objects, functions and properties are shown by number "
                   "(build the game with mkgame --symbols for their names)\n",
                   static_cast<int>(name_.size()), name_.data());
  }

  // A name as the listing shows it: as it stands when it is made of letters, digits and
  // underscores, quoted otherwise.
  static std::string shown_name(std::string_view n) {
    // Written out as ranges because the character tests of the C library depend on the locale and
    // must not be given negative values.
    const bool plain = std::all_of(n.begin(), n.end(), [](char ch) {
      return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
             ch == '_';
    });
    return plain ? std::string(n) : quote(as_bytes(n));
  }

  void src(const resource& r) {
    // Line records come in pages of 4096 bytes, 1024 records of 4 bytes each.
    constexpr std::size_t PAGE = 4096, PER_PAGE = 1024;
    put(fmt("source files  (\"SRC\" at 0x%08zx)\n", r.at));
    const view& p = r.payload;
    // A record has its name length at byte 1, the number of lines at bytes 2 to 5 and the name
    // from byte 6. The line records follow in whole pages.
    std::size_t off = 0;
    while (off < p.size()) {
      const std::uint8_t n = p.u8(off + 1, "source-file record");
      const std::uint32_t count = p.u32(off + 2, "source-file record");
      const view name = p.sub(off + 6, n, "source-file name");
      // Rounds up to whole pages: 1024 lines need one page, while 1025 give 2048 / 1024 = 2 pages,
      // or 8192 bytes. A count of 0 needs none. The count is widened first so that the addition
      // does not wrap at 32 bits.
      const std::size_t pages = (std::size_t{count} + PER_PAGE - 1) / PER_PAGE;
      // Called for its range test alone. It also makes sure that the step to the next record stays
      // inside the payload.
      p.sub(off + 6 + n, pages * PAGE, "source-file line records");
      put(fmt("  %s  %u line records\n", quote(name.b).c_str(), count));
      off += 6 + n + pages * PAGE;
    }
  }

  bytes file_;
  std::string_view name_;
  std::FILE* out_;
  const dump_options& opt_;
  // Holds the names and the external-function table that the formatting calls look up. It is
  // filled during the dump, so a label written too early would show only a number.
  ctx c_;
  std::string text_;
  int defects_ = 0;
  bool on_ = true;  // the section being read is shown

  view data_;  // the game data: the whole file, or the "MGAM" payload
  std::uint16_t flags_ = 0;
  bool old_version_ = false;
  // These change as the chain is walked. Once chain() is done they hold the values of the last
  // "XSI", or the defaults, and body() relies on that.
  std::uint8_t seed_ = FIO_SCRAMBLE_SEED, inc_ = FIO_SCRAMBLE_INC;
  bool xsi_ = false;
  // A position in the game data, like the links of the chain; data_.at must be added to compare it
  // with a resource's `at`.
  std::optional<std::uint32_t> section_pos_;
  std::vector<resource> res_;               // in the order the run-time reads them
  std::optional<std::uint16_t> externals_;  // the table's size, once "EXTCNT" is read
  std::vector<record> recs_;
  std::set<std::uint16_t> numbers_;   // objects with a body record
  std::set<std::uint16_t> inh_objs_;  // objects with an inheritance record
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> copies_;  // unscrambled bytes

  struct symbol {
    std::size_t at = 0;  // file offset of the record
    std::uint8_t kind = 0;
    std::uint16_t num = 0;
    std::string name;  // as the listing shows it
  };
  struct symtab_read {
    // Also the key by which symtab() finds the table that belongs to a resource.
    std::size_t at = 0;  // file offset of the resource header
    std::vector<symbol> syms;
    std::optional<dump_fail> cut;  // a record that runs past the resource
  };
  std::vector<symtab_read> symtabs_;
  // Numbers named so far in the listing of the symbol tables, with their first names.
  std::map<std::uint16_t, std::string> named_objs_, named_props_;
};

}  // namespace

}  // namespace dmp

// Returns 0 when no defect was found and 1 otherwise. The dumper lives only for this call, so the
// caller's bytes need not last any longer.
int dump_bytes(std::span<const std::uint8_t> file, std::string_view name, std::FILE* out,
               const dump_options& opt) {
  return dmp::dumper(file, name, out, opt).run();
}

int dump_game(const std::string& path, std::FILE* out, const dump_options& opt) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> data;
  // A file that cannot be opened leaves the stream failed but not at its end, which the next test
  // turns into a message and a result of 1. An empty file passes and is reported by locate() as
  // not being a game.
  if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    if (opt.err) std::fprintf(opt.err, "%s: cannot read the file\n", path.c_str());
    return 1;
  }
  return dump_bytes(data, path, out, opt);
}

}  // namespace lumo
