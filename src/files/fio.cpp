// fio: the game-file reader and the cache's loader.
#include "files/fio.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "console/os_exe.h"
#include "console/os_sys.h"
#include "errors/err.h"
#include "errors/msg.h"
#include "objects/obj.h"
#include "vocab/voc.h"

namespace lumo {

static_assert(VOC_REQ_COUNT == FIO_REQ_WORDS);

namespace {

[[noreturn]] void fail(const fiolcx& ld, int number) {
  err_throw(*ld.fiolcxerr, ERR_FAC_MORV, number);
}

// Positions the file at game-data position `pos`. Records mostly follow one another, and a
// seek costs a system call even inside the stream's buffer, so the stream's position is kept.
void seek_to(fiolcx& ld, std::uint64_t pos, int number) {
  if (ld.fiolcxcur == pos) return;
  ld.fiolcxcur = FIO_POS_UNKNOWN;
  if (::fseeko(ld.fiolcxfp, static_cast<off_t>(ld.fiolcxst + pos), SEEK_SET) != 0) fail(ld, number);
  ld.fiolcxcur = pos;
}

void read_bytes(fiolcx& ld, void* dst, std::size_t n, int number) {
  if (n == 0) return;
  if (std::fread(dst, 1, n, ld.fiolcxfp) != n) {
    ld.fiolcxcur = FIO_POS_UNKNOWN;
    fail(ld, number);
  }
  if (ld.fiolcxcur != FIO_POS_UNKNOWN) ld.fiolcxcur += n;
}

bool scrambled(const fiolcx& ld) { return (ld.fiolcxflg & FIO_FLAG_SCRAMBLED) != 0; }

void unscramble(const fiolcx& ld, std::uint8_t* buf, std::size_t n) {
  if (scrambled(ld)) fio_unscramble(buf, n, ld.fiolcxseed, ld.fiolcxinc);
}

// A resource's payload, the game-data bytes [begin, end), read through a window of the file
// of up to FIO_WHOLE_READ_MAX bytes, so that records cost a copy and not a read call each. Every
// read is checked against the end, so a record that claims more than its resource holds is a read
// error, never a read beyond it.
class payload {
 public:
  payload(fiolcx& ld, std::vector<std::uint8_t>& window, std::uint32_t begin, std::uint32_t end)
      : ld_(ld), win_(window), pos_(begin), end_(end) {}

  std::uint32_t pos() const { return pos_; }
  std::size_t left() const { return end_ - pos_; }
  bool done() const { return pos_ == end_; }

  void read(void* dst, std::size_t n) {
    need(n);
    if (n == 0) return;
    if (pos_ < win_at_ || pos_ + n > win_at_ + win_len_) fill(n);
    if (n <= win_len_) {
      std::memcpy(dst, win_.data() + (pos_ - win_at_), n);
    } else {
      // Larger than any window (or no window could be had): straight from the file. The
      // loader may have moved the file since the last read (preloading).
      seek_to(ld_, pos_, FIO_ERR_READ);
      read_bytes(ld_, dst, n, FIO_ERR_READ);
    }
    pos_ += static_cast<std::uint32_t>(n);
  }
  void skip(std::size_t n) {
    need(n);
    pos_ += static_cast<std::uint32_t>(n);
  }
  std::uint8_t u8() {
    std::uint8_t b;
    read(&b, 1);
    return b;
  }
  std::uint16_t u16() {
    std::uint8_t b[2];
    read(b, 2);
    return ld_u16(b);
  }
  std::uint32_t u32() {
    std::uint8_t b[4];
    read(b, 4);
    return ld_u32(b);
  }

 private:
  void need(std::size_t n) const {
    if (n > left()) fail(ld_, FIO_ERR_READ);
  }

  // Moves the window to start at the read position, holding as much of the rest as fits; a
  // read of `n` bytes that cannot fit leaves the window empty.
  void fill(std::size_t n) {
    win_len_ = 0;
    if (n > FIO_WHOLE_READ_MAX) return;
    if (win_.size() < FIO_WHOLE_READ_MAX) {
      try {
        win_.resize(FIO_WHOLE_READ_MAX);
      } catch (const std::bad_alloc&) {
        return;
      }
    }
    const std::size_t len = left() < FIO_WHOLE_READ_MAX ? left() : FIO_WHOLE_READ_MAX;
    seek_to(ld_, pos_, FIO_ERR_READ);
    read_bytes(ld_, win_.data(), len, FIO_ERR_READ);
    win_at_ = pos_;
    win_len_ = len;
  }

  fiolcx& ld_;
  std::vector<std::uint8_t>& win_;  // the reader's window buffer, shared by its payloads
  std::uint32_t pos_, end_;
  std::uint32_t win_at_ = 0;  // the game-data position of the window's first byte
  std::size_t win_len_ = 0;   // bytes the window holds
};

// The directory part of `path`, for finding the libraries of external functions.
std::string dir_of(const char* path) {
  std::string_view p(path ? path : "");
  std::size_t cut = p.rfind('/');
  if (cut == std::string_view::npos) return ".";
  if (cut == 0) return "/";
  return std::string(p.substr(0, cut));
}

// Walks the resource chain of one game.
class reader {
 public:
  reader(mcmcl& cl, voccx& vcx, fiolcx& ld, bool preload)
      : cl_(cl), vcx_(vcx), ld_(ld), preload_(preload) {}

  fio_game read() {
    read_header();
    std::uint32_t pos = static_cast<std::uint32_t>(FIO_HDR_SIZE);
    for (;;) {
      // Resource header: name length, name, position of the next resource.
      seek_to(ld_, pos, FIO_ERR_READ);
      std::uint8_t n = 0;
      read_bytes(ld_, &n, 1, FIO_ERR_READ);
      char name[FIO_RES_NAME_MAX];
      read_bytes(ld_, name, n, FIO_ERR_READ);
      std::uint8_t nb[4];
      read_bytes(ld_, nb, 4, FIO_ERR_READ);
      const std::uint32_t next = ld_u32(nb);
      // Each resource lies after the one before it: a chain that points backwards or at
      // itself would be read for ever.
      const std::uint64_t begin = std::uint64_t{pos} + fio_res_head_size(n);
      if (next < begin) fail(FIO_ERR_READ);
      payload p(ld_, window_, static_cast<std::uint32_t>(begin), next);

      std::optional<std::uint32_t> go = dispatch(std::string_view(name, n), p);
      if (!go) break;
      pos = *go;
    }
    return out_;
  }

 private:
  [[noreturn]] void fail(int number) const { lumo::fail(ld_, number); }

  void read_header() {
    std::uint8_t h[FIO_HDR_FIXED_LEN];
    read_bytes(ld_, h, FIO_HDR_FIXED_LEN, FIO_ERR_READ);
    if (std::memcmp(h + FIO_HDR_SIG_OFS, FIO_SIGNATURE.data(), FIO_HDR_SIG_LEN) != 0)
      fail(FIO_ERR_HEADER);
    const char* v = reinterpret_cast<const char*>(h + FIO_HDR_VER_OFS);
    const std::string_view version(v, ::strnlen(v, FIO_HDR_VER_LEN));
    if (version.size() == FIO_HDR_VER_LEN || !fio_version_is_known(version)) fail(FIO_ERR_VERSION);
    read_bytes(ld_, ld_.fiolcxts, FIO_HDR_TIME_LEN, FIO_ERR_READ);
    if (fio_version_is_old(version)) cl_.mcmcxflg |= MCMCL_V20X;
    ld_.fiolcxflg = ld_u16(h + FIO_HDR_FLAGS_OFS);
    out_.flags = ld_.fiolcxflg;
  }

  // Handles one resource; returns the position to go on from, or none at the end.
  std::optional<std::uint32_t> dispatch(std::string_view name, payload& p) {
    const std::uint32_t next = static_cast<std::uint32_t>(p.pos() + p.left());
    const bool fst = (ld_.fiolcxflg & FIO_FLAG_FST) != 0;
    if (name == FIO_RES_XSI) {
      ld_.fiolcxseed = p.u8();
      ld_.fiolcxinc = p.u8();
    } else if (name == FIO_RES_OBJ) {
      if (!fst) read_objects(p);
    } else if (name == FIO_RES_FST) {
      if (fst) {
        read_directory(p);
        // The "XFCN" section named by "EXTCNT" is visited once, right after the directory.
        if (section_ && !section_visited_) {
          section_visited_ = true;
          return_ = next;
          return *section_;
        }
      }
    } else if (name == FIO_RES_INH) {
      read_inheritance(p);
    } else if (name == FIO_RES_VOC) {
      read_vocabulary(p);
    } else if (name == FIO_RES_REQ) {
      read_req(p);
    } else if (name == FIO_RES_FMTSTR) {
      ld_.fiolcxfmt = read_table(p);
      ld_.fiolcxhasfmt = true;
      // The formatter takes the table here (txt_set_format_table).
    } else if (name == FIO_RES_CMPD) {
      parser_table(p, vcx_.voccxcpp, vcx_.voccxcpl);
    } else if (name == FIO_RES_SPECWORD) {
      parser_table(p, vcx_.voccxspp, vcx_.voccxspl);
    } else if (name == FIO_RES_PREINIT) {
      out_.preinit = p.u16();
    } else if (name == FIO_RES_ERRMSG) {
      msg_init(*ld_.fiolcxerr, ld_.fiolcxfp);
      ld_.fiolcxcur = FIO_POS_UNKNOWN;  // the message module may have read from it
    } else if (name == FIO_RES_EXTCNT) {
      const std::uint16_t count = p.u16();
      if (p.left() >= FIO_EXTCNT_SECTION_SIZE - FIO_EXTCNT_SIZE) section_ = p.u32();
      ld_.fiolcxxfn.assign(count, fio_xfn{});
      ld_.fiolcxhasxfn = true;
    } else if (name == FIO_RES_XFCN) {
      read_xfcn(p);
    } else if (name == FIO_RES_PRPCNT) {
      p.u16();
    } else if (name == FIO_RES_CHRSET) {
      read_chrset(p);
    } else if (name == FIO_RES_SYMTAB || name == FIO_RES_SRC || name == FIO_RES_HTMLRES) {
      // Debugger symbols and source records and a graphical host's resources: this program
      // has neither, so they are skipped.
    } else if (name == FIO_RES_EOF) {
      if (!return_) return std::nullopt;
      const std::uint32_t back = *return_;
      return_.reset();
      xfcn_seen_ = true;
      return back;
    } else {
      fail(FIO_ERR_RESOURCE);
    }
    return next;
  }

  // A number the cache client can hold that no object has yet.
  void check_number(mcmon num) const {
    if (num >= std::uint32_t{cl_.mcmcxmsz} * MCM_MAP_ENTRIES || mcm_in_use(cl_, num))
      fail(FIO_ERR_READ);
  }

  // Registers an object or function whose record lies at `pos`; with preloading, loads it.
  void reserve(mcmon num, std::uint16_t alloc, std::uint32_t pos) {
    check_number(num);
    if (alloc > MCM_MAX_BLOCK) fail(FIO_ERR_TOO_BIG);
    mcm_reserve(cl_, alloc, num, pos);
    if (preload_) mcm_lock_guard g(cl_, num);
  }

  // Type 10: the record's number is its index in the external-function table.
  void external_record(payload& p, mcmon num) {
    if (!ld_.fiolcxhasxfn || num >= ld_.fiolcxxfn.size()) fail(FIO_ERR_EXTERN);
    const std::uint8_t len = p.u8();
    // The table's entries hold 39 characters; a longer name could only be cut to another one.
    if (len > FIO_XFN_NAME_MAX) fail(FIO_ERR_READ);
    fio_xfn& e = ld_.fiolcxxfn[num];
    std::memset(e.name, 0, sizeof e.name);
    p.read(e.name, len);
  }

  void read_objects(payload& p) {
    while (!p.done()) {
      const std::uint32_t at = p.pos();
      const std::uint8_t type = p.u8();
      const mcmon num = p.u16();
      switch (type) {
        case FIO_OBJ_FUNCTION:
        case FIO_OBJ_OBJECT: {
          const std::uint16_t alloc = p.u16();
          const std::uint16_t size = p.u16();
          p.skip(size);
          reserve(num, alloc, at);
          break;
        }
        case FIO_OBJ_FIXED_A:
        case FIO_OBJ_FIXED_B: {
          const std::uint16_t size = p.u16();
          check_number(num);
          if (size > MCM_MAX_BLOCK) fail(FIO_ERR_TOO_BIG);
          std::uint8_t* body = mcm_alloc(cl_, size, nullptr, num);
          mcm_lock_guard g(cl_, num, body, mcm_adopt_lock);
          std::memset(body, 0, g.size());
          p.read(body, size);
          break;
        }
        case FIO_OBJ_EXTERN: external_record(p, num); break;
        default: fail(FIO_ERR_OBJTYPE);
      }
    }
  }

  void read_directory(payload& p) {
    while (!p.done()) {
      const std::uint8_t type = p.u8();
      const mcmon num = p.u16();
      if (type == FIO_OBJ_FUNCTION || type == FIO_OBJ_OBJECT) {
        const std::uint16_t alloc = p.u16();
        p.u16();  // the stored size: the loader reads it from the record itself
        const std::uint32_t pos = p.u32();
        reserve(num, alloc, pos);
      } else if (type == FIO_OBJ_EXTERN) {
        external_record(p, num);
      } else {
        fail(FIO_ERR_OBJTYPE);
      }
    }
  }

  void read_inheritance(payload& p) {
    while (!p.done()) {
      std::uint8_t h[FIO_INHREC_HEAD];
      p.read(h, sizeof h);
      const mcmon obj = ld_u16(h + FIO_INHREC_OBJ_OFS);
      const std::uint16_t count = ld_u16(h + FIO_INHREC_COUNT_OFS);
      sc_.resize(2u * count);
      p.read(sc_.data(), sc_.size());
      // A second record for one object can only come from a damaged file.
      if (obj < VOC_OBJ_LIMIT && voc_objrec(vcx_, obj)) fail(FIO_ERR_READ);
      vociadd(vcx_, obj, ld_u16(h + FIO_INHREC_LOC_OFS), count, bytes(sc_),
              static_cast<std::uint8_t>(h[FIO_INHREC_FLAGS_OFS] | OBJREC_SC_STREAM));
      voc_objrec(vcx_, obj)->iloc = ld_u16(h + FIO_INHREC_ILOC_OFS);
    }
  }

  void read_vocabulary(payload& p) {
    // A record takes its header and a word of a few letters.
    voc_reserve(vcx_, p.left() / (FIO_VOCREC_HEAD + 6));
    while (!p.done()) {
      std::uint8_t h[FIO_VOCREC_HEAD];
      p.read(h, sizeof h);
      const std::uint16_t len1 = ld_u16(h + FIO_VOCREC_LEN1_OFS);
      const std::uint16_t len2 = ld_u16(h + FIO_VOCREC_LEN2_OFS);
      text_.resize(std::size_t{len1} + len2);
      p.read(text_.data(), text_.size());
      unscramble(ld_, text_.data(), text_.size());
      const std::string_view t(reinterpret_cast<const char*>(text_.data()), text_.size());
      // Part of speech and relation flags are 16-bit in the file, 8-bit in the table.
      vocadd2(vcx_, static_cast<std::uint8_t>(ld_u16(h + FIO_VOCREC_POS_OFS)),
              ld_u16(h + FIO_VOCREC_OBJ_OFS),
              static_cast<std::uint8_t>(ld_u16(h + FIO_VOCREC_FLAGS_OFS)), t.substr(0, len1),
              t.substr(len1));
    }
  }

  void read_req(payload& p) {
    // Words 0 to 8 are always there; a shorter resource is damaged.
    if (p.left() < FIO_REQ_MIN_BYTES) fail(FIO_ERR_READ);
    const std::size_t n = p.left() < FIO_REQ_MAX_BYTES ? p.left() : FIO_REQ_MAX_BYTES;
    std::uint8_t w[FIO_REQ_MAX_BYTES];
    p.read(w, n);
    for (std::size_t k = 0; k < FIO_REQ_WORDS; ++k)
      voc_req_slot(vcx_, k) = n >= fio_req_min_bytes(k) ? ld_u16(w + 2 * k) : MCMONINV;
    vcx_.me_initial = vcx_.me;
  }

  // "FMTSTR", "CMPD", "SPECWORD": a length, then the table, unscrambled here.
  std::vector<std::uint8_t> read_table(payload& p) {
    const std::uint16_t len = p.u16();
    std::vector<std::uint8_t> t(len);
    p.read(t.data(), len);
    unscramble(ld_, t.data(), t.size());
    return t;
  }

  // A table for the parser context, in memory of its own (tag "fiord1").
  void parser_table(payload& p, voc_mem<std::uint8_t[]>& mem, std::size_t& len) {
    const std::vector<std::uint8_t> t = read_table(p);
    mem.reset(static_cast<std::uint8_t*>(mcm_alloc_checked(*ld_.fiolcxerr, t.size(), "fiord1")));
    if (!t.empty()) std::memcpy(mem.get(), t.data(), t.size());
    len = t.size();
  }

  void read_xfcn(payload& p) {
    if (!ld_.fiolcxhasxfn) fail(FIO_ERR_EXTERN);
    std::uint8_t h[FIO_XFCN_HEAD];
    p.read(h, sizeof h);
    const std::uint8_t len = h[FIO_XFCN_NAME_LEN_OFS];
    char name[256];
    p.read(name, len);
    if (xfcn_seen_) return;
    // The embedded code is never run: an external function comes from a library when the
    // game first calls it, so a known name only keeps its entry point unset.
    for (fio_xfn& e : ld_.fiolcxxfn)
      if (::strnlen(e.name, sizeof e.name) == len && std::memcmp(e.name, name, len) == 0)
        e.entry = nullptr;
  }

  void read_chrset(payload& p) {
    char id[FIO_CHRSET_ID_LEN];
    p.read(id, sizeof id);
    const std::uint16_t len = p.u16();
    if (len > FIO_CHRSET_NAME_MAX) fail(FIO_ERR_READ);
    char name[FIO_CHRSET_NAME_MAX];
    p.read(name, len);
    // Identifier and name are texts: each ends at its first zero byte.
    ld_.fiolcxcsid.assign(id, ::strnlen(id, sizeof id));
    ld_.fiolcxcsname.assign(name, ::strnlen(name, len));
    ld_.fiolcxhascs = true;
    // The character map for the game's character set is chosen here (chmap_for_game).
  }

  mcmcl& cl_;
  voccx& vcx_;
  fiolcx& ld_;
  bool preload_;
  fio_game out_;
  std::optional<std::uint32_t> section_;  // "EXTCNT": position of the "XFCN" section
  bool section_visited_ = false;
  std::optional<std::uint32_t> return_;  // where the main chain resumes after the section
  bool xfcn_seen_ = false;               // the section has been read once
  std::vector<std::uint8_t> sc_, text_;  // record buffers, kept between records
  std::vector<std::uint8_t> window_;     // the payloads' window (class payload)
};

}  // namespace

fiolcx::~fiolcx() { fio_close(*this); }

void fio_close(fiolcx& ld) noexcept {
  if (ld.fiolcxfp) std::fclose(ld.fiolcxfp);
  ld.fiolcxfp = nullptr;
  ld.fiolcxcur = FIO_POS_UNKNOWN;
}

void fio_unscramble(std::uint8_t* buf, std::size_t len, std::uint8_t seed, std::uint8_t inc) {
  fio_scramble(std::span<std::uint8_t>(buf, len), seed, inc);
}

fio_game fiord(mcmcl& cl, voccx& vcx, const char* fname, const char* exename, fiolcx& ld,
               bool preload, void* /*host*/, const char* /*program_path*/) {
  errcx& ec = *cl.mcmcxgl->mcmcxerr;
  fio_close(ld);
  std::FILE* fp =
      fname ? std::fopen(fname, "rb") : os_find_exe_block(exename, OS_EXE_TAG_GAME.data());
  if (!fp) err_throw(ec, ERR_FAC_MORV, FIO_ERR_OPEN);
  // A directory opens too, but holds no game.
  struct stat st;
  if (::fstat(::fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(fp);
    err_throw(ec, ERR_FAC_MORV, FIO_ERR_OPEN);
  }
  ld.fiolcxfp = fp;
  ld.fiolcxerr = &ec;
  ld.fiolcxcur = FIO_POS_UNKNOWN;
  ld.fiolcxflg = 0;
  ld.fiolcxseed = FIO_SCRAMBLE_SEED;
  ld.fiolcxinc = FIO_SCRAMBLE_INC;
  ld.fiolcxdir = dir_of(fname ? fname : exename);
  std::memset(ld.fiolcxts, 0, sizeof ld.fiolcxts);
  ld.fiolcxhasxfn = ld.fiolcxhasfmt = ld.fiolcxhascs = false;
  ld.fiolcxxfn.clear();
  ld.fiolcxfmt.clear();
  ld.fiolcxcsid.clear();
  ld.fiolcxcsname.clear();
  try {
    const off_t start = ::ftello(fp);
    if (start < 0) err_throw(ec, ERR_FAC_MORV, FIO_ERR_READ);
    ld.fiolcxst = static_cast<std::uint64_t>(start);
    ld.fiolcxcur = 0;
    return reader(cl, vcx, ld, preload).read();
  } catch (...) {
    fio_close(ld);
    throw;
  }
}

void fio_load_object(void* ctx, std::uint32_t pos, std::uint8_t* dst, std::uint16_t size) {
  fiolcx& ld = *static_cast<fiolcx*>(ctx);
  if (!ld.fiolcxfp) fail(ld, OBJ_ERR_BAD_RECORD);
  seek_to(ld, pos, OBJ_ERR_BAD_RECORD);
  std::uint8_t h[FIO_OBJREC_HEAD];
  read_bytes(ld, h, sizeof h, OBJ_ERR_BAD_RECORD);
  const std::uint8_t type = h[FIO_REC_TYPE_OFS];
  // A function is read with its allocation size, an object with its stored size.
  std::uint16_t n;
  if (type == FIO_OBJ_FUNCTION)
    n = ld_u16(h + FIO_OBJREC_ALLOC_OFS);
  else if (type == FIO_OBJ_OBJECT)
    n = ld_u16(h + FIO_OBJREC_SIZE_OFS);
  else
    fail(ld, FIO_ERR_OBJTYPE);
  if (n > size) fail(ld, FIO_ERR_TOO_BIG);
  read_bytes(ld, dst, n, OBJ_ERR_BAD_RECORD);
  std::memset(dst + n, 0, size - n);
  unscramble(ld, dst, n);
  if (type == FIO_OBJ_OBJECT) obj_check_record(*ld.fiolcxerr, OBJ_ERR_BAD_RECORD, bytes(dst, n));
}

}  // namespace lumo
