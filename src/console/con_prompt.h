// con_prompt: the file prompt: a box over the text window listing the files of one type and
// the directories of the listing directory, with a field for a new name when saving.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumo {

struct concx;

// What carries over from one prompt to the next for the whole run.
struct con_file_prompt {
  bool started = false;      // the first prompt has taken the current directory
  std::string directory;     // the listing directory
  std::string default_name;  // the name field's first content
};

constexpr std::size_t CON_PROMPT_MAX_ENTRIES = 256;  // a listing holds no more names

// True when the screen is large enough for the box of a prompt of `prompt_type` (the frame
// reaches column 65; a save prompt's name field stands on row 17 inside the frame).
bool con_prompt_fits(const concx& cx, int prompt_type);

// Runs the file prompt on the full screen: 0 with the chosen name in `buf`, 1 when the player
// cancelled (`buf` unchanged). Also 1, at once, when the box does not fit on the screen
// (con_prompt_fits), and 1 when the chosen path does not fit in `size` bytes.
int con_prompt_file(concx& cx, const char* prompt, char* buf, std::size_t size, int prompt_type,
                    int file_type);

// Runs the file prompt as a page's dialog (con_page_device::page_file) over the current
// directory, where a page keeps its files: the files of the type are listed, a save prompt's
// field holds the name last given. 0 with the chosen name in `buf`, 1 when the player cancelled or
// the name does not fit in `size` bytes (`buf` unchanged).
int con_prompt_page(concx& cx, const char* prompt, char* buf, std::size_t size, int prompt_type,
                    int file_type);

// The names the prompt lists for `dir` and `file_type`: "../", the files whose names end in
// the type's extension (any case; every file for a type without one) and the directories,
// each with "/" appended, sorted in byte order; hidden names (a leading ".") are left out.
// Files are taken before directories, and the listing stops at CON_PROMPT_MAX_ENTRIES names.
// A directory that cannot be read lists only "../".
std::vector<std::string> con_prompt_list(const std::string& dir, int file_type);

}  // namespace lumo
