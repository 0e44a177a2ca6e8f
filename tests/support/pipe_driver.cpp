// pipe_driver: a child on pipes, read with poll against a deadline; the console's own input
// and output redirected for in-process tests.
#include "support/pipe_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "console/os_console.h"

extern char** environ;

namespace lumo::test {

namespace {

using clock_type = std::chrono::steady_clock;

// Never negative, because poll takes a negative wait as no limit. Less than a millisecond left
// counts as 0, that is, as passed.
int ms_left(clock_type::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Resetting the variable makes a second close harmless; otherwise it could hit an unrelated
// descriptor that had been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The child's environment: ours (or none), without the removed names, with the set ones.
std::vector<std::string> child_environment(const process_request& req) {
  std::set<std::string> dropped(req.unset_env.begin(), req.unset_env.end());
  // Names about to be set are dropped from the inherited entries too, so that the child doesn't
  // get two entries for one name. A name both removed and set ends up set.
  for (const auto& kv : req.env) dropped.insert(kv.first);
  std::vector<std::string> env;
  if (!req.clear_env) {
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (!dropped.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
  }
  for (const auto& [name, value] : req.env) env.push_back(name + "=" + value);
  return env;
}

// Lines of what came before a prompt: one line feed ends the last line.
std::vector<std::string> split_lines(std::string text) {
  // Blank lines are kept: "a\n\nb\n" gives "a", "" and "b", and a lone line feed gives one empty
  // line, while empty text gives no lines.
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  if (text.back() == '\n') text.pop_back();
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

pipe_driver::pipe_driver(const process_request& req) : req_(req) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipe ends themselves out of the child; only the copies made on 0, 1
  // and 2 survive there. If the child inherited the writing end of its own input, it would never
  // see that input end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  posix_spawn_file_actions_adddup2(&acts, in[0], 0);
  posix_spawn_file_actions_adddup2(&acts, out[1], 1);
  posix_spawn_file_actions_adddup2(&acts, err[1], 2);
  if (!req.cwd.empty()) posix_spawn_file_actions_addchdir_np(&acts, req.cwd.c_str());

  std::vector<std::string> args{req.argv0.value_or(req.program)};
  args.insert(args.end(), req.args.begin(), req.args.end());
  std::vector<std::string> env = child_environment(req);
  // These arrays point into the strings of `args` and `env`, which must stay alive and unchanged
  // until the spawn call has returned.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child leads a process group of its own, so that ending it ends what it started too.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  // The spawn call returns its error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, req.program.c_str(), &acts, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&acts);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (rc != 0) {
    ADD_FAILURE() << "cannot run " << req.program << ": " << std::strerror(rc);
    close_fd(in_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    return;
  }
  pid_ = pid;
}

pipe_driver::~pipe_driver() {
  // A program still held here has not been reaped; after an explicit finish() the id is -1 and
  // only the closing remains.
  if (pid_ > 0) finish();
  close_fd(in_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}

// Does one poll and at most one read of each stream, so callers loop. They go by the buffers and
// descriptors, as false can mean a time-out, an interruption or the end of a stream.
bool pipe_driver::pump(int ms) {
  pollfd p[2];
  int n = 0;
  if (out_fd_ >= 0) p[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) p[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return false;
  int r = ::poll(p, static_cast<nfds_t>(n), ms);
  if (r <= 0) return false;
  bool got = false;
  for (int i = 0; i < n; ++i) {
    // A hang-up is reported even without POLLIN; the read then returns 0 and the stream is closed
    // below.
    if (!p[i].revents) continue;
    const bool is_out = p[i].fd == out_fd_;
    char buf[4096];
    ssize_t k = ::read(p[i].fd, buf, sizeof buf);
    if (k > 0) {
      (is_out ? out_ : err_).append(buf, static_cast<std::size_t>(k));
      got = true;
    } else if (k == 0 || errno != EINTR) {
      close_fd(is_out ? out_fd_ : err_fd_);
    }
  }
  return got;
}

pipe_reply pipe_driver::read_reply() {
  pipe_reply reply;
  // The limit covers this whole reply, however many pumps it takes, and starts afresh with the
  // next one.
  const auto deadline = clock_type::now() + std::chrono::milliseconds(req_.timeout_ms);
  for (;;) {
    const std::size_t n = out_.size();
    // Only new output counts, or the prompt of the previous reply would match again. The test
    // comes before the one for the end, so a program that prompts and then exits gives a prompt
    // first and `ended` on the next read.
    if (n > seen_ && out_[n - 1] == '>' && (n == 1 || out_[n - 2] == '\n')) {
      reply.prompt = true;
      break;
    }
    if (out_fd_ < 0) {
      reply.ended = true;
      break;
    }
    const int left = ms_left(deadline);
    if (left == 0) {
      reply.timed_out = true;
      break;
    }
    pump(left);
  }
  // The prompt is left out of the lines: "Taken.\n\n>" gives "Taken." and an empty line.
  const std::size_t end = out_.size() - (reply.prompt ? 1 : 0);
  reply.lines = split_lines(out_.substr(seen_, end - seen_));
  // After a time-out too, what has been returned counts as seen; output arriving later belongs to
  // the next reply.
  seen_ = out_.size();
  return reply;
}

void pipe_driver::write(std::string_view bytes) {
  // A program that has stopped reading must not end the test with SIGPIPE.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  // A write may take only part of the bytes, so the rest is tried again. A failure closes the
  // input, which turns later writes into no-ops.
  while (in_ >= 0 && !bytes.empty()) {
    ssize_t w = ::write(in_, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      close_fd(in_);
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  ::sigaction(SIGPIPE, &old, nullptr);
}

pipe_reply pipe_driver::command(std::string_view command) {
  write(std::string(command) + "\n");
  return read_reply();
}

void pipe_driver::close_input() { close_fd(in_); }

void pipe_driver::send_signal(int sig) {
  // The check matters: kill with -1 would signal every process this one may signal. Only the
  // program itself gets the signal, not its group.
  if (pid_ > 0) ::kill(pid_, sig);
}

// The input is closed first so that a program waiting for a command sees the end. Output is
// drained before the wait, since a child blocked on a full pipe could not exit. Both steps share
// one deadline, and a repeated call returns the stored code.
int pipe_driver::finish() {
  close_input();
  if (pid_ <= 0) return exit_code_;
  const auto deadline = clock_type::now() + std::chrono::milliseconds(req_.timeout_ms);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && ms_left(deadline) > 0) pump(ms_left(deadline));
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) == 0 && ms_left(deadline) > 0) ::usleep(1000);
  // The negative id kills the whole process group set up at the spawn. The wait that follows reaps
  // the child.
  if (r == 0) {  // still running: it is not waiting for input, so it will not end
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exit_code_ = -1;
  } else if (r > 0 && WIFEXITED(status)) {
    exit_code_ = WEXITSTATUS(status);
  }
  // Once reaped, the id may be given to another process, so it is forgotten.
  pid_ = -1;
  close_fd(out_fd_);
  close_fd(err_fd_);
  return exit_code_;
}

// ---- the console of this process ----

console_feed::console_feed(std::string_view text, bool keep_open) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  os_set_input(read_fd_);
  // The text goes into the pipe before the constructor returns, so it has to fit the pipe's buffer
  // unless something is already reading.
  more(text);
  if (!keep_open) close();
}

console_feed::~console_feed() {
  // The console lets go of the pipe before its descriptor is closed.
  os_set_input(-1);
  close_fd(write_fd_);
  close_fd(read_fd_);
}

void console_feed::more(std::string_view text) {
  while (write_fd_ >= 0 && !text.empty()) {
    ssize_t w = ::write(write_fd_, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(w));
  }
}

void console_feed::close() { close_fd(write_fd_); }

console_output::console_output() : fp_(std::tmpfile()) { os_set_output(fp_); }

console_output::~console_output() {
  os_set_output(nullptr);
  if (fp_) std::fclose(fp_);
}

std::string console_output::text() {
  os_flush();
  std::string s;
  // Reading starts after what take() has handed out. The seek is also what the C library requires
  // between writing and reading one stream.
  std::fseek(fp_, taken_, SEEK_SET);
  for (int c; (c = std::fgetc(fp_)) != EOF;) s += static_cast<char>(c);
  // Back to the end, so that the console's next output is added after the existing text.
  std::fseek(fp_, 0, SEEK_END);
  return s;
}

std::string console_output::take() {
  std::string s = text();
  // After "ab" is taken and "c" is written, text() gives just "c".
  taken_ += static_cast<long>(s.size());
  return s;
}

}  // namespace lumo::test
