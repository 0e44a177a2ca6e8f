// The table of fuzz targets and the helpers their entries share.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz.h"
#include "output/txt.h"

namespace lumo {

namespace {

// Pairs each fuzz target's name with its entry point and gives the entries in-memory input files,
// a discarding stream and a silent formatter. Failures, in setup or in fuzz_check, all end in die,
// whose abort makes them visible to the fuzzer as crashes.
constexpr fuzz_target TARGETS[] = {
    {"fio", fuzz_fio},       {"dump", fuzz_dump}, {"chmap", fuzz_chmap}, {"args", fuzz_args},
    {"rex", fuzz_rex},       {"txt", fuzz_txt},   {"lst", fuzz_lst},     {"save", fuzz_save},
    {"run", fuzz_run},       {"diff", fuzz_diff}, {"bif", fuzz_bif},     {"play", fuzz_play},
    {"script", fuzz_script},
};

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

}  // namespace

std::span<const fuzz_target> fuzz_targets() { return TARGETS; }

fuzz_file::fuzz_file(bytes content) {
  fd_ = ::memfd_create("lumo-fuzz", MFD_CLOEXEC);
  if (fd_ < 0) die("memfd_create failed");
  // A write may accept only part of the data, so the loop resumes at `done`; empty content skips
  // it and leaves an empty file.
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
    if (n <= 0) die("cannot fill the in-memory file");
    done += static_cast<std::size_t>(n);
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

fuzz_file::~fuzz_file() { ::close(fd_); }

// Opening the /proc path gives a new file description positioned at 0, whereas `fd_` stands after
// the written bytes. The caller must close the result.
int fuzz_file::open_for_reading() const {
  const int fd = ::open(path(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open the in-memory file");
  return fd;
}

std::FILE* fuzz_null_stream() {
  cookie_io_functions_t io{};
  // Claiming the full size makes stdio see success, never a short write.
  io.write = [](void*, const char*, std::size_t size) -> ssize_t {
    return static_cast<ssize_t>(size);
  };
  std::FILE* fp = ::fopencookie(nullptr, "w", io);
  if (!fp) die("fopencookie failed");
  return fp;
}

void fuzz_quiet_formatter(txtcx& cx) {
  txt_init(cx);
  txt_console_ops ops;
  ops.write = [](void*, const char*, std::size_t) {};
  ops.wait_key = [](void*) { return -1; };
  ops.highlight_code = [](void*, int) { return 0; };
  ops.can_prompt = [](void*) { return false; };
  ops.set_window_title = [](void*, const char*) {};
  cx.txt_console = ops;
}

void fuzz_check(bool ok, const char* what) {
  if (!ok) die(what);
}

}  // namespace lumo
