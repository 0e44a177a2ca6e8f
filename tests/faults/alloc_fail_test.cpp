// Allocation failures: the demo's walkthrough, with a save early on, played in this process with
// the cache's allocator failing at its Nth request, for every N up to the number the whole
// walkthrough makes. Each run must end as a run ends (played to the end of input, or ended by a
// numbered error), never by a crash or a sanitizer report; a saved game written before the
// failure must restore into a fresh copy of the game.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/fio_env.h"
#include "files/fio_save.h"
#include "play_env.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

const std::string DEMO = std::string(LUMO_GAMES_DIR) + "/demo.gam";

// The walkthrough's commands as typed, with "save wt" after the first few.
std::string walkthrough_with_save() {
  std::ifstream in(std::string(LUMO_TEST_SOURCE_DIR) + "/../games/demo/walkthrough.cmd");
  std::string typed, line;
  int commands = 0;
  while (std::getline(in, line)) {
    if (!line.starts_with('>')) continue;
    typed += line.substr(1) + "\n";
    if (++commands == 3) typed += "save wt\n";
  }
  return typed;
}

fuzz_play_end play(const std::string& typed, const std::string& dir, std::int32_t cache_limit,
                   std::uint64_t fail_at, std::uint64_t* allocations = nullptr) {
  fuzz_play_options opt;
  opt.cache_limit = cache_limit;
  opt.typed = bytes(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size());
  opt.dir = dir.c_str();
  opt.fail_allocation = fail_at;
  opt.allocations = allocations;
  return fuzz_play_game(DEMO, opt);
}

// With the cache's size unlimited (objects loaded once) and limited to two chunks with a swap
// file (objects given up, swapped out and loaded again as the walkthrough moves on).
class AllocationFailure : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(AllocationFailure, EveryRequestOfTheWalkthroughFailsCleanly) {
  const std::int32_t limit = GetParam();
  const std::string typed = walkthrough_with_save();
  std::uint64_t count = 0;
  {
    test::temp_dir dir;
    ASSERT_EQ(play(typed, dir.path(), limit, 0, &count), fuzz_play_end::played);
    ASSERT_TRUE(std::filesystem::exists(dir.file("wt.SAV")));
  }
  ASSERT_GT(count, 0u);
  int ended_by_error = 0, saved = 0;
  for (std::uint64_t n = 1; n <= count; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
    test::temp_dir dir;
    const fuzz_play_end end = play(typed, dir.path(), limit, n);
    ASSERT_NE(end, fuzz_play_end::abend);
    ended_by_error += end == fuzz_play_end::error;
    if (!std::filesystem::exists(dir.file("wt.SAV"))) continue;
    ++saved;
    fiotest::game_env fresh;
    fresh.load(DEMO);
    int why = -1;
    ASSERT_EQ(fio_restore(fresh.vcx, fresh.ld, dir.file("wt.SAV").c_str(), &why), 0) << why;
  }
  std::printf("%llu allocations; %d runs ended by an error, %d wrote the saved game\n",
              static_cast<unsigned long long>(count), ended_by_error, saved);
  EXPECT_GT(saved, 0);
}

INSTANTIATE_TEST_SUITE_P(Cache, AllocationFailure, ::testing::Values(-1, 65536));

}  // namespace
}  // namespace lumo
