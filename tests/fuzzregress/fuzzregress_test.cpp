// Fuzz regressions in the ordinary suite: every seed of every target and every input kept in
// fuzz/regressions/<target>/ goes through the target's entry function, so an input that once
// crashed a reader keeps being run by the plain and sanitizer builds, without clang. A fault
// shows as a crash, a sanitizer report or a failed check of the entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

const fs::path FUZZ_DIR = LUMO_FUZZ_DIR;

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzRegress, EveryRegressionInputRunsCleanly) {
  for (const fuzz_target& t : fuzz_targets()) {
    const fs::path dir = FUZZ_DIR / "regressions" / t.name;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file() || e.path().filename().string().starts_with(".")) continue;
      SCOPED_TRACE(e.path().string());
      const std::vector<std::uint8_t> in = read_file(e.path());
      t.entry(in);
    }
  }
}

// Seeds are sound inputs: one that a reader refuses would leave the fuzzer stuck at the
// format's first check.
TEST(FuzzRegress, EverySeedIsReadAsSound) {
  for (const fuzz_target& t : fuzz_targets()) {
    SCOPED_TRACE(t.name);
    const auto seeds = fuzz_seeds(t.name);
    EXPECT_FALSE(seeds.empty()) << "a target without seeds";
    for (std::size_t i = 0; i < seeds.size(); ++i)
      EXPECT_TRUE(t.entry(seeds[i])) << "seed " << i + 1 << " refused";
  }
}

// The table, the fuzz_<target>.cpp files (one executable each) and the regression folders
// name the same targets, so a new target cannot miss its regressions or its executable.
TEST(FuzzRegress, TableSourcesAndFoldersAgree) {
  std::set<std::string> table, sources;
  for (const fuzz_target& t : fuzz_targets()) table.insert(t.name);
  for (const fs::directory_entry& e : fs::directory_iterator(FUZZ_DIR)) {
    const std::string f = e.path().filename().string();
    if (f.starts_with("fuzz_") && e.path().extension() == ".cpp")
      sources.insert(f.substr(5, f.size() - 5 - 4));
  }
  EXPECT_EQ(table, sources);
  const fs::path reg = FUZZ_DIR / "regressions";
  if (!fs::is_directory(reg)) return;
  for (const fs::directory_entry& e : fs::directory_iterator(reg)) {
    if (e.is_directory()) {
      EXPECT_TRUE(table.count(e.path().filename().string())) << e.path() << " names no target";
    }
  }
}

}  // namespace
}  // namespace lumo
