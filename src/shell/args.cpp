// args: the merged argument list and the option helpers.
#include "shell/args.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/os_exe.h"
#include "console/os_sys.h"
#include "shell/trd.h"

namespace lumo {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a little-endian unsigned number of `width` bytes.
bool read_le(std::FILE* fp, int width, std::uint32_t& v) {
  unsigned char b[4];
  if (std::fread(b, 1, static_cast<std::size_t>(width), fp) != static_cast<std::size_t>(width))
    return false;
  v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | b[i];
  return true;
}

// Bytes between the current position and the end of the file (0 when unknown).
std::uint64_t bytes_left(std::FILE* fp) {
  long here = std::ftell(fp);
  if (here < 0 || std::fseek(fp, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(fp);
  if (end < here || std::fseek(fp, here, SEEK_SET) != 0) return 0;
  return static_cast<std::uint64_t>(end - here);
}

// Reads exactly `n` bytes, checking first that the file holds them, so that a lying length
// neither allocates beyond the file nor yields a partial text.
std::optional<std::string> read_exact(std::FILE* fp, std::uint64_t n) {
  if (n > bytes_left(fp)) return std::nullopt;
  std::string s(static_cast<std::size_t>(n), '\0');
  if (n && std::fread(s.data(), 1, s.size(), fp) != s.size()) return std::nullopt;
  return s;
}

// The "SAVX" text: a 2-byte length below 256, then that many bytes.
std::optional<std::string> stored_save_ext(const char* exe) {
  std::FILE* fp = os_find_exe_block(exe, OS_EXE_TAG_SAVEXT.data());
  if (!fp) return std::nullopt;
  std::optional<std::string> ext;
  std::uint32_t n;
  if (read_le(fp, 2, n) && n <= ARGS_SAVEXT_MAX) ext = read_exact(fp, n);
  std::fclose(fp);
  return ext;
}

// The configuration text: the "RCFG" block when the executable has one (a damaged one gives
// nothing; the argument file is then not consulted), otherwise the whole argument file.
// `source` receives the name a usage error gives it.
std::string configuration_text(const char* program, const char* exe, const char* argfile,
                               const char*& source) {
  if (program) {
    if (std::FILE* fp = os_find_exe_block(exe, OS_EXE_TAG_CONFIG.data())) {
      source = ARGS_STORED_SOURCE;
      std::uint32_t n;
      std::optional<std::string> text;
      if (read_le(fp, 4, n)) text = read_exact(fp, n);
      std::fclose(fp);
      return text.value_or("");
    }
  }
  source = argfile;
  if (!argfile) return "";
  char path[OS_MAXPATH];
  if (!os_locate_file(argfile, std::strlen(argfile), program, path, sizeof path)) return "";
  std::FILE* fp = std::fopen(path, "rb");
  if (!fp) return "";
  std::string text;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, got);
  std::fclose(fp);
  return text;
}

bool takes_value(const char* arg, const char* value_letters) {
  return arg[0] == '-' && arg[1] != '\0' && value_letters && std::strchr(value_letters, arg[1]);
}

}  // namespace

std::vector<std::string> args_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0, n = text.size();
  for (;;) {
    while (i < n && is_space(text[i])) ++i;
    if (i == n) break;
    std::size_t start = i;
    if (text[i] == '"') {
      start = ++i;
      while (i < n && text[i] != '"' && text[i] != '\n') ++i;
      out.emplace_back(text.substr(start, i - start));
      if (i < n) ++i;  // the closing quote or the newline
    } else {
      while (i < n && !is_space(text[i])) ++i;
      out.emplace_back(text.substr(start, i - start));
    }
  }
  return out;
}

int args_merge(int argc, char** argv, const char* value_letters, const char* argfile,
               args_driver_fn driver) {
  std::string exe = os_exe_path(argc > 0 ? argv[0] : nullptr);
  return args_merge_from(exe.c_str(), argc, argv, value_letters, argfile, driver);
}

int args_merge_from(const char* exe, int argc, char** argv, const char* value_letters,
                    const char* argfile, args_driver_fn driver) {
  const char* program = argc > 0 ? argv[0] : nullptr;

  std::optional<std::string> save_ext;
  if (program) save_ext = stored_save_ext(exe);
  args_origin origin;
  std::vector<std::string> config =
      args_tokens(configuration_text(program, exe, argfile, origin.config_source));

  std::vector<char*> merged;
  merged.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0) + config.size() + 2);
  if (program) merged.push_back(argv[0]);

  // Options that take a separate value go first, each with its value; `moved` marks them.
  std::vector<bool> moved(static_cast<std::size_t>(argc > 0 ? argc : 0), false);
  for (int i = 1; i < argc; ++i) {
    if (!takes_value(argv[i], value_letters)) continue;
    merged.push_back(argv[i]);
    moved[static_cast<std::size_t>(i)] = true;
    if (argv[i][2] == '\0' && i + 1 < argc) {
      merged.push_back(argv[++i]);
      moved[static_cast<std::size_t>(i)] = true;
    }
  }
  origin.config_first = static_cast<int>(merged.size());
  origin.config_count = static_cast<int>(config.size());
  for (std::string& token : config) merged.push_back(token.data());
  for (int i = 1; i < argc; ++i)
    if (!moved[static_cast<std::size_t>(i)]) merged.push_back(argv[i]);

  int count = static_cast<int>(merged.size());
  merged.push_back(nullptr);
  return driver(count, merged.data(), nullptr, save_ext ? save_ext->c_str() : nullptr, origin);
}

bool args_toggle(const args_usage& u, bool cur, char** argv, int i, std::size_t last) {
  switch (argv[i][last + 1]) {
    case '\0': return !cur;
    case '+': return true;
    case '-': return false;
    default: trd_bad_option(u, i, args_fault::unknown, argv[i]);
  }
}

const char* args_value(const args_usage& u, char** argv, int& i, int argc, std::size_t last,
                       args_fault missing) {
  const int at = i;
  const char* value = argv[i] + last + 1;
  if (*value == '\0') value = i + 1 < argc ? argv[++i] : nullptr;
  if (!value || *value == '\0')
    trd_bad_option(u, at, missing, std::string_view(argv[at], last + 1));
  return value;
}

}  // namespace lumo
