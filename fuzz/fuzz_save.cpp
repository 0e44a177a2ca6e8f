// Fuzz target: the saved-game reader. The input is restored into a fresh copy of the seed game.
// A refused file must leave the game as it was (it saves to the same bytes, the player is the
// same) and give a reason; an accepted one must leave every object loadable.
// The recorded game name is read as well, into a small buffer.
#include <cstring>
#include <vector>

#include "files/fio_env.h"
#include "files/fio_save.h"
#include "fuzz.h"

namespace lumo {

bool fuzz_save(bytes in) {
  const fuzz_file game(fuzz_game());
  const fuzz_file saved(in);

  char name[8];
  if (fio_saved_game_name(saved.path(), name, sizeof name))
    fuzz_check(std::memchr(name, 0, sizeof name) != nullptr, "game name not terminated");

  fiotest::game_env e;
  e.load(game.path());
  const std::vector<std::uint8_t> before = fio_saved_bytes(e.vcx, e.ld);
  const mcmon me = e.vcx.me;
  int err = -1;
  int rc;
  try {
    rc = fio_restore(e.vcx, e.ld, saved.path(), &err);
  } catch (const err_signal&) {
    return false;  // an error of the cache while taking the game back
  }
  fuzz_check((rc == 0) == (err == 0), "fio_restore: result and reason disagree");
  if (rc != 0) {
    fuzz_check(fio_saved_bytes(e.vcx, e.ld) == before && e.vcx.me == me,
               "a refused saved game changed the game");
    return false;
  }
  return fuzz_load_every_object(e);
}

}  // namespace lumo
