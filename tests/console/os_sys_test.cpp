// System services: file-name helpers, the search path, the swap file's creation, directory
// listing and the clock.
#include "console/os_sys.h"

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
  EXPECT_EQ(locate("sup.dat"), a.file("sup.dat"));  // the first directory wins
  EXPECT_EQ(locate("here.dat"), "here.dat");        // the name itself comes first
  EXPECT_EQ(locate("none.dat"), "");
  fs::create_directory(work.file("adir"));
  EXPECT_EQ(locate("adir"), "");  // a directory is not a support file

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
  EXPECT_EQ(locate(name.c_str()), "");  // without a program path that step is left out
}

// The swap file as os_create_temp leaves it: nameless (its name already gone from the
// directory), private when it was made afresh, open for writing and reading back.
void expect_nameless_swap(std::FILE* fp, const char* name, bool made = true) {
  ASSERT_TRUE(fp) << name;
  EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << name;
  struct stat st;
  ASSERT_EQ(::fstat(fileno(fp), &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  if (made) {
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  char back[5] = {};
  EXPECT_EQ(std::fputs("swap", fp), 1);
  EXPECT_EQ(std::fseek(fp, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fread(back, 1, 4, fp), 4u);
  EXPECT_STREQ(back, "swap");
  std::fclose(fp);
}

// The temporary-directory variables, all set or cleared for a scope.
struct temp_vars {
  scoped_env tempdir, tmpdir, temp, tmp;
  temp_vars(std::optional<std::string> a, std::optional<std::string> b,
            std::optional<std::string> c, std::optional<std::string> d)
      : tempdir("TEMPDIR", a), tmpdir("TMPDIR", b), temp("TEMP", c), tmp("TMP", d) {}
};

TEST(OsCreateTemp, GeneratedNameGoesToTheFirstExistingDirectory) {
  temp_dir a, b, cwd;
  test::scoped_cwd in(cwd.path());
  const std::string file = a.file("plain-file");
  test::write_file(file, "");
  std::string system_dir = P_tmpdir;
  if (system_dir.back() != '/') system_dir += '/';
  using opt = std::optional<std::string>;
  struct dir_case {
    opt tempdir, tmpdir, temp, tmp;
    std::string prefix;  // the directory part of the name made
  };
  const dir_case cases[] = {
      {a.path(), b.path(), {}, {}, a.path() + "/"},          // the order of the variables
      {{}, {}, {}, b.path(), b.path() + "/"},                // the last one alone
      {{}, {}, a.path() + "/", {}, a.path() + "/"},          // a final "/" is not doubled
      {"/nonexistent", file, "", b.path(), b.path() + "/"},  // stale, a file, empty: passed over
      {{}, {}, {}, {}, system_dir},                          // none: the system's directory
      {"/nonexistent", {}, {}, {}, system_dir},
  };
  for (const dir_case& c : cases) {
    temp_vars vars(c.tempdir, c.tmpdir, c.temp, c.tmp);
    char name[OS_MAXPATH];
    std::FILE* fp = os_create_temp(nullptr, name, sizeof name);
    EXPECT_TRUE(std::regex_match(name, std::regex(c.prefix + "SW[0-9]{6}\\.000"))) << name;
    expect_nameless_swap(fp, name);
  }
  // Nothing is left behind: `a` holds its plain file only.
  EXPECT_EQ(std::distance(fs::directory_iterator(a.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(b.path()));
  EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST(OsCreateTemp, GeneratedNameNeverOpensAFileThatExists) {
  temp_dir dir;
  temp_vars vars(dir.path(), {}, {}, {});
  char name[OS_MAXPATH];
  expect_nameless_swap(os_create_temp(nullptr, name, sizeof name), name);
  // The names of the counters 0 and 1 taken, by a file and by a symbolic link to a file of
  // someone else: the next name is made, and neither of them is opened, emptied or removed.
  const std::string first = name;
  const std::string second = first.substr(0, first.size() - 3) + "001";
  const std::string victim = dir.file("victim");
  test::write_file(first, "taken");
  test::write_file(victim, "precious");
  fs::create_symlink(victim, second);
  std::FILE* fp = os_create_temp(nullptr, name, sizeof name);
  EXPECT_NE(name, first);
  EXPECT_NE(name, second);  // (a new second may give counter 0 again under a new time)
  expect_nameless_swap(fp, name);
  EXPECT_EQ(test::read_file(first), "taken");
  EXPECT_EQ(test::read_file(second), "precious");
  EXPECT_EQ(test::read_file(victim), "precious");

  EXPECT_EQ(os_create_temp(nullptr, name, 5), nullptr);  // no name fits
}

TEST(OsCreateTemp, GivenNameMustBeNewAndIsRemovedAtOnce) {
  temp_dir dir;
  char name[OS_MAXPATH];
  const std::string fresh = dir.file("fresh.dat");
  expect_nameless_swap(os_create_temp(fresh.c_str(), name, sizeof name), name);
  EXPECT_EQ(name, fresh);

  // A name that exists is never opened: a file the player keeps, a symbolic link to one, a
  // FIFO; each stays as it was.
  const std::string kept = dir.file("keep.txt");
  test::write_file(kept, "precious");
  const std::string link = dir.file("link");
  fs::create_symlink(kept, link);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& taken : {kept, link, fifo}) {
    errno = 0;
    EXPECT_EQ(os_create_temp(taken.c_str(), name, sizeof name), nullptr) << taken;
    EXPECT_TRUE(errno == EEXIST || errno == ELOOP) << taken;
  }
  EXPECT_EQ(test::read_file(kept), "precious");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_fifo(fifo));

  // No directory, and a name longer than the buffer: none.
  EXPECT_EQ(os_create_temp(dir.file("no/dir").c_str(), name, sizeof name), nullptr);
  EXPECT_EQ(os_create_temp(fresh.c_str(), name, fresh.size()), nullptr);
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
  EXPECT_EQ(list(dir.path(), nullptr), (std::set<std::string>{"./", "../", "a.txt", "b.dat",
                                                              "a-long-name.txt", "sub/", "link/"}));
  EXPECT_EQ(list(dir.path() + "/", "a*", 4), (std::set<std::string>{"a.t", "a-l"}));  // cut
  EXPECT_TRUE(list(dir.path(), "*.none").empty());
  EXPECT_TRUE(list(dir.file("missing"), nullptr).empty());

  test::scoped_cwd in(dir.path());
  EXPECT_EQ(list("", "b*"), std::set<std::string>{"b.dat"});  // the current directory

  char name[64];
  bool is_dir;
  os_dir* d = os_dir_open(dir.path().c_str(), nullptr, name, sizeof name, &is_dir);
  ASSERT_TRUE(d);
  os_dir_close(d);  // before the end
  os_dir_close(nullptr);
}

TEST(OsClock, SleepAdvancesTheClock) {
  std::uint32_t start = os_clock_ms();
  os_sleep(30);
  std::uint32_t elapsed = os_clock_ms() - start;  // unsigned: correct across the wrap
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
