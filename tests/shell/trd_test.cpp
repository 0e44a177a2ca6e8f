// The driver's option table, number conversion and choice of the game file.
#include "shell/trd.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "errors/err.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

using test::temp_dir;

TEST(TrdNumber, DecimalWithSignAndTrailingGarbage) {
  struct number_case {
    const char* text;
    std::int64_t want;
  };
  const number_case cases[] = {
      {"12", 12}, {"-5", -5}, {"+7", 7},   {"  42x", 42},  {"abc", 0},
      {"", 0},    {"-", 0},   {"0x10", 0}, {"8192", 8192}, {"1e3", 1},
  };
  for (const number_case& c : cases) EXPECT_EQ(trd_number(c.text), c.want) << c.text;
  // Far too many digits saturate instead of overflowing.
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(trd_number("99999999999999999999999999"), max);
  EXPECT_EQ(trd_number("-99999999999999999999999999"), -max);
  EXPECT_EQ(trd_number("9223372036854775807"), max);
  EXPECT_EQ(trd_number("9223372036854775806"), max - 1);
}

// Parses `args` (after a program path); returns the error number (0 when none) and leaves the
// settings in `opt` and the index of the first non-option in `first`. The settings point into
// the arguments, so every argument list is kept until the test program ends.
int parse(std::vector<std::string> given, trd_options& opt, int* first = nullptr,
          std::string* printed = nullptr) {
  static std::list<std::vector<std::string>> kept;
  std::vector<std::string>& args = kept.emplace_back(std::move(given));
  test::stdout_capture cap;
  args.insert(args.begin(), "lumo");
  std::vector<char*> argv = test::argv_of(args);
  errcx ec;
  err_init(ec, nullptr, nullptr);
  try {
    int i = trd_parse_options(ec, static_cast<int>(args.size()), argv.data(), opt);
    if (first) *first = i;
  } catch (const err_signal& e) {
    if (printed) *printed = cap.text();
    return e.number();
  }
  if (printed) *printed = cap.text();
  return 0;
}

TEST(TrdOptions, Defaults) {
  trd_options o;
  int first = 0;
  ASSERT_EQ(parse({"game.gam", "-p"}, o, &first), 0);
  EXPECT_EQ(first, 1);  // options end at the first non-option
  EXPECT_FALSE(o.pause);
  EXPECT_EQ(o.cache_size, -1);
  EXPECT_EQ(o.heap_size, 65535);
  EXPECT_EQ(o.stack_size, 512);
  EXPECT_EQ(o.swap_size, -1);
  EXPECT_EQ(o.undo_size, 60000);
  EXPECT_EQ(o.safety, 0);
  EXPECT_TRUE(o.swap);
  EXPECT_TRUE(o.double_space);
  EXPECT_FALSE(o.preload);
  EXPECT_FALSE(o.ctab_none);
}

TEST(TrdOptions, Table) {
  struct option_case {
    std::vector<std::string> args;
    std::function<bool(const trd_options&)> check;
  };
  const option_case cases[] = {
      {{"-u", "0"}, [](auto& o) { return o.undo_size == 0; }},
      {{"-u65536"}, [](auto& o) { return o.undo_size == 0; }},  // 16 bits
      {{"-u", "70000"}, [](auto& o) { return o.undo_size == 4464; }},
      {{"-u", "-1"}, [](auto& o) { return o.undo_size == 65535; }},
      {{"-u12abc"}, [](auto& o) { return o.undo_size == 12; }},  // digits, then ignored
      {{"-u", " +7"}, [](auto& o) { return o.undo_size == 7; }},
      {{"-u", "1000", "-u", "0"}, [](auto& o) { return o.undo_size == 0; }},  // later wins
      {{"-mh", "65535"}, [](auto& o) { return o.heap_size == 65535; }},
      {{"-mh5000"}, [](auto& o) { return o.heap_size == 5000; }},
      {{"-ms", "8192"}, [](auto& o) { return o.stack_size == 8192; }},  // checked later
      {{"-m", "100000"}, [](auto& o) { return o.cache_size == 100000 && o.heap_size == 65535; }},
      {{"-m-1"}, [](auto& o) { return o.cache_size == -1; }},
      {{"-m", "99999999999"}, [](auto& o) { return o.cache_size == 2147483647; }},
      {{"-ctab", "x.mcp", "-ctab-"}, [](auto& o) { return o.ctab_none && o.ctab; }},
      {{"-ctab-", "-ctab", "x.mcp"}, [](auto& o) { return o.ctab_none && o.ctab; }},
      {{"-double"}, [](auto& o) { return !o.double_space; }},
      {{"-dOUBLE-", "-double"}, [](auto& o) { return o.double_space; }},  // case-blind tail
      {{"-dsomething"}, [](auto& o) { return o.double_space; }},          // ignored
      {{"-p"}, [](auto& o) { return o.pause; }},
      {{"-p", "-p"}, [](auto& o) { return !o.pause; }},
      {{"-p+", "-p+"}, [](auto& o) { return o.pause; }},
      {{"-p", "-p-"}, [](auto& o) { return !o.pause; }},
      {{"-pLaIn"}, [](auto& o) { return o.plain && !o.pause; }},
      {{"-r", "pos.sav"}, [](auto& o) { return std::string(o.restore) == "pos.sav"; }},
      {{"-s3"}, [](auto& o) { return o.safety == 3; }},
      // The informational options end the parse at once.
      {{"--help", "-zz"}, [](auto& o) { return o.info == trd_info::help; }},
      {{"-p", "-h", "-zz"}, [](auto& o) { return o.info == trd_info::help && o.pause; }},
      {{"--version"}, [](auto& o) { return o.info == trd_info::version; }},
      {{"-s", "-2"}, [](auto& o) { return o.safety == -2; }},  // no range check
      {{"-t-", "-tf", "sw.dat"},
       [](auto& o) { return !o.swap && std::string(o.swap_name) == "sw.dat"; }},
      {{"-t", "-t"}, [](auto& o) { return o.swap; }},
      {{"-ts0"}, [](auto& o) { return o.swap_size == 0 && o.swap; }},
      {{"-tp"}, [](auto& o) { return o.preload; }},
      {{"-tp", "-tp-"}, [](auto& o) { return !o.preload; }},
  };
  for (const option_case& c : cases) {
    trd_options o;
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    ASSERT_EQ(parse(c.args, o), 0) << shown;
    EXPECT_TRUE(c.check(o)) << shown;
  }
}

TEST(TrdOptions, MalformedOptionsAreUsageErrorsThatSayWhatIsWrong) {
  struct malformed_case {
    std::vector<std::string> args;
    const char* says;  // the first line, before the usage text
  };
  const malformed_case cases[] = {
      {{"-"}, "unknown option \"-\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"-I", "f"}, "unknown option \"-I\""},
      {{"-c"}, "unknown option \"-c\""},
      {{"-ctabx", "f"}, "unknown option \"-ctabx\""},
      {{"-tq"}, "unknown option \"-tq\""},
      {{"-px"}, "unknown option \"-px\""},
      {{"-double?"}, "unknown option \"-double?\""},
      {{"-DOUBLE"}, "unknown option \"-DOUBLE\""},
      {{"-PLAIN"}, "unknown option \"-PLAIN\""},
      {{"-hx"}, "unknown option \"-hx\""},
      {{"--helpme"}, "unknown option \"--helpme\""},
      {{"-ctab"}, "\"-ctab\" needs a value"},
      {{"-i"}, "\"-i\" needs a value"},
      {{"-tf"}, "\"-tf\" needs a value"},
      {{"-r"}, "\"-r\" needs a value"},
      {{"-m"}, "\"-m\" needs a number"},
      {{"-mh"}, "\"-mh\" needs a number"},
      {{"-ms"}, "\"-ms\" needs a number"},
      {{"-s"}, "\"-s\" needs a number"},
      {{"-u", ""}, "\"-u\" needs a number"},
      // A value without a digit cannot be a number; the next argument is taken as the value.
      {{"-ms", "abc"}, "\"-ms\" needs a number"},
      {{"-msabc"}, "\"-ms\" needs a number"},
      {{"-m", "-u", "5"}, "\"-m\" needs a number"},
      {{"-ts", "-"}, "\"-ts\" needs a number"},
      {{"-sx"}, "\"-s\" needs a number"},
      {{"-u", "+"}, "\"-u\" needs a number"},
      {{"-mh", "65536"}, "\"-mh\" must be a number from 0 to 65535"},
      {{"-mh", "-1"}, "\"-mh\" must be a number from 0 to 65535"},
  };
  for (const malformed_case& c : cases) {
    trd_options o;
    std::string printed;
    EXPECT_EQ(parse(c.args, o, nullptr, &printed), 1500) << c.args[0];
    EXPECT_EQ(printed.rfind(std::string("lumo: ") + c.says + "\nusage: lumo [options] file\n", 0),
              0u)
        << printed;
  }
  for (const char* help : {"-s?", "-s?x"}) {  // the safety help ends the same way
    trd_options o;
    std::string printed;
    EXPECT_EQ(parse({help}, o, nullptr, &printed), 1500);
    EXPECT_EQ(printed.rfind("-s (file I/O safety level) suboptions:\n", 0), 0u) << help;
  }
}

TEST(TrdOptions, UsageErrorNamesTheConfigurationAnOptionCameFrom) {
  std::vector<std::string> args = {"lumo", "-q", "-zz", "game.gam"};
  std::vector<char*> argv = test::argv_of(args);
  errcx ec;
  err_init(ec, nullptr, nullptr);
  for (const char* source : {ARGS_FILE_NAME, ARGS_STORED_SOURCE}) {
    args_origin origin;
    origin.config_count = 1;  // "-q"
    origin.config_source = source;
    trd_options o;
    test::stdout_capture cap;
    EXPECT_THROW(trd_parse_options(ec, 4, argv.data(), o, origin), err_signal);
    EXPECT_EQ(cap.text().rfind(
                  std::string("lumo: option \"-q\" in ") + source + ": unknown option\nusage:", 0),
              0u)
        << source;
  }
}

TEST(TrdOptions, FilesOpenAtOnce) {
  temp_dir dir;
  test::write_file(dir.file("cmds"), ">look\n");
  trd_options o;
  ASSERT_EQ(parse({"-i", dir.file("cmds"), "-o", dir.file("out"), "-l", dir.file("log")}, o), 0);
  EXPECT_TRUE(o.script);
  EXPECT_TRUE(o.cmd_out);
  EXPECT_EQ(o.log_name, dir.file("log"));
  EXPECT_TRUE(test::read_file(dir.file("out")).empty());  // created already

  trd_options missing;  // a script that cannot be read and an output that cannot be created
  ASSERT_EQ(parse({"-i", dir.file("none"), "-o", dir.file("no/such/dir")}, missing), 0);
  EXPECT_FALSE(missing.script);
  EXPECT_FALSE(missing.cmd_out);
}

// Chooses the game for the arguments left after the options, with `restore` as "-r"; the
// game's name, or "" for a usage error or a refused saved game, with `said` (when given)
// receiving what was printed; `restore_name` receives the "-r" name as it will be opened.
std::string choose(std::vector<std::string> args, const char* restore = nullptr,
                   std::string* said = nullptr, std::string* restore_name = nullptr) {
  args.insert(args.begin(), "lumo");
  std::vector<char*> argv = test::argv_of(args);
  errcx ec;
  err_init(ec, nullptr, nullptr);
  trd_options opt;
  opt.restore = restore;
  test::stdout_capture cap;
  std::string name;
  try {
    trd_game g = trd_choose_game(ec, static_cast<int>(args.size()), argv.data(), 1, opt);
    name = g.appended ? "(appended)" : g.name;
    if (restore_name) *restore_name = g.restore;
  } catch (const err_signal& e) {
    EXPECT_EQ(e.number(), 1500);
  }
  if (said) *said = cap.text();
  return name;
}

TEST(TrdGame, NameWithDefaultExtension) {
  temp_dir dir;
  test::write_file(dir.file("plain"), "x");
  test::scoped_cwd in(dir.path());
  EXPECT_EQ(choose({"plain"}), "plain");        // exists as named
  EXPECT_EQ(choose({"story"}), "story.gam");    // tried again with the extension
  EXPECT_EQ(choose({"save.sav"}), "save.sav");  // has an extension already
  EXPECT_EQ(choose({"dir.x/game"}), "dir.x/game.gam");
  EXPECT_EQ(choose({}), "");          // no game, nothing appended to the tests
  EXPECT_EQ(choose({"a", "b"}), "");  // more than one file
}

TEST(TrdGame, UsageErrorsSayWhatIsWrong) {
  struct said_case {
    std::vector<std::string> args;
    const char* says;
  };
  const said_case cases[] = {
      {{}, "no game file given"},
      {{"a", "b"}, "more than one game file: \"a\" and \"b\""},
      {{"game.gam", "-p"}, "option \"-p\" after the game file \"game.gam\": options come first"},
  };
  for (const said_case& c : cases) {
    std::string said;
    EXPECT_EQ(choose(c.args, nullptr, &said), "");
    EXPECT_EQ(said.rfind(std::string("lumo: ") + c.says + "\nusage: lumo", 0), 0u) << said;
  }
}

TEST(TrdGame, SavedGameNameWithTheSaveExtension) {
  temp_dir dir;
  test::write_file(dir.file("plain"), "x");
  test::write_file(dir.file("my game.SAV"), "x");
  test::scoped_cwd in(dir.path());
  struct restore_case {
    const char* given;
    const char* opened;
  };
  for (const restore_case& c : {restore_case{"plain", "plain"},  // exists as named
                                restore_case{"my game", "my game.SAV"},
                                restore_case{"other", "other.SAV"},  // tried, then refused
                                restore_case{"pos.sav", "pos.sav"}}) {
    std::string opened;
    EXPECT_EQ(choose({"g.gam"}, c.given, nullptr, &opened), "g.gam") << c.given;
    EXPECT_EQ(opened, c.opened) << c.given;
  }
  // Without a game file the saved game must name one; these cannot.
  std::string said;
  EXPECT_EQ(choose({}, "nosuch", &said), "");
  EXPECT_EQ(said, "lumo: cannot open saved game \"nosuch.SAV\": No such file or directory\n");
  EXPECT_EQ(choose({}, "plain", &said), "");
  EXPECT_EQ(said, "lumo: \"plain\" is not a saved game\n");
}

}  // namespace
}  // namespace lumo
