// process_run: runs a program as a child process with given arguments, standard input text,
// environment and working directory, and captures its standard output, standard error and
// exit status. For end-to-end tests of the real lumo binary (LUMO_BINARY).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumo::test {

struct process_request {
  std::string program = LUMO_BINARY;       // a path, or a bare name looked up through PATH
  std::optional<std::string> argv0;        // the child's first argument (default: `program`)
  std::vector<std::string> args;           // the arguments after the first
  std::string stdin_text;                  // written to standard input, which then ends
  std::string cwd;                         // working directory (empty: the test's own)
  bool clear_env = false;                  // start from an empty environment
  std::map<std::string, std::string> env;  // variables to set (after clearing)
  std::vector<std::string> unset_env;      // variables to remove
  int timeout_ms = 20000;                  // the child is killed after this long
  std::optional<long> file_size_limit;     // bytes any file it writes may reach (RLIMIT_FSIZE),
                                           //   as on a full file system: a write past it fails
                                           //   (the signal it would raise is ignored)
};

struct process_result {
  std::string out;     // standard output
  std::string err;     // standard error
  int exit_code = -1;  // the exit status, or -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, if any
  bool timed_out = false;
};

// Runs the request to its end. Fails the current test (and returns a result with exit_code
// -1) when the child cannot be started.
process_result process_run(const process_request& req);

// Runs lumo (or another `program`) in `dir`, with `dir` as the swap file's directory and no
// search path, so that a test sees only the files it made; `input` is its standard input.
process_result run_in_dir(const std::string& dir, std::vector<std::string> args,
                          std::string program = LUMO_BINARY, std::string input = "");

}  // namespace lumo::test
