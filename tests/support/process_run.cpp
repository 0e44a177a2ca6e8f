// process_run: fork, exec and capture, with poll so that no pipe can fill up and block.
#include "support/process_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace lumo::test {

namespace {

// The child's side: redirect, set the environment and directory, exec; never returns.
[[noreturn]] void exec_child(const process_request& req, int in_fd, int out_fd, int err_fd) {
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  // The order decides conflicts: clearing, then removing, then setting, so a name in both lists
  // ends up set.
  if (req.clear_env) ::clearenv();
  for (const std::string& name : req.unset_env) ::unsetenv(name.c_str());
  for (const auto& [name, value] : req.env) ::setenv(name.c_str(), value.c_str(), 1);
  // _exit skips the exit handlers and stdio buffers copied from the test process, which would
  // otherwise run or be written twice. Code 126 marks a failed set-up step, 127 a failed exec.
  if (!req.cwd.empty() && ::chdir(req.cwd.c_str()) != 0) ::_exit(126);
  if (req.file_size_limit) {
    const rlimit lim{static_cast<rlim_t>(*req.file_size_limit),
                     static_cast<rlim_t>(*req.file_size_limit)};
    // An ignored signal stays ignored across exec.
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
  }

  std::vector<char*> argv;
  std::string first = req.argv0.value_or(req.program);
  argv.push_back(first.data());
  // exec wants writable char pointers and the request is const, so the arguments are copied; the
  // copies must outlive the pointers to them.
  std::vector<std::string> args = req.args;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execvp(req.program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

// Forks the child, then serves its input and both outputs from one poll loop until both outputs
// have ended, and only then collects the exit status.
process_result process_run(const process_request& req) {
  process_result res;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return res;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return res;
  }
  if (pid == 0) exec_child(req, in[0], out[1], err[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  // A child that stops reading its input must not stop the test with SIGPIPE.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);

  std::size_t written = 0;
  int in_fd = in[1];
  // With nothing to send, the child sees the end of its input at once.
  if (req.stdin_text.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  std::string* sinks[2] = {&res.out, &res.err};
  int fds[2] = {out[0], err[0]};
  // One deadline for the whole exchange, not for each wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(req.timeout_ms);
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[3];
    int n = 0;
    for (int fd : fds)
      if (fd >= 0) p[n++] = {fd, POLLIN, 0};
    if (in_fd >= 0) p[n++] = {in_fd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The kill leads on to the same waitpid as a normal end, so a child killed here is reported
    // with `timed_out` and SIGKILL as its signal, its exit code staying -1.
    if (left.count() <= 0) {
      res.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(p, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0 && errno != EINTR)
      break;
    for (int i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      if (p[i].fd == in_fd) {
        ssize_t w =
            ::write(in_fd, req.stdin_text.data() + written, req.stdin_text.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Closing after the last byte is what gives the child its end of input. A write error,
        // such as the child having closed its side, drops the rest of the text.
        if (w < 0 || written == req.stdin_text.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      // Closed streams are left out of `p`, so its positions don't match those of `fds`: once
      // standard output has ended, p[0] is standard error. The descriptor tells them apart.
      int k = p[i].fd == fds[0] ? 0 : 1;
      char buf[4096];
      ssize_t r = ::read(fds[k], buf, sizeof buf);
      if (r > 0) {
        sinks[k]->append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        ::close(fds[k]);
        fds[k] = -1;
      }
    }
  }
  // Descriptors are still open here when the loop was left early, or when the child ended without
  // reading all its input.
  for (int fd : {fds[0], fds[1], in_fd})
    if (fd >= 0) ::close(fd);
  ::sigaction(SIGPIPE, &old, nullptr);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
  // A shell-style 127 with no output is taken as a failed exec; a program that prints something
  // and exits with 127 does not fail the test.
  if (res.exit_code == 127 && res.out.empty()) ADD_FAILURE() << "cannot run " << req.program;
  return res;
}

process_result run_in_dir(const std::string& dir, std::vector<std::string> args,
                          std::string program, std::string input) {
  // `clear_env` stays false, so variables not named here are inherited from the test.
  process_request req;
  req.program = std::move(program);
  req.args = std::move(args);
  req.stdin_text = std::move(input);
  req.cwd = dir;
  req.env["TMPDIR"] = dir;
  req.unset_env = {"TEMPDIR", "MORV"};
  return process_run(req);
}

}  // namespace lumo::test
