/*
 * Runs a program in a detached tmux session and drives it through shell commands. The constructor
 * starts a server on a socket of its own, and the other methods send keys or read the pane through
 * tmux(), which returns the command's output. The waits poll that output until a deadline passes.
 * The destructor lists the pane's processes before it kills the server, because the server cannot
 * be asked afterwards.
 */
#include "support/tmux_session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace lumo::test {

namespace {

// Quotes `s` for the shell.
std::string quoted(std::string_view s) {
  std::string q = "'";
  // A single quote cannot stand inside single quotes, so it closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf;
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
      out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// `pid` and every process below it.
std::vector<pid_t> with_descendants(pid_t pid) {
  std::vector<pid_t> all = {pid};
  // The vector grows while it is walked, so the loop goes by index and checks the size again each
  // time. A process that has gone has no readable list and adds nothing.
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::string task = std::to_string(all[k]);
    std::ifstream children("/proc/" + task + "/task/" + task + "/children");
    for (long child; children >> child;) all.push_back(static_cast<pid_t>(child));
  }
  return all;
}

}  // namespace

bool tmux_session::available() { return run("tmux -V 2>/dev/null").rfind("tmux", 0) == 0; }

tmux_session::tmux_session(const std::string& command, const std::string& dir, int columns,
                           int rows) {
  static int count = 0;
  // The process id keeps parallel test programs apart, the counter the sessions within one
  // program.
  socket_ = "lumo-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
  const std::string env = "env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ";
  // The empty configuration keeps the user's own tmux settings out of the test.
  tmux("-f /dev/null new-session -d -s t -x " + std::to_string(columns) + " -y " +
       std::to_string(rows) + " -c " + quoted(dir) + " " + quoted(env + command));
  tmux("set-option -t t remain-on-exit on");
  // tmux's error messages are discarded, so an empty pane_pid is the sign that no session came up.
  started_ = pane_value("pane_pid") != "";
}

// Ends the session and the programs in its pane. One the hang-up does not end within two seconds
// is killed, so that no test leaves one behind (under the leak checker a program hung up while it
// ends can spin for ever).
tmux_session::~tmux_session() {
  const bool running = pane_value("pane_dead") == "0";
  const pid_t pid = static_cast<pid_t>(std::strtol(pane_value("pane_pid").c_str(), nullptr, 10));
  // Taken while the server still runs: once a parent has ended, its children are no longer found
  // below it. A dead pane is left out, since its process id may have been used again.
  const std::vector<pid_t> pane = running && pid > 0 ? with_descendants(pid) : std::vector<pid_t>{};
  tmux("kill-server");
  // Signal 0 only tests for existence; an error other than ESRCH, such as a lack of permission,
  // still means that the process is there.
  auto alive = [](pid_t p) { return ::kill(p, 0) == 0 || errno != ESRCH; };
  // 40 pauses of 50 ms make the two seconds.
  for (int waited = 0; waited < 40 && std::any_of(pane.begin(), pane.end(), alive); ++waited)
    pause_briefly();
  for (pid_t p : pane)
    if (alive(p)) ::kill(p, SIGKILL);
}

std::string tmux_session::tmux(const std::string& args) const {
  return run("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void tmux_session::type(std::string_view text) {
  // With -l tmux takes the text literally, so "Enter" is typed as five letters and not pressed as
  // a key.
  tmux("send-keys -t t -l " + quoted(text));
  pause_briefly();
}

void tmux_session::press(const std::string& keys) {
  tmux("send-keys -t t " + keys);
  pause_briefly();
}

void tmux_session::resize(int columns, int rows) {
  tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  pause_briefly();
}

std::string tmux_session::screen(bool colours) const {
  return tmux(std::string("capture-pane -t t -p") + (colours ? " -e" : ""));
}

std::string tmux_session::row(int r) const {
  std::istringstream in(screen());
  std::string line;
  // A row beyond the captured text, or a negative one, gives an empty string.
  for (int i = 0; i <= r && std::getline(in, line); ++i) {
    if (i == r) return line;
  }
  return {};
}

bool tmux_session::wait_for(std::string_view text, int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The screen is looked at before the clock, so even a wait of 0 ms checks once.
  do {
    if (screen().find(text) != std::string::npos) return true;
    pause_briefly();
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool tmux_session::wait_for_row(int r, std::string_view text, int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    if (row(r) == text) return true;
    pause_briefly();
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

int tmux_session::wait_exit(int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    // The leading 0 keeps std::stoi from throwing on an empty status, which then reads as 0; a
    // status of 3 becomes "03" and still reads as 3.
    if (pane_value("pane_dead") == "1") return std::stoi("0" + pane_value("pane_dead_status"));
    pause_briefly();
  } while (std::chrono::steady_clock::now() < end);
  return -1;
}

std::string tmux_session::pane_value(const std::string& name) const {
  std::string v = tmux("display-message -p -t t " + quoted("#{" + name + "}"));
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

}  // namespace lumo::test
