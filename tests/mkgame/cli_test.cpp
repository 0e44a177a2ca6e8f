// The mkgame command: options, include directories, writing the game file only when the
// build succeeds, dependency files, --dump, and the fixture games the build makes from source.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "mk_support.h"
#include "support/process_run.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::process_request;
using test::process_result;

// Runs the real command with `cwd` as its working directory, so the relative names in `args` are
// resolved there. It asserts nothing itself: tests of refusals need a failing exit code and the
// error text as much as successful ones do.
process_result mkgame(const std::vector<std::string>& args, const std::string& cwd) {
  process_request req;
  req.program = MKGAME_BINARY;
  req.args = args;
  req.cwd = cwd;
  return test::process_run(req);
}

// Lists the names directly in `dir`, subdirectories included but not entered. The order of a
// directory iterator is unspecified, so the names are sorted to make an exact comparison possible.
std::vector<std::string> dir_entries(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Converts the file's characters to the byte type that built images use, so a game on disk can be
// compared with one built in memory.
wr_bytes bytes_of(const std::string& path) {
  const std::string s = test::read_file(path);
  return wr_bytes(s.begin(), s.end());
}

// Builds one game twice, through the command and in process with the same options, and requires
// identical bytes.
TEST(MkCli, WritesTheGameWithIncludesFromADirectory) {
  test::temp_dir d;
  fs::create_directories(d.file("lib"));
  // The source includes plain "rooms.lum" while the file lies in lib, so the include can be found
  // only through `-I lib`.
  test::write_file(d.file("lib/rooms.lum"), "object hall { short_name says \"Hall\"; }\n");
  test::write_file(d.file("main.lum"),
                   "include \"rooms.lum\";\nobject me { location = hall; }\nslot me = me;\n");
  // The fixed timestamp matters: the in-process build below passes the same one, and the images
  // are compared whole.
  const process_result r = mkgame(
      {"-I", "lib", "--timestamp", "fixed", "--depfile", "game.d", "main.lum", "-o", "game.gam"},
      d.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Only the game and the rule: no temporary file is left behind.
  EXPECT_EQ(dir_entries(d.path()),
            (std::vector<std::string>{"game.d", "game.gam", "lib", "main.lum"}));
  // The include is registered as "lib/rooms.lum", which is the include directory joined with the
  // name written in the source. The lambda is called on the spot just to fill in the options.
  mktest::game g(mktest::compile(test::read_file(d.file("main.lum")),
                                 {{"lib/rooms.lum", test::read_file(d.file("lib/rooms.lum"))}}, [] {
                                   mk_options o;
                                   o.include_dirs = {"lib"};
                                   o.timestamp = "fixed";
                                   return o;
                                 }()));
  EXPECT_EQ(bytes_of(d.file("game.gam")), g.result().image);
  // The rule names the game and every source read, with absolute paths.
  const std::string canon = fs::canonical(d.path()).string();
  // The comparison is exact, including the order (main source before the included one), the
  // backslash continuations and the final newline.
  EXPECT_EQ(test::read_file(d.file("game.d")),
            canon + "/game.gam: \\\n  " + canon + "/main.lum \\\n  " + canon + "/lib/rooms.lum\n");
  // ASSERT is used for `stat` because the mode bits mean nothing if the call fails.
  struct stat st {};
  ASSERT_EQ(stat(d.file("game.gam").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRGRP, 0u);  // not the private mode of a temporary file
}

// Three ways to fail, in turn: a source that does not parse, a source that cannot be read, and an
// output that cannot be created.
TEST(MkCli, AFailedBuildWritesNothingAndLeavesAnOldGame) {
  test::temp_dir d;
  test::write_file(d.file("bad.lum"), "object o {\n  p = ;\n}\n");
  // Recognisable old contents show that a failed build neither truncates nor replaces the game
  // that was there.
  test::write_file(d.file("game.gam"), "old game");
  const process_result r = mkgame({"bad.lum", "-o", "game.gam"}, d.path());
  EXPECT_EQ(r.exit_code, 1);
  // The position is line and column, both counted from 1: in the second line, two spaces, `p`, a
  // space, `=` and a space put the semicolon at column 7.
  EXPECT_EQ(r.err, "bad.lum:2:7: error: expected an expression, found ';'\n");
  EXPECT_EQ(test::read_file(d.file("game.gam")), "old game");
  EXPECT_EQ(dir_entries(d.path()), (std::vector<std::string>{"bad.lum", "game.gam"}));

  // With no source text there is no position to report, so the message starts with the program's
  // name instead of a file and line.
  const process_result missing = mkgame({"nothere.lum", "-o", "new.gam"}, d.path());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "mkgame: error: cannot read source file 'nothere.lum'\n");
  EXPECT_FALSE(fs::exists(d.file("new.gam")));

  // An output that cannot be written is an error too, not a success.
  test::write_file(d.file("ok.lum"), "object o { }\nslot me = o;\n");
  // This source is valid, so the exit code 1 comes from writing the game and not from compiling
  // it. Just the fixed part of the message is compared.
  const process_result unwritable = mkgame({"ok.lum", "-o", "no/such/dir/game.gam"}, d.path());
  EXPECT_EQ(unwritable.exit_code, 1);
  EXPECT_NE(unwritable.err.find("cannot create a file beside 'no/such/dir/game.gam'"),
            std::string::npos)
      << unwritable.err;
}

TEST(MkCli, FormOptions) {
  test::temp_dir d;
  test::write_file(d.file("g.lum"), "object o { }\nslot me = o;\n");
  // The arguments under test, and the header flags and version they must produce. The flags are
  // compared as a whole word, so an extra flag fails a row just as a missing one does.
  struct row {
    std::vector<std::string> args;
    std::uint16_t flags;
    std::string version;
  };
  // The rows cover both spellings of an option's value, `--file-version v2.0.0` and
  // `--file-version=v2.0.1`, and scrambling with given, omitted and default values.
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
    // Each round writes the same g.gam. Without stopping here, a failed build would leave the
    // previous row's game to be read and judged in its place.
    ASSERT_EQ(p.exit_code, 0) << p.err;
    const wr_bytes f = bytes_of(d.file("g.gam"));
    EXPECT_EQ(ld_u16(f.data() + FIO_HDR_FLAGS_OFS), r.flags);
    // The string is read up to the first zero byte, so this also requires the version to be
    // terminated right after its text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + FIO_HDR_VER_OFS)), r.version);
    // Just this row names its two values, so they can be looked for: 12 and 34 are the first two
    // payload bytes of the resource.
    if (r.args.size() == 1 && r.args[0] == "--scramble=12,34") {
      const fiotest::res_at xsi = fiotest::find_res(f, FIO_RES_XSI);
      EXPECT_EQ(f[xsi.payload], 12);
      EXPECT_EQ(f[xsi.payload + 1], 34);
    }
  }
  // Bad command lines: a scramble value too large for its byte (300), an unknown option, no
  // output, no source, and a version of the wrong form.
  const std::vector<std::vector<std::string>> bad = {
      {"--scramble=300,1", "g.lum", "-o", "g.gam"},
      {"--bogus", "g.lum", "-o", "g.gam"},
      {"g.lum"},
      {"-o", "g.gam"},
      {"--file-version", "v2.2.0.1", "g.lum", "-o", "g.gam"},
  };
  for (const auto& args : bad) {
    // A usage error shares exit code 1 with a failed build, so the usage text on standard error is
    // what tells them apart.
    const process_result p = mkgame(args, d.path());
    EXPECT_EQ(p.exit_code, 1) << args[0];
    EXPECT_NE(p.err.find("usage: mkgame"), std::string::npos) << p.err;
  }
}

TEST(MkCli, WarningsRefusalsAndHelp) {
  test::temp_dir d;
  // The misspelled property is set but nothing reads it. It starts at column 12, after the eleven
  // characters of `object o { `.
  test::write_file(d.file("w.lum"), "object o { weigth = 1; }\nslot me = o;\n");
  const process_result warned = mkgame({"w.lum", "-o", "w.gam"}, d.path());
  EXPECT_EQ(warned.exit_code, 0);
  EXPECT_EQ(warned.err, "w.lum:1:12: warning: property 'weigth' is never used\n");
  EXPECT_TRUE(fs::exists(d.file("w.gam")));
  // The same source with the warning turned off must leave standard error completely empty.
  const process_result quiet = mkgame({"--no-warn-unused", "w.lum", "-o", "q.gam"}, d.path());
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");

  // The source is well formed and lacks just the required slot. That shows up only once the whole
  // file is read, so the error points at column 13, right after the closing brace.
  test::write_file(d.file("nobody.lum"), "object o { }\n");
  const process_result refused = mkgame({"nobody.lum", "-o", "n.gam"}, d.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err,
            "nobody.lum:1:13: error: the game does not set slot 'me', which every game needs: "
            "add 'slot me = OBJECT;'\n");
  EXPECT_FALSE(fs::exists(d.file("n.gam")));

  // Help that was asked for is a success and goes to standard output, whereas the usage text after
  // a bad command line goes to standard error.
  const process_result help = mkgame({"--help"}, d.path());
  EXPECT_EQ(help.exit_code, 0);
  for (const char* opt : {"  --dump FILE ", "  --symbols ", "  --no-warn-unused "})
    EXPECT_NE(help.out.find(opt), std::string::npos) << opt << "\n" << help.out;
}

// With --symbols the game carries its names for the dumper; the run-time skips them and
// plays the game as it plays one without.
TEST(MkCli, SymbolsForTheDumperThatTheRunTimeSkips) {
  test::temp_dir d;
  test::write_file(d.file("g.lum"), R"(
object hall { short_name says "Hall"; }
object player { noun "me"; location = hall; allows_verb(v) { return true; } }
object look_verb { verb "look"; action(actor) { print "A bare hall.\n"; } }
function start() { print "Welcome.\n"; }
slot me = player;
slot init_fn = start;
)");
  // The two games differ in nothing but `--symbols`, so a difference in play could come only from
  // the symbols.
  ASSERT_EQ(mkgame({"--symbols", "g.lum", "-o", "named.gam"}, d.path()).exit_code, 0);
  ASSERT_EQ(mkgame({"g.lum", "-o", "plain.gam"}, d.path()).exit_code, 0);
  EXPECT_NE(fiotest::find_res(bytes_of(d.file("named.gam")), FIO_RES_SYMTAB).payload, 0u);
  // The whole resource chain is walked, since absence has to be shown for every resource.
  for (const fiotest::res_at& r : fiotest::chain_of(bytes_of(d.file("plain.gam"))))
    EXPECT_NE(r.name, FIO_RES_SYMTAB);

  std::string played;
  for (const char* game : {"plain.gam", "named.gam"}) {
    process_request req;
    req.args = {"-plain", game};
    req.cwd = d.path();
    req.stdin_text = "look\n";
    const process_result r = test::process_run(req);
    EXPECT_EQ(r.exit_code, 0) << game << ": " << r.err;
    EXPECT_NE(r.out.find("Welcome."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">A bare hall."), std::string::npos) << r.out;
    // The first game's output is kept and the second's must equal it. The piped input is not
    // echoed, which is why the reply to LOOK follows the prompt on the same line.
    if (played.empty())
      played = r.out;
    else
      EXPECT_EQ(r.out, played);
  }

  // Objects and functions share one numbering in source order: hall 0, player 1, look_verb 2,
  // start 3.
  const process_result dump = mkgame({"--dump", "named.gam"}, d.path());
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  for (const char* part : {"object 0 (hall)  (record at", "me                    obj 1 (player)",
                           "function 3 (start)  (record at", "prop 8 (short_name) dstring",
                           "property      8  short_name"})
    EXPECT_NE(dump.out.find(part), std::string::npos) << part;

  // A damaged file: exit code 1 and each defect a line on standard error.
  wr_bytes bad = bytes_of(d.file("named.gam"));
  // One byte is changed, the kind field at the start of the symbol payload, so exactly one defect
  // is expected below.
  bad[fiotest::find_res(bad, FIO_RES_SYMTAB).payload + WR_SYM_KIND_OFS] = 9;
  // The size is passed explicitly because a game file contains zero bytes, which would cut a plain
  // C string short.
  test::write_file(d.file("bad.gam"),
                   std::string_view(reinterpret_cast<const char*>(bad.data()), bad.size()));
  const process_result damaged = mkgame({"--dump", "bad.gam"}, d.path());
  EXPECT_EQ(damaged.exit_code, 1);
  // Position 0 means that the message begins with the file name and the offset.
  EXPECT_EQ(damaged.err.find("bad.gam: offset 0x"), 0u) << damaged.err;
  EXPECT_NE(damaged.err.find("unknown kind 9\n"), std::string::npos) << damaged.err;
  EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1) << damaged.err;
}

TEST(MkCli, FixtureGamesAreBuiltAndReadBack) {
  const std::string house = std::string(LUMO_GAMES_DIR) + "/house.gam";
  // Loading needs the file, so the test stops here when the build has not made it.
  ASSERT_TRUE(fs::exists(house));
  fiotest::game_env env;
  env.load(house);
  // A required slot that was never set reads as `MCMONINV`, so these two show that the game names
  // its player and its start function.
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
