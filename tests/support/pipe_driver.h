// pipe_driver: talks to a program through pipes the way regression tools do: starts it, writes
// one command at a time and reads its output up to the next prompt (a ">" at the start of a
// line, the last byte written), every wait bounded so that a test can never hang.
//
// Beside it, the same for this process's own console: its input fed from a pipe and its output
// collected, for tests of the line and key readers and of what is built on them.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/process_run.h"

namespace lumo::test {

// What one read up to a prompt gave.
struct pipe_reply {
  std::vector<std::string> lines;  // the output before the prompt, split at line feeds (the
                                   // line feed before the prompt ends the last line)
  bool prompt = false;             // the output stopped at a prompt
  bool ended = false;              // the program closed its output first
  bool timed_out = false;          // neither happened in time
};

// A running program with its standard input and output on pipes; standard error is collected
// apart. The request's program, arguments, environment and directory are used; its
// `stdin_text` is ignored and its `timeout_ms` bounds every single wait.
class pipe_driver {
 public:
  explicit pipe_driver(const process_request& req);
  ~pipe_driver();  // closes the input, waits for the end, kills the program if it lingers
  pipe_driver(const pipe_driver&) = delete;
  pipe_driver& operator=(const pipe_driver&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads until the output ends with a prompt, or ends, or the time limit passes.
  pipe_reply read_reply();
  // Writes `command` and a line feed, then reads the reply.
  pipe_reply command(std::string_view command);
  // Writes bytes as they are.
  void write(std::string_view bytes);
  // Closes the program's input (end of input).
  void close_input();
  // Sends the signal `sig` to the program.
  void send_signal(int sig);
  // Closes the input, reads the output to its end and waits for the exit; returns the exit
  // code (-1 when the program did not exit by itself in time and was killed).
  int finish();

  // Everything the program has written to standard output and standard error so far.
  const std::string& output() const { return out_; }
  const std::string& errors() const { return err_; }

 private:
  // Reads what is there, waiting at most `ms`; false when nothing came (end or time-out).
  bool pump(int ms);

  process_request req_;
  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  std::size_t seen_ = 0;  // bytes of `out_` already given in a reply
  int exit_code_ = -1;
};

// Feeds this process's console input from a pipe holding `text`. With `keep_open` the pipe
// stays open after the text (no end of input, so a read with a time limit times out) until
// more() or close(). Standard input comes back when the object goes.
class console_feed {
 public:
  explicit console_feed(std::string_view text, bool keep_open = false);
  ~console_feed();
  console_feed(const console_feed&) = delete;
  console_feed& operator=(const console_feed&) = delete;
  void more(std::string_view text);
  void close();

 private:
  int read_fd_ = -1, write_fd_ = -1;
};

// Collects what this process's console writes, for a scope.
class console_output {
 public:
  console_output();
  ~console_output();
  console_output(const console_output&) = delete;
  console_output& operator=(const console_output&) = delete;
  // Everything written since the start (or the last take()), which take() then forgets.
  std::string text();
  std::string take();

 private:
  std::FILE* fp_ = nullptr;
  long taken_ = 0;
};

}  // namespace lumo::test
