// What a player meets at the edges of the files: the answer to a file prompt read like any
// other line (from a script when one is open, recorded, in the transcript), transcripts and
// recordings that keep everything up to the last command when the run is ended by a signal,
// the library telling whether a transcript opened, and a recording of the demo with answers
// to every kind of question replaying to the same state.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/txt.h"
#include "shell/cmd.h"
#include "support/pipe_driver.h"
#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

using test::read_file;
using test::temp_dir;

TEST(CmdFileName, AnswerComesFromTheScriptOrTheConsoleAndIsRecorded) {
  struct cs {
    const char* what;
    const char* script;  // none: no script open
    bool quiet;
    const char* keys;  // what the console holds
    int result;
    const char* name;
    const char* screen;
    const char* recorded;
    bool live_after;   // the script's end switches the transcript back on
    const char* next;  // the next line the console gives
  } cases[] = {
      {"console", nullptr, false, "saves/g1\nlook\n", 0, "saves/g1", "Save as >", ">saves/g1\n",
       false, "look"},
      {"script", ">s1.sav\n", false, "look\n", 0, "s1.sav", "Save as >s1.sav\n", ">s1.sav\n", false,
       "look"},
      {"quiet script: nothing shown, the console not asked", ">s1.sav\n", true, "look\n", 0,
       "s1.sav", "", ">s1.sav\n", false, "look"},
      {"script ends: the console asks", "a remark\n", false, "typed\nlook\n", 0, "typed",
       "Save as >", ">typed\n", true, "look"},
      {"end of input: recorded as an empty answer", nullptr, false, "", 1, "", "Save as >", ">\n",
       false, "<end>"},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    test::console_output screen;
    test::console_feed keys(c.keys);
    auto txt = std::make_unique<txtcx>();
    txt_init(*txt);
    ASSERT_EQ(txt_log_open(*txt, dir.file("log.txt").c_str()), 0);
    cmdcx cmd;
    cmd_init(cmd, *txt, nullptr);
    std::FILE* out = std::fopen(dir.file("rec.cmd").c_str(), "w");
    ASSERT_NE(out, nullptr);
    cmd.cmdcxout = out;
    if (c.script) {
      test::write_file(dir.file("s.cmd"), c.script);
      ASSERT_EQ(cmd_open_script(cmd, dir.file("s.cmd").c_str(), c.quiet), 0);
    }
    txt_set_live(*txt, false);

    char name[64] = "stale";
    EXPECT_EQ(cmd_read_file_name(cmd, "Save as", name, sizeof name, 2, 11), c.result) << c.what;
    EXPECT_STREQ(name, c.name) << c.what;
    EXPECT_EQ(screen.take(), c.screen) << c.what;
    EXPECT_EQ(txt->txt_live, c.live_after) << c.what;
    EXPECT_EQ(read_file(dir.file("rec.cmd")), c.recorded) << c.what;
    txt_log_flush(*txt);
    EXPECT_EQ(read_file(dir.file("log.txt")), std::string("Save as >") + c.name + "\n") << c.what;
    cmd_close_script(cmd);
    char line[64];
    EXPECT_EQ(cmd_read_line(cmd, nullptr, line, sizeof line) == 0 ? line : "<end>",
              std::string(c.next))
        << c.what;
    cmd.cmdcxout = nullptr;
    std::fclose(out);
  }
}

// lumo on pipes in a scratch directory, recording to rec.cmd.
test::process_request answers_run(const temp_dir& dir, std::vector<std::string> options) {
  test::process_request req;
  req.args = {"-plain", "-o", "rec.cmd"};
  req.args.insert(req.args.end(), options.begin(), options.end());
  req.args.push_back(std::string(LUMO_GAMES_DIR) + "/answers.gam");
  req.cwd = dir.path();
  req.env = {{"TMPDIR", dir.path()}};
  req.unset_env = {"COLUMNS"};
  req.timeout_ms = 10000;
  return req;
}

TEST(FilesEdges, TranscriptAndRecordingKeepEverythingWhenASignalEndsTheRun) {
  const struct {
    const char* what;
    bool in_game;  // the transcript is started by the game, not by "-l"
    int sig;
  } cases[] = {
      {"-l, SIGTERM", false, SIGTERM},     {"-l, SIGHUP", false, SIGHUP},
      {"-l, SIGKILL", false, SIGKILL},     {"logging, SIGTERM", true, SIGTERM},
      {"logging, SIGKILL", true, SIGKILL},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    std::vector<std::string> options;
    if (!c.in_game) options = {"-l", "log.txt"};
    test::pipe_driver d(answers_run(dir, options));
    ASSERT_TRUE(d.started());
    ASSERT_TRUE(d.read_reply().prompt) << c.what;
    std::string transcript = "Ready.\n\n>";
    std::string recorded;
    if (c.in_game) {
      ASSERT_TRUE(d.command("log log.txt").prompt) << c.what;
      transcript = "Logging.\n\n>";
      recorded = ">log log.txt\n";
    }
    ASSERT_TRUE(d.command("count").prompt) << c.what;
    ASSERT_TRUE(d.command("hello").prompt) << c.what;
    d.send_signal(c.sig);
    EXPECT_EQ(d.finish(), -1) << c.what;  // ended by the signal, not by an exit
    // A run ended cleanly (all but SIGKILL) ends the transcript's last line too.
    EXPECT_EQ(read_file(dir.file("log.txt")),
              transcript + "count\nCount:  1.\n\n>hello\nYou said hello.\n\n>" +
                  (c.sig == SIGKILL ? "" : "\n"))
        << c.what;
    EXPECT_EQ(read_file(dir.file("rec.cmd")), recorded + ">count\n>hello\n") << c.what;
  }
}

// Plays the demo in `dir` with `typed` as its input.
test::process_result play_demo(const temp_dir& dir, std::vector<std::string> options,
                               const std::string& typed) {
  test::process_request req;
  req.args = {"-plain"};
  req.args.insert(req.args.end(), options.begin(), options.end());
  req.args.push_back(std::string(LUMO_GAMES_DIR) + "/demo.gam");
  req.stdin_text = typed;
  req.cwd = dir.path();
  req.env = {{"TMPDIR", dir.path()}};
  req.unset_env = {"COLUMNS"};
  return test::process_run(req);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

TEST(FilesEdges, LibrarySaysWhetherTheTranscriptOpened) {
  temp_dir dir;
  const test::process_result r = play_demo(
      dir, {}, "transcript \"/nonexistent/x.txt\"\ntranscript \".\"\ntranscript \"t.txt\"\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(count_of(r.out, "The transcript file could not be opened."), 2u) << r.out;
  EXPECT_EQ(count_of(r.out, "From now on, this story is also written to the transcript file."), 1u)
      << r.out;
  EXPECT_NE(read_file(dir.file("t.txt")).find("From now on"), std::string::npos);
}

// What the last command printed: the text between the last two prompts.
std::string last_reply(const std::string& out) {
  const std::size_t end = out.rfind("\n>");
  if (end == std::string::npos || end == 0) return "";
  const std::size_t start = out.rfind("\n>", end - 1);
  return start == std::string::npos ? "" : out.substr(start + 2, end - start - 2);
}

TEST(FilesEdges, DemoRecordingReplaysEveryAnswerToTheSameState) {
  temp_dir dir;
  // A disambiguation question (two books), a file name for SAVE, a yes-or-no question.
  const std::string played =
      "north\nunlock door\nopen it\nwest\ntake all from bench\neast\neast\nread note\n"
      "take lantern\nnorth\ntake logbook\nexamine book\nred\nsave\ngame1.sav\nrestart\nno\n";
  const test::process_result first = play_demo(dir, {"-o", "rec.cmd"}, played + "score\n");
  ASSERT_EQ(first.exit_code, 0);
  EXPECT_NE(read_file(dir.file("rec.cmd")).find(">red\n>save\n>game1.sav\n>restart\n>no\n"),
            std::string::npos)
      << read_file(dir.file("rec.cmd"));
  const std::string saved = read_file(dir.file("game1.sav"));
  ASSERT_FALSE(saved.empty());
  std::remove(dir.file("game1.sav").c_str());

  // The replay answers every question from the recording: it saves the same game again and
  // ends where the recorded game ended.
  const test::process_result again = play_demo(dir, {"-i", "rec.cmd"}, "score\n");
  ASSERT_EQ(again.exit_code, 0);
  EXPECT_EQ(read_file(dir.file("game1.sav")), saved);
  EXPECT_EQ(last_reply(again.out), last_reply(first.out));
  EXPECT_NE(last_reply(first.out).find("score"), std::string::npos) << first.out;
}

}  // namespace
}  // namespace lumo
