// Helpers for the tests of object records: records built as the game file holds them, and a
// cache whose client reverts objects with obj_revert, with the records a test stores in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "errors/err.h"
#include "objects/obj.h"

namespace lumo::objtest {

using B = std::vector<std::uint8_t>;

inline B num(std::int32_t n) {
  B b(4);
  st_i32(b.data(), n);
  return b;
}

// One property entry of a record built for a test.
struct Prop {
  std::uint16_t num;
  std::uint8_t type;
  B value;
  std::uint8_t flags = PROP_FLAG_INITIAL;
};

// A record as the game file holds it: the initial counts equal the current ones, and `spare`
// zero bytes after the free offset.
inline B record(const std::vector<mcmon>& supers, const std::vector<Prop>& props,
                std::uint16_t flags = 0, std::size_t spare = 0) {
  B r(OBJ_HEADER_SIZE + 2 * supers.size(), 0);
  st_u16(r.data() + OBJ_OFS_FLAGS, flags);
  st_u16(r.data() + OBJ_OFS_NSC, static_cast<std::uint16_t>(supers.size()));
  for (std::size_t i = 0; i < supers.size(); ++i)
    st_u16(r.data() + OBJ_HEADER_SIZE + 2 * i, supers[i]);
  for (const Prop& p : props) {
    const std::size_t at = r.size();
    r.resize(at + PROP_HEADER_SIZE + p.value.size());
    st_u16(r.data() + at + PROP_OFS_NUM, p.num);
    r[at + PROP_OFS_TYPE] = p.type;
    st_u16(r.data() + at + PROP_OFS_SIZE, static_cast<std::uint16_t>(p.value.size()));
    r[at + PROP_OFS_FLAGS] = p.flags;
    if (!p.value.empty())
      std::memcpy(r.data() + at + PROP_HEADER_SIZE, p.value.data(), p.value.size());
  }
  st_u16(r.data() + OBJ_OFS_NPROP, static_cast<std::uint16_t>(props.size()));
  st_u16(r.data() + OBJ_OFS_FREE, static_cast<std::uint16_t>(r.size()));
  st_u16(r.data() + OBJ_OFS_INIT_NPROP, static_cast<std::uint16_t>(props.size()));
  st_u16(r.data() + OBJ_OFS_INIT_FREE, static_cast<std::uint16_t>(r.size()));
  r.resize(r.size() + spare, 0);
  return r;
}

// A cache and one client that reverts objects with obj_revert. The swap file (none when
// null) belongs to the cache.
struct obj_cache {
  errcx ec;
  std::unique_ptr<mcmcx> mx;
  std::unique_ptr<mcmcl> cl;

  explicit obj_cache(std::FILE* swap = std::tmpfile()) {
    err_init(ec, nullptr, nullptr);
    mx = mcm_create(-1, MCM_MAX_PAGES, -1, swap, nullptr, ec);
    cl = mcm_client_create(*mx, MCM_MAX_MAPS, nullptr, nullptr, obj_revert_callback, nullptr);
    cl->mcmcxrvc = cl.get();
  }

  // Fails the test for every object still locked: operations give back the locks they take,
  // also when they signal.
  void expect_unlocked() {
    for (std::uint32_t n = mcm_next_in_use(*cl, 0); n != MCMONINV; n = mcm_next_in_use(*cl, n + 1))
      EXPECT_FALSE(mcm_objflg(*cl, static_cast<mcmon>(n)) & MCMO_LOCKED) << "object " << n;
  }

  // Stores `rec` as object `n` (MCMONINV: a new number), left unlocked; returns its number.
  mcmon put(mcmon n, const B& rec) {
    mcmon got = MCMONINV;
    std::uint8_t* p = mcm_alloc(*cl, rec.size(), &got, n);
    std::memcpy(p, rec.data(), rec.size());
    mcm_unlock(*cl, got);
    return got;
  }
};

}  // namespace lumo::objtest
