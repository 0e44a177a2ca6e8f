// bif_file: the file built-ins: opening files in text or binary mode under the file safety
// level, reading and writing values, positioning, closing.
//
// Binary files hold one typed record per write: the type byte, then a number's 4 bytes, a
// string's counted block, or nothing for true. Text files hold plain lines; the game sees and
// gives them in escaped form (backslash-n, backslash-t, a doubled backslash).
//
// The safety level limits what the game may open. Where it allows only names in the current
// directory, a name with any directory part (which covers absolute paths and "..") is
// refused, as are "." and ".."; and a file is never opened for writing through a symbolic
// link, which could lead out of the directory.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "builtins/bif.h"
#include "console/os_sys.h"
#include "errors/err.h"
#include "objects/lst.h"

namespace lumo {

namespace {

constexpr std::size_t PIECE = 255;  // text is written in pieces of at most this many bytes

runcx& run_of(bifcx& cx) { return *cx.bifcxrun; }

// The slot named by the handle on top of the stack, which must hold an open file. Errors:
// 1003, 1048.
bif_file& pop_handle(bifcx& cx) {
  const std::int32_t h = run_pop_number(run_of(cx));
  if (h < 0 || h >= BIF_FILES || !cx.bifcxfile[h].fp)
    err_throw(*cx.bifcxerr, ERR_FAC_MORV, BIF_ERR_FILE_HANDLE);
  return cx.bifcxfile[h];
}

// Prepares a slot for a transfer in direction `dir`: a stream open for update must see a
// positioning call between a write and a read.
void turn(bif_file& f, std::uint8_t dir) {
  if (f.dir && f.dir != dir) std::fseek(f.fp, 0, SEEK_CUR);
  f.dir = dir;
}

// A name without a directory part, that names neither the directory itself nor its parent.
bool is_local_name(const char* name) {
  for (const char* p = name; *p; ++p)
    if (os_is_separator(*p)) return false;
  return *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// What the safety level allows: 0 (or below) everything; 1 reading anything and writing in
// the directory; 2 reading anything; 3 reading in the directory; 4 and above nothing. Sets
// `local_write` when a write is allowed only in the directory.
bool allowed(std::int32_t level, const char* name, bool reads, bool writes, bool& local_write) {
  local_write = false;
  if (level <= 0) return true;
  if (level >= BIF_SAFE_NONE) return false;
  if (writes) {
    if (level != BIF_SAFE_WRITE_LOCAL || !is_local_name(name)) return false;
    local_write = true;
  }
  if (reads && level == BIF_SAFE_READ_LOCAL && !is_local_name(name)) return false;
  return true;
}

// Opens `name` with the stream mode `mode`. A write limited to the directory goes through
// open(2) with O_NOFOLLOW, so that a symbolic link planted in the directory is refused
// instead of followed.
std::FILE* open_file(const char* name, const char* mode, bool write, bool update,
                     bool local_write) {
  if (!local_write) return std::fopen(name, mode);
  int flags = (update ? O_RDWR : O_WRONLY) | O_NOFOLLOW | O_CLOEXEC;
  if (write) flags |= O_CREAT | O_TRUNC;
  const int fd = ::open(name, flags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* fp = ::fdopen(fd, mode);
  if (!fp) ::close(fd);
  return fp;
}

bool write_all(std::FILE* fp, const void* data, std::size_t n) {
  return n == 0 || std::fwrite(data, 1, n, fp) == n;
}

// Writes a game string to a text file: backslash-n a newline, backslash-t a tab, a backslash
// before any other character that character, a final backslash itself. False when a write
// fails.
bool write_text(std::FILE* fp, bytes text) {
  char piece[PIECE];
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint8_t c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      c = text[++i];
      if (c == 'n')
        c = '\n';
      else if (c == 't')
        c = '\t';
    }
    piece[n++] = static_cast<char>(c);
    if (n == PIECE) {
      if (!write_all(fp, piece, n)) return false;
      n = 0;
    }
  }
  return write_all(fp, piece, n);
}

// Reads one line of a text file in escaped form: a tab as backslash-t, a backslash doubled, and
// the line end (newline, carriage return, or both as a pair) as backslash-n. A last line
// without a line end is delivered as it is. A line too long for one string is delivered in
// parts. False at the end of the file.
bool read_line(std::FILE* fp, std::string& out) {
  constexpr std::size_t MAX = LST_MAX_BLOCK - 2;
  out.clear();
  int c = EOF;
  while (out.size() + 2 <= MAX && (c = std::getc(fp)) != EOF) {
    if (c == '\n' || c == '\r') {
      if (c == '\r') {
        const int next = std::getc(fp);
        if (next != '\n' && next != EOF) std::ungetc(next, fp);
      }
      out += "\\n";
      return true;
    }
    if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else
      out += static_cast<char>(c);
  }
  return !out.empty();
}

// Reads one binary record and pushes its value; nil for an unknown type or a short read.
void read_record(runcx& rcx, std::FILE* fp) {
  std::uint8_t head[4];
  if (std::fread(head, 1, 1, fp) != 1) {
    run_push_nil(rcx);
    return;
  }
  switch (head[0]) {
    case DAT_NUMBER:
      if (std::fread(head, 1, 4, fp) != 4) break;
      run_push_number(rcx, ld_i32(head));
      return;
    case DAT_STRING: {
      if (std::fread(head, 1, 2, fp) != 2) break;
      const std::uint16_t len = ld_u16(head);
      if (len < 2) break;
      std::string text(len - 2u, '\0');
      if (std::fread(text.data(), 1, text.size(), fp) != text.size()) break;
      run_push_string(rcx, bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      return;
    }
    case DAT_TRUE: run_push_true(rcx); return;
    default: break;
  }
  run_push_nil(rcx);
}

}  // namespace

void bif_fopen(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 2);
  char name[BIF_NAME_MAX];
  bif_to_text(*cx.bifcxerr, name, sizeof name, run_block(rcx, run_pop_string(rcx)));
  const bytes mode = run_block(rcx, run_pop_string(rcx)).subspan(2);
  if (mode.empty()) bif_value_error(cx, "fopen");

  int slot = 0;
  while (slot < BIF_FILES && cx.bifcxfile[slot].fp) ++slot;
  if (slot == BIF_FILES) {
    run_push_nil(rcx);
    return;
  }

  // r or w, then an optional "+" (update), then an optional b (binary, the default) or t.
  std::size_t i = 0;
  bool write = false, update = false, binary = true;
  switch (mode[i++]) {
    case 'r':
    case 'R': break;
    case 'w':
    case 'W': write = true; break;
    default: bif_value_error(cx, "fopen");
  }
  if (i < mode.size() && mode[i] == '+') {
    update = true;
    ++i;
  }
  if (i < mode.size()) {
    switch (mode[i++]) {
      case 'b':
      case 'B': break;
      case 't':
      case 'T': binary = false; break;
      default: bif_value_error(cx, "fopen");
    }
  }
  if (i < mode.size() || (update && !binary)) bif_value_error(cx, "fopen");

  // Update access reads and writes whichever letter it starts with, so it needs both rights.
  bool local_write = false;
  if (!allowed(cx.bifcxsafe, name, !write || update, write || update, local_write)) {
    run_push_nil(rcx);
    return;
  }
  const char* smode = write ? (update   ? "w+b"
                               : binary ? "wb"
                                        : "w")
                            : (update   ? "r+b"
                               : binary ? "rb"
                                        : "r");
  std::FILE* fp = open_file(name, smode, write, update, local_write);
  if (!fp) {
    run_push_nil(rcx);
    return;
  }
  cx.bifcxfile[slot] = bif_file{fp, binary, 0};
  run_push_number(rcx, slot);
}

void bif_fclose(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  bif_file& f = pop_handle(cx);
  std::fclose(f.fp);
  f = bif_file{};
}

void bif_fwrite(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 2);
  bif_file& f = pop_handle(cx);
  const std::uint8_t type = run_top_type(rcx);
  if (f.binary ? (type != DAT_NUMBER && type != DAT_STRING && type != DAT_TRUE)
               : type != DAT_STRING)
    bif_type_error(cx, "fwrite");
  const run_val v = run_pop(rcx);
  turn(f, 2);
  bool ok = true;
  if (!f.binary) {
    ok = write_text(f.fp, run_block(rcx, v).subspan(2));
  } else {
    std::uint8_t head[5] = {type};
    std::size_t n = 1;
    if (type == DAT_NUMBER) {
      st_u32(head + 1, v.v);
      n = 5;
    }
    ok = write_all(f.fp, head, n);
    if (ok && type == DAT_STRING) {
      const bytes blk = run_block(rcx, v);
      ok = write_all(f.fp, blk.data(), blk.size());
    }
  }
  run_push_logical(rcx, !ok);
}

void bif_fread(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  bif_file& f = pop_handle(cx);
  turn(f, 1);
  if (f.binary) {
    read_record(rcx, f.fp);
    return;
  }
  std::string line;
  if (!read_line(f.fp, line)) {
    run_push_nil(rcx);
    return;
  }
  run_push_string(rcx, bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

void bif_fseek(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 2);
  bif_file& f = pop_handle(cx);
  const std::int32_t pos = run_pop_number(rcx);
  std::fseek(f.fp, pos, SEEK_SET);
  f.dir = 0;
}

void bif_fseekeof(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  bif_file& f = pop_handle(cx);
  std::fseek(f.fp, 0, SEEK_END);
  f.dir = 0;
}

void bif_ftell(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  bif_file& f = pop_handle(cx);
  run_push_number(run_of(cx), static_cast<std::int32_t>(std::ftell(f.fp)));
}

}  // namespace lumo
