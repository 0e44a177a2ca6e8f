// Helpers for the saved-game tests: a small game with classes, an indexed object, a function
// and words; two ways of playing it (each changing properties, objects made and deleted during
// play, words, timed events and the player); a comparable picture of the whole game state; and
// a builder of saved-game files piece by piece for damaged ones.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "exec/exe.h"
#include "files/fio_save.h"
#include "fio_support.h"
#include "objects/lst.h"

namespace lumo::savetest {

using fiotest::err_of;
using fiotest::game_env;

inline constexpr const char* SAVE_STAMP = "Tue Apr  9 08:07:06 2024\n";

constexpr mcmon G_THING = 1;   // a class
constexpr mcmon G_LAMP = 2;    // indexed, of G_THING
constexpr mcmon G_FN = 3;      // a function
constexpr mcmon G_BOX = 4;     // of G_THING
constexpr mcmon G_PLAYER = 5;  // the player the game file names
constexpr mcmon G_ROBOT = 6;
constexpr std::uint16_t P_WEIGHT = 20, P_COLOUR = 21, P_NEW = 25, P_TICK = 30;

inline wr_game save_game() {
  wr_game g;
  g.set_timestamp(SAVE_STAMP);
  wr_object& thing = g.add_object(G_THING, {}, true);
  thing.prop(P_WEIGHT, wr_num(1));
  wr_object& lamp = g.add_object(G_LAMP, {G_THING});
  lamp.prop(P_WEIGHT, wr_num(7)).prop(P_COLOUR, wr_str("brass"));
  lamp.indexed = true;
  wr_asm a;
  a.op(OPC_RETURN);
  g.add_function(G_FN, a.finish());
  wr_object& box = g.add_object(G_BOX, {G_THING});
  box.prop(P_WEIGHT, wr_num(3));
  // Both can act: they have the check that every command passes first.
  wr_object& player = g.add_object(G_PLAYER);
  player.prop(PN_ME_ALLOWS, wr_true());
  wr_object& robot = g.add_object(G_ROBOT);
  robot.prop(PN_ME_ALLOWS, wr_true());
  g.add_inh_for(thing, OBJREC_CLASS | OBJREC_VOCAB_INHERITED);
  g.add_inh_for(lamp, 0, MCMONINV, MCMONINV);
  g.add_inh_for(box, 0, MCMONINV, MCMONINV);
  g.add_inh_for(player, 0);
  g.add_inh_for(robot, 0);
  g.add_word(G_THING, PN_NOUN, "thing", {}, REL_CLASS);
  g.add_word(G_LAMP, PN_NOUN, "lamp");
  g.add_word(G_LAMP, PN_ADJECTIVE, "brass");
  g.add_word(G_BOX, PN_NOUN, "box");
  g.add_word(G_BOX, PN_VERB, "pick", "up");
  g.set_req(FIO_REQ_ME, G_PLAYER);
  return g;
}

// A game-code string value (a counted block).
inline std::vector<std::uint8_t> str_val(std::string_view text) {
  std::vector<std::uint8_t> b(2 + text.size());
  st_u16(b.data(), static_cast<std::uint16_t>(b.size()));
  std::copy(text.begin(), text.end(), b.begin() + 2);
  return b;
}

inline void set_num(game_env& e, mcmon obj, std::uint16_t prop, std::int32_t n) {
  std::uint8_t v[4];
  st_i32(v, n);
  obj_set_prop(*e.cl, obj, prop, DAT_NUMBER, v, nullptr);
}
inline void set_str(game_env& e, mcmon obj, std::uint16_t prop, std::string_view text) {
  const std::vector<std::uint8_t> v = str_val(text);
  obj_set_prop(*e.cl, obj, prop, DAT_STRING, v, nullptr);
}

// An object made during play, as `new` makes one: of class `sc`, with a word of its own.
inline mcmon make_object(game_env& e, mcmon sc, std::string_view noun) {
  const mcmon n = obj_create(*e.cl, 1, 64, false);
  {
    mcm_lock_guard g(*e.cl, n);
    st_u16(g.get() + OBJ_HEADER_SIZE, sc);
    g.touch();
  }
  const mcmon supers[1] = {sc};
  vociadd(e.vcx, n, MCMONINV, supers, OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);
  vocadd2(e.vcx, PN_NOUN, n, REL_ADDED, noun);
  return n;
}

// Deletes an object made during play, as `delete` does.
inline void delete_object(game_env& e, mcmon n) {
  voc_delete_object_words(e.vcx, n);
  voc_free_object(e.vcx, n);
  mcm_free(*e.cl, n);
}

inline void set_slot(game_env& e, int table, mcmon owner, std::uint16_t prop, std::int32_t turns,
                     run_val arg) {
  exe_set_slot(e.vcx, table, owner, prop, turns, table == EXE_NOTIFIERS ? nullptr : &arg);
}

// The state that gets saved: every kind of difference from the game file.
inline void play(game_env& e) {
  set_num(e, G_LAMP, P_WEIGHT, 9);  // an initial property replaced
  set_str(e, G_BOX, P_NEW, "key");  // a property added
  const mcmon gizmo = make_object(e, G_THING, "gizmo");
  set_num(e, gizmo, P_WEIGHT, 2);
  vocadd2(e.vcx, PN_NOUN, G_LAMP, REL_ADDED, "lantern");
  vocadd2(e.vcx, PN_VERB, G_BOX, REL_ADDED, "open", "up");
  const std::vector<std::uint8_t> brass = str_val("brass");
  voc_delete(e.vcx, G_LAMP, brass, PN_ADJECTIVE, false, false, false);
  // Daemon slot 0 freed again, so that slot 1 is the one in use.
  set_slot(e, EXE_DAEMONS, G_FN, 0, 0, run_number_val(1));
  set_slot(e, EXE_DAEMONS, G_FN, 0, 0, run_number_val(-42));
  const run_val one = run_number_val(1);
  exe_remove_slot(e.vcx, EXE_DAEMONS, G_FN, 0, &one);
  set_slot(e, EXE_FUSES, G_FN, 0, 5, run_typed(DAT_OBJECT, G_LAMP));
  set_slot(e, EXE_FUSES, G_FN, 0, 2, run_typed(DAT_TRUE, 0));
  set_slot(e, EXE_NOTIFIERS, G_LAMP, P_TICK, EXE_EVERY_TURN, {});
  e.vcx.me = G_ROBOT;
}

// Playing on differently from `play`, so that a restore has something to undo.
inline void play_on(game_env& e) {
  set_num(e, G_LAMP, P_WEIGHT, 11);
  set_str(e, G_LAMP, P_COLOUR, "red");
  set_num(e, G_BOX, P_WEIGHT, 30);
  for (std::uint32_t n = 0; n < VOC_OBJ_LIMIT; ++n) {
    const voc_obj* r = voc_objrec(e.vcx, static_cast<mcmon>(n));
    if (r && (r->flags & OBJREC_DYNAMIC)) delete_object(e, static_cast<mcmon>(n));
  }
  make_object(e, G_THING, "widget");
  make_object(e, G_BOX, "doohickey");
  vocadd2(e.vcx, PN_ADJECTIVE, G_BOX, REL_ADDED, "shiny");
  const std::vector<std::uint8_t> box = str_val("box");
  voc_delete(e.vcx, G_BOX, box, PN_NOUN, false, false, false);
  exe_clear(e.vcx);
  set_slot(e, EXE_DAEMONS, G_FN, 0, 0, run_typed(DAT_NIL, 0));
  set_slot(e, EXE_NOTIFIERS, G_BOX, P_TICK, 3, {});
  e.vcx.me = G_PLAYER;
}

// The game state as a saved game sees it. Object records are compared up to their free offset
// plus the index (room to spare beyond that is no part of the state); words are sorted, as
// the order of relations in the table is not.
struct game_state {
  std::map<mcmon, std::vector<std::uint8_t>> bodies;
  std::vector<std::tuple<std::string, std::string, mcmon, int, int>> words;
  std::map<mcmon, std::tuple<int, mcmon, std::vector<mcmon>>> records;
  std::vector<std::tuple<int, std::size_t, mcmon, int, std::int32_t, int, std::int32_t>> slots;
  mcmon me = 0;
  bool operator==(const game_state&) const = default;
};

inline game_state state_of(game_env& e) {
  game_state s;
  for (mcmon n : e.objects()) {
    std::vector<std::uint8_t> b = e.body(n);
    if (voc_objrec(e.vcx, n)) {
      const bool indexed = ld_u16(b.data() + OBJ_OFS_FLAGS) & OBJ_FLAG_INDEXED;
      const std::size_t end =
          obj_free(b.data()) + (indexed ? OBJ_INDEX_ENTRY * obj_nprop(b.data()) : 0);
      b.resize(end);
    }
    s.bodies[n] = std::move(b);
  }
  voc_each(
      e.vcx, MCMONINV,
      [](void* data, const voc_word& w, const voc_rel& r) {
        static_cast<game_state*>(data)->words.emplace_back(
            std::string(w.word1()), std::string(w.word2()), r.obj, r.pos, r.flags);
      },
      &s);
  std::sort(s.words.begin(), s.words.end());
  for (std::uint32_t n = 0; n < VOC_OBJ_LIMIT; ++n) {
    if (voc_obj* r = voc_objrec(e.vcx, static_cast<mcmon>(n))) {
      std::span<const mcmon> sc = r->supers();
      s.records[static_cast<mcmon>(n)] = {r->flags, r->loc, {sc.begin(), sc.end()}};
    }
  }
  for (int t : {EXE_DAEMONS, EXE_FUSES, EXE_NOTIFIERS}) {
    std::span<voc_slot> tab = exe_table(e.vcx, t);
    for (std::size_t i = 0; i < tab.size(); ++i)
      if (tab[i].owner != MCMONINV)
        s.slots.emplace_back(t, i, tab[i].owner, tab[i].argtyp, tab[i].argval, tab[i].prop,
                             tab[i].turns);
  }
  s.me = e.vcx.me;
  return s;
}

// A game file written once per test and read into fresh runtimes.
struct save_fixture : ::testing::Test {
  test::temp_dir dir;
  std::string game = dir.file("game.gam");
  std::string file = dir.file("pos.sav");

  void SetUp() override { save_game().write_file(game); }
  void load(game_env& e) { e.load(game); }

  int save(game_env& e, const std::string& path, const char* name = "game.gam") {
    int err = -1;
    const int rc = fio_save(e.vcx, e.ld, path.c_str(), name, &err);
    EXPECT_EQ(rc != 0, err != 0);
    return err;
  }
  int restore(game_env& e, const std::string& path) {
    int err = -1;
    const int rc = fio_restore(e.vcx, e.ld, path.c_str(), &err);
    EXPECT_EQ(rc != 0, err != 0);
    return err;
  }
  static std::vector<std::uint8_t> bytes_of(const std::string& path) {
    const std::string s = test::read_file(path);
    return {s.begin(), s.end()};
  }
  static void put(const std::string& path, const std::vector<std::uint8_t>& b) {
    test::write_file(path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
};

// A saved game built piece by piece (no game-name block), for files that no save writes.
struct save_writer {
  wr_buf out;

  explicit save_writer(std::string_view version = FIO_SAVE_VERSION,
                       std::string_view stamp = SAVE_STAMP) {
    out.put(FIO_SAVE_SIGNATURE);
    out.put(version);
    out.u8(0);
    std::string ts(stamp);
    ts.resize(FIO_HDR_TIME_LEN, '\0');
    out.put(ts);
  }
  save_writer& changed(mcmon obj, std::uint16_t nprop, const std::vector<std::uint8_t>& data) {
    return object(FIO_SAVE_OBJ_CHANGED, obj, nprop, static_cast<std::uint16_t>(data.size()), data);
  }
  save_writer& made(mcmon obj, const std::vector<std::uint8_t>& rec) {
    return object(FIO_SAVE_OBJ_NEW, obj, static_cast<std::uint16_t>(rec.size()), 0, rec);
  }
  save_writer& object(std::uint8_t kind, mcmon obj, std::uint16_t a, std::uint16_t b,
                      const std::vector<std::uint8_t>& data) {
    out.u8(kind);
    out.u16(obj);
    out.u16(a);
    out.u16(b);
    out.put(data);
    return *this;
  }
  save_writer& end_objects() { return object(0, FIO_SAVE_END, 0, 0, {}); }
  save_writer& slot(std::uint16_t idx, mcmon owner, std::uint8_t type, std::uint32_t arg,
                    std::uint16_t prop = 0, std::uint16_t turns = 0) {
    out.u16(idx);
    out.u16(owner);
    out.u8(type);
    out.u32(arg);
    out.u16(prop);
    out.u16(turns);
    return *this;
  }
  save_writer& end_table() { return slot(FIO_SAVE_END, 0, 0, 0); }
  save_writer& end_tables() { return end_table().end_table().end_table(); }
  save_writer& word(std::uint8_t pos, std::uint8_t flags, mcmon obj, std::string_view w1,
                    std::string_view w2 = {}) {
    return word_lengths(pos, flags, obj, static_cast<std::uint16_t>(w1.size()),
                        static_cast<std::uint16_t>(w2.size()))
        .text(w1)
        .text(w2);
  }
  save_writer& word_lengths(std::uint8_t pos, std::uint8_t flags, mcmon obj, std::uint16_t l1,
                            std::uint16_t l2) {
    out.u8(pos);
    out.u8(flags);
    out.u16(l1);
    out.u16(l2);
    out.u16(obj);
    return *this;
  }
  save_writer& text(std::string_view t) {
    out.put(t);
    return *this;
  }
  save_writer& end_words() { return word_lengths(0, 0, FIO_SAVE_END, 0, 0); }
  save_writer& me(mcmon obj) {
    out.u16(obj);
    return *this;
  }
  // Everything after the header for a save of the untouched game.
  save_writer& empty_rest() { return end_objects().end_tables().end_words().me(G_PLAYER); }
  std::vector<std::uint8_t> bytes() const { return out.bytes(); }
};

}  // namespace lumo::savetest
