// Running lumo on a game for the tests of the library and the demo: in a scratch directory,
// with a fixed line width and nothing from the environment that would change what it does.
#pragma once

#include <string>
#include <vector>

#include "support/process_run.h"

namespace lumo::gamestest {

// A request to run `program` with `args` in `dir`, whose swap file goes into `dir` too.
inline test::process_request play_request(const std::string& program, const std::string& dir,
                                          std::vector<std::string> args) {
  test::process_request req;
  req.program = program;
  req.args = std::move(args);
  req.cwd = dir;
  req.env["TMPDIR"] = dir;
  req.env["COLUMNS"] = "80";
  req.unset_env = {"TEMPDIR", "MORV"};
  return req;
}

}  // namespace lumo::gamestest
