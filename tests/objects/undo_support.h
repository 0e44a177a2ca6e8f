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

#include "base/bytes.h"
#include "cache/mcm.h"
#include "errors/err.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "objects/obj_support.h"
#include "objects/undo.h"
#include "vocab/voc.h"
#include "vocab/voc_support.h"
#include "vocab/voc_undo.h"

namespace lumo::undotest {

using objtest::B;
using objtest::num;
using objtest::Prop;
using objtest::record;
using voctest::err_of;
using voctest::str;

// A cache, a parser context and an undo log of `size` bytes (none for 0), wired together.
struct undo_env : objtest::obj_cache {
  voccx cx;
  std::unique_ptr<objucx> log;
  obj_undo oh;  // what obj_set_prop is given

  explicit undo_env(std::int32_t size = 4000) {
    log = obj_undo_create(*cl, size, voc_undo_apply, voc_undo_size, &cx);
    voc_undo vu;
    if (log) {
      vu = voc_undo_hooks(*log);
      oh = obj_undo_hooks(*log);
    }
    voc_init(cx, ec, *cl, nullptr, log ? &vu : nullptr, VOC_FUSES, VOC_DAEMONS, VOC_NOTIFIERS);
  }
  // Undo gives back every lock it takes, also when it signals.
  ~undo_env() { expect_unlocked(); }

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
