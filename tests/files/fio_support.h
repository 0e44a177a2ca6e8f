// Helpers for the game-file reader's tests: a sample game that uses every resource, a snapshot
// of everything a read leaves behind, and a walker over a written file's resource chain.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cache/cache_support.h"
#include "fio_env.h"
#include "support/shell_files.h"
#include "wr_asm.h"
#include "wr_game.h"

namespace lumo::fiotest {

inline constexpr const char* STAMP = "Sat Mar  2 10:20:30 2024\n";

using cachetest::err_of;

// Everything a read leaves behind, in a comparable form.
struct snapshot {
  std::map<mcmon, std::vector<std::uint8_t>> bodies;
  // (first word, second word, object, part of speech, flags) in voc_each order.
  std::vector<std::tuple<std::string, std::string, mcmon, int, int>> words;
  // object -> (flags, location, inherited location, superclasses)
  std::map<mcmon, std::tuple<int, mcmon, mcmon, std::vector<mcmon>>> records;
  std::array<mcmon, VOC_REQ_COUNT> req{};
  mcmon me_initial = 0;
  std::vector<std::uint8_t> cmpd, specword, fmtstr;
  std::string csid, csname;
  std::vector<std::uint8_t> stamp;
  std::vector<std::string> externals;
  mcmon preinit = 0;
  bool operator==(const snapshot&) const = default;
};

inline snapshot take_snapshot(game_env& e) {
  snapshot s;
  for (mcmon n : e.objects()) s.bodies[n] = e.body(n);
  voc_each(
      e.vcx, MCMONINV,
      [](void* data, const voc_word& w, const voc_rel& r) {
        static_cast<snapshot*>(data)->words.emplace_back(
            std::string(w.word1()), std::string(w.word2()), r.obj, r.pos, r.flags);
      },
      &s);
  for (std::uint32_t n = 0; n < VOC_OBJ_LIMIT; ++n) {
    if (voc_obj* r = voc_objrec(e.vcx, static_cast<mcmon>(n))) {
      std::span<const mcmon> sc = r->supers();
      s.records[static_cast<mcmon>(n)] = {r->flags, r->loc, r->iloc, {sc.begin(), sc.end()}};
    }
  }
  for (std::size_t k = 0; k < VOC_REQ_COUNT; ++k) s.req[k] = voc_req_slot(e.vcx, k);
  s.me_initial = e.vcx.me_initial;
  s.cmpd.assign(e.vcx.voccxcpp.get(), e.vcx.voccxcpp.get() + e.vcx.voccxcpl);
  s.specword.assign(e.vcx.voccxspp.get(), e.vcx.voccxspp.get() + e.vcx.voccxspl);
  s.fmtstr = e.ld.fiolcxfmt;
  s.csid = e.ld.fiolcxcsid;
  s.csname = e.ld.fiolcxcsname;
  s.stamp.assign(std::begin(e.ld.fiolcxts), std::end(e.ld.fiolcxts));
  for (const fio_xfn& x : e.ld.fiolcxxfn) s.externals.emplace_back(x.name);
  s.preinit = e.got.preinit;
  return s;
}

// Numbers of the sample game's objects.
constexpr mcmon S_THING = 1;  // a class
constexpr mcmon S_LAMP = 2;   // an indexed object of class S_THING
constexpr mcmon S_FN = 3;     // a function
constexpr mcmon S_VERB = 4;   // a verb object
constexpr std::uint16_t P_WEIGHT = 20, P_COLOUR = 21, P_PARTS = 22;

inline const wr_bytes S_CMPD = {5, 0, 'o', 'u', 't', 4, 0, 'o', 'f'};
inline const wr_bytes S_SPECWORD = {'O', 2, 'o', 'f'};
inline const wr_bytes S_FMTSTR = {8, 0, 7, 0, 'n', 'a', 'm', 'e', 's'};

// A function that does nothing: a frame with no locals, then return.
inline wr_bytes sample_code() {
  wr_asm a;
  a.op(OPC_ENTER, {0});
  a.op(OPC_RETURN);
  return a.finish();
}

// A small game that uses every resource the reader knows.
inline wr_game sample_game() {
  wr_game g;
  g.set_timestamp(STAMP);
  wr_object& thing = g.add_object(S_THING, {}, true);
  thing.prop(PN_SHORT_NAME, wr_dstr("thing")).prop(P_WEIGHT, wr_num(1));
  wr_object& lamp = g.add_object(S_LAMP, {S_THING});
  lamp.prop(P_WEIGHT, wr_num(7))
      .prop(P_COLOUR, wr_str("brass"))
      .prop(P_PARTS, wr_list({wr_num(1), wr_obj(S_THING), wr_list({wr_nil()})}));
  lamp.indexed = true;
  lamp.spare = 16;
  g.add_function(S_FN, sample_code());
  g.add_object(S_VERB).prop(PN_TEMPLATE_SHORT, wr_tpl({wr_tpl_entry{}}));
  g.add_external("xfirst", wr_bytes{0xAA, 0xBB});
  g.add_external("xsecond");
  g.add_inh_for(thing, OBJREC_CLASS | OBJREC_VOCAB_INHERITED);
  g.add_inh_for(lamp, OBJREC_OWN_LOC, S_THING, S_THING);
  g.add_word(S_THING, PN_NOUN, "thing", {}, REL_CLASS);
  g.add_word(S_LAMP, PN_NOUN, "Lamp");
  g.add_word(S_LAMP, PN_ADJECTIVE, "brass");
  g.add_word(S_VERB, PN_VERB, "pick", "up");
  g.set_req(FIO_REQ_ME, S_LAMP);
  g.set_req(FIO_REQ_PREPARSECMD, S_FN);
  g.set_preinit(S_FN);
  g.set_fmtstr_table(S_FMTSTR);
  g.set_cmpd_table(S_CMPD);
  g.set_specword_table(S_SPECWORD);
  g.set_chrset("La1 ", "latin1");
  g.add_resource("PRPCNT", {60, 0});
  g.add_resource("ERRMSG", {1, 2, 3});
  g.add_resource("SYMTAB", {0});
  g.add_resource("SRC", {0, 0, 0, 0, 0, 0});
  g.add_resource("HTMLRES", {9, 9, 9});
  return g;
}

// One resource of a written file: where its header starts, its name, where its payload starts
// and the position it names as the next one.
struct res_at {
  std::size_t head = 0;
  std::string name;
  std::size_t payload = 0;
  std::uint32_t next = 0;
};

// The main resource chain of a well-formed standalone file.
inline std::vector<res_at> chain_of(const wr_bytes& f) {
  std::vector<res_at> v;
  std::size_t pos = FIO_HDR_SIZE;
  for (;;) {
    res_at r;
    r.head = pos;
    const std::size_t n = f.at(pos);
    r.name.assign(f.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                  f.begin() + static_cast<std::ptrdiff_t>(pos + 1 + n));
    r.payload = pos + 1 + n + 4;
    r.next = ld_u32(&f.at(pos + 1 + n));
    v.push_back(r);
    if (r.name == "$EOF") return v;
    pos = r.next;
  }
}

// The first resource named `name`.
inline res_at find_res(const wr_bytes& f, std::string_view name) {
  for (const res_at& r : chain_of(f))
    if (r.name == name) return r;
  ADD_FAILURE() << "no resource " << name;
  return {};
}

inline void put16(wr_bytes& f, std::size_t off, std::uint16_t v) { st_u16(&f.at(off + 1) - 1, v); }
inline void put32(wr_bytes& f, std::size_t off, std::uint32_t v) { st_u32(&f.at(off + 3) - 3, v); }

}  // namespace lumo::fiotest
