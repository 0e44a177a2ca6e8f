// The merged argument list: configuration tokens, stored blocks, toggles and option values.
#include "shell/args.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/os_sys.h"
#include "errors/err.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

using test::temp_dir;

// ---- configuration text ----

struct token_case {
  const char* text;
  std::vector<std::string> tokens;
};

TEST(ArgsTokens, SplitsLikeTheArgumentFile) {
  const token_case cases[] = {
      {"", {}},
      {" \t\n\v\f\r", {}},
      {"-p \"my game.gam\"", {"-p", "my game.gam"}},
      {"\"abc\n-p", {"abc", "-p"}},  // an open quote ends at the newline
      {"\"abc", {"abc"}},            // ... or at the end of the text
      {"\"\" x", {"", "x"}},         // an empty argument
      {"a\"b c", {"a\"b", "c"}},     // a quote inside a token is ordinary
      {"\"x\"y", {"x", "y"}},        // after a closing quote a new token starts
      {"\t-u\v1000\f\r\n-double-", {"-u", "1000", "-double-"}},
      {"\"a\tb\"", {"a\tb"}},
  };
  for (const token_case& c : cases) EXPECT_EQ(args_tokens(c.text), c.tokens) << c.text;
}

// ---- toggles and values ----

// Runs `f`; returns the number of the error it signalled, or 0. `first_line` (when given)
// receives the first line printed: the one that says what was wrong.
template <typename F>
int signalled(F f, std::string* first_line = nullptr) {
  test::stdout_capture cap;  // the usage text
  int number = 0;
  try {
    f();
  } catch (const err_signal& e) {
    number = e.number();
  }
  const std::string printed = cap.text();
  if (first_line) *first_line = printed.substr(0, printed.find('\n'));
  return number;
}

TEST(ArgsToggle, EndPlusMinusOrUsageError) {
  struct toggle_case {
    bool cur;
    const char* arg;
    std::size_t last;
    int want;  // 0 off, 1 on, -1 usage error
  };
  const toggle_case cases[] = {
      {false, "-p", 1, 1},     {true, "-p", 1, 0},         {true, "-p+", 1, 1},
      {false, "-p+", 1, 1},    {true, "-p-", 1, 0},        {false, "-px", 1, -1},
      {true, "-double", 6, 0}, {false, "-double+", 6, 1},  {true, "-tp-", 2, 0},
      {false, "-p++", 1, 1},   {false, "-double?", 6, -1},
  };
  errcx ec;
  err_init(ec, nullptr, nullptr);
  const args_origin command_line;
  for (const toggle_case& c : cases) {
    bool got = c.cur;
    std::string arg = c.arg;
    char* argv[] = {arg.data(), nullptr};
    std::string said;
    int err = signalled(
        [&] {
          got = args_toggle({ec, command_line}, c.cur, argv, 0, c.last);
        },
        &said);
    if (c.want < 0) {
      EXPECT_EQ(err, 1500) << c.arg;
      EXPECT_EQ(said, "lumo: unknown option \"" + arg + "\"");
    } else {
      EXPECT_EQ(got, c.want == 1) << c.arg << " from " << c.cur;
    }
  }
}

TEST(ArgsValue, AttachedOrNextArgument) {
  struct value_case {
    std::vector<std::string> argv;  // the option is argv[0]
    std::size_t last;
    const char* want;  // nullptr: usage error
    int next;          // the index afterwards
  };
  const value_case cases[] = {
      {{"-m500"}, 1, "500", 0},
      {{"-m", "500"}, 1, "500", 1},
      {{"-mh7", "x"}, 2, "7", 0},
      {{"-mh", "7"}, 2, "7", 1},
      {{"-ctab", "map.mcp"}, 4, "map.mcp", 1},
      {{"-m", "-u"}, 1, "-u", 1},  // the next argument is taken whatever it is
      {{"-m"}, 1, nullptr, 0},
      {{"-m", ""}, 1, nullptr, 1},
      {{"-ctab"}, 4, nullptr, 0},
  };
  errcx ec;
  err_init(ec, nullptr, nullptr);
  const args_origin command_line;
  for (const value_case& c : cases) {
    std::vector<std::string> store = c.argv;
    std::vector<char*> argv = test::argv_of(store);
    int i = 0;
    const char* got = nullptr;
    std::string said;
    int err = signalled(
        [&] {
          got = args_value({ec, command_line}, argv.data(), i, static_cast<int>(store.size()),
                           c.last);
        },
        &said);
    if (!c.want) {
      EXPECT_EQ(err, 1500) << c.argv[0];
      EXPECT_EQ(said, "lumo: \"" + c.argv[0].substr(0, c.last + 1) + "\" needs a value");
    } else {
      ASSERT_EQ(err, 0) << c.argv[0];
      EXPECT_STREQ(got, c.want) << c.argv[0];
    }
    EXPECT_EQ(i, c.next) << c.argv[0];
  }
}

TEST(ArgsValue, UsageErrorNamesTheSourceOfAnOptionFromTheConfiguration) {
  errcx ec;
  err_init(ec, nullptr, nullptr);
  // argv[1] and argv[2] came from the argument file; argv[3] from the command line.
  std::vector<std::string> store = {"lumo", "-p", "-ms", "-px"};
  std::vector<char*> argv = test::argv_of(store);
  args_origin origin;
  origin.config_first = 1;
  origin.config_count = 2;
  origin.config_source = ARGS_FILE_NAME;
  const args_usage u{ec, origin};
  std::string said;
  int i = 2;
  EXPECT_EQ(
      signalled([&] { args_value(u, argv.data(), i, 3, 2, args_fault::needs_number); }, &said),
      1500);
  EXPECT_EQ(said, "lumo: option \"-ms\" in config.lm: needs a number");
  EXPECT_EQ(signalled([&] { args_toggle(u, false, argv.data(), 3, 1); }, &said), 1500);
  EXPECT_EQ(said, "lumo: unknown option \"-px\"");
}

// ---- merging ----

// What the driver received.
struct driver_call {
  std::vector<std::string> argv;
  std::optional<std::string> save_ext;
  bool null_terminated = false;
  std::vector<std::string> config;  // the arguments the origin says came from configuration
  std::string source;               // and where from
};
driver_call last_call;

int record_driver(int argc, char** argv, void* host, const char* save_ext,
                  const args_origin& origin) {
  last_call = driver_call{};
  for (int i = 0; i < argc; ++i) {
    last_call.argv.emplace_back(argv[i]);
    if (const char* source = origin.source_of(i)) {
      last_call.config.emplace_back(argv[i]);
      last_call.source = source;
    }
  }
  last_call.null_terminated = argv[argc] == nullptr;
  if (save_ext) last_call.save_ext = save_ext;
  return host ? 99 : 7;
}

// Merges `cmdline` with the blocks of `exe` (the running test program when empty), in `cwd`.
driver_call merge(const std::string& cwd, std::vector<std::string> cmdline,
                  const char* value_letters = "", const std::string& exe = "") {
  test::scoped_cwd in(cwd);
  std::vector<char*> argv = test::argv_of(cmdline);
  int argc = static_cast<int>(cmdline.size());
  int rc = exe.empty() ? args_merge(argc, argv.data(), value_letters, ARGS_FILE_NAME, record_driver)
                       : args_merge_from(exe.c_str(), argc, argv.data(), value_letters,
                                         ARGS_FILE_NAME, record_driver);
  EXPECT_EQ(rc, 7);  // the driver's result, and no host record
  EXPECT_TRUE(last_call.null_terminated);
  return last_call;
}

using strings = std::vector<std::string>;

TEST(ArgsMerge, ArgumentFileComesBeforeTheCommandLine) {
  temp_dir dir;
  test::write_file(dir.file("config.lm"), "-u 1000\n");
  driver_call c = merge(dir.path(), {"lumo", "-u", "0", "game.gam"});
  EXPECT_EQ(c.argv, (strings{"lumo", "-u", "1000", "-u", "0", "game.gam"}));
  EXPECT_EQ(c.config, (strings{"-u", "1000"}));
  EXPECT_EQ(c.source, "config.lm");
  EXPECT_FALSE(c.save_ext);
}

TEST(ArgsMerge, WithoutArgumentFileTheCommandLineStands) {
  temp_dir dir;
  EXPECT_EQ(merge(dir.path(), {"lumo", "-p", "g"}).argv, (strings{"lumo", "-p", "g"}));
  EXPECT_EQ(merge(dir.path(), {}).argv, strings{});
}

TEST(ArgsMerge, UnterminatedQuoteInArgumentFile) {
  temp_dir dir;
  test::write_file(dir.file("config.lm"), "\"my game\n-p");
  EXPECT_EQ(merge(dir.path(), {"lumo", "-u0"}).argv, (strings{"lumo", "my game", "-p", "-u0"}));
}

TEST(ArgsMerge, ValueOptionsMoveToTheFrontWithTheirValues) {
  temp_dir dir;
  test::write_file(dir.file("config.lm"), "cfg");
  driver_call c = merge(dir.path(), {"prog", "a", "-x", "v", "-xw", "b", "-y", "-x"}, "x");
  EXPECT_EQ(c.argv, (strings{"prog", "-x", "v", "-xw", "-x", "cfg", "a", "b", "-y"}));
  EXPECT_EQ(c.config, strings{"cfg"});
  // With no value letters, "-" alone is not taken for one.
  EXPECT_EQ(merge(dir.path(), {"prog", "-", "z"}).argv, (strings{"prog", "cfg", "-", "z"}));
}

// ---- stored blocks ----

// A copy of the lumo binary in `dir`, to append blocks to.
std::string exe_copy(const temp_dir& dir) {
  std::string exe = dir.file("lumo");
  test::copy_executable(LUMO_BINARY, exe);
  return exe;
}

TEST(ArgsMerge, StoredConfigurationReplacesTheArgumentFile) {
  temp_dir dir;
  test::write_file(dir.file("config.lm"), "-from-file");
  std::string exe = exe_copy(dir);
  test::append_block(exe, "RCFG", test::config_payload("-u 5 \"two words\""));
  driver_call c = merge(dir.path(), {"lumo", "g"}, "", exe);
  EXPECT_EQ(c.argv, (strings{"lumo", "-u", "5", "two words", "g"}));
  EXPECT_EQ(c.config, (strings{"-u", "5", "two words"}));
  EXPECT_EQ(c.source, ARGS_STORED_SOURCE);
}

TEST(ArgsMerge, ShortStoredConfigurationGivesNoTokens) {
  temp_dir dir;
  test::write_file(dir.file("config.lm"), "-from-file");
  std::string exe = exe_copy(dir);
  // The length claims more bytes than the file holds; the argument file is still not read.
  test::append_block(exe, "RCFG", test::le32(0xFFFFFFF0u) + "-p");
  EXPECT_EQ(merge(dir.path(), {"lumo", "g"}, "", exe).argv, (strings{"lumo", "g"}));
}

TEST(ArgsMerge, SaveExtensionBlock) {
  struct savx_case {
    std::string payload;
    std::optional<std::string> want;
  };
  const savx_case cases[] = {
      {test::save_ext_payload("sv"), "sv"},
      {test::save_ext_payload(""), ""},
      {test::save_ext_payload(std::string(255, 'x')), std::string(255, 'x')},
      {test::save_ext_payload(std::string(256, 'x')), std::nullopt},  // 256 or more: left out
      {test::le16(40) + "abc", std::nullopt},                         // short read
      {"\x01", std::nullopt},                                         // no whole length
  };
  for (const savx_case& c : cases) {
    temp_dir dir;
    std::string exe = exe_copy(dir);
    test::append_block(exe, "SAVX", c.payload);
    driver_call got = merge(dir.path(), {"lumo"}, "", exe);
    EXPECT_EQ(got.save_ext, c.want) << c.payload.size() << " payload bytes";
    EXPECT_EQ(got.argv, strings{"lumo"});
  }
}

TEST(ArgsMerge, BothBlocksInOneChain) {
  temp_dir dir;
  std::string exe = exe_copy(dir);
  test::append_block(exe, "MGAM", "game bytes");
  test::append_block(exe, "RCFG", test::config_payload("-tp"));
  test::append_block(exe, "SAVX", test::save_ext_payload("pos"));
  driver_call c = merge(dir.path(), {"lumo", "-p"}, "", exe);
  EXPECT_EQ(c.argv, (strings{"lumo", "-tp", "-p"}));
  EXPECT_EQ(c.save_ext, "pos");
}

// ---- the trailer chain ----

// Where os_find_exe_block leaves the file for `tag`, or -1 when the block is absent.
long block_position(const std::string& exe, const char* tag) {
  std::FILE* fp = os_find_exe_block(exe.c_str(), tag);
  if (!fp) return -1;
  long pos = std::ftell(fp);
  std::fclose(fp);
  return pos;
}

TEST(ExeBlock, NothingAppended) {
  temp_dir dir;
  std::string exe = exe_copy(dir);
  EXPECT_EQ(block_position(exe, "RCFG"), -1);
  EXPECT_EQ(block_position(dir.file("no-such-file"), "RCFG"), -1);
}

TEST(ExeBlock, WalksBackThroughTheChain) {
  temp_dir dir;
  std::string exe = exe_copy(dir);
  std::uint32_t game = test::append_block(exe, "MGAM", "GAME");
  std::uint32_t cfg = test::append_block(exe, "RCFG", test::config_payload("-p"));
  std::uint32_t ext = test::append_block(exe, "SAVX", test::save_ext_payload("sav"));
  EXPECT_EQ(block_position(exe, "MGAM"), game + 8);
  EXPECT_EQ(block_position(exe, "RCFG"), cfg + 8);
  EXPECT_EQ(block_position(exe, "SAVX"), ext + 8);
  EXPECT_EQ(block_position(exe, "MGA"), -1);  // tags are four bytes
  EXPECT_EQ(block_position(exe, "XXXX"), -1);
}

TEST(ExeBlock, DamagedChains) {
  struct damage_case {
    const char* what;
    // Builds the tail appended to a binary that is `size` bytes long; the tag sought is RCFG.
    std::string (*tail)(std::uint32_t size);
  };
  const damage_case cases[] = {
      {"trailer check wrong",
       [](std::uint32_t size) {
         std::string b = test::exe_block(size, "RCFG", "");
         b[8] ^= 1;
         return b;
       }},
      {"header damaged, the walk stops there although an earlier block matches",
       [](std::uint32_t size) {
         std::string good = test::exe_block(size, "RCFG", test::config_payload(""));
         std::string bad =
             test::exe_block(size + static_cast<std::uint32_t>(good.size()), "RCFG", "");
         bad[4] = 'X';
         return good + bad;
       }},
      {"block start beyond the file",
       [](std::uint32_t size) {
         std::string b = test::exe_block(size, "MGAM", "");
         return b.substr(0, 16) + test::le32(size + 1000000);
       }},
      {"block start pointing at its own trailer (a cycle)",
       [](std::uint32_t size) {
         std::string b = test::exe_block(size, "MGAM", "");
         return b.substr(0, 16) + test::le32(size + 8);
       }},
      {"block start pointing past the trailer",
       [](std::uint32_t size) {
         std::string b = test::exe_block(size, "MGAM", "");
         return b.substr(0, 16) + test::le32(size + 20);
       }},
  };
  for (const damage_case& c : cases) {
    temp_dir dir;
    std::string exe = exe_copy(dir);
    auto size = static_cast<std::uint32_t>(test::read_file(exe).size());
    test::append_file(exe, c.tail(size));
    EXPECT_EQ(block_position(exe, "RCFG"), -1) << c.what;
  }
}

}  // namespace
}  // namespace lumo
