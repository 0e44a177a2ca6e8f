/*
 * Text goes out through a stdio stream, and each write or flush then checks that stream's error
 * flag and keeps the first error. Input bypasses stdio: read_byte hands out buffered bytes and
 * refills the buffer with one poll and one read when it runs empty. Single-key mode saves the
 * terminal's modes, which come back when it ends, when the input changes or on destruction.
 */
#include "console/dev_plain.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "console/con_cp437.h"

namespace lumo {

namespace {

constexpr int COLUMNS_DEFAULT = 80;
constexpr long SIZE_LIMIT = 100000;  // any larger count is as good as this one

// A positive number in the environment variable, or 0.
int env_count(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  long n = 0;
  for (const char* p = v; *p; ++p) {
    // One non-digit voids the whole value: "80x" counts as unset.
    if (*p < '0' || *p > '9') return 0;
    // Clamping at each digit keeps a long number from overflowing: 1000000 stops at 100000.
    n = std::min(n * 10 + (*p - '0'), SIZE_LIMIT);
  }
  return static_cast<int>(n);
}

}  // namespace

dev_plain::~dev_plain() { single_keys(false); }

con_size dev_plain::size() {
  winsize ws{};
  const bool tty = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && !out_;
  con_size s;
  s.columns = env_count("COLUMNS");
  if (s.columns == 0) s.columns = tty && ws.ws_col > 0 ? ws.ws_col : COLUMNS_DEFAULT;
  s.rows = env_count("LINES");
  if (s.rows == 0) s.rows = tty ? ws.ws_row : 0;
  return s;
}

void dev_plain::write_stream(const char* text, std::size_t len) {
  cp437_write_utf8(output(), text, len);
  check_output();
}

void dev_plain::flush() {
  std::fflush(output());
  check_output();
}

void dev_plain::check_output() {
  if (output_error_ == 0 && std::ferror(output())) output_error_ = errno ? errno : EIO;
}

int dev_plain::input_fd() const { return fd_ < 0 ? STDIN_FILENO : fd_; }

int dev_plain::read_byte(int wait_ms) {
  if (pos_ < len_) return buf_[pos_++];
  if (ended_) return CON_IN_END;
  pollfd p{input_fd(), POLLIN, 0};
  const int r = ::poll(&p, 1, wait_ms);
  // A signal is reported, not retried, so the caller can react before waiting again.
  if (r < 0) return errno == EINTR ? CON_IN_INTERRUPTED : CON_IN_END;
  if (r == 0) return CON_IN_TIMEOUT;
  const ssize_t n = ::read(p.fd, buf_, sizeof buf_);
  if (n < 0 && errno == EINTR) return CON_IN_INTERRUPTED;
  if (n < 0 && errno == EAGAIN) return CON_IN_TIMEOUT;
  if (n <= 0) {
    ended_ = true;
    return CON_IN_END;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(n);
  return buf_[pos_++];
}

bool dev_plain::interactive() { return ::isatty(input_fd()) == 1; }

std::uint32_t dev_plain::now_ms() {
  using namespace std::chrono;
  // Wraps after about 49.7 days; unsigned differences stay right across one wrap.
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void dev_plain::single_keys(bool on) {
  if (on == keys_on_) return;
  const int fd = input_fd();
  if (on) {
    if (!::isatty(fd)) return;
    if (::tcgetattr(fd, &saved_) != 0) return;
    termios raw = saved_;
    // ISIG is left as it was, so Ctrl+C can still raise its signal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Set only on success, so switching off never writes back modes that were not saved.
    if (::tcsetattr(fd, TCSANOW, &raw) == 0) keys_on_ = true;
  } else {
    ::tcsetattr(fd, TCSANOW, &saved_);
    keys_on_ = false;
  }
}

void dev_plain::set_input(int fd) {
  // Must precede the change of fd_: saved_ belongs to the old descriptor.
  single_keys(false);
  fd_ = fd;
  pos_ = len_ = 0;
  ended_ = false;
}

void dev_plain::set_output(std::FILE* fp) {
  flush();
  out_ = fp;
  output_error_ = 0;
}

}  // namespace lumo
