// Output that can no longer be written ends the run with a message and exit code 1, instead of
// a game that plays on unseen and reports success; a closed pipe ends it quietly.
#include <gtest/gtest.h>

#include <string>

#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

TEST(OutputError, AFailedWriteEndsTheRunWithAMessage) {
  test::temp_dir dir;
  const std::string lumo = std::string(LUMO_BINARY) + " -plain " + LUMO_GAMES_DIR + "/screen.gam";
  // What standard error shows: lumo's line, then the status the shell saw.
  struct cs {
    std::string redirect;
    std::string err;
  } cases[] = {
      {"> /dev/full", "lumo: cannot write the output: No space left on device\n1\n"},
      {">&-", "lumo: cannot write the output: Bad file descriptor\n1\n"},
      // The reader went away: ended by SIGPIPE, without a word, as other programs are (the
      // status shown is the reader's).
      {"| true", "0\n"},
  };
  for (const auto& c : cases) {
    test::process_request req;
    req.program = "sh";
    req.args = {"-c", "printf 'pages\\npages\\n' | " + lumo + " " + c.redirect + "; echo $? >&2"};
    req.cwd = dir.path();
    req.env["TMPDIR"] = dir.path();
    const test::process_result r = test::process_run(req);
    EXPECT_EQ(r.err, c.err) << c.redirect;
  }
}

}  // namespace
}  // namespace lumo
