// bindgame: makes the single-file edition of a game, a copy of the lumo executable with the
// game file appended as its "MGAM" block, so that running the copy plays the game.
//
//   bindgame LUMO GAME OUTPUT
//
// The copy is written under a temporary name beside OUTPUT and renamed when complete, and it
// keeps the executable's permissions. Exit status 0 on success, 1 on failure, 2 for a wrong
// command line.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "console/os_exe.h"
#include "wr_game.h"

namespace {

void bind(const std::string& exe_path, const std::string& game_path, const std::string& out) {
  lumo::wr_bytes file = lumo::wr_read_file(exe_path);
  const lumo::wr_bytes game = lumo::wr_read_file(game_path);
  lumo::wr_append_block(file, lumo::OS_EXE_TAG_GAME, game);
  const std::string tmp = out + ".tmp";
  lumo::wr_write_file(tmp, file);
  namespace fs = std::filesystem;
  fs::permissions(tmp, fs::status(exe_path).permissions(), fs::perm_options::replace);
  fs::rename(tmp, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bindgame LUMO GAME OUTPUT\n");
    return 2;
  }
  try {
    bind(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bindgame: %s\n", e.what());
    return 1;
  }
  return 0;
}
