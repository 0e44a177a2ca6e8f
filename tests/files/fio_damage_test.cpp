// Damaged game files: a small game cut at every offset, and every byte of its headers and
// records flipped. Each must end in one of the reader's numbered errors, or read; and a game
// that reads must also survive loading every one of its objects.
#include <gtest/gtest.h>

#include <string>

#include "fio_support.h"

namespace lumo {
namespace {

using namespace fiotest;

bool is_game_file_error(int n) { return n >= FIO_ERR_OPEN && n <= FIO_ERR_EXTERN; }

// Reads `bytes` as a game and then locks every object it registered. Returns the first error,
// 0 when there is none.
int read_and_load_all(const std::string& path, const wr_bytes& bytes, bool preload) {
  wr_write_file(path, bytes);
  game_env e;
  if (int n = err_of([&] { e.load(path, preload); })) return n;
  for (mcmon obj : e.objects())
    if (int n = err_of([&] { e.body(obj); })) return n;
  return 0;
}

// The sample game in the two layouts whose records differ: plain, and scrambled with the
// object directory and a separate section of embedded external code.
std::vector<std::pair<const char*, wr_bytes>> damage_subjects() {
  wr_game dir_form = sample_game();
  dir_form.set_directory(true);
  dir_form.set_xfcn_section(true);
  dir_form.set_scrambled(true, 0x5A, 0x11);
  return {{"plain", sample_game().build()}, {"directory", dir_form.build()}};
}

TEST(Damage, EveryTruncationIsAReadError) {
  test::temp_dir dir;
  const std::string path = dir.file("cut.gam");
  for (const auto& [name, good] : damage_subjects()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(read_and_load_all(path, good, false), 0);
    for (std::size_t len = 0; len < good.size(); ++len) {
      const wr_bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
      const int n = read_and_load_all(path, cut, false);
      // Every cut loses at least the end of the chain.
      EXPECT_TRUE(is_game_file_error(n)) << "cut at " << len << ": error " << n;
    }
  }
}

TEST(Damage, FlippedBytesReadOrFailCleanly) {
  test::temp_dir dir;
  const std::string path = dir.file("flip.gam");
  for (const auto& [name, good] : damage_subjects()) {
    SCOPED_TRACE(name);
    for (std::size_t off = 0; off < good.size(); ++off) {
      for (std::uint8_t mask : {std::uint8_t{0xFF}, std::uint8_t{0x01}, std::uint8_t{0x80}}) {
        wr_bytes f = good;
        f[off] ^= mask;
        // Preloading alternates, so both the reader's and the loader's checks are met.
        const int n = read_and_load_all(path, f, (off + mask) % 2 == 0);
        EXPECT_TRUE(n == 0 || is_game_file_error(n))
            << "byte " << off << " ^ " << int{mask} << ": error " << n;
      }
    }
  }
}

}  // namespace
}  // namespace lumo
