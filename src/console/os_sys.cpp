// os_sys: system services on Linux.
#include "console/os_sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "console/os_console.h"
#include "console/os_exe.h"

namespace lumo {

namespace {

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

// Copies as much of `text` as fits in `size` - 1 bytes and terminates it.
void copy_cut(const char* text, char* out, std::size_t size) {
  if (!size) return;
  std::size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// `dir` with a "/" added unless it is empty or already ends with a separator.
std::string dir_prefix(const std::string& dir) {
  if (dir.empty() || os_is_separator(dir.back())) return dir;
  return dir + '/';
}

}  // namespace

bool os_is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

int os_locate_file(const char* name, std::size_t namelen, const char* program_path, char* out,
                   std::size_t outsize) {
  std::string base(name, namelen);
  if (file_exists(base) && take(base, out, outsize)) return 1;

  if (program_path) {
    std::string exe = os_exe_path(program_path);
    std::size_t cut = exe.find_last_of("/\\:");
    if (cut != std::string::npos) {
      std::string candidate = exe.substr(0, cut + 1) + base;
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
        std::string candidate = dir_prefix(dir) + base;
        if (file_exists(candidate) && take(candidate, out, outsize)) return 1;
      }
      start = end + 1;
    }
  }
  return 0;
}

std::string os_exe_path(const char* argv0) {
  char buf[OS_MAXPATH];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return argv0 && *argv0 ? argv0 : OS_DEFAULT_EXE;
}

// ---- appended blocks ----

namespace {

// Walks the chain; true with `fp` positioned at the payload of the block tagged `tag`.
bool find_block(std::FILE* fp, const char* tag) {
  if (std::fseek(fp, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(fp);
  if (size < 0) return false;
  auto read = [fp](std::uint64_t off, std::size_t n, unsigned char* out) {
    return off <= static_cast<std::uint64_t>(LONG_MAX) &&
           std::fseek(fp, static_cast<long>(off), SEEK_SET) == 0 && std::fread(out, 1, n, fp) == n;
  };
  const os_exe_walk w = os_exe_find(static_cast<std::uint64_t>(size), tag, read);
  return w.end == os_exe_end::found &&
         std::fseek(fp, static_cast<long>(w.start + OS_EXE_HEAD_SIZE), SEEK_SET) == 0;
}

}  // namespace

std::FILE* os_find_exe_block(const char* path, const char* tag) {
  std::FILE* fp = std::fopen(path ? path : OS_DEFAULT_EXE, "rb");
  if (!fp) return nullptr;
  if (find_block(fp, tag)) return fp;
  std::fclose(fp);
  return nullptr;
}

// ---- the swap file ----

namespace {

constexpr int TEMP_TRIES = 100;         // counters 0 to 99
constexpr long TEMP_TIME_MOD = 999999;  // keeps the time part to six digits
constexpr mode_t TEMP_MODE = S_IRUSR | S_IWUSR;
#ifdef P_tmpdir
constexpr const char* TEMP_SYSTEM_DIR = P_tmpdir;
#else
constexpr const char* TEMP_SYSTEM_DIR = "/tmp";
#endif

// Takes the file just opened as `fd` under `name` as the swap file: removes its name, so that
// the file lives only as long as the returned stream, and copies the name to `outname` for
// messages. Only a regular file will do: a device or a pipe cannot hold segments, and its name
// must never be removed. On failure `fd` is closed and none returned.
std::FILE* adopt_swap(int fd, const std::string& name, char* outname) {
  struct stat st;
  std::FILE* fp = nullptr;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::unlink(name.c_str()) == 0)
    fp = ::fdopen(fd, "w+b");
  if (!fp) {
    ::close(fd);
    return nullptr;
  }
  std::memcpy(outname, name.c_str(), name.size() + 1);
  return fp;
}

bool is_directory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a generated swap file may go, in order of preference, each with its final "/": the
// temporary-directory variables that name an existing directory, the system's temporary
// directory, then the current directory (the empty prefix). An unset, empty or stale variable
// is passed over, so that it cannot end the run.
std::vector<std::string> temp_dir_prefixes() {
  std::vector<std::string> prefixes;
  auto add = [&prefixes](const char* dir) {
    if (!dir || !is_directory(dir)) return;
    std::string prefix(dir);
    if (prefix.back() != '/') prefix += '/';
    prefixes.push_back(std::move(prefix));
  };
  for (const char* var : {"TEMPDIR", "TMPDIR", "TEMP", "TMP"}) add(std::getenv(var));
  add(TEMP_SYSTEM_DIR);
  prefixes.emplace_back();
  return prefixes;
}

}  // namespace

std::FILE* os_create_temp(const char* name, char* outname, std::size_t outsize) {
  if (name) {
    std::string given(name);
    if (given.size() + 1 > outsize) return nullptr;
    // A new file only: a name that exists (a file the player keeps, the game, a saved game, a
    // symbolic link to any of them, a device) is refused, never emptied or followed.
    int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, TEMP_MODE);
    return fd < 0 ? nullptr : adopt_swap(fd, given, outname);
  }
  long stamp = static_cast<long>(std::time(nullptr) % TEMP_TIME_MOD);
  for (const std::string& prefix : temp_dir_prefixes()) {
    for (int i = 0; i < TEMP_TRIES; ++i) {
      char tail[32];
      std::snprintf(tail, sizeof tail, "SW%06ld.%03d", stamp, i);
      std::string candidate = prefix + tail;
      if (candidate.size() + 1 > outsize) break;
      // Exclusive creation: a name that exists, even as a symbolic link, is never opened.
      int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, TEMP_MODE);
      if (fd >= 0) return adopt_swap(fd, candidate, outname);
      if (errno != EEXIST) break;  // this directory takes no file: try the next one
    }
  }
  return nullptr;
}

// ---- file names ----

const char* os_file_name_part(const char* name) {
  const char* part = name;
  for (const char* p = name; *p; ++p)
    if (os_is_separator(*p)) part = p + 1;
  return part;
}

void os_add_default_ext(std::string& name, const char* ext) {
  if (std::strchr(os_file_name_part(name.c_str()), '.')) return;
  os_add_ext(name, ext);
}

void os_add_ext(std::string& name, const char* ext) {
  name += '.';
  name += ext;
}

void os_remove_ext(std::string& name) {
  std::size_t part = static_cast<std::size_t>(os_file_name_part(name.c_str()) - name.c_str());
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot >= part) name.resize(dot);
}

// ---- directory listing ----

struct os_dir {
  DIR* dir = nullptr;
  std::string path;  // the directory with a separator, for telling directories apart
  std::string pattern;
};

namespace {

// Moves to the next matching entry; false at the end.
bool next_entry(os_dir* d, char* name, std::size_t size, bool* is_dir) {
  while (struct dirent* e = ::readdir(d->dir)) {
    if (::fnmatch(d->pattern.c_str(), e->d_name, 0) != 0) continue;
    bool dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      std::string full = (d->path.empty() ? std::string("./") : d->path) + e->d_name;
      dir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    copy_cut(e->d_name, name, size);
    if (is_dir) *is_dir = dir;
    return true;
  }
  return false;
}

}  // namespace

os_dir* os_dir_open(const char* dir, const char* pattern, char* name, std::size_t size,
                    bool* is_dir) {
  std::string path = dir ? dir : "";
  DIR* h = ::opendir(path.empty() ? "." : path.c_str());
  if (!h) return nullptr;
  os_dir* d = new os_dir{h, dir_prefix(path), pattern ? pattern : "*"};
  return os_dir_next(d, name, size, is_dir);
}

os_dir* os_dir_next(os_dir* d, char* name, std::size_t size, bool* is_dir) {
  if (!d) return nullptr;
  if (next_entry(d, name, size, is_dir)) return d;
  os_dir_close(d);
  return nullptr;
}

void os_dir_close(os_dir* d) {
  if (!d) return;
  ::closedir(d->dir);
  delete d;
}

// ---- time and the process ----

std::uint32_t os_clock_ms() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

void os_sleep(std::uint32_t ms) {
#ifdef __EMSCRIPTEN__
  // In the browser a wait suspends the module, so that the page shows the text written
  // before it while the worker takes its messages.
  os_flush();
  emscripten_sleep(ms);
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

std::int64_t os_time(std::int64_t* out) {
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  if (out) *out = now;
  return now;
}

// The review record and the command script live in contexts that only their owners reach;
// a caller that holds them releases them first. Here every stream is flushed and the terminal
// given back.
void os_terminate(int code) {
  os_console_term();
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace lumo
