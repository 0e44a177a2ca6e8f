// The driver's option table, number conversion and choice of the game file.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "errors/err.h"
#include "shell/trd.h"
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
      {"12", 12},     {"-5", -5},  {"+7", 7},      {"  42x", 42}, {"abc", 0},
      {"", 0},        {"-", 0},    {"0x10", 0},    {"8192", 8192}, {"1e3", 1},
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
  EXPECT_EQ(first, 1);   // options end at the first non-option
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
      {{"-u65536"}, [](auto& o) { return o.undo_size == 0; }},        // 16 bits
      {{"-u", "70000"}, [](auto& o) { return o.undo_size == 4464; }},
      {{"-u", "-1"}, [](auto& o) { return o.undo_size == 65535; }},
      {{"-u12abc"}, [](auto& o) { return o.undo_size == 12; }},
      {{"-u", "1000", "-u", "0"}, [](auto& o) { return o.undo_size == 0; }},   // later wins
      {{"-mh", "65535"}, [](auto& o) { return o.heap_size == 65535; }},
      {{"-mh5000"}, [](auto& o) { return o.heap_size == 5000; }},
      {{"-ms", "8192"}, [](auto& o) { return o.stack_size == 8192; }},   // checked later
      {{"-m", "100000"}, [](auto& o) { return o.cache_size == 100000 && o.heap_size == 65535; }},
      {{"-m-1"}, [](auto& o) { return o.cache_size == -1; }},
      {{"-m", "99999999999"}, [](auto& o) { return o.cache_size == 2147483647; }},
      {{"-ctab", "x.mcp", "-ctab-"}, [](auto& o) { return o.ctab_none && o.ctab; }},
      {{"-ctab-", "-ctab", "x.mcp"}, [](auto& o) { return o.ctab_none && o.ctab; }},
      {{"-double"}, [](auto& o) { return !o.double_space; }},
      {{"-dOUBLE-", "-double"}, [](auto& o) { return o.double_space; }},   // case-blind tail
      {{"-dsomething"}, [](auto& o) { return o.double_space; }},   // ignored
      {{"-p"}, [](auto& o) { return o.pause; }},
      {{"-p", "-p"}, [](auto& o) { return !o.pause; }},
      {{"-p+", "-p+"}, [](auto& o) { return o.pause; }},
      {{"-p", "-p-"}, [](auto& o) { return !o.pause; }},
      {{"-pLaIn"}, [](auto& o) { return o.plain && !o.pause; }},
      {{"-r", "pos.sav"}, [](auto& o) { return std::string(o.restore) == "pos.sav"; }},
      {{"-s3"}, [](auto& o) { return o.safety == 3; }},
      {{"-s", "-2"}, [](auto& o) { return o.safety == -2; }},   // no range check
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

TEST(TrdOptions, MalformedOptionsAreUsageErrors) {
  const std::vector<std::string> cases[] = {
      {"-"},          {"-x"},       {"-I", "f"},   {"-c"},       {"-ctabx", "f"},
      {"-ctab"},      {"-m"},       {"-mh"},       {"-ms"},      {"-mh", "65536"},
      {"-mh", "-1"},  {"-i"},       {"-tf"},       {"-tq"},      {"-px"},
      {"-double?"},   {"-u", ""},   {"-r"},        {"-s"},       {"-DOUBLE"},
      {"-PLAIN"},
  };
  for (const auto& args : cases) {
    trd_options o;
    std::string printed;
    EXPECT_EQ(parse(args, o, nullptr, &printed), 1500) << args[0];
    EXPECT_EQ(printed.rfind("usage: lumo [options] file\noptions:\n", 0), 0u) << args[0];
  }
  for (const char* help : {"-s?", "-s?x"}) {   // the safety help ends the same way
    trd_options o;
    std::string printed;
    EXPECT_EQ(parse({help}, o, nullptr, &printed), 1500);
    EXPECT_EQ(printed.rfind("-s (file I/O safety level) suboptions:\n", 0), 0u) << help;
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
  EXPECT_TRUE(test::read_file(dir.file("out")).empty());   // created already

  trd_options missing;   // a script that cannot be read and an output that cannot be created
  ASSERT_EQ(parse({"-i", dir.file("none"), "-o", dir.file("no/such/dir")}, missing), 0);
  EXPECT_FALSE(missing.script);
  EXPECT_FALSE(missing.cmd_out);
}

// Chooses the game for the arguments left after the options; "" for a usage error.
std::string choose(std::vector<std::string> args) {
  args.insert(args.begin(), "lumo");
  std::vector<char*> argv = test::argv_of(args);
  errcx ec;
  err_init(ec, nullptr, nullptr);
  trd_options opt;
  test::stdout_capture quiet;
  try {
    trd_game g = trd_choose_game(ec, static_cast<int>(args.size()), argv.data(), 1, opt);
    return g.appended ? "(appended)" : g.name;
  } catch (const err_signal& e) {
    EXPECT_EQ(e.number(), 1500);
    return "";
  }
}

TEST(TrdGame, NameWithDefaultExtension) {
  temp_dir dir;
  test::write_file(dir.file("plain"), "x");
  test::scoped_cwd in(dir.path());
  EXPECT_EQ(choose({"plain"}), "plain");            // exists as named
  EXPECT_EQ(choose({"story"}), "story.gam");        // tried again with the extension
  EXPECT_EQ(choose({"save.sav"}), "save.sav");      // has an extension already
  EXPECT_EQ(choose({"dir.x/game"}), "dir.x/game.gam");
  EXPECT_EQ(choose({}), "");                        // no game, nothing appended to the tests
  EXPECT_EQ(choose({"a", "b"}), "");                // more than one file
}

}  // namespace
}  // namespace lumo
