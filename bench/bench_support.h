// Helpers shared by the benchmarks: a game built with the writer, read as the driver reads it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/fio_env.h"
#include "wr_game.h"

namespace lumo::bench {

// Writes `g` to a fresh temporary file named after `stem`, reads it into `env` and removes the
// file. Aborts when no temporary file can be made: a benchmark has nothing to measure then.
inline void load_game(fiotest::game_env& env, wr_game& g, const char* stem) {
  std::string path = std::string("/tmp/") + stem + "_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  close(fd);
  g.write_file(path);
  env.load(path);
  std::remove(path.c_str());
}

}  // namespace lumo::bench
