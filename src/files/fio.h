// fio: the game-file reader. Opens a game (a named file, or the game appended to the
// executable), checks its header and walks its chain of resources: registers every object with
// the object cache so that it is loaded on demand, hands vocabulary, inheritance records,
// compound and special words and the game-interface slots to the parser context, and keeps the
// format strings, the character set and the external-function table for the modules that use
// them. Afterwards the load record stays alive as the cache's loader.
//
// Every defect of the file is a numbered error (606 to 614); nothing the file says can make
// the reader read outside a buffer or loop: each resource must lie after the one before it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cache/mcm.h"
#include "errors/errnum.h"
#include "files/fio_ext.h"
#include "files/fio_format.h"

namespace lumo {

struct errcx;
struct voccx;

constexpr std::uint64_t FIO_POS_UNKNOWN = ~std::uint64_t{0};

// One declared external function: its zero-terminated name and, once the game has called it,
// its entry point (none while not loaded).
struct fio_xfn {
  char name[FIO_XFN_NAME_SIZE] = {};
  os_xfn entry = nullptr;
};

// The load record: everything the loader needs after the game has been read, and what the
// reader keeps for modules that take it over later.
struct fiolcx {
  std::FILE* fiolcxfp = nullptr;  // the open game file
  errcx* fiolcxerr = nullptr;
  std::uint64_t fiolcxst = 0;                 // file offset of the start of the game data
  std::uint64_t fiolcxcur = FIO_POS_UNKNOWN;  // game-data position the file stands at
  std::uint16_t fiolcxflg = 0;                // header flags (FIO_FLAG_*)
  std::uint8_t fiolcxseed = FIO_SCRAMBLE_SEED;
  std::uint8_t fiolcxinc = FIO_SCRAMBLE_INC;
  std::string fiolcxdir;  // the game file's directory: where external
                          // functions' libraries are looked for first
  // The build timestamp text of the header, which a saved game must carry to be restored.
  std::uint8_t fiolcxts[FIO_HDR_TIME_LEN] = {};

  // The external-function table ("EXTCNT"), indexed by the number game code calls it by.
  bool fiolcxhasxfn = false;
  std::vector<fio_xfn> fiolcxxfn;

  // The format-string table ("FMTSTR", unscrambled), for the formatter.
  bool fiolcxhasfmt = false;
  std::vector<std::uint8_t> fiolcxfmt;
  // The character set ("CHRSET"): its 4-character identifier and its name, for the character
  // map.
  bool fiolcxhascs = false;
  std::string fiolcxcsid;
  std::string fiolcxcsname;

  fiolcx() = default;
  fiolcx(const fiolcx&) = delete;
  fiolcx& operator=(const fiolcx&) = delete;
  ~fiolcx();  // closes the game file if it is still open
};

// What fiord reports besides the load record.
struct fio_game {
  mcmon preinit = MCMONINV;  // the "PREINIT" function, or MCMONINV (-1) when there is none
  std::uint16_t flags = 0;   // the header flags
};

// Opens and reads the game: the file `fname`, or, when it is none, the "MGAM" block of the
// executable `exename`. The load record receives the open file; it must outlive the cache
// client, whose loader it is (fio_load_object with `ld` as context). With `preload` every
// object body is loaded at once instead of on demand. `host` is the host record (none in this
// program); `program_path` locates support files. On an error the file is closed and the error
// passed on. Errors: 606 to 614, and those of the cache and the parser tables.
fio_game fiord(mcmcl& cl, voccx& vcx, const char* fname, const char* exename, fiolcx& ld,
               bool preload, void* host, const char* program_path);

// The cache's loader (mcm_load_fn): reads the body of the object whose record lies at game
// data position `pos` into `dst`, which holds `size` bytes, unscrambled, the rest of `dst`
// zeroed. An object's body must be a sound object record. Errors: 612 (short read, or a body
// that is no sound record), 610 (not a function or object record), 613 (larger than `size`).
void fio_load_object(void* ld, std::uint32_t pos, std::uint8_t* dst, std::uint16_t size);

// Scrambles or unscrambles `len` bytes in place (the same operation).
void fio_unscramble(std::uint8_t* buf, std::size_t len, std::uint8_t seed, std::uint8_t inc);

// Closes the game file (nothing happens when it is not open).
void fio_close(fiolcx& ld) noexcept;

}  // namespace lumo
