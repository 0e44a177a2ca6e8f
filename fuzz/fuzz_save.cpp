// Fuzz target: the saved-game reader. The input is restored into a fresh copy of the seed game.
// A refused file must leave the game as it was (every object body and the player unchanged)
// and give one of the documented reasons; an accepted one must leave every object loadable.
// The recorded game name is read as well, into a small buffer.
#include <cstring>
#include <map>
#include <vector>

#include "files/fio_env.h"
#include "files/fio_save.h"
#include "fuzz.h"

namespace lumo {

namespace {

std::map<mcmon, std::vector<std::uint8_t>> bodies_of(fiotest::game_env& e) {
  std::map<mcmon, std::vector<std::uint8_t>> m;
  for (mcmon n : e.objects()) m[n] = e.body(n);
  return m;
}

}  // namespace

bool fuzz_save(bytes in) {
  const fuzz_file game(fuzz_game());
  const fuzz_file saved(in);

  char name[8];
  if (fio_saved_game_name(saved.path(), name, sizeof name))
    fuzz_check(std::memchr(name, 0, sizeof name) != nullptr, "game name not terminated");

  fiotest::game_env e;
  e.load(game.path());
  const auto before = bodies_of(e);
  const mcmon me = e.vcx.me;
  int err = -1;
  int rc;
  try {
    rc = fio_restore(e.vcx, e.ld, saved.path(), &err);
  } catch (const err_signal&) {
    return false;   // accepted, then an error of the cache or the vocabulary while applying
  }
  fuzz_check((rc == 0) == (err == 0), "fio_restore: result and reason disagree");
  if (rc != 0) {
    fuzz_check(err == FIO_ERR_OPEN || err == FIO_ERR_READ || err == FIO_ERR_HEADER ||
                   err == FIO_ERR_VERSION,
               "fio_restore: an undocumented reason");
    fuzz_check(bodies_of(e) == before && e.vcx.me == me, "a refused saved game changed the game");
    return false;
  }
  return fuzz_load_every_object(e);
}

}  // namespace lumo
