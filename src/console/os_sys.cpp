// os_sys: system services on Linux.
#include "console/os_sys.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lumo {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool file_exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Copies a found candidate into the caller's buffer; false when it does not fit.
bool take(const std::string& candidate, char* out, std::size_t outsize) {
  if (candidate.size() + 1 > outsize) return false;
  std::memcpy(out, candidate.c_str(), candidate.size() + 1);
  return true;
}

}  // namespace

int os_locate_file(const char* name, std::size_t namelen, const char* program_path, char* out,
                   std::size_t outsize) {
  std::string base(name, namelen);
  if (file_exists(base) && take(base, out, outsize)) return 1;

  if (program_path) {
    std::string dir(program_path);
    std::size_t cut = dir.find_last_of("/\\:");
    if (cut != std::string::npos) {
      std::string candidate = dir.substr(0, cut + 1) + base;
      if (file_exists(candidate) && take(candidate, out, outsize)) return 1;
    }
  }

  if (const char* path = std::getenv(OS_SEARCH_PATH_VAR)) {
    std::string list(path);
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      std::string dir = list.substr(start, end - start);
      if (!dir.empty()) {
        std::string candidate = dir;
        if (!is_separator(dir.back())) candidate += '/';
        candidate += base;
        if (file_exists(candidate) && take(candidate, out, outsize)) return 1;
      }
      start = end + 1;
    }
  }
  return 0;
}

void os_delete_file(const char* name) { std::remove(name); }

}  // namespace lumo
