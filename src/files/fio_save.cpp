// fio_save: writing, checking and restoring saved games.
#include "files/fio_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "console/os_sys.h"
#include "errors/err.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "vocab/exe_tab.h"
#include "vocab/voc.h"
#include "vocab/voccx.h"

namespace lumo {

namespace {

// The tables in the order the file holds them.
constexpr int SAVE_TABLES[] = {EXE_DAEMONS, EXE_FUSES, EXE_NOTIFIERS};

// A saved game holds every relation at most once, so no sound file has more vocabulary records
// than the table can hold relations.
constexpr std::size_t SAVE_MAX_WORDS = std::size_t{VOC_REL_PAGES} * VOC_RELS_PER_PAGE;

// The parser's object record counts superclasses in one byte.
constexpr std::size_t SAVE_MAX_SUPERS = 0xFF;

// Whether a daemon's or fuse's argument of `type` can be restored: the types a slot can hold
// (anything but a string or list, whose heap block would be gone) whose data the file carries
// or that have none. A notifier's argument is never used.
bool slot_type_ok(int table, std::uint8_t type) {
  if (table == EXE_NOTIFIERS) return true;
  switch (type) {
    case DAT_NUMBER:
    case DAT_OBJECT:
    case DAT_NIL:
    case DAT_TRUE:
    case DAT_FNPTR:
    case DAT_PROPPTR: return true;
    default: return false;
  }
}

// ---- building a saved game in memory ----

struct out_buf {
  std::vector<std::uint8_t> b;

  void put(const void* data, std::size_t n) {
    const std::size_t at = b.size();
    b.resize(at + n);
    if (n) std::memcpy(b.data() + at, data, n);
  }
  void u8(std::uint8_t v) { b.push_back(v); }
  void u16(std::uint16_t v) {
    std::uint8_t t[2];
    st_u16(t, v);
    put(t, 2);
  }
  void u32(std::uint32_t v) {
    std::uint8_t t[4];
    st_u32(t, v);
    put(t, 4);
  }
  void text(std::string_view s) { put(s.data(), s.size()); }
  void obj_head(std::uint8_t kind, mcmon obj, std::uint16_t a, std::uint16_t b2) {
    u8(kind);
    u16(obj);
    u16(a);
    u16(b2);
  }
};

// The object records: every object the parser knows that has ever been in memory (the others
// are as the game file has them), in ascending number.
void put_objects(out_buf& o, voccx& vcx) {
  mcmcl& cl = *vcx.voccxmem;
  errcx& ec = *vcx.voccxerr;
  for (std::uint32_t n = 0; n < VOC_OBJ_LIMIT; ++n) {
    const mcmon obj = static_cast<mcmon>(n);
    const voc_obj* rec = voc_objrec(vcx, obj);
    if (!rec || !(mcm_objflg(cl, obj) & (MCMO_DIRTY | MCMO_LOADED))) continue;
    mcm_lock_guard g(cl, obj);
    const bytes r = g.span();
    const std::uint16_t free = rd_u16(ec, OBJ_ERR_BAD_RECORD, r, OBJ_OFS_FREE);
    if (rec->flags & OBJREC_DYNAMIC) {
      // Its record up to the free offset; the index, if any, is rebuilt on restore.
      const bytes data = rd_span(ec, OBJ_ERR_BAD_RECORD, r, 0, free);
      o.obj_head(FIO_SAVE_OBJ_NEW, obj, free, 0);
      o.put(data.data(), data.size());
      continue;
    }
    const std::uint16_t init_free = rd_u16(ec, OBJ_ERR_BAD_RECORD, r, OBJ_OFS_INIT_FREE);
    const std::uint16_t nprop = rd_u16(ec, OBJ_ERR_BAD_RECORD, r, OBJ_OFS_NPROP);
    const std::uint16_t init_nprop = rd_u16(ec, OBJ_ERR_BAD_RECORD, r, OBJ_OFS_INIT_NPROP);
    const bool indexed = rd_u16(ec, OBJ_ERR_BAD_RECORD, r, OBJ_OFS_FLAGS) & OBJ_FLAG_INDEXED;
    if (free < init_free) bytes_fail(ec, OBJ_ERR_BAD_RECORD);
    // An object as loaded is left out, indexed or not, so that what the cache happens to hold
    // makes no difference to the bytes: a restore reverts it all the same.
    if (free == init_free && nprop == init_nprop) continue;
    const std::size_t len = std::size_t{free} - init_free + (indexed ? OBJ_INDEX_ENTRY * nprop : 0);
    // The object holds these bytes, so their count fits its 16-bit size.
    const bytes data = rd_span(ec, OBJ_ERR_BAD_RECORD, r, init_free, len);
    o.obj_head(FIO_SAVE_OBJ_CHANGED, obj, nprop, static_cast<std::uint16_t>(len));
    o.put(data.data(), data.size());
  }
  o.obj_head(FIO_SAVE_OBJ_CHANGED, FIO_SAVE_END, 0, 0);
}

// One table: a record per slot in use, then the end record.
void put_table(out_buf& o, voccx& vcx, int table) {
  const std::span<voc_slot> slots = exe_table(vcx, table);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const voc_slot& s = slots[i];
    if (s.owner == MCMONINV) continue;
    o.u16(static_cast<std::uint16_t>(i));
    o.u16(s.owner);
    o.u8(s.argtyp);
    switch (s.argtyp) {
      case DAT_NUMBER: o.u32(static_cast<std::uint32_t>(s.argval)); break;
      case DAT_OBJECT:
      case DAT_FNPTR:
      case DAT_PROPPTR:
        o.u16(static_cast<std::uint16_t>(s.argval));
        o.u16(0);
        break;
      default: o.u32(0); break;
    }
    o.u16(s.prop);
    // The format keeps 16 bits of the count.
    o.u16(static_cast<std::uint16_t>(s.turns));
  }
  o.u16(FIO_SAVE_END);
  const std::uint8_t zeros[FIO_SAVE_SLOT_SIZE - 2] = {};
  o.put(zeros, sizeof zeros);
}

// The words added or deleted during play, in the table's own order.
void put_words(out_buf& o, voccx& vcx) {
  voc_each(
      vcx, MCMONINV,
      [](void* data, const voc_word& w, const voc_rel& r) {
        if (!(r.flags & (REL_ADDED | REL_DELETED))) return;
        out_buf& ob = *static_cast<out_buf*>(data);
        ob.u8(r.pos);
        ob.u8(r.flags);
        ob.u16(w.len1);
        ob.u16(w.len2);
        ob.u16(r.obj);
        ob.text(w.word1());
        ob.text(w.word2());
      },
      &o);
  o.put("\0\0\0\0\0\0", 6);
  o.u16(FIO_SAVE_END);
}

// ---- writing a file without losing the one it replaces ----

// Writes `data` to the open file and closes it; false when any step failed.
bool write_and_close(std::FILE* fp, bytes data, bool sync) {
  bool ok = std::fwrite(data.data(), 1, data.size(), fp) == data.size();
  ok = std::fflush(fp) == 0 && ok;
  if (sync) ok = ::fsync(::fileno(fp)) == 0 && ok;
  ok = std::fclose(fp) == 0 && ok;
  return ok;
}

constexpr const char* SAVE_TEMP_PREFIX = ".sav.";  // a new saved game before it is in place

// True when the file at `path` begins as a saved game does (either signature), so that a
// temporary file left by an interrupted save is told from anything else of that name.
bool looks_like_save(const std::string& path) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return false;
  char head[FIO_SAVE_NAME_SIGNATURE.size()];
  const std::size_t n = std::fread(head, 1, sizeof head, fp);
  std::fclose(fp);
  const std::string_view got(head, n);
  return got.starts_with(FIO_SAVE_SIGNATURE) || got.starts_with(FIO_SAVE_NAME_SIGNATURE);
}

// Removes the temporary files that saves interrupted before (killed while writing) left in
// `dir`: names ".sav." and six characters, regular files that hold a saved game's beginning.
void remove_stale_temps(const std::string& dir) {
  char name[OS_MAXPATH];
  bool is_dir = false;
  const std::string pattern = std::string(SAVE_TEMP_PREFIX) + "??????";
  for (os_dir* d = os_dir_open(dir.c_str(), pattern.c_str(), name, sizeof name, &is_dir); d;
       d = os_dir_next(d, name, sizeof name, &is_dir)) {
    const std::string path = dir + name;
    struct stat st;
    if (!is_dir && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && looks_like_save(path))
      ::unlink(path.c_str());
  }
}

// A new file for the saved game in directory `dir` (with its "/", or empty): unnamed where the
// file system allows it (so that a save killed while writing leaves nothing), else under a
// temporary name. Returns the descriptor, or -1; `temp` receives the temporary name, if any.
int open_new_save(const std::string& dir, mode_t mode, std::string& temp) {
  temp.clear();
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  temp = dir + SAVE_TEMP_PREFIX + "XXXXXX";
  const int tfd = ::mkstemp(temp.data());
  if (tfd >= 0) ::fchmod(tfd, mode);
  return tfd;
}

// Gives the written file its name `target`, replacing what was there in one step.
bool put_in_place(int fd, const std::string& dir, std::string& temp, const std::string& target) {
  if (temp.empty()) {
    // An unnamed file gets a temporary name only now that it is whole, then the target's.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int tries = 0; tries < 100 && temp.empty(); ++tries) {
      char tail[32];
      std::snprintf(tail, sizeof tail, "%s%06x", SAVE_TEMP_PREFIX,
                    static_cast<unsigned>((::getpid() * 7919 + tries) & 0xFFFFFF));
      const std::string candidate = dir + tail;
      if (::linkat(AT_FDCWD, self, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
        temp = candidate;
      else if (errno != EEXIST)
        return false;
    }
    if (temp.empty()) return false;
  }
  return ::rename(temp.c_str(), target.c_str()) == 0;
}

// Puts `data` into the file `fname`, replacing it in one step, so that the old file stays
// whole until the new one is: the new file is written in the same directory (unnamed where the
// file system allows it, and temporary files left by interrupted saves are removed first),
// then takes the target's name. A symbolic link is followed (the link stays, its target is
// replaced). A target that is no regular file (a device, a pipe) or that the player may not
// write is refused, never replaced or waited on. Returns 0, or the failure's number.
int write_replacing(const char* fname, bytes data) {
  std::string target = fname;
  struct stat st;
  if (::lstat(fname, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(fname, nullptr)) {
      target = real;
      std::free(real);
    }
  }
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0) return FIO_ERR_SAVE_OPEN;
    mode = st.st_mode & 07777;  // a replaced saved game keeps its permissions
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;  // what creating it directly would have given
  }

  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  remove_stale_temps(dir);
  std::string temp;
  const int fd = open_new_save(dir, mode, temp);
  if (fd < 0) return FIO_ERR_SAVE_OPEN;
  std::FILE* fp = ::fdopen(::dup(fd), "wb");
  bool ok = fp && write_and_close(fp, data, true) && put_in_place(fd, dir, temp, target);
  ::close(fd);
  if (!ok) {
    if (!temp.empty()) ::unlink(temp.c_str());
    return fp ? FIO_ERR_SAVE_WRITE : FIO_ERR_SAVE_OPEN;
  }
  return 0;
}

// ---- reading a saved game ----

// The CRC-32 (IEEE polynomial, reflected) of `n` bytes, continuing from `crc`.
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Reads from the file, with the first bytes read ahead (the look for a game-name block) given
// back first.
struct in_file {
  std::FILE* fp;
  std::uint8_t ahead[FIO_SAVE_NAME_HEAD] = {};
  std::size_t nahead = 0, pos = 0;

  std::uint32_t sum = 0;  // CRC-32 of the bytes taken so far

  // Up to `n` bytes into `dst`; how many came.
  std::size_t get_some(std::uint8_t* dst, std::size_t n) {
    std::size_t got = 0;
    while (got < n && pos < nahead) dst[got++] = ahead[pos++];
    if (got < n) got += std::fread(dst + got, 1, n - got, fp);
    return got;
  }
  // As get_some, the bytes counted into the sum.
  std::size_t take(std::uint8_t* dst, std::size_t n) {
    const std::size_t got = get_some(dst, n);
    sum = crc32(sum, dst, got);
    return got;
  }
  bool get(std::uint8_t* dst, std::size_t n) { return take(dst, n) == n; }
  // After the saved game's end: false when an integrity block follows whose sum is not that
  // of the bytes before it, or one cut short (what follows begins as the tag does). Anything
  // else after the end is ignored, as before.
  bool sum_matches() {
    std::uint8_t block[FIO_SAVE_SUM_SIZE];
    const std::uint32_t before = sum;
    const std::size_t got = get_some(block, sizeof block);
    const std::size_t tag = std::min(got, FIO_SAVE_SUM_TAG.size());
    if (got == 0 || std::memcmp(block, FIO_SAVE_SUM_TAG.data(), tag) != 0) return true;
    return got == sizeof block && ld_u32(block + FIO_SAVE_SUM_TAG.size()) == before;
  }
  // Reads the game-name block if the file starts with one (`name` receives the name; false
  // when the file ends inside the block); otherwise the bytes looked at are given back to the
  // next reads and `name` stays empty.
  bool name_block(std::optional<std::string>& name) {
    nahead = get_some(ahead, FIO_SAVE_NAME_HEAD);  // summed only when taken again below
    pos = 0;
    if (nahead < FIO_SAVE_NAME_HEAD ||
        std::memcmp(ahead, FIO_SAVE_NAME_SIGNATURE.data(), FIO_SAVE_NAME_SIGNATURE.size()) != 0)
      return true;
    pos = nahead;
    // The name block is not part of the sum: the saved game proper begins after it.
    std::string text(ld_u16(ahead + FIO_SAVE_NAME_LEN_OFS), '\0');
    if (get_some(reinterpret_cast<std::uint8_t*>(text.data()), text.size()) != text.size())
      return false;
    name = std::move(text);
    return true;
  }
};

// A saved game as read from its file, before anything is applied.
struct saved_object {
  bool made = false;  // made during play (kind 1), else changed since loading
  mcmon num = MCMONINV;
  std::uint16_t nprop = 0;  // changed objects: the property count to set
  std::vector<std::uint8_t> data;
};
struct saved_slot {
  int table = 0;
  std::uint16_t idx = 0;
  voc_slot slot;
};
struct saved_word {
  std::uint8_t pos = 0, flags = 0;
  mcmon obj = MCMONINV;
  std::string w1, w2;
};
struct saved_game {
  std::vector<saved_object> objects;
  std::vector<saved_slot> slots;
  std::vector<saved_word> words;
  bool has_me = false;
  mcmon me = MCMONINV;
  // Per object number: 1 made during play, 2 changed, 0 not in the file.
  std::vector<std::uint8_t> in_file = std::vector<std::uint8_t>(VOC_OBJ_LIMIT, 0);
};

constexpr std::uint8_t IN_FILE_MADE = 1;
constexpr std::uint8_t IN_FILE_CHANGED = 2;

[[noreturn]] void bad(errcx& ec, int number) { err_throw(ec, ERR_FAC_MORV, number); }

void need(errcx& ec, in_file& in, std::uint8_t* dst, std::size_t n) {
  if (!in.get(dst, n)) bad(ec, FIO_ERR_READ);
}

std::vector<std::uint8_t> need_bytes(errcx& ec, in_file& in, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  need(ec, in, v.data(), n);
  return v;
}

// Reads the header's signature: 0, FIO_ERR_HEADER when the file holds no saved game there
// (nothing, or other bytes), FIO_ERR_READ when it ends inside the signature.
int signature_fault(in_file& in) {
  std::uint8_t sig[FIO_SAVE_SIG_LEN];
  const std::size_t got = in.take(sig, sizeof sig);
  if (got == 0 || std::memcmp(sig, FIO_SAVE_SIGNATURE.data(), got) != 0) return FIO_ERR_HEADER;
  return got < sizeof sig ? FIO_ERR_READ : 0;
}

// Reads the whole file and checks what can be checked without the game: signatures, version,
// timestamp, record structure, object numbers, slot indexes, word lengths. Errors: 607 (the
// file ends early or a record cannot be right), 608, 611.
saved_game read_saved(voccx& vcx, in_file& in, const fiolcx& ld) {
  errcx& ec = *vcx.voccxerr;
  saved_game sg;
  std::optional<std::string> game;
  if (!in.name_block(game)) bad(ec, FIO_ERR_READ);

  if (const int fault = signature_fault(in)) bad(ec, fault);
  std::uint8_t ver[FIO_SAVE_VER_LEN];
  need(ec, in, ver, sizeof ver);
  const std::string_view v(reinterpret_cast<const char*>(ver), FIO_SAVE_VER_LEN - 1);
  if (ver[FIO_SAVE_VER_LEN - 1] != 0 || (v != FIO_SAVE_VERSION && v != FIO_SAVE_VERSION_OLD))
    bad(ec, FIO_ERR_VERSION);
  sg.has_me = v == FIO_SAVE_VERSION;
  std::uint8_t stamp[FIO_HDR_TIME_LEN];
  need(ec, in, stamp, sizeof stamp);
  if (std::memcmp(stamp, ld.fiolcxts, sizeof stamp) != 0) bad(ec, FIO_ERR_VERSION);

  for (;;) {
    std::uint8_t h[FIO_SAVE_OBJ_HEAD];
    need(ec, in, h, sizeof h);
    saved_object o;
    o.num = ld_u16(h + FIO_SAVE_OBJ_NUM_OFS);
    if (o.num == FIO_SAVE_END) break;
    // Every object at most once, and only numbers the parser's table can hold.
    if (o.num >= VOC_OBJ_LIMIT || sg.in_file[o.num]) bad(ec, FIO_ERR_READ);
    o.made = h[FIO_SAVE_OBJ_KIND_OFS] == FIO_SAVE_OBJ_NEW;
    const std::uint16_t a = ld_u16(h + FIO_SAVE_OBJ_A_OFS);
    if (o.made) {
      o.data = need_bytes(ec, in, a);
    } else {
      o.nprop = a;
      o.data = need_bytes(ec, in, ld_u16(h + FIO_SAVE_OBJ_B_OFS));
    }
    sg.in_file[o.num] = o.made ? IN_FILE_MADE : IN_FILE_CHANGED;
    sg.objects.push_back(std::move(o));
  }

  for (int table : SAVE_TABLES) {
    // Capacities are those of the game in play; each slot at most once.
    std::vector<bool> seen(exe_table(vcx, table).size(), false);
    for (;;) {
      std::uint8_t r[FIO_SAVE_SLOT_SIZE];
      need(ec, in, r, sizeof r);
      saved_slot s;
      s.table = table;
      s.idx = ld_u16(r + FIO_SAVE_SLOT_IDX_OFS);
      if (s.idx == FIO_SAVE_END) break;
      if (s.idx >= seen.size() || seen[s.idx]) bad(ec, FIO_ERR_READ);
      seen[s.idx] = true;
      s.slot.owner = ld_u16(r + FIO_SAVE_SLOT_OWNER_OFS);
      s.slot.argtyp = r[FIO_SAVE_SLOT_TYPE_OFS];
      if (!slot_type_ok(table, s.slot.argtyp)) bad(ec, FIO_ERR_READ);
      const std::uint8_t* arg = r + FIO_SAVE_SLOT_ARG_OFS;
      switch (s.slot.argtyp) {
        case DAT_NUMBER: s.slot.argval = ld_i32(arg); break;
        case DAT_OBJECT:
        case DAT_FNPTR:
        case DAT_PROPPTR: s.slot.argval = ld_u16(arg); break;
        default: s.slot.argval = 0; break;
      }
      s.slot.prop = ld_u16(r + FIO_SAVE_SLOT_PROP_OFS);
      s.slot.turns = ld_u16(r + FIO_SAVE_SLOT_TURNS_OFS);
      sg.slots.push_back(s);
    }
  }

  for (;;) {
    std::uint8_t h[FIO_SAVE_VOC_HEAD];
    need(ec, in, h, sizeof h);
    saved_word w;
    w.obj = ld_u16(h + FIO_SAVE_VOC_OBJ_OFS);
    if (w.obj == FIO_SAVE_END) break;
    const std::size_t l1 = ld_u16(h + FIO_SAVE_VOC_LEN1_OFS);
    const std::size_t l2 = ld_u16(h + FIO_SAVE_VOC_LEN2_OFS);
    // Stored words are 1 to 255 bytes; a second word may be absent.
    if (l1 == 0 || l1 > VOC_WORD_MAX || l2 > VOC_WORD_MAX || sg.words.size() == SAVE_MAX_WORDS)
      bad(ec, FIO_ERR_READ);
    w.pos = h[FIO_SAVE_VOC_POS_OFS];
    w.flags = h[FIO_SAVE_VOC_FLAGS_OFS];
    w.w1.resize(l1);
    need(ec, in, reinterpret_cast<std::uint8_t*>(w.w1.data()), l1);
    w.w2.resize(l2);
    need(ec, in, reinterpret_cast<std::uint8_t*>(w.w2.data()), l2);
    sg.words.push_back(std::move(w));
  }

  if (sg.has_me) {
    std::uint8_t m[FIO_SAVE_ME_SIZE];
    need(ec, in, m, sizeof m);
    sg.me = ld_u16(m);
  }
  return sg;
}

// Whether object `n` exists once the saved game has been applied: made by the file, or in use
// now and not one that the revert removes.
bool exists_after(voccx& vcx, const saved_game& sg, mcmon n) {
  if (n < VOC_OBJ_LIMIT && sg.in_file[n] == IN_FILE_MADE) return true;
  const voc_obj* rec = voc_objrec(vcx, n);
  return mcm_in_use(*vcx.voccxmem, n) && !(rec && (rec->flags & OBJREC_DYNAMIC));
}

// A changed object's record as the restore will leave it: its initial area as loaded, the
// saved bytes after it, the saved property count. Errors: 607 when that is no sound record.
void check_changed(voccx& vcx, const saved_object& o) {
  errcx& ec = *vcx.voccxerr;
  mcmcl& cl = *vcx.voccxmem;
  std::vector<std::uint8_t> rec;
  {
    mcm_lock_guard g(cl, o.num);
    const bytes cur = g.span();
    const std::size_t init_free = rd_u16(ec, OBJ_ERR_BAD_RECORD, cur, OBJ_OFS_INIT_FREE);
    if (init_free < OBJ_HEADER_SIZE) bytes_fail(ec, OBJ_ERR_BAD_RECORD);
    const bytes initial = rd_span(ec, OBJ_ERR_BAD_RECORD, cur, 0, init_free);
    if (init_free + o.data.size() > MCM_MAX_BLOCK) bad(ec, FIO_ERR_READ);
    rec.assign(initial.begin(), initial.end());
  }
  rec.insert(rec.end(), o.data.begin(), o.data.end());
  const bool indexed = ld_u16(rec.data() + OBJ_OFS_FLAGS) & OBJ_FLAG_INDEXED;
  const std::size_t index = indexed ? OBJ_INDEX_ENTRY * std::size_t{o.nprop} : 0;
  if (o.data.size() < index) bad(ec, FIO_ERR_READ);
  st_u16(rec.data() + OBJ_OFS_NPROP, o.nprop);
  st_u16(rec.data() + OBJ_OFS_FREE, static_cast<std::uint16_t>(rec.size() - index));
  obj_check_record(ec, FIO_ERR_READ, rec);
}

// Checks the saved game against the game in play: every object can be made or changed as the
// file says and every word and the player name an object that will exist. Errors: 607, and
// those of loading an object to look at it.
void check_saved(voccx& vcx, const saved_game& sg) {
  errcx& ec = *vcx.voccxerr;
  mcmcl& cl = *vcx.voccxmem;
  const std::uint32_t numbers = std::uint32_t{cl.mcmcxmsz} * MCM_MAP_ENTRIES;
  for (const saved_object& o : sg.objects) {
    const voc_obj* rec = voc_objrec(vcx, o.num);
    if (o.made) {
      // Its number must be free once the objects made during play are gone.
      const bool free_after = rec ? (rec->flags & OBJREC_DYNAMIC) != 0 : !mcm_in_use(cl, o.num);
      if (!free_after || o.num >= numbers || o.data.size() < OBJ_HEADER_SIZE ||
          o.data.size() > MCM_MAX_BLOCK)
        bad(ec, FIO_ERR_READ);
      // The index is not saved; the record must be sound without it.
      std::vector<std::uint8_t> copy = o.data;
      const std::uint16_t flags = ld_u16(copy.data() + OBJ_OFS_FLAGS);
      st_u16(copy.data() + OBJ_OFS_FLAGS, flags & static_cast<std::uint16_t>(~OBJ_FLAG_INDEXED));
      obj_check_record(ec, FIO_ERR_READ, copy);
      if (ld_u16(copy.data() + OBJ_OFS_NSC) > SAVE_MAX_SUPERS) bad(ec, FIO_ERR_READ);
    } else {
      if (!rec || (rec->flags & OBJREC_DYNAMIC) || !mcm_in_use(cl, o.num)) bad(ec, FIO_ERR_READ);
      check_changed(vcx, o);
    }
  }
  for (const saved_word& w : sg.words)
    if (!exists_after(vcx, sg, w.obj)) bad(ec, FIO_ERR_READ);
  // The player's actor: an object that exists, and none only in a game that has none (every
  // command of a game left without its player would fail).
  if (sg.has_me && sg.me == MCMONINV ? vcx.me_initial != MCMONINV
                                     : sg.has_me && !exists_after(vcx, sg, sg.me))
    bad(ec, FIO_ERR_READ);
}

// ---- applying a checked saved game ----

void apply_made(voccx& vcx, const saved_object& o) {
  mcmcl& cl = *vcx.voccxmem;
  {
    std::uint8_t* p = mcm_alloc(cl, o.data.size(), nullptr, o.num);
    mcm_lock_guard g(cl, o.num, p, mcm_adopt_lock);
    std::memset(p, 0, g.size());
    std::memcpy(p, o.data.data(), o.data.size());
    g.touch();
  }
  const bytes rec = o.data;
  // Without its parser record the object would outlive a revert: it goes if that fails.
  try {
    if (ld_u16(rec.data() + OBJ_OFS_FLAGS) & OBJ_FLAG_INDEXED) obj_rebuild_index(cl, o.num);
    const std::uint16_t nsc = ld_u16(rec.data() + OBJ_OFS_NSC);
    vociadd(vcx, o.num, MCMONINV, nsc, rec.subspan(OBJ_HEADER_SIZE, 2 * std::size_t{nsc}),
            OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);
  } catch (...) {
    mcm_free(cl, o.num);
    throw;
  }
}

void apply_changed(voccx& vcx, const saved_object& o) {
  mcmcl& cl = *vcx.voccxmem;
  {
    mcm_lock_guard g(cl, o.num);
    const std::size_t init_free = ld_u16(g.get() + OBJ_OFS_INIT_FREE);
    const std::size_t need = init_free + o.data.size();
    if (g.size() < need) g.resize(need);
    std::uint8_t* p = g.get();
    std::copy(o.data.begin(), o.data.end(), p + init_free);
    const bool indexed = ld_u16(p + OBJ_OFS_FLAGS) & OBJ_FLAG_INDEXED;
    const std::size_t index = indexed ? OBJ_INDEX_ENTRY * std::size_t{o.nprop} : 0;
    st_u16(p + OBJ_OFS_NPROP, o.nprop);
    st_u16(p + OBJ_OFS_FREE, static_cast<std::uint16_t>(need - index));
    g.touch();
  }
  obj_hide_superseded(cl, o.num);
}

void apply_saved(voccx& vcx, const saved_game& sg) {
  voc_revert(vcx);
  for (const saved_object& o : sg.objects) {
    if (o.made)
      apply_made(vcx, o);
    else
      apply_changed(vcx, o);
  }
  for (int table : SAVE_TABLES)
    for (voc_slot& s : exe_table(vcx, table)) s = voc_slot{};
  for (const saved_slot& s : sg.slots) exe_table(vcx, s.table)[s.idx] = s.slot;
  for (const saved_word& w : sg.words) {
    if (w.flags & REL_DELETED) {
      // The relation as a string value: the first word, and a blank and the second if any.
      out_buf str;
      str.u16(static_cast<std::uint16_t>(2 + w.w1.size() + (w.w2.empty() ? 0 : 1 + w.w2.size())));
      str.text(w.w1);
      if (!w.w2.empty()) {
        str.u8(' ');
        str.text(w.w2);
      }
      voc_delete(vcx, w.obj, str.b, w.pos, false, false, false);
    } else {
      vocadd2(vcx, w.pos, w.obj, w.flags, w.w1, w.w2);
    }
  }
  vcx.me = sg.has_me ? sg.me : vcx.me_initial;
}

struct file_closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using open_file = std::unique_ptr<std::FILE, file_closer>;

// Opens `fname` for reading; the refusal FIO_ERR_OPEN, with the system's reason, when it
// cannot. A directory opens but reads nothing: it is refused as what it is (EISDIR).
open_file open_saved(const char* fname, fio_refusal& why) {
  open_file fp(std::fopen(fname, "rb"));
  struct stat st;
  if (fp && ::fstat(::fileno(fp.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    fp.reset();
    errno = EISDIR;
  }
  if (!fp) why = {FIO_ERR_OPEN, errno};
  return fp;
}

// Reads `fname` into `sg` and checks it against the game in play; the refusal, if any.
fio_refusal read_checked(voccx& vcx, const fiolcx& ld, const char* fname, saved_game& sg) {
  fio_refusal why;
  open_file fp = open_saved(fname, why);
  if (!fp) return why;
  try {
    in_file in{fp.get()};
    sg = read_saved(vcx, in, ld);
    if (!in.sum_matches()) why.number = FIO_ERR_READ;
    if (why.number == 0) check_saved(vcx, sg);
  } catch (const err_signal& e) {
    why.number = e.number();
  }
  return why;
}

// The game in play as a saved game after `o`'s bytes so far: header, objects, tables, words,
// player, then the integrity block over all of it.
void put_saved_game(out_buf& o, voccx& vcx, const fiolcx& ld) {
  const std::size_t start = o.b.size();  // the sum covers the saved game after its name
  o.text(FIO_SAVE_SIGNATURE);
  o.text(FIO_SAVE_VERSION);
  o.u8(0);
  o.put(ld.fiolcxts, sizeof ld.fiolcxts);
  put_objects(o, vcx);
  for (int table : SAVE_TABLES) put_table(o, vcx, table);
  put_words(o, vcx);
  o.u16(vcx.me);
  const std::uint32_t sum = crc32(0, o.b.data() + start, o.b.size() - start);
  o.text(FIO_SAVE_SUM_TAG);
  o.u32(sum);
}

// Whether the player can carry out commands: the game's own player always can; another must be
// an object in play, not a class, and have (of its own or inherited) the check that every
// command passes first (property 24) when the game's own player has it: without it every
// command, "quit" too, would end unheard.
bool player_can_act(voccx& vcx) {
  mcmcl& cl = *vcx.voccxmem;
  if (vcx.me == vcx.me_initial) return true;
  const voc_obj* rec = voc_objrec(vcx, vcx.me);
  if (!rec || (rec->flags & OBJREC_CLASS) || !mcm_in_use(cl, vcx.me)) return false;
  const auto has_check = [&](mcmon o) {
    return obj_find_prop(cl, o, PN_ME_ALLOWS, false).ofs != 0;
  };
  return vcx.me_initial == MCMONINV || !has_check(vcx.me_initial) || has_check(vcx.me);
}

// Applies the checked saved game `sg` as one step: the game in play is first kept as a saved
// game in memory, and when applying fails (out of memory, a table full) or leaves a player who
// cannot act, that is applied instead, so the game is as it was; so it is after a `trial`
// too. Returns 0, or the number that says why the game was kept: the error met, or
// FIO_ERR_READ for the player. Errors: those of taking the game back, which cannot need more
// than the game held before.
int apply_whole(voccx& vcx, const fiolcx& ld, const saved_game& sg, bool trial) {
  // 0 when `step` ends normally, else the number of the error that ended it.
  const auto failure_of = [](auto&& step) {
    try {
      step();
      return 0;
    } catch (const err_signal& e) {
      return e.number();
    } catch (const std::bad_alloc&) {
      return ERR_NO_MEMORY;
    }
  };
  out_buf kept;
  if (const int number = failure_of([&] { put_saved_game(kept, vcx, ld); })) return number;
  int number = failure_of([&] { apply_saved(vcx, sg); });
  if (!number && !player_can_act(vcx)) number = FIO_ERR_READ;
  if (!number && !trial) return 0;
  std::unique_ptr<std::FILE, file_closer> fp(::fmemopen(kept.b.data(), kept.b.size(), "rb"));
  if (!fp) throw std::bad_alloc();
  in_file in{fp.get()};
  apply_saved(vcx, read_saved(vcx, in, ld));
  return number;
}

}  // namespace

int fio_save(voccx& vcx, const fiolcx& ld, const char* fname, const char* game_name, int* err) {
  out_buf o;
  int why = 0;
  if (game_name) {
    const std::size_t len = std::strlen(game_name);
    if (len > 0xFFFF) why = FIO_ERR_SAVE_WRITE;  // its length would not fit its field
    o.text(FIO_SAVE_NAME_SIGNATURE);
    o.u16(static_cast<std::uint16_t>(len));
    o.text(std::string_view(game_name, len));
  }
  if (!why) {
    put_saved_game(o, vcx, ld);
    why = write_replacing(fname, o.b);
  }
  if (err) *err = why;
  return why ? 1 : 0;
}

std::vector<std::uint8_t> fio_saved_bytes(voccx& vcx, const fiolcx& ld) {
  out_buf o;
  put_saved_game(o, vcx, ld);
  return std::move(o.b);
}

int fio_restore(voccx& vcx, const fiolcx& ld, const char* fname, int* err) {
  saved_game sg;
  fio_refusal why = read_checked(vcx, ld, fname, sg);
  if (!why.number) why.number = apply_whole(vcx, ld, sg, false);
  if (err) *err = why.number;
  return why.number ? 1 : 0;
}

fio_refusal fio_restore_check(voccx& vcx, const fiolcx& ld, const char* fname) {
  saved_game sg;
  fio_refusal why = read_checked(vcx, ld, fname, sg);
  if (!why.number) why.number = apply_whole(vcx, ld, sg, true);
  return why;
}

fio_refusal fio_saved_game_head(const char* fname, std::optional<std::string>& game) {
  fio_refusal why;
  game.reset();
  open_file fp = open_saved(fname, why);
  if (!fp) return why;
  in_file in{fp.get()};
  if (!in.name_block(game))
    why.number = FIO_ERR_READ;
  else
    why.number = signature_fault(in);
  return why;
}

std::optional<std::string> fio_saved_game_name(const char* fname) {
  open_file fp(std::fopen(fname, "rb"));
  if (!fp) return std::nullopt;
  in_file in{fp.get()};
  std::optional<std::string> name;
  if (!in.name_block(name)) return std::nullopt;
  return name;
}

int fio_saved_game_name(const char* fname, char* buf, std::size_t size) {
  std::optional<std::string> name = fio_saved_game_name(fname);
  if (!name || size == 0) return 0;
  const std::size_t n = std::min(name->size(), size - 1);
  std::memcpy(buf, name->data(), n);
  buf[n] = '\0';
  return 1;
}

}  // namespace lumo
