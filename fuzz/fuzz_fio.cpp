// Fuzz target: the game-file reader and the cache's loader. The input is read three ways (on
// demand, preloaded, and as an executable with a game appended); every object a successful
// read registered is then locked, which loads its body through fio_load_object, and the loader
// is also pointed at a position and size taken from the input's last bytes.
#include <algorithm>
#include <vector>

#include "files/fio_env.h"
#include "fuzz.h"

namespace lumo {

namespace {

// Reads the game; false when the read ends in a numbered error.
bool read_game(fiotest::game_env& e, const fuzz_file& f, bool preload, bool appended) {
  try {
    e.load(f.path(), preload, appended);
    return true;
  } catch (const err_signal&) {
    return false;
  }
}

// The loader at an arbitrary position: the last four bytes name it, the two before them the
// room (bounded, so that the probe never allocates much).
void probe_loader(fiotest::game_env& e, bytes in) {
  if (in.size() < 6) return;
  const std::size_t end = in.size();
  const std::uint32_t pos = ld_u32(in.data() + end - 4) % static_cast<std::uint32_t>(end + 1);
  const std::uint16_t size = std::min<std::uint16_t>(ld_u16(in.data() + end - 6), 4096);
  std::vector<std::uint8_t> dst(size ? size : 1);
  try {
    fio_load_object(&e.ld, pos, dst.data(), size);
  } catch (const err_signal&) {
  }
}

}  // namespace

bool fuzz_load_every_object(fiotest::game_env& e) {
  bool all = true;
  for (mcmon obj : e.objects()) {
    try {
      mcm_lock_guard g(*e.cl, obj);
      fuzz_check(g.get() != nullptr, "a locked object has no contents");
    } catch (const err_signal&) {
      all = false;
    }
  }
  return all;
}

bool fuzz_fio(bytes in) {
  const fuzz_file f(in);
  bool sound = false;
  for (bool preload : {false, true}) {
    fiotest::game_env e;
    if (!read_game(e, f, preload, false)) continue;
    sound |= fuzz_load_every_object(e);
    probe_loader(e, in);
  }
  fiotest::game_env e;
  if (read_game(e, f, false, true)) sound |= fuzz_load_every_object(e);
  return sound;
}

}  // namespace lumo
