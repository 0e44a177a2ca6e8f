// The line reader: command scripts (plain and quiet), the keyboard after them, the command
// output file as a script again, the transcript entries, txt_live and the input map.
#include "shell/cmd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charmap/chmap.h"
#include "errors/err.h"
#include "output/txt.h"
#include "support/pipe_driver.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

using test::console_feed;
using test::console_output;
using test::read_file;
using test::temp_dir;
using test::write_file;

// A formatter and a line reader over this process's console, with a scratch directory.
struct reader_env {
  // Members are destroyed in reverse order, so the directory goes last, after the reader and the
  // formatter that use files in it.
  temp_dir dir;
  console_output screen;
  std::unique_ptr<txtcx> txt = std::make_unique<txtcx>();
  cmdcx cmd;
  reader_env() {
    txt_init(*txt);
    cmd_init(cmd, *txt, nullptr);
  }
  // A test may stop reading in the middle of a script, so it is closed here, while the formatter
  // given to cmd_init still exists.
  ~reader_env() { cmd_close_script(cmd); }
  std::string script(const std::string& name, const std::string& text) {
    std::string path = dir.file(name);
    write_file(path, text);
    return path;
  }
  // Every line read with `prompt` until the end of input ("<end>" last).
  std::vector<std::string> read_all(const char* prompt, std::size_t size = 128) {
    // `size` is the whole buffer, terminator included: with 8, a command keeps at most 7
    // characters.
    std::vector<std::string> lines;
    std::vector<char> buf(size);
    while (cmd_read_line(cmd, prompt, buf.data(), size) == 0) lines.emplace_back(buf.data());
    // The marker keeps the end of input apart from an empty command, which is returned as "".
    lines.emplace_back("<end>");
    return lines;
  }
};

using lines = std::vector<std::string>;

// Each case feeds one script and then "wait" from the console, so "wait" in the result shows that
// reading moved on at the script's end. In the second case the carriage returns are dropped, a
// lone ">" gives an empty command, and the spaces around "spaced" stay.
TEST(CmdScript, TakesTheLinesThatBeginWithAPromptThenTheKeyboard) {
  struct cs {
    const char* script;
    std::size_t size;
    lines want;
  } cases[] = {
      {">look\n\nremarks about the game\n>inventory\n",
       128,
       {"look", "inventory", "wait", "<end>"}},
      {">look\r\n>\r\n> spaced \n", 128, {"look", "", " spaced ", "wait", "<end>"}},
      {">last without end", 128, {"last without end", "wait", "<end>"}},
      {"", 128, {"wait", "<end>"}},
      // A command longer than the buffer is cut and the rest of its line skipped, even a
      // rest that looks like a command.
      {">abcdefghij>inject\n>next\n", 8, {"abcdefg", "next", "wait", "<end>"}},
      {"remark longer than the buffer >inject\n>next\n", 8, {"next", "wait", "<end>"}},
  };
  for (const auto& c : cases) {
    reader_env env;
    console_feed keys("wait\n");
    ASSERT_EQ(cmd_open_script(env.cmd, env.script("s.cmd", c.script).c_str(), false), 0);
    EXPECT_EQ(env.read_all(">", c.size), c.want) << c.script;
    // Nobody called cmd_close_script here: the read that met the script's end closed it.
    EXPECT_FALSE(cmd_script_open(env.cmd));
  }
}

TEST(CmdScript, ShowsEachCommandAfterThePromptAsWritten) {
  reader_env env;
  console_feed keys("");
  // With markup on, a command sent through the formatter as game text would have its tags,
  // entities and backslashes interpreted; the expected screen shows them untouched.
  env.txt->txt_screen.markup = true;
  cmd_open_script(env.cmd, env.script("s.cmd", ">look\n>say %me% \\b <b>x</b> &amp; 5%\n").c_str(),
                  false);
  EXPECT_EQ(env.read_all(">"), (lines{"look", "say %me% \\b <b>x</b> &amp; 5%", "<end>"}));
  // The last ">" belongs to the read that found the script finished and asked the empty console.
  EXPECT_EQ(env.screen.text(), ">look\n>say %me% \\b <b>x</b> &amp; 5%\n>");
}

TEST(CmdScript, QuietScriptHidesAllScreenOutputAndShowsThePromptAgainAtItsEnd) {
  reader_env env;
  console_feed keys("wait\n");
  cmd_open_script(env.cmd, env.script("s.cmd", ">look\n>north\n").c_str(), true);
  char buf[128];
  ASSERT_EQ(cmd_read_line(env.cmd, ">", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "look");
  // The doubled backslash leaves "\n" for the formatter to interpret, as in game text. The line is
  // printed while the quiet script is open, so it must not show up later either.
  txt_print(*env.txt, "A dark room.\\n");
  ASSERT_EQ(cmd_read_line(env.cmd, ">", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "north");
  EXPECT_EQ(env.screen.text(), "");
  // This read finds the script's end, makes output visible again and goes on to the console within
  // the same call, so the prompt appears once.
  ASSERT_EQ(cmd_read_line(env.cmd, ">", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "wait");
  EXPECT_EQ(env.screen.text(), ">");
  txt_print(*env.txt, "Time passes.\\n");
  txt_flush(*env.txt, 1);
  EXPECT_EQ(env.screen.text(), ">Time passes.\n");
}

TEST(CmdScript, RecordingReplaysTheSameCommandsQuietlyAndIsRecordedAgain) {
  reader_env env;
  // Both recordings live in the first environment's directory, which outlasts the replay because
  // it is declared first.
  const std::string first = env.dir.file("first.cmd"), second = env.dir.file("second.cmd");
  {
    console_feed keys("look\ntake lamp\n\n");
    env.cmd.cmdcxout = std::fopen(first.c_str(), "w");
    EXPECT_EQ(env.read_all(">"), (lines{"look", "take lamp", "", "<end>"}));
    // The test opened the recording, so the test closes it; closing also writes out buffered text
    // before the file is read back.
    std::fclose(env.cmd.cmdcxout);
  }
  // The empty answer is recorded as a bare ">", which the replay reads as an empty command again.
  EXPECT_EQ(read_file(first), ">look\n>take lamp\n>\n");

  reader_env replay;
  console_feed keys("");
  replay.cmd.cmdcxout = std::fopen(second.c_str(), "w");
  ASSERT_EQ(cmd_open_script(replay.cmd, first.c_str(), true), 0);
  EXPECT_EQ(replay.read_all(">"), (lines{"look", "take lamp", "", "<end>"}));
  std::fclose(replay.cmd.cmdcxout);
  EXPECT_EQ(read_file(second), read_file(first));
  EXPECT_EQ(replay.screen.text(), ">");  // the prompt again once the script has ended
}

TEST(CmdScript, LiveOffStaysOffUntilTheScriptEnds) {
  reader_env env;
  console_feed keys("wait\n");
  txt_set_live(*env.txt, false);  // as a script request without paging does
  cmd_open_script(env.cmd, env.script("s.cmd", ">look\n>north\n").c_str(), false);
  char buf[128];
  for (const char* want : {"look", "north"}) {
    ASSERT_EQ(cmd_read_line(env.cmd, ">", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, want);
    EXPECT_FALSE(env.txt->txt_live);
  }
  // The script ends inside this call, and that switches live back on.
  ASSERT_EQ(cmd_read_line(env.cmd, ">", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "wait");
  EXPECT_TRUE(env.txt->txt_live);
  // Without a script the previous value comes back.
  txt_set_live(*env.txt, false);
  EXPECT_EQ(cmd_read_line(env.cmd, ">", buf, sizeof buf), 1);
  EXPECT_FALSE(env.txt->txt_live);
}

TEST(CmdScript, OneScriptAtATimeAndAFileThatCannotBeReadChangesNothing) {
  reader_env env;
  console_feed keys("");
  EXPECT_EQ(cmd_open_script(env.cmd, env.dir.file("missing.cmd").c_str(), false), 1);
  EXPECT_FALSE(cmd_script_open(env.cmd));
  EXPECT_FALSE(env.txt->txt_script_reading);
  ASSERT_EQ(cmd_open_script(env.cmd, env.script("a.cmd", ">from a\n").c_str(), true), 0);
  // The refused request asks for a script that is not quiet; the checks below show that it changes
  // neither the quiet setting nor the lines of a.cmd.
  EXPECT_EQ(cmd_open_script(env.cmd, env.script("b.cmd", ">from b\n").c_str(), false), 1);
  EXPECT_TRUE(env.txt->txt_script_quiet);
  EXPECT_EQ(env.read_all(">"), (lines{"from a", "<end>"}));
  EXPECT_FALSE(env.txt->txt_script_reading);
  EXPECT_FALSE(env.cmd.cmdcxquiet);
}

TEST(CmdScript, StatusLineUpdatedBeforeEachScriptCommand) {
  reader_env env;
  console_feed keys("");
  int updates = 0;
  // The lambda captures nothing, so it reaches the counter through the context pointer set on the
  // next line.
  env.cmd.cmdcxstat = [](void* c) { ++*static_cast<int*>(c); };
  env.cmd.cmdcxstc = &updates;
  cmd_open_script(env.cmd, env.script("s.cmd", ">a\n>b\n").c_str(), false);
  env.read_all(">");
  EXPECT_EQ(updates, 3);  // two commands and the read that found the end
}

TEST(CmdScript, ErrorInThePromptLeavesLiveAsItWas) {
  reader_env env;
  console_feed keys("look\n");
  // The prompt's format string runs game code, which fails.
  const std::uint8_t table[] = {1, 0, 3, 0, 'x'};
  txt_set_format_table(*env.txt, table);
  errcx ec;
  err_init(ec, nullptr, nullptr);
  auto fail = [](void* c, mcmon, std::uint16_t) {
    err_throw(*static_cast<errcx*>(c), ERR_FAC_MORV, 1001);
  };
  txt_set_evaluator(*env.txt, fail, &ec);
  txt_set_actor(*env.txt, 1);
  char buf[128];
  EXPECT_THROW(cmd_read_line(env.cmd, "%x%>", buf, sizeof buf), err_signal);
  // The call was left by an exception instead of a return, so live has to be restored on that path
  // too.
  EXPECT_TRUE(env.txt->txt_live);
}

TEST(CmdTranscript, PromptAndLineWrittenOnceTextBeforeThemKept) {
  reader_env env;
  const std::string log = env.dir.file("t.log");
  ASSERT_EQ(txt_log_open(*env.txt, log.c_str()), 0);
  console_feed keys("yes\nwait\n");
  env.txt->txt_double_space = false;
  txt_print(*env.txt, "Sure? ");
  char buf[128];
  // There is no prompt here: the question was already printed as game text, and the transcript
  // must keep it in front of the answer.
  ASSERT_EQ(cmd_read_line(env.cmd, nullptr, buf, sizeof buf), 0);
  txt_print(*env.txt, "Done.\\n");
  cmd_open_script(env.cmd, env.script("s.cmd", ">look\n").c_str(), false);
  ASSERT_EQ(cmd_read_line(env.cmd, ">", buf, sizeof buf), 0);
  // The script is used up by now, so this read takes "wait" from the console, and its prompt must
  // still enter the transcript only once.
  ASSERT_EQ(cmd_read_line(env.cmd, ">", buf, sizeof buf), 0);
  txt_log_close(*env.txt);
  EXPECT_EQ(read_file(log), "Sure? yes\nDone.\n>look\n>wait\n");
  // Console answers are missing from the captured screen because the reader does not echo them;
  // "look" is there because script commands are written out.
  EXPECT_EQ(env.screen.text(), "Sure? Done.\n>look\n>");
}

TEST(CmdTranscript, InputMapTranslatesWhatTheGameGetsNotWhatIsRecorded) {
  reader_env env;
  chmapcx map;
  map.chmap_input[static_cast<unsigned char>('a')] = 'e';
  // The typed é arrives as two UTF-8 bytes but is looked up in the map as the single byte 0x82.
  map.chmap_input[0x82] = 'E';
  // The fixture's constructor set the reader up without a map, so it is initialised again with
  // one.
  cmd_init(env.cmd, *env.txt, &map);
  const std::string log = env.dir.file("t.log"), rec = env.dir.file("r.cmd");
  txt_log_open(*env.txt, log.c_str());
  env.cmd.cmdcxout = std::fopen(rec.c_str(), "w");
  console_feed keys("bad caf\xC3\xA9\n");
  char buf[128];
  ASSERT_EQ(cmd_read_line(env.cmd, ">", buf, sizeof buf), 0);
  // Both letters "a" become "e", and é becomes "E": "bad" gives "bed", "café" gives "cefE".
  EXPECT_STREQ(buf, "bed cefE");
  std::fclose(env.cmd.cmdcxout);
  txt_log_close(*env.txt);
  // Both files are UTF-8, as the line was typed.
  EXPECT_EQ(read_file(rec), ">bad caf\xC3\xA9\n");
  EXPECT_EQ(read_file(log), ">bad caf\xC3\xA9\n");
}

}  // namespace
}  // namespace lumo
