// Fuzz target: command scripts. The first byte chooses the game as for fuzz_play; the rest is
// a command script read first ("-i"), its commands on the lines that begin with ">", before
// the keyboard, which gives nothing. Scripts that ask for other scripts ("@") find only the
// files the game wrote in the session's scratch directory.
#include "fuzz.h"
#include "play_env.h"

namespace lumo {

bool fuzz_script(bytes in) { return fuzz_play_input(in, true); }

}  // namespace lumo
