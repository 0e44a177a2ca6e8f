// System services: file-name helpers, the search path, the swap file's creation, directory
// listing and the clock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "console/os_sys.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::scoped_env;
using test::temp_dir;

TEST(OsNames, FileNamePartAndExtensions) {
  struct name_case {
    const char* name;
    const char* part;      // os_file_name_part
    const char* with_gam;  // os_add_default_ext(name, "gam")
    const char* no_ext;    // os_remove_ext
  };
  const name_case cases[] = {
      {"save.sav", "save.sav", "save.sav", "save"},
      {"dir.x\\save", "save", "dir.x\\save.gam", "dir.x\\save"},
      {"dir.x/save", "save", "dir.x/save.gam", "dir.x/save"},
      {"c:game", "game", "c:game.gam", "c:game"},
      {"a.b.c", "a.b.c", "a.b.c", "a.b"},
      {"dir/", "", "dir/.gam", "dir/"},
      {"x/.hidden", ".hidden", "x/.hidden", "x/"},
      {"", "", ".gam", ""},
      {"plain", "plain", "plain.gam", "plain"},
  };
  for (const name_case& c : cases) {
    EXPECT_STREQ(os_file_name_part(c.name), c.part) << c.name;
    std::string n = c.name;
    os_add_default_ext(n, "gam");
    EXPECT_EQ(n, c.with_gam) << c.name;
    n = c.name;
    os_remove_ext(n);
    EXPECT_EQ(n, c.no_ext) << c.name;
    n = c.name;
    os_add_ext(n, "gam");
    EXPECT_EQ(n, std::string(c.name) + ".gam") << c.name;
  }
}

// os_locate_file for `name`, "" when not found.
std::string locate(const char* name, const char* program = nullptr, std::size_t size = 4096) {
  char out[4096];
  if (!os_locate_file(name, std::strlen(name), program, out, size)) return "";
  return out;
}

TEST(OsLocate, CurrentDirectoryThenSearchPath) {
  temp_dir work, a, b;
  test::write_file(b.file("sup.dat"), "b");
  test::write_file(work.file("here.dat"), "w");
  test::scoped_cwd in(work.path());

  // Empty elements (doubled, leading and trailing ";") are skipped; "/" is added when missing.
  scoped_env morv("MORV", ";" + a.path() + ";;" + b.path() + "/;");
  EXPECT_EQ(locate("sup.dat"), b.path() + "/sup.dat");
  {
    scoped_env plain("MORV", a.path() + ";" + b.path());
    EXPECT_EQ(locate("sup.dat"), b.file("sup.dat"));
  }
  test::write_file(a.file("sup.dat"), "a");
  EXPECT_EQ(locate("sup.dat"), a.file("sup.dat"));   // the first directory wins
  EXPECT_EQ(locate("here.dat"), "here.dat");          // the name itself comes first
  EXPECT_EQ(locate("none.dat"), "");
  fs::create_directory(work.file("adir"));
  EXPECT_EQ(locate("adir"), "");                      // a directory is not a support file

  // A candidate that does not fit the buffer is passed over, not cut.
  std::string deep = a.file("a-much-longer-directory-name");
  fs::create_directory(deep);
  test::write_file(deep + "/sup.dat", "d");
  scoped_env m("MORV", deep + ";" + b.path());
  EXPECT_EQ(locate("sup.dat"), deep + "/sup.dat");
  EXPECT_EQ(locate("sup.dat", nullptr, deep.size() + 8), b.file("sup.dat"));
  EXPECT_EQ(locate("sup.dat", nullptr, 4), "");
}

TEST(OsLocate, ExecutableDirectoryComesFromTheRunningProgram) {
  std::string exe = os_exe_path("no-directory-here");
  EXPECT_EQ(exe, fs::canonical("/proc/self/exe").string());
  std::string name = fs::path(exe).filename().string();
  temp_dir elsewhere;
  test::scoped_cwd in(elsewhere.path());
  scoped_env morv("MORV", std::nullopt);
  // The test program itself, found beside itself although the given path has no directory.
  EXPECT_EQ(locate(name.c_str(), "no-directory-here"), exe);
  EXPECT_EQ(locate(name.c_str()), "");   // without a program path that step is left out
}

TEST(OsCreateTemp, GeneratedNamesAreExclusiveAndPrivate) {
  temp_dir dir;
  scoped_env tempdir("TEMPDIR", std::nullopt);
  scoped_env tmpdir("TMPDIR", std::nullopt);
  scoped_env temp("TEMP", std::nullopt);
  scoped_env tmp("TMP", dir.path());   // the last variable, and without a final "/"

  char name[OS_MAXPATH];
  std::FILE* fp = os_create_temp(nullptr, name, sizeof name);
  ASSERT_TRUE(fp);
  EXPECT_TRUE(std::regex_match(name, std::regex(dir.path() + "/SW[0-9]{6}\\.000"))) << name;
  struct stat st;
  ASSERT_EQ(::stat(name, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::fputs("x", fp) >= 0 && std::fflush(fp) == 0, true);   // open for writing
  std::string first = name;

  // A name that exists, even as a symbolic link to a file of someone else, is never opened.
  std::string second = first.substr(0, first.size() - 3) + "001";
  std::string victim = dir.file("victim");
  test::write_file(victim, "precious");
  fs::create_symlink(victim, second);
  std::FILE* fp2 = os_create_temp(nullptr, name, sizeof name);
  ASSERT_TRUE(fp2);
  std::string third = name;
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  std::fputs("swap data", fp2);
  std::fclose(fp2);
  EXPECT_EQ(test::read_file(victim), "precious");
  std::fclose(fp);

  // The first variable that is set wins, even when it is empty (the current directory).
  temp_dir cwd;
  test::scoped_cwd in(cwd.path());
  scoped_env empty("TEMP", "");
  std::FILE* fp3 = os_create_temp(nullptr, name, sizeof name);
  ASSERT_TRUE(fp3);
  std::fclose(fp3);
  EXPECT_TRUE(std::regex_match(name, std::regex("SW[0-9]{6}\\.000"))) << name;

  EXPECT_EQ(os_create_temp(nullptr, name, 5), nullptr);   // the name would not fit
}

TEST(OsCreateTemp, GivenNameIsCreatedOrEmptied) {
  temp_dir dir;
  char name[OS_MAXPATH];
  std::string given = dir.file("swap.dat");
  test::write_file(given, "old content");
  std::FILE* fp = os_create_temp(given.c_str(), name, sizeof name);
  ASSERT_TRUE(fp);
  std::fclose(fp);
  EXPECT_EQ(name, given);
  EXPECT_EQ(test::read_file(given), "");
  EXPECT_EQ(os_create_temp(dir.file("no/dir").c_str(), name, sizeof name), nullptr);

  std::string fresh = dir.file("fresh.dat");
  fp = os_create_temp(fresh.c_str(), name, sizeof name);
  ASSERT_TRUE(fp);
  std::fclose(fp);
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  os_delete_file(fresh.c_str());
  EXPECT_FALSE(fs::exists(fresh));
}

// Every entry a listing reports, directories marked with a final "/".
std::set<std::string> list(const std::string& dir, const char* pattern, std::size_t size = 256) {
  std::set<std::string> names;
  char name[256];
  bool is_dir = false;
  for (os_dir* d = os_dir_open(dir.c_str(), pattern, name, size, &is_dir); d;
       d = os_dir_next(d, name, size, &is_dir))
    names.insert(std::string(name) + (is_dir ? "/" : ""));
  return names;
}

TEST(OsDir, ListsMatchingEntries) {
  temp_dir dir;
  test::write_file(dir.file("a.txt"), "");
  test::write_file(dir.file("b.dat"), "");
  test::write_file(dir.file("a-long-name.txt"), "");
  fs::create_directory(dir.file("sub"));
  fs::create_symlink(dir.file("sub"), dir.file("link"));

  EXPECT_EQ(list(dir.path(), "*.txt"), (std::set<std::string>{"a.txt", "a-long-name.txt"}));
  EXPECT_EQ(list(dir.path(), nullptr),
            (std::set<std::string>{"./", "../", "a.txt", "b.dat", "a-long-name.txt", "sub/",
                                   "link/"}));
  EXPECT_EQ(list(dir.path() + "/", "a*", 4), (std::set<std::string>{"a.t", "a-l"}));   // cut
  EXPECT_TRUE(list(dir.path(), "*.none").empty());
  EXPECT_TRUE(list(dir.file("missing"), nullptr).empty());

  test::scoped_cwd in(dir.path());
  EXPECT_EQ(list("", "b*"), std::set<std::string>{"b.dat"});   // the current directory

  char name[64];
  bool is_dir;
  os_dir* d = os_dir_open(dir.path().c_str(), nullptr, name, sizeof name, &is_dir);
  ASSERT_TRUE(d);
  os_dir_close(d);   // before the end
  os_dir_close(nullptr);
}

TEST(OsClock, SleepAdvancesTheClock) {
  std::uint32_t start = os_clock_ms();
  os_sleep(30);
  std::uint32_t elapsed = os_clock_ms() - start;   // unsigned: correct across the wrap
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 5000u);

  std::int64_t out = 0;
  std::int64_t now = os_time(&out);
  EXPECT_EQ(now, out);
  EXPECT_LE(std::llabs(now - static_cast<std::int64_t>(std::time(nullptr))), 1);
  EXPECT_EQ(os_time(nullptr) >= now, true);
}

TEST(OsTerminate, EndsTheProcessWithTheCode) {
  EXPECT_EXIT(os_terminate(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace lumo
