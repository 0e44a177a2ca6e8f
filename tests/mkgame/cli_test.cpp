// The mkgame command: options, include directories, writing the game file only when the
// build succeeds, dependency files, --dump, and the fixture games the build makes from source.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "mk_support.h"
#include "support/process_run.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::process_request;
using test::process_result;

// Runs the real mkgame program in a scratch directory and checks what a user or a build system
// would see: exit code, messages, and the files left behind. The tests write small sources, call
// mkgame() with that directory as the current one, so that relative paths resolve there, and read
// the results back with dir_entries() and bytes_of(). Some results are also compared with a build
// made in memory or opened with the game loader.
process_result mkgame(const std::vector<std::string>& args, const std::string& cwd) {
  process_request req;
  req.program = MKGAME_BINARY;
  req.args = args;
  req.cwd = cwd;
  return test::process_run(req);
}

// Sorted because a directory iterator gives its entries in no fixed order; the expected lists must
// therefore be in byte order too. Subdirectories are listed by name but not entered.
std::vector<std::string> dir_entries(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

wr_bytes bytes_of(const std::string& path) {
  const std::string s = test::read_file(path);
  return wr_bytes(s.begin(), s.end());
}

TEST(MkCli, WritesTheGameWithIncludesFromADirectory) {
  test::temp_dir d;
  fs::create_directories(d.file("lib"));
  test::write_file(d.file("lib/rooms.lum"), "object hall { short_name says \"Hall\"; }\n");
  test::write_file(d.file("main.lum"),
                   "include \"rooms.lum\";\nobject me { location = hall; }\nslot me = me;\n");
  // A fixed timestamp makes the image repeatable, so that it can be compared with a second build
  // below.
  const process_result r = mkgame({"-I", "lib", "--timestamp", "fixed", "--depfile", "game.d",
                                   "main.lum", "-o", "game.gam"},
                                  d.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Only the game and the rule: no temporary file is left behind.
  EXPECT_EQ(dir_entries(d.path()), (std::vector<std::string>{"game.d", "game.gam", "lib", "main.lum"}));
  // The same sources are compiled again in memory, with the same include directory and timestamp
  // as on the command line. Any option that changes the image has to be given in both places, or
  // the byte comparison fails.
  mktest::game g(mktest::compile(test::read_file(d.file("main.lum")),
                                 {{"lib/rooms.lum", test::read_file(d.file("lib/rooms.lum"))}},
                                 [] {
                                   mk_options o;
                                   o.include_dirs = {"lib"};
                                   o.timestamp = "fixed";
                                   return o;
                                 }()));
  EXPECT_EQ(bytes_of(d.file("game.gam")), g.result().image);
  // The rule names the game and every source read, with absolute paths.
  const std::string canon = fs::canonical(d.path()).string();
  // The canonical path is used because the temporary directory may be reached through a symbolic
  // link. The order matters as well: the main source comes first, then the file it includes.
  EXPECT_EQ(test::read_file(d.file("game.d")), canon + "/game.gam: \\\n  " + canon +
                                                   "/main.lum \\\n  " + canon + "/lib/rooms.lum\n");
  struct stat st {};
  ASSERT_EQ(stat(d.file("game.gam").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRGRP, 0u);  // not the private mode of a temporary file
}

// Covers errors in the source, a source that is missing and an output that cannot be created. The
// old game.gam holds text that no build would produce, so any write to it would show.
TEST(MkCli, AFailedBuildWritesNothingAndLeavesAnOldGame) {
  test::temp_dir d;
  test::write_file(d.file("bad.lum"), "object o {\n  p = ;\n}\n");
  test::write_file(d.file("game.gam"), "old game");
  const process_result r = mkgame({"bad.lum", "-o", "game.gam"}, d.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "bad.lum:2:7: error: expected an expression, found ';'\n");
  EXPECT_EQ(test::read_file(d.file("game.gam")), "old game");
  EXPECT_EQ(dir_entries(d.path()), (std::vector<std::string>{"bad.lum", "game.gam"}));

  const process_result missing = mkgame({"nothere.lum", "-o", "new.gam"}, d.path());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "mkgame: error: cannot read source file 'nothere.lum'\n");
  EXPECT_FALSE(fs::exists(d.file("new.gam")));

  // An output that cannot be written is an error too, not a success.
  test::write_file(d.file("ok.lum"), "object o { }\n");
  const process_result unwritable = mkgame({"ok.lum", "-o", "no/such/dir/game.gam"}, d.path());
  EXPECT_EQ(unwritable.exit_code, 1);
  // Only the start of the message is compared, as more text may follow it.
  EXPECT_NE(unwritable.err.find("cannot create a file beside 'no/such/dir/game.gam'"),
            std::string::npos)
      << unwritable.err;
}

// Each row gives options and the header they must produce. Options taking a value appear both as
// two arguments and with "=", and the file version is v2.2.0 unless one is asked for.
TEST(MkCli, FormOptions) {
  test::temp_dir d;
  test::write_file(d.file("g.lum"), "object o { p = 1; }\n");
  struct row {
    std::vector<std::string> args;
    std::uint16_t flags;
    std::string version;
  };
  const row rows[] = {
      {{}, 0, "v2.2.0"},
      {{"--scramble=12,34"}, FIO_FLAG_SCRAMBLED, "v2.2.0"},
      {{"--scramble"}, FIO_FLAG_SCRAMBLED, "v2.2.0"},
      {{"--scramble=default"}, FIO_FLAG_SCRAMBLED, "v2.2.0"},
      {{"--directory", "--file-version", "v2.0.0"}, FIO_FLAG_FST, "v2.0.0"},
      {{"--file-version=v2.0.1"}, 0, "v2.0.1"},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"g.lum", "-o", "g.gam"});
    const process_result p = mkgame(args, d.path());
    // Stops the test here, because a failed build would leave the file of the row before, and the
    // checks below would read that.
    ASSERT_EQ(p.exit_code, 0) << p.err;
    const wr_bytes f = bytes_of(d.file("g.gam"));
    EXPECT_EQ(ld_u16(f.data() + FIO_HDR_FLAGS_OFS), r.flags);
    // Built from a plain pointer, the string ends at the first zero byte, so this also relies on
    // the version being zero-terminated in the header.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + FIO_HDR_VER_OFS)), r.version);
    // Only this row states its two seeds, so only here can the first two payload bytes be compared
    // with known values.
    if (r.args.size() == 1 && r.args[0] == "--scramble=12,34") {
      const fiotest::res_at xsi = fiotest::find_res(f, FIO_RES_XSI);
      EXPECT_EQ(f[xsi.payload], 12);
      EXPECT_EQ(f[xsi.payload + 1], 34);
    }
  }
  // Each of these is an error of usage: a seed that does not fit in a byte, an unknown option, no
  // output, no source, and a version with a fourth part. Unlike an error in the source, they must
  // print the usage text.
  const std::vector<std::vector<std::string>> bad = {
      {"--scramble=300,1", "g.lum", "-o", "g.gam"},
      {"--bogus", "g.lum", "-o", "g.gam"},
      {"g.lum"},
      {"-o", "g.gam"},
      {"--file-version", "v2.2.0.1", "g.lum", "-o", "g.gam"},
  };
  for (const auto& args : bad) {
    const process_result p = mkgame(args, d.path());
    EXPECT_EQ(p.exit_code, 1) << args[0];
    EXPECT_NE(p.err.find("usage: mkgame"), std::string::npos) << p.err;
  }
}

// Opens a game made earlier by the build, so house.gam must exist before the test runs. MCMONINV
// marks a slot without an object; the player object and the init function must both be present.
TEST(MkCli, FixtureGamesAreBuiltAndReadBack) {
  const std::string house = std::string(LUMO_GAMES_DIR) + "/house.gam";
  ASSERT_TRUE(fs::exists(house));
  fiotest::game_env env;
  env.load(house);
  EXPECT_NE(voc_req_slot(env.vcx, FIO_REQ_ME), MCMONINV);
  EXPECT_NE(voc_req_slot(env.vcx, FIO_REQ_INIT_FN), MCMONINV);
  // Every object body is a sound record for the loader.
  for (mcmon n : env.objects()) EXPECT_FALSE(env.body(n).empty()) << n;
  // The dumper reads it without finding a defect.
  const process_result dump = mkgame({"--dump", house}, ".");
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_NE(dump.out.find("templates"), std::string::npos);  // fixed names are shown
}

}  // namespace
}  // namespace lumo
