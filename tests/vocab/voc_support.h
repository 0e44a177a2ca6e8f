// Helpers for the parser tests: a parser context over a fresh cache, an undo log that keeps
// what it is given, string values and readable dumps of the vocabulary.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cache/cache_support.h"
#include "cache/mcm.h"
#include "errors/err.h"
#include "objects/obj.h"
#include "objects/obj_support.h"
#include "vocab/voc.h"

namespace lumo::voctest {

using objtest::B;

using cachetest::err_of;  // the error number a call signals, or 0

// A string value: u16 length counting itself, then the text.
inline B str(std::string_view text) {
  B b(2 + text.size());
  st_u16(b.data(), static_cast<std::uint16_t>(b.size()));
  for (std::size_t i = 0; i < text.size(); ++i) b[2 + i] = static_cast<std::uint8_t>(text[i]);
  return b;
}

// The parser's records as the undo log received them, head and tail joined.
struct undo_sink {
  std::vector<B> recs;
  bool refuse = false;  // signal 200, as a log too small for the record does
  errcx* ec = nullptr;

  voc_undo hooks() {
    voc_undo u;
    u.ctx = this;
    u.has_savepoint = [](void*) { return true; };
    u.record = [](void* c, bytes head, bytes tail) {
      undo_sink& self = *static_cast<undo_sink*>(c);
      if (self.refuse) err_throw(*self.ec, ERR_FAC_MORV, 200);
      B r(head.begin(), head.end());
      r.insert(r.end(), tail.begin(), tail.end());
      self.recs.push_back(r);
    };
    return u;
  }
};

// A parser context over a cache whose client reverts objects with obj_revert.
struct voc_env : objtest::obj_cache {
  undo_sink undo;
  voccx cx;

  explicit voc_env(bool with_undo = false) {
    undo.ec = &ec;
    voc_undo u = undo.hooks();
    voc_init(cx, ec, *cl, nullptr, with_undo ? &u : nullptr, VOC_FUSES, VOC_DAEMONS, VOC_NOTIFIERS);
  }

  void add(std::uint8_t pos, mcmon obj, std::string_view text, std::uint8_t flags = 0) {
    B s = str(text);
    voc_add_string(cx, pos, obj, flags, s);
  }
  void del(mcmon obj, std::string_view text, std::uint8_t pos, bool remove = false,
           bool undo_on = false) {
    B s = str(text);
    voc_delete(cx, obj, s, pos, remove, false, undo_on);
  }
};

// Every relation in voc_each order, as "words/object/pos/flags" (flags in hex).
inline std::vector<std::string> dump(voccx& cx, mcmon obj = MCMONINV) {
  std::vector<std::string> out;
  voc_each(
      cx, obj,
      [](void* d, const voc_word& w, const voc_rel& r) {
        std::string s(w.word1());
        if (w.len2) s += " " + std::string(w.word2());
        char tail[32];
        std::snprintf(tail, sizeof tail, "/%u/%u/%x", r.obj, r.pos, r.flags);
        static_cast<std::vector<std::string>*>(d)->push_back(s + tail);
      },
      &out);
  return out;
}

// The objects voc_find and voc_find_next return, in order.
inline std::vector<mcmon> found(const voccx& cx, std::string_view w1, std::string_view w2,
                                std::uint8_t pos) {
  std::vector<mcmon> out;
  voc_cursor cur;
  for (const voc_rel* r = voc_find(cx, cur, w1, w2, pos); r; r = voc_find_next(cx, cur))
    out.push_back(r->obj);
  return out;
}

}  // namespace lumo::voctest
