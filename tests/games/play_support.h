// Running lumo on a game for the tests of the library and the games: in a scratch directory,
// with a fixed line width and nothing from the environment that would change what it does;
// playing a command script to a transcript and comparing it with the expected one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_run.h"
#include "support/shell_files.h"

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

// Plays the command script `script` with `program` (on `game`, unless it is empty: the
// single-file edition knows its game) in a scratch directory, and returns the transcript it
// wrote. Standard input is empty: everything comes from the script, and the end of input
// after it quits.
inline std::string play_script(const std::string& program, const std::string& script,
                               const std::string& game) {
  test::temp_dir dir;
  std::vector<std::string> args = {"-plain", "-i", script, "-l", "transcript.txt"};
  if (!game.empty()) args.push_back(game);
  const test::process_result r =
      test::process_run(play_request(program, dir.path(), std::move(args)));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.timed_out);
  if (!std::filesystem::exists(dir.file("transcript.txt"))) {
    ADD_FAILURE() << "no transcript written; standard output:\n" << r.out;
    return {};
  }
  return test::read_file(dir.file("transcript.txt"));
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Compares a transcript with the expected file `name` in `dir`. A mismatch keeps what was
// written as NAME.actual in the test's working directory, for a closer look, and fails with
// the two transcripts' differences (two lines of context around each change).
inline void expect_transcript(const std::string& got, const std::string& dir,
                              const std::string& name) {
  const std::string want = test::read_file(dir + name);
  if (got == want) return;
  const std::string kept = name + ".actual";
  test::write_file(kept, got);
  ADD_FAILURE() << "the transcript differs from " << dir << name << " (written to "
                << std::filesystem::absolute(kept).string() << "):\n"
                << ::testing::internal::edit_distance::CreateUnifiedDiff(lines_of(want),
                                                                         lines_of(got));
}

}  // namespace lumo::gamestest
