// The installed tree: `cmake --install` of this build into a scratch prefix puts every program,
// the demo, the library, the guides and the manual page in their places, and what is installed
// works from there alone: lumo plays the demo, the single-file edition plays itself, and the
// builder compiles a game on the installed library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::temp_dir;

// The first lines the demo writes after the banner.
const std::string DEMO_OPENING = "THE KEEPER'S LIGHT\nA short story of a lighthouse";

test::process_result run(const std::string& program, std::vector<std::string> args,
                         const std::string& cwd, std::string input = "") {
  test::process_request req;
  req.program = program;
  req.args = std::move(args);
  req.cwd = cwd;
  req.stdin_text = std::move(input);
  req.env["TMPDIR"] = cwd;
  req.unset_env = {"TEMPDIR", "MORV", "COLUMNS"};
  req.timeout_ms = 60000;
  return test::process_run(req);
}

TEST(Install, EverythingIsInPlaceAndWorksFromThere) {
  temp_dir prefix, work;
  test::process_result inst = run(
      LUMO_CMAKE_COMMAND, {"--install", LUMO_BUILD_DIR, "--prefix", prefix.path()}, work.path());
  ASSERT_EQ(inst.exit_code, 0) << inst.out << inst.err;

  const std::string p = prefix.path() + "/";
  const char* const installed[] = {
      "bin/lumo",
      "bin/lumo-demo",
      "bin/mkgame",
      "bin/gamedump",
      "share/lumo/demo.gam",
      "share/lumo/lib/lib.lum",
      "share/lumo/lib/lib_verbs.lum",
      "share/doc/lumo/README.md",
      "share/doc/lumo/player.md",
      "share/doc/lumo/author.md",
      "share/doc/lumo/language.md",
      "share/man/man1/lumo.1",
  };
  for (const char* f : installed) EXPECT_TRUE(fs::is_regular_file(p + f)) << f;
  for (const char* f : {"bin/lumo", "bin/lumo-demo", "bin/mkgame", "bin/gamedump"})
    EXPECT_NE(fs::status(p + f).permissions() & fs::perms::owner_exec, fs::perms::none) << f;
  // Every source of the library, so that a game can include any part of it.
  for (const auto& e : fs::directory_iterator(fs::path(LUMO_TEST_SOURCE_DIR) / "../games/lib")) {
    if (e.path().extension() != ".lum") continue;
    EXPECT_TRUE(fs::is_regular_file(p + "share/lumo/lib/" + e.path().filename().string()))
        << e.path().filename();
  }

  // The installed lumo plays the installed demo through a pipe, and so does the single-file
  // edition on its own; the end of input ends both with status 0.
  for (const std::vector<std::string>& cmd :
       {std::vector<std::string>{p + "bin/lumo", "-plain", p + "share/lumo/demo.gam"},
        std::vector<std::string>{p + "bin/lumo-demo", "-plain"}}) {
    test::process_result r =
        run(cmd[0], std::vector<std::string>(cmd.begin() + 1, cmd.end()), work.path(), "look\n");
    EXPECT_NE(r.out.find(DEMO_OPENING), std::string::npos) << cmd[0] << "\n" << r.out;
    EXPECT_NE(r.out.find(">\n\nJetty\n"), std::string::npos) << cmd[0] << "\n" << r.out;  // LOOK
    EXPECT_EQ(r.exit_code, 0) << cmd[0] << "\n" << r.err;
  }
  test::process_result dump =
      run(p + "bin/gamedump", {"--header", p + "share/lumo/demo.gam"}, work.path());
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_FALSE(dump.out.empty());

  // An author's game on the installed library, built by the installed builder and played.
  test::write_file(work.file("tiny.lum"),
                   "include \"lib.lum\";\n"
                   "object story is story_base { title says \"Tiny\"; }\n"
                   "object hall is room {\n"
                   "  short_name says \"Hall\";\n"
                   "  description says \"A bare hall.\";\n"
                   "}\n"
                   "object player is player_character { location = hall; }\n");
  test::process_result mk = run(
      p + "bin/mkgame", {"-I", p + "share/lumo/lib", "tiny.lum", "-o", "tiny.gam"}, work.path());
  ASSERT_EQ(mk.exit_code, 0) << mk.out << mk.err;
  test::process_result tiny = run(p + "bin/lumo", {"-plain", "tiny.gam"}, work.path(), "look\n");
  EXPECT_NE(tiny.out.find("Hall\nA bare hall."), std::string::npos) << tiny.out;
  EXPECT_EQ(tiny.exit_code, 0);
}

// The manual page formats without a warning (where groff is there to check it).
TEST(Install, ManualPageFormatsWithoutWarnings) {
  if (!fs::exists("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed";
  temp_dir work;
  test::process_result r = run(
      "/usr/bin/groff", {"-man", "-ww", "-z", LUMO_TEST_SOURCE_DIR "/../docs/lumo.1"}, work.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace lumo
