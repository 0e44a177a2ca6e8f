// Write failures as on a full file system: the real lumo plays the demo with every file it
// writes limited in size (RLIMIT_FSIZE in the child, its signal ignored), so that a save, the
// transcript, the recording of commands or the swap file cannot take what it is given. The
// player is told, a saved game that was there is kept whole, and play goes on to the end of
// the input (exit status 0).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

const std::string DEMO = std::string(LUMO_GAMES_DIR) + "/demo.gam";

// The demo's first moves, then a look: the room's name shows that play went on.
constexpr const char* MOVES = "north\nunlock door\nopen it\nwest\ntake all from bench\nlook\n";

test::process_result play(const std::string& dir, std::vector<std::string> args,
                          const std::string& input, std::optional<long> limit) {
  test::process_request req;
  req.args = {"-plain"};
  req.args.insert(req.args.end(), args.begin(), args.end());
  req.args.push_back(DEMO);
  req.stdin_text = input;
  req.cwd = dir;
  req.env["TMPDIR"] = dir;
  req.env["COLUMNS"] = "200";  // each message on one line
  req.unset_env = {"TEMPDIR", "MORV"};
  req.file_size_limit = limit;
  return test::process_run(req);
}

struct write_case {
  const char* what;
  std::vector<std::string> args;
  std::string input;
  long limit;
  std::string told;  // the line the player sees
};

TEST(WriteFailure, ThePlayerIsToldAndPlayGoesOn) {
  const std::vector<write_case> cases = {
      {"a save over an earlier one",
       {},
       std::string(MOVES) + "save first\ny\nlook\n",
       300,
       "The game could not be saved to that file."},
      {"the transcript",
       {"-l", "log.txt"},
       MOVES,
       1500,
       "lumo: cannot write the transcript \"log.txt\": File too large; it is closed, with what "
       "it held so far"},
      {"the recording of commands",
       {"-o", "rec.cmd"},
       MOVES,
       40,
       "lumo: cannot write the command output file: File too large; it is closed, with what it "
       "held so far"},
      {"the swap file", {"-m", "70000"}, MOVES, 0, "[MORV-7: fatal: error writing file]"},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.what);
    test::temp_dir dir;
    // A saved game from before, which a failed save must leave as it was.
    ASSERT_EQ(play(dir.path(), {}, "north\nsave first\n", std::nullopt).exit_code, 0);
    const std::string saved = test::read_file(dir.file("first.SAV"));
    ASSERT_FALSE(saved.empty());

    const test::process_result r = play(dir.path(), c.args, c.input, c.limit);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::size_t told = r.out.find(c.told);
    ASSERT_NE(told, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nBoathouse\n", told), std::string::npos) << "play did not go on:\n"
                                                                    << r.out;
    EXPECT_EQ(test::read_file(dir.file("first.SAV")), saved);
  }
}

// What a full disk leaves of a transcript and a recording: their beginning, and for the
// recording only whole commands, so that a replay runs none cut short.
TEST(WriteFailure, FilesKeepWhatReachedThem) {
  test::temp_dir dir;
  const test::process_result r = play(dir.path(), {"-l", "log.txt", "-o", "rec.cmd"}, MOVES, 40);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(test::read_file(dir.file("rec.cmd")), ">north\n>unlock door\n>open it\n>west\n");
  const std::string log = test::read_file(dir.file("log.txt"));
  EXPECT_EQ(log.size(), 40u);
  EXPECT_NE(r.out.find(log), std::string::npos) << "the transcript's start: " << log;
}

}  // namespace
}  // namespace lumo
