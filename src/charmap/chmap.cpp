// chmap: character maps: reading map files, the automatic map for the game's character set
// (a map file, else a built-in map, chmap_builtin.cpp), and the input translation.
#include "charmap/chmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "console/os_console.h"
#include "console/os_sys.h"
#include "errors/err.h"

namespace lumo {

namespace {

// The text is 22 bytes long, but 23 are compared, so a map file must have a zero byte right after
// it.
constexpr char SIGNATURE[CHMAP_SIGNATURE_LEN + 1] = "MORV2 charmap S100\x0A\x0D\x01\x61";
constexpr std::size_t SYSI_MAX = 256;
constexpr std::size_t TAG_LEN = 4;

struct file_closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};

bool read_all(std::FILE* fp, void* dst, std::size_t n) { return std::fread(dst, 1, n, fp) == n; }

// The entity section: entries of a length, a code point and the text, up to a zero entry.
int read_entities(chmapcx& cm, std::FILE* fp) {
  for (;;) {
    std::uint8_t head[4];
    if (!read_all(fp, head, sizeof head)) return CHMAP_ERR_ENTY_HEAD;
    std::uint16_t len = ld_u16(head);
    std::uint16_t code = ld_u16(head + 2);
    if (len == 0 && code == 0) return CHMAP_OK;
    char text[CHMAP_ENTITY_MAX];
    if (len == 0 || len > CHMAP_ENTITY_MAX || !read_all(fp, text, len)) return CHMAP_ERR_ENTY_TEXT;
    if (cm.chmap_entity) cm.chmap_entity(cm.chmap_entity_ctx, code, text, len);
  }
}

}  // namespace

// `chmap_txt` is left alone, so a map linked by chmap_init keeps its formatter through later
// resets and loads.
void chmap_reset(chmapcx& cm) {
  for (int i = 0; i < 256; ++i)
    cm.chmap_input[i] = cm.chmap_output[i] = static_cast<std::uint8_t>(i);
  std::memset(cm.chmap_id, 0, sizeof cm.chmap_id);
  std::snprintf(cm.chmap_name, sizeof cm.chmap_name, "%s", CHMAP_NAME_NATIVE);
  cm.chmap_explicit = false;
}

int chmap_load(chmapcx& cm, const char* file_name) {
  if (!file_name) {
    chmap_reset(cm);
    return CHMAP_OK;
  }
  std::unique_ptr<std::FILE, file_closer> f(std::fopen(file_name, "rb"));
  std::FILE* fp = f.get();
  if (!fp) return CHMAP_ERR_OPEN;

  char sig[CHMAP_SIGNATURE_LEN];
  if (!read_all(fp, sig, sizeof sig) || std::memcmp(sig, SIGNATURE, sizeof sig) != 0)
    return CHMAP_ERR_SIGNATURE;

  char id[CHMAP_ID_LEN];
  if (!read_all(fp, id, sizeof id)) return CHMAP_ERR_ID;
  // Each part is installed once read: a failure in the name leaves the new identifier beside the
  // old name and tables.
  std::memcpy(cm.chmap_id, id, sizeof id);
  cm.chmap_id[CHMAP_ID_LEN] = 0;

  std::uint8_t len_bytes[2];
  char name[CHMAP_NAME_MAX];
  if (!read_all(fp, len_bytes, sizeof len_bytes)) return CHMAP_ERR_NAME;
  std::uint16_t name_len = ld_u16(len_bytes);
  // At the longest name, 41 bytes, the terminator lands in index 41, the last of `chmap_name`.
  if (name_len > CHMAP_NAME_MAX || !read_all(fp, name, name_len)) return CHMAP_ERR_NAME;
  std::memcpy(cm.chmap_name, name, name_len);
  cm.chmap_name[name_len] = 0;

  std::uint8_t tables[512];
  if (!read_all(fp, tables, sizeof tables)) return CHMAP_ERR_TABLES;
  std::memcpy(cm.chmap_input, tables, 256);
  std::memcpy(cm.chmap_output, tables + 256, 256);

  char tag[TAG_LEN];
  // A tag is required even when no section follows; a file that ends after the tables returns
  // CHMAP_ERR_TAG with its tables already in force.
  if (!read_all(fp, tag, sizeof tag)) return CHMAP_ERR_TAG;
  if (std::memcmp(tag, "SYSI", TAG_LEN) == 0) {
    std::uint8_t info[SYSI_MAX];
    if (!read_all(fp, len_bytes, sizeof len_bytes)) return CHMAP_ERR_SYSI;
    std::uint16_t n = ld_u16(len_bytes);
    if (n > SYSI_MAX || !read_all(fp, info, n)) return CHMAP_ERR_SYSI;
    os_charmap_system_info(info, n);
    if (!read_all(fp, tag, sizeof tag)) return CHMAP_ERR_SYSI_TAG;
  }
  // Any other tag ends the load successfully, and whatever follows it is not read.
  if (std::memcmp(tag, "ENTY", TAG_LEN) != 0) return CHMAP_OK;
  return read_entities(cm, fp);
}

int chmap_select(chmapcx& cm, const char* file_name) {
  int rc = chmap_load(cm, file_name);
  if (rc == CHMAP_OK && file_name) cm.chmap_explicit = true;
  return rc;
}

void chmap_none(chmapcx& cm) {
  chmap_reset(cm);
  // Set after the reset, which clears the flag.
  cm.chmap_explicit = true;
}

bool chmap_file_name(char* out, std::size_t outsize, std::string_view id, const char* game_path) {
  id = id.substr(0, std::min(id.size(), CHMAP_ID_LEN));
  // With no NUL, find gives npos and the whole identifier stays; "ab\0c" becomes "ab".
  id = id.substr(0, id.find('\0'));
  std::size_t dir_len = static_cast<std::size_t>(os_file_name_part(game_path) - game_path);
  // The map sits beside the game: its directory part already ends with a separator, and a
  // game named without one is in the current directory.
  int n = std::snprintf(out, outsize, "%.*s%d%.*s%s", static_cast<int>(dir_len), game_path,
                        os_code_page(), static_cast<int>(id.size()), id.data(), CHMAP_EXT);
  // snprintf returns the full length without the NUL, so a 10-character name needs `outsize` of at
  // least 11.
  return n >= 0 && static_cast<std::size_t>(n) < outsize;
}

void chmap_for_game(chmapcx& cm, errcx& ec, std::string_view id, std::string_view name,
                    const char* game_path) {
  if (cm.chmap_explicit) return;
  char file[OS_MAXPATH];
  bool fits = chmap_file_name(file, sizeof file, id, game_path);
  int rc = fits ? chmap_load(cm, file) : CHMAP_ERR_OPEN;
  if (rc != CHMAP_OK) {
    // A missing map file gives way to a built-in map for the set; a file that exists but is
    // faulty does not, so that its author hears of it.
    const bool usable = rc == CHMAP_ERR_OPEN && os_code_page() == CHMAP_BUILTIN_CODE_PAGE;
    const chmap_builtin* builtin = usable ? chmap_builtin_for(id, name) : nullptr;
    if (builtin)
      chmap_install_builtin(cm, *builtin, id);
    else
      err_report(ec, CHMAP_MSG_NOT_FOUND, ERR_FAC_MORV,
                 {err_save_string(ec, file), err_save_string(ec, name)});
  }
  name = name.substr(0, std::min(name.size(), CHMAP_NAME_MAX));
  std::memcpy(cm.chmap_name, name.data(), name.size());
  cm.chmap_name[name.size()] = 0;
}

void chmap_translate_input(const chmapcx& cm, char* line, std::size_t len) {
  // The cast to unsigned keeps bytes from 128 up from becoming negative indexes: 0xE9 reads entry
  // 233. `len` alone bounds the loop, so a zero byte is translated like the rest.
  for (std::size_t i = 0; i < len; ++i)
    line[i] = static_cast<char>(cm.chmap_input[static_cast<std::uint8_t>(line[i])]);
}

}  // namespace lumo
