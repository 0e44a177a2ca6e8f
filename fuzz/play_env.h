// play_env: a compiled game played in this process, wired as the driver wires a run (cache,
// loader, undo log, interpreter, built-ins, contents lists, formatter, line reader, parser,
// play loop), so that typed commands and command scripts go through the program's own code
// from the keyboard to the game's methods. The console's output is discarded and its input
// comes from an in-memory file. The session works in a scratch directory of its own, which
// it empties and removes at the end, so the files a game writes (saved games, transcripts,
// files of its own) stay inside it; a slash in the input becomes an underscore, so that no
// name typed or scripted reaches outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace lumo {

// The longest input of the targets that play (typed text or a script): some hundred commands.
constexpr std::size_t FUZZ_PLAY_MAX_INPUT = 4096;

struct fuzz_play_options {
  bytes typed;                           // the keyboard: typed text, lines ended by newlines
  bytes script;                          // a command script read first ("-i"); none when empty
  int break_checks = 200;                // break checks (1000 instructions each) before every
                                         //   later one cancels the turn, so that a loop ends
  std::int32_t cache_limit = -1;         // "-m", with a swap file; -1: no limit and no swap file
  std::uint64_t fail_allocation = 0;     // the cache's allocation that fails (1: the first), or 0
  std::uint64_t* allocations = nullptr;  // receives how many the cache was asked for
  const char* dir = nullptr;             // a directory to play in instead of a scratch one, kept
};

// How the session ended.
enum class fuzz_play_end {
  played,  // a quit or the end of input, as a player ends a game
  error,   // a numbered error ended the run (the driver prints it and exits with 1)
  abend,   // a "$$ABEND" line
};

// Plays the game file `game` (a path) from its start. Any other exception is passed on.
fuzz_play_end fuzz_play_game(const std::string& game, const fuzz_play_options& opt);

// The entry of the targets that play: the input's first byte chooses the game (by its place in
// fuzz_play_games), the rest is typed or, with `as_script`, a command script. True when the
// game was played to its end.
bool fuzz_play_input(bytes in, bool as_script);

// The compiled games the build makes, as full paths: the demo first, the second game, then the
// test fixtures sorted by name.
const std::vector<std::string>& fuzz_play_games();

}  // namespace lumo
