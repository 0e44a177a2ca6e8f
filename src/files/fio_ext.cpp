// fio_ext: loading external functions.
#include "files/fio_ext.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/os_sys.h"

namespace lumo {

namespace {

bool is_regular_file(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes; a path that can't be examined
  // counts as no file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directories searched, in order: the game's, then those of "MORV".
std::vector<std::string> search_dirs(const char* game_dir) {
  std::vector<std::string> dirs;
  dirs.emplace_back(game_dir && *game_dir ? game_dir : ".");
  if (const char* path = std::getenv(OS_SEARCH_PATH_VAR)) {
    std::string_view list(path);
    while (!list.empty()) {
      std::size_t end = list.find(';');
      // With no ";" left, `end` is npos and substr takes the whole rest; "a;;b" gives "a", an
      // empty piece that is dropped, then "b".
      std::string_view dir = list.substr(0, end);
      if (!dir.empty()) dirs.emplace_back(dir);
      list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    }
  }
  return dirs;
}

// Loads one candidate; the path always holds a "/", so the dynamic loader does not search.
os_xfn try_library(const std::string& path) {
  if (!is_regular_file(path)) return nullptr;
  // RTLD_NOW makes a library with unresolved functions fail here, where the next directory can
  // still be tried, instead of in the middle of a call.
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  void* sym = ::dlsym(lib, OS_XFN_ENTRY);
  if (!sym) {
    ::dlclose(lib);
    return nullptr;
  }
  // The handle is not kept, so nothing can unload the library later and the returned pointer stays
  // valid.
  return reinterpret_cast<os_xfn>(sym);
}

}  // namespace

bool os_external_name_ok(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

os_xfn os_load_external(std::string_view name, const char* game_dir) {
  if (!os_external_name_ok(name)) return nullptr;
  std::string file(name);
  // A dot anywhere counts: "foo" becomes "foo.so", but "foo.v2" stays as it is.
  if (file.find('.') == std::string::npos) file += OS_XFN_EXT;
  for (const std::string& dir : search_dirs(game_dir)) {
    std::string path = dir;
    // search_dirs yields no empty string, which back() requires.
    if (path.back() != '/') path += '/';
    if (os_xfn fn = try_library(path + file)) return fn;
  }
  return nullptr;
}

}  // namespace lumo
