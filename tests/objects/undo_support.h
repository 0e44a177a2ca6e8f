// Helpers for the undo-log and timed-event tests: a cache, a parser context and an undo log
// wired together as the driver wires them, and object records built for a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cache/mcm.h"
#include "errors/err.h"
#include "objects/bytes.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "objects/undo.h"
#include "parser/voc.h"
#include "parser/voc_support.h"

namespace lumo::undotest {

using voctest::B;
using voctest::err_of;
using voctest::str;

inline B num(std::int32_t n) {
  B b(4);
  st_i32(b.data(), n);
  return b;
}

// A property of a record as the game file holds it (initial entries).
struct Prop {
  std::uint16_t num;
  std::uint8_t type;
  B value;
};

// A record as loaded: every entry initial, the initial counts equal to the current ones.
inline B record(const std::vector<mcmon>& supers, const std::vector<Prop>& props,
                std::uint16_t flags = 0) {
  B r(OBJ_HEADER_SIZE + 2 * supers.size(), 0);
  st_u16(r.data() + OBJ_OFS_FLAGS, flags);
  st_u16(r.data() + OBJ_OFS_NSC, static_cast<std::uint16_t>(supers.size()));
  for (std::size_t i = 0; i < supers.size(); ++i) st_u16(r.data() + OBJ_HEADER_SIZE + 2 * i, supers[i]);
  for (const Prop& p : props) {
    std::size_t at = r.size();
    r.resize(at + PROP_HEADER_SIZE + p.value.size());
    st_u16(r.data() + at + PROP_OFS_NUM, p.num);
    r[at + PROP_OFS_TYPE] = p.type;
    st_u16(r.data() + at + PROP_OFS_SIZE, static_cast<std::uint16_t>(p.value.size()));
    r[at + PROP_OFS_FLAGS] = PROP_FLAG_INITIAL;
    std::memcpy(r.data() + at + PROP_HEADER_SIZE, p.value.data(), p.value.size());
  }
  st_u16(r.data() + OBJ_OFS_NPROP, static_cast<std::uint16_t>(props.size()));
  st_u16(r.data() + OBJ_OFS_FREE, static_cast<std::uint16_t>(r.size()));
  st_u16(r.data() + OBJ_OFS_INIT_NPROP, static_cast<std::uint16_t>(props.size()));
  st_u16(r.data() + OBJ_OFS_INIT_FREE, static_cast<std::uint16_t>(r.size()));
  return r;
}

// A cache, a parser context and an undo log of `size` bytes (none for 0), wired together.
struct undo_env {
  errcx ec;
  std::unique_ptr<mcmcx> mx;
  std::unique_ptr<mcmcl> cl;
  voccx cx;
  std::unique_ptr<objucx> log;
  obj_undo oh;   // what obj_set_prop is given

  explicit undo_env(std::int32_t size = 4000) {
    err_init(ec, nullptr, nullptr);
    mx = mcm_create(-1, MCM_MAX_PAGES, -1, std::tmpfile(), nullptr, ec);
    cl = mcm_client_create(*mx, MCM_MAX_MAPS, nullptr, nullptr, obj_revert_callback, nullptr);
    cl->mcmcxrvc = cl.get();
    log = obj_undo_create(*cl, size, obj_undo_voc_apply, obj_undo_voc_size, &cx);
    voc_undo vu;
    if (log) {
      vu = obj_undo_voc_hooks(*log);
      oh = obj_undo_hooks(*log);
    }
    voc_init(cx, ec, *cl, nullptr, log ? &vu : nullptr, VOC_FUSES, VOC_DAEMONS, VOC_NOTIFIERS);
  }
  ~undo_env() {
    // Undo gives back every lock it takes, also when it signals.
    for (std::uint32_t n = mcm_next_in_use(*cl, 0); n != MCMONINV; n = mcm_next_in_use(*cl, n + 1))
      EXPECT_FALSE(mcm_objflg(*cl, static_cast<mcmon>(n)) & MCMO_LOCKED) << "object " << n;
  }

  mcmon put(mcmon n, const B& rec) {
    mcmon got = MCMONINV;
    std::uint8_t* p = mcm_alloc(*cl, rec.size(), &got, n);
    std::memcpy(p, rec.data(), rec.size());
    mcm_unlock(*cl, got);
    return got;
  }
  void set(mcmon obj, std::uint16_t prop, std::uint8_t type, const B& value) {
    obj_set_prop(*cl, obj, prop, type, value, &oh);
  }
  // The object's own visible value of `prop` as text: "n:5", "s:text", "nil", "-" when
  // absent; a trailing "(hidden)" when only a superseded entry is left.
  std::string value(mcmon obj, std::uint16_t prop) {
    std::size_t off = obj_find_own_prop(*cl, obj, prop);
    if (!off) return "-";
    mcm_lock_guard g(*cl, obj);
    const std::uint8_t* e = g.get() + off;
    std::string s;
    switch (prop_type(e)) {
      case DAT_NUMBER: s = "n:" + std::to_string(ld_i32(prop_value(e))); break;
      case DAT_STRING:
        s = "s:" + std::string(reinterpret_cast<const char*>(prop_value(e)) + 2,
                               ld_u16(prop_value(e)) - 2u);
        break;
      case DAT_NIL: s = "nil"; break;
      default: s = "type" + std::to_string(prop_type(e)); break;
    }
    if (prop_flags(e) & PROP_FLAG_SUPERSEDED) s += "(hidden)";
    return s;
  }
};

}  // namespace lumo::undotest
