// Fuzz target: typed commands on the real games. The first byte chooses the game (the demo,
// the second game or a test fixture, fuzz_play_games); the rest is what the player types,
// read through the console's line reader, the tokenizer, the parser and command execution as
// in a run of lumo (play_env.h). The run must end as a run ends: the player quits or the
// input runs out, or a numbered error or "$$ABEND" ends it; nothing else may escape.
#include "fuzz.h"
#include "play_env.h"

namespace lumo {

bool fuzz_play(bytes in) { return fuzz_play_input(in, false); }

}  // namespace lumo
