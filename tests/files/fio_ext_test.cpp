// External functions: which names may name a library, and where the library is looked for.
// The libraries are built by the test with the system's C compiler.
#include "files/fio_ext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

TEST(ExternalName, OnlyPlainFileNames) {
  for (const char* ok : {"xf", "xf.so", "a.b.c", ".x", "name_with-dash"})
    EXPECT_TRUE(os_external_name_ok(ok)) << ok;
  for (const char* bad : {"", ".", "..", "a/b", "/abs", "../xf", "a\\b", "c:xf", "xf/"})
    EXPECT_FALSE(os_external_name_ok(bad)) << bad;
}

struct ExternalLoad : ::testing::Test {
  static inline std::unique_ptr<test::temp_dir> built;
  test::temp_dir game, other;

  // Compiles `source` (C) into the shared library `out`.
  static void compile(const std::string& source, const std::string& out) {
    const std::string src = built->file("src.c");
    test::write_file(src, source);
    test::process_request req;
    req.program = "cc";
    req.args = {"-shared", "-fPIC", "-ffreestanding", "-w", "-o", out, src};
    test::process_result r = test::process_run(req);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  static void SetUpTestSuite() {
    built = std::make_unique<test::temp_dir>();
    // "main" returns 42 when called without a context, so a call shows the right code ran.
    compile("int main(void *ctx) { return ctx ? 1 : 42; }\n", built->file("xf.so"));
    compile("int other(void) { return 1; }\n", built->file("nomain.so"));
  }
  static void TearDownTestSuite() { built.reset(); }

  static void install(const std::string& lib, const std::string& as) {
    fs::copy_file(built->file(lib), as, fs::copy_options::overwrite_existing);
  }
};

TEST_F(ExternalLoad, FromTheGameDirectory) {
  test::scoped_env morv("MORV", std::nullopt);
  install("xf.so", game.file("xf.so"));
  install("xf.so", game.file("xf.lib"));
  install("nomain.so", game.file("nomain.so"));
  fs::create_directory(game.file("sub"));
  install("xf.so", game.file("sub/xf.so"));

  os_xfn fn = os_load_external("xf", game.path().c_str());
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(nullptr), 42);
  // A name with an extension is used as it is.
  EXPECT_NE(os_load_external("xf.lib", game.path().c_str()), nullptr);
  EXPECT_EQ(os_load_external("xf.so.so", game.path().c_str()), nullptr);
  // A library without "main" is no external function.
  EXPECT_EQ(os_load_external("nomain", game.path().c_str()), nullptr);
  // Names that are paths never load, even where the file exists.
  EXPECT_EQ(os_load_external("sub/xf", game.path().c_str()), nullptr);
  EXPECT_EQ(os_load_external(game.file("xf.so"), "/"), nullptr);
  // The current directory counts only when it is the game's.
  {
    test::scoped_cwd cwd(game.path());
    EXPECT_EQ(os_load_external("xf", other.path().c_str()), nullptr);
    EXPECT_NE(os_load_external("xf", nullptr), nullptr);
  }
}

TEST_F(ExternalLoad, FromTheSearchPath) {
  install("xf.so", other.file("xm.so"));
  {
    const std::string path = ";" + game.file("absent") + ";" + other.path() + ";";
    test::scoped_env morv("MORV", path);
    EXPECT_NE(os_load_external("xm", game.path().c_str()), nullptr);
  }
  test::scoped_env morv("MORV", std::nullopt);
  EXPECT_EQ(os_load_external("xm", game.path().c_str()), nullptr);
}

}  // namespace
}  // namespace lumo
