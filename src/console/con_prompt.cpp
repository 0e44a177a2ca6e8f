// con_prompt: the file prompt on the full screen. A framed box over the text window shows the
// listing directory, a list of the files of one type and the directories, key help and, for
// saving, a field for a new name. The player walks the list and the directories with the
// arrow keys and Return, switches between the list and the field with Tab, and cancels with
// Esc. The process's own current directory is never changed: directories are listed by path.
#include "console/con_prompt.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "console/con.h"
#include "console/con_cp437.h"
#include "console/os_console.h"
#include "console/os_sys.h"

namespace lumo {

namespace {

// Box geometry: rows from the screen's top, columns from its left. The bottom edge is three
// rows above the window's last row.
constexpr int BOX_TOP = 3;
constexpr int BOX_LEFT = 15;
constexpr int BOX_RIGHT = 65;
constexpr int DIR_ROW = 4;  // the listing directory, from column 16
constexpr int DIVIDER_ROW = 5;
constexpr int LIST_TOP = 6;    // the list runs from here to the row above the bottom
constexpr int LIST_LEFT = 16;  // the list's cells, highlighted when selected
constexpr int LIST_RIGHT = 30;
constexpr int NAME_COL = 17;   // names start one cell into the list
constexpr int LINE_LEFT = 31;  // the two vertical lines around the scroll indicator
constexpr int SCROLL_COL = 32;
constexpr int LINE_RIGHT = 33;
constexpr int HELP_COL = 40;
constexpr int HELP_ESC_ROW = 7;
constexpr int HELP_RETURN_ROW = 8;
constexpr int HELP_TAB_ROW = 9;
constexpr int FIELD_LABEL_ROW = 16;
constexpr int FIELD_ROW = 17;
constexpr int FIELD_COLS = 13;  // twelve characters and the cursor after them
constexpr std::size_t FIELD_MAX = 12;
constexpr int MIN_LIST_ROWS = 2;        // the scroll indicator's height
constexpr std::size_t NAME_SIZE = 256;  // a directory entry's name and its NUL

// Code page 437 line-drawing bytes.
constexpr std::uint8_t LINE_H = 0xC4, LINE_V = 0xB3;
constexpr std::uint8_t CORNER_TL = 0xDA, CORNER_TR = 0xBF, CORNER_BL = 0xC0, CORNER_BR = 0xD9;
constexpr std::uint8_t TEE_LEFT = 0xC3, TEE_RIGHT = 0xB4, TEE_DOWN = 0xC2, TEE_UP = 0xC1;
constexpr std::uint8_t SCROLL_MARK = 0xB0;

constexpr const char* PARENT_ENTRY = "../";
constexpr const char* HELP_TAB_FIELD = "Tab - select directory";
constexpr const char* HELP_TAB_LIST = "Tab - enter new name  ";

// The extension of each file type, without its dot; none lists every file and adds nothing.
constexpr const char* FILE_EXTENSIONS[] = {"GAM", "SAV", "LOG", "DAT", "DAT", "CMD",
                                           "MSG", "TXT", "DAT", "MCP", "DAT", nullptr};

const char* type_extension(int file_type) {
  constexpr int count = static_cast<int>(std::size(FILE_EXTENSIONS));
  return file_type >= 0 && file_type < count ? FILE_EXTENSIONS[file_type] : nullptr;
}

// True when `name` ends in "." and `ext`, in any case.
bool has_extension(std::string_view name, const char* ext) {
  const std::size_t n = std::strlen(ext);
  return name.size() > n && name[name.size() - n - 1] == '.' &&
         ::strncasecmp(name.data() + name.size() - n, ext, n) == 0;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The parent of a listing directory, worked out on the text so that a way down and back up
// ends where it started (symbolic links are not resolved).
std::string parent_dir(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty() || dir == ".") return "..";
  if (dir == "/") return dir;
  const std::size_t slash = dir.rfind('/');
  const std::string_view last =
      std::string_view(dir).substr(slash == std::string::npos ? 0 : slash + 1);
  if (last == "..") return dir + "/..";
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

std::string current_dir() {
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  return ec || dir.empty() ? "." : dir;
}

// One prompt in progress.
struct prompt_box {
  // Save prompts start in the name field, which holds the default name.
  prompt_box(concx& c, int prompt_type, int type)
      : cx(c),
        files(c.con_files),
        bottom(c.con_bottom_row - 3),
        save(prompt_type == OS_PROMPT_SAVE),
        file_type(type),
        ext(type_extension(type)),
        in_field(save),
        field(files.default_name) {}

  concx& cx;
  con_file_prompt& files;
  int bottom;  // the frame's bottom row
  bool save;   // a new name may be typed
  int file_type;
  const char* ext;  // the type's extension, or none
  std::vector<std::string> entries;
  std::size_t sel = 0;  // the selected entry
  std::size_t top = 0;  // the entry on the list's first row
  bool in_field;        // the name field has the focus
  std::string field;
  bool field_fresh = true;  // filled for the player: the first character replaces it

  int list_rows() const { return bottom - LIST_TOP; }
};

// `text` after a space, built by appending: GCC 12 wrongly warns of overlap in `" " + string`.
std::string after_space(std::string_view text) {
  std::string spaced(1, ' ');
  spaced += text;
  return spaced;
}

void put_text(concx& cx, int row, int col, std::string_view text, int attr) {
  con_put(cx, row, col, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), attr);
}

// The text `text` in a run of `width` cells: cut, or padded with blanks.
std::string cells(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

// One row of the frame from column BOX_LEFT to BOX_RIGHT: `left` and `right` at its ends,
// `fill` between, and `inner` at the two inner line columns.
void frame_row(prompt_box& b, int row, std::uint8_t left, std::uint8_t fill, std::uint8_t inner,
               std::uint8_t right) {
  std::uint8_t line[BOX_RIGHT - BOX_LEFT + 1];
  std::fill(std::begin(line), std::end(line), fill);
  line[0] = left;
  line[LINE_LEFT - BOX_LEFT] = line[LINE_RIGHT - BOX_LEFT] = inner;
  line[BOX_RIGHT - BOX_LEFT] = right;
  con_put(b.cx, row, BOX_LEFT, line, sizeof line, CON_ATTR_BOX);
}

// The frame, the divider under the directory line and the lines beside the scroll indicator.
// The prompt's own text stands on the top edge when it fits there whole.
void draw_frame(prompt_box& b, const char* prompt) {
  con_fill(b.cx, {BOX_TOP, BOX_LEFT, b.bottom, BOX_RIGHT}, CON_ATTR_BOX);
  frame_row(b, BOX_TOP, CORNER_TL, LINE_H, LINE_H, CORNER_TR);
  frame_row(b, DIR_ROW, LINE_V, ' ', ' ', LINE_V);
  frame_row(b, DIVIDER_ROW, TEE_LEFT, LINE_H, TEE_DOWN, TEE_RIGHT);
  for (int row = LIST_TOP; row < b.bottom; ++row) frame_row(b, row, LINE_V, ' ', LINE_V, LINE_V);
  frame_row(b, b.bottom, CORNER_BL, LINE_H, TEE_UP, CORNER_BR);

  // From two cells inside the left corner to two before the right one, with a blank each side.
  constexpr std::size_t title_room = (BOX_RIGHT - 2) - (BOX_LEFT + 2) + 1 - 2;
  const std::string_view title = prompt ? prompt : "";
  if (!title.empty() && title.size() <= title_room)
    put_text(b.cx, BOX_TOP, BOX_LEFT + 2, after_space(title) + " ", CON_ATTR_BOX);

  put_text(b.cx, HELP_ESC_ROW, HELP_COL, "Esc - abort", CON_ATTR_BOX);
  put_text(b.cx, HELP_RETURN_ROW, HELP_COL, "Return - OK", CON_ATTR_BOX);
  if (b.save) put_text(b.cx, FIELD_LABEL_ROW, HELP_COL, "Enter file name:", CON_ATTR_BOX);
}

// The listing directory, its end kept when it is too long for the row.
void draw_directory(prompt_box& b) {
  constexpr std::size_t width = BOX_RIGHT - LIST_LEFT;
  const std::string& dir = b.files.directory;
  const std::string shown =
      dir.size() <= width ? dir : "..." + dir.substr(dir.size() - (width - 3));
  put_text(b.cx, DIR_ROW, LIST_LEFT, cells(shown, width), CON_ATTR_BOX);
}

// The visible part of the list (the selection marked while the list has the focus) and the
// scroll indicator.
void draw_list(prompt_box& b) {
  const std::size_t rows = static_cast<std::size_t>(b.list_rows());
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t i = b.top + r;
    const bool marked = i == b.sel && !b.in_field;
    const std::string_view name = i < b.entries.size() ? std::string_view(b.entries[i]) : "";
    put_text(b.cx, LIST_TOP + static_cast<int>(r), LIST_LEFT,
             after_space(cells(name, LIST_RIGHT - NAME_COL + 1)),
             marked ? b.cx.con_attr_normal : CON_ATTR_BOX);
  }

  // The indicator's top moves from the first row to the second-last as the list scrolls.
  con_fill(b.cx, {LIST_TOP, SCROLL_COL, b.bottom - 1, SCROLL_COL}, CON_ATTR_BOX);
  const std::size_t n = b.entries.size();
  const int row =
      n <= rows ? LIST_TOP : LIST_TOP + static_cast<int>(b.top * (rows - 1) / (n - (rows - 1)));
  const std::uint8_t mark = SCROLL_MARK;
  con_put(b.cx, row, SCROLL_COL, &mark, 1, CON_ATTR_BOX);
  con_put(b.cx, row + 1, SCROLL_COL, &mark, 1, CON_ATTR_BOX);
}

void draw_field(prompt_box& b) {
  if (!b.save) return;
  put_text(b.cx, HELP_TAB_ROW, HELP_COL, b.in_field ? HELP_TAB_FIELD : HELP_TAB_LIST, CON_ATTR_BOX);
  // A name longer than the field (one taken from the list) shows its end.
  const std::string_view shown =
      std::string_view(b.field).substr(b.field.size() > FIELD_MAX ? b.field.size() - FIELD_MAX : 0);
  put_text(b.cx, FIELD_ROW, HELP_COL, cells(shown, FIELD_COLS), b.cx.con_attr_normal);
}

// The whole box. It is drawn again after every key, so that a repaint of the screen while a
// key is awaited (after a resize) takes it away only until the next key.
void draw_all(prompt_box& b, const char* prompt) {
  draw_frame(b, prompt);
  draw_directory(b);
  draw_list(b);
  draw_field(b);
  if (b.in_field) {
    con_cursor(b.cx, FIELD_ROW, HELP_COL + static_cast<int>(std::min(b.field.size(), FIELD_MAX)));
  } else {
    con_cursor(b.cx, LIST_TOP + static_cast<int>(b.sel - b.top), NAME_COL);
  }
}

// Reads the listing directory and selects the default name when it is listed (the same
// letters in another case will do), else the first entry; the list scrolls to show it.
void read_listing(prompt_box& b) {
  b.entries = con_prompt_list(b.files.directory, b.file_type);
  b.sel = 0;
  const std::string& want = b.files.default_name;
  if (!want.empty()) {
    auto it = std::find(b.entries.begin(), b.entries.end(), want);
    if (it == b.entries.end())
      it = std::find_if(b.entries.begin(), b.entries.end(), [&](const std::string& e) {
        return ::strcasecmp(e.c_str(), want.c_str()) == 0;
      });
    if (it != b.entries.end()) b.sel = static_cast<std::size_t>(it - b.entries.begin());
  }
  const std::size_t rows = static_cast<std::size_t>(b.list_rows());
  const std::size_t last_top = b.entries.size() > rows ? b.entries.size() - rows : 0;
  b.top = std::min(b.sel, last_top);
}

void move_selection(prompt_box& b, bool down) {
  if (down && b.sel + 1 < b.entries.size()) ++b.sel;
  if (!down && b.sel > 0) --b.sel;
  const std::size_t rows = static_cast<std::size_t>(b.list_rows());
  if (b.sel < b.top) b.top = b.sel;
  if (b.sel >= b.top + rows) b.top = b.sel - rows + 1;
}

// The default name for the next prompt: the typed name of a save prompt (an open prompt
// keeps the old one), with the type's extension added when it has no ".".
void remember_name(con_file_prompt& files, bool save, const std::string& typed, const char* ext) {
  std::string next = save ? typed : files.default_name;
  if (!next.empty() && ext) os_add_default_ext(next, ext);
  files.default_name = next;
}

// The answer `answer` in `buf`, when it fits.
bool give_answer(const std::string& answer, char* buf, std::size_t size) {
  if (answer.size() >= size) return false;
  std::memcpy(buf, answer.c_str(), answer.size() + 1);
  return true;
}

// The answer for `name`: the listing directory and the name.
bool choose(prompt_box& b, const std::string& name, char* buf, std::size_t size) {
  if (!give_answer(join_path(b.files.directory, name), buf, size)) return false;
  remember_name(b.files, b.save, b.field, b.ext);
  return true;
}

// Return: enters a directory, takes a file of a save prompt into the field, or chooses.
// Returns 0 or 1 when the prompt is over, -1 when it goes on.
int press_return(prompt_box& b, char* buf, std::size_t size) {
  if (b.in_field) {
    if (b.field.empty()) return -1;  // no name to give yet
    return choose(b, b.field, buf, size) ? 0 : 1;
  }
  const std::string entry = b.entries[b.sel];
  if (entry.back() == '/') {
    b.files.directory = entry == PARENT_ENTRY
                            ? parent_dir(b.files.directory)
                            : join_path(b.files.directory, entry.substr(0, entry.size() - 1));
    read_listing(b);
    return -1;
  }
  if (b.save) {
    b.field = entry;
    b.field_fresh = true;
    b.in_field = true;
    return -1;
  }
  return choose(b, entry, buf, size) ? 0 : 1;
}

void type_char(prompt_box& b, int c) {
  if (b.field_fresh) b.field.clear();
  b.field_fresh = false;
  if (b.field.size() < FIELD_MAX) b.field += static_cast<char>(c);
}

}  // namespace

bool con_prompt_fits(const concx& cx, int prompt_type) {
  const int bottom = cx.con_bottom_row - 3;
  const int last_row = prompt_type == OS_PROMPT_SAVE ? FIELD_ROW : HELP_RETURN_ROW;
  return !cx.con_plain && cx.con_right_col >= BOX_RIGHT &&
         bottom > std::max(last_row, LIST_TOP + MIN_LIST_ROWS - 1);
}

std::vector<std::string> con_prompt_list(const std::string& dir, int file_type) {
  const char* ext = type_extension(file_type);
  std::vector<std::string> files, dirs;
  const std::size_t room = CON_PROMPT_MAX_ENTRIES - 1;  // "../" always has its place
  char name[NAME_SIZE];
  bool is_dir = false;
  for (os_dir* d = os_dir_open(dir.empty() ? "." : dir.c_str(), "*", name, sizeof name, &is_dir); d;
       d = os_dir_next(d, name, sizeof name, &is_dir)) {
    if (name[0] == '.') continue;  // hidden, and the "." and ".." entries
    if (is_dir) {
      if (dirs.size() < room) dirs.push_back(std::string(name) + "/");
    } else if (!ext || has_extension(name, ext)) {
      files.emplace_back(name);
      if (files.size() == room) {  // files come first: the listing is full
        os_dir_close(d);
        break;
      }
    }
  }
  std::vector<std::string> out{PARENT_ENTRY};
  out.insert(out.end(), files.begin(), files.end());
  const std::size_t dir_room = CON_PROMPT_MAX_ENTRIES - out.size();
  out.insert(out.end(), dirs.begin(), dirs.begin() + std::min(dirs.size(), dir_room));
  std::sort(out.begin(), out.end());
  return out;
}

int con_prompt_page(concx& cx, const char* prompt, char* buf, std::size_t size, int prompt_type,
                    int file_type) {
  const bool save = prompt_type == OS_PROMPT_SAVE;
  std::vector<std::string> names;
  for (const std::string& e : con_prompt_list(".", file_type))
    if (e.back() != '/') names.push_back(cp437_to_utf8(e));
  std::string name = cp437_to_utf8(cx.con_files.default_name);
  con_flush(cx);
  if (!cx.con_page->page_file(cp437_to_utf8(prompt ? prompt : ""), save, names, name)) return 1;
  // The name as typed characters (cp437_from_utf8 stops at a NUL: none can stand in a name).
  std::vector<char> typed(name.size() + 1);
  typed.resize(cp437_from_utf8(name.data(), name.size(), typed.data(), typed.size()));
  const std::string answer(typed.begin(), typed.end());
  if (!give_answer(answer, buf, size)) return 1;
  remember_name(cx.con_files, save, answer, type_extension(file_type));
  return 0;
}

int con_prompt_file(concx& cx, const char* prompt, char* buf, std::size_t size, int prompt_type,
                    int file_type) {
  if (!con_prompt_fits(cx, prompt_type)) return 1;
  con_file_prompt& files = cx.con_files;
  if (!files.started) {
    files.directory = current_dir();
    files.started = true;
  }
  prompt_box b(cx, prompt_type, file_type);
  read_listing(b);

  int result = 1;
  for (;;) {
    draw_all(b, prompt);
    int key[2];
    if (con_read_event(cx, 0, false, key) != OS_EVENT_KEY) break;  // the input ended
    if (key[0] == 0) {
      if (key[1] == OS_CMD_DEL_LINE) break;  // Esc
      if (key[1] == OS_CMD_TAB && b.save) b.in_field = !b.in_field;
      if ((key[1] == OS_CMD_UP || key[1] == OS_CMD_DOWN) && !b.in_field)
        move_selection(b, key[1] == OS_CMD_DOWN);
    } else if (key[0] == '\r') {
      const int r = press_return(b, buf, size);
      if (r >= 0) {
        result = r;
        break;
      }
    } else if (b.in_field && key[0] == '\b') {
      if (!b.field.empty()) b.field.pop_back();
      b.field_fresh = false;
    } else if (b.in_field && key[0] > ' ' && key[0] <= '~') {
      type_char(b, key[0]);
    }
  }

  con_fill(cx, {BOX_TOP, BOX_LEFT, b.bottom, BOX_RIGHT}, CON_ATTR_BOX);
  con_redraw_window(cx);
  return result;
}

}  // namespace lumo
