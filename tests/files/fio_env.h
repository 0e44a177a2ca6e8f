// A fresh runtime to read a game into: cache, client, parser context and load record, wired as
// the driver wires them. Shared by the reader's tests and its benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cache/mcm.h"
#include "errors/err.h"
#include "files/fio.h"
#include "objects/obj.h"
#include "vocab/voc.h"

namespace lumo::fiotest {

// The load record outlives the client, whose loader it is.
struct game_env {
  errcx ec;
  std::unique_ptr<mcmcx> cx;
  fiolcx ld;
  std::unique_ptr<mcmcl> cl;
  voccx vcx;
  fio_game got;

  game_env() {
    err_init(ec, nullptr, nullptr);
    cx = mcm_create(-1, MCM_MAX_PAGES, -1, nullptr, nullptr, ec);
    cl = mcm_client_create(*cx, MCM_MAX_MAPS, fio_load_object, &ld, obj_revert_callback, nullptr);
    cl->mcmcxrvc = cl.get();
    voc_init(vcx, ec, *cl, nullptr, nullptr, VOC_FUSES, VOC_DAEMONS, VOC_NOTIFIERS);
  }
  // Reads the game file `path`, or with `appended` the game appended to the executable `path`.
  void load(const std::string& path, bool preload = false, bool appended = false) {
    got = fiord(*cl, vcx, appended ? nullptr : path.c_str(), appended ? path.c_str() : nullptr, ld,
                preload, nullptr, nullptr);
  }
  // The numbers of every object the cache knows.
  std::vector<mcmon> objects() const {
    std::vector<mcmon> v;
    for (std::uint32_t n = mcm_next_in_use(*cl, 0); n != MCMONINV; n = mcm_next_in_use(*cl, n + 1))
      v.push_back(static_cast<mcmon>(n));
    return v;
  }
  // The contents of `obj` as the cache holds them, loading them if needed.
  std::vector<std::uint8_t> body(mcmon obj) {
    mcm_lock_guard g(*cl, obj);
    return {g.get(), g.get() + g.size()};
  }
};

}  // namespace lumo::fiotest
