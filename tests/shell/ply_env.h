// Helpers for the play loop's in-process tests: a compiled fixture game read into a runtime
// with the built-ins and an undo log, its output going through a formatter whose console is a
// string, lines fed to the loop from a queue, and the errors the loop reports collected.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "builtins/bif_support.h"
#include "objects/undo.h"
#include "output/txt.h"
#include "output/txt_support.h"
#include "parser/voc.h"
#include "parser/vocio.h"
#include "shell/ply.h"

namespace lumo::plytest {

struct ply_env : biftest::bif_env {
  txttest::fmt_env fmt{200};
  vocio io;
  plycx play;
  std::deque<std::string> input;   // lines the reader hands out; then the end of input
  bool savepoints = false;         // a savepoint before each command, as command execution
                                   //   writes one

  // Reads LUMO_GAMES_DIR/`game`.gam into a runtime wired as the driver wires it.
  explicit ply_env(const std::string& game) {
    load(std::string(LUMO_GAMES_DIR) + "/" + game + ".gam");
    bare(512, 65535);
    wire(true);
    fmt.cx->txt_double_space = false;
    fmt.interactive = false;
    bcx.bifcxtxt = fmt.cx.get();
    bcx.bifcxld = &ld;
    rcx->runcxprt = [](void* c, const char* text, std::size_t len) {
      txt_print_len(*static_cast<ply_env*>(c)->fmt.cx, text, len);
    };
    rcx->runcxprc = this;
    io.vociovoc = &vcx;
    io.vociorun = rcx.get();
    io.vociotxt = fmt.cx.get();
    io.vociordc = this;
    io.vocioread = [](void* c, const char* prompt, char* buf, std::size_t size) -> int {
      ply_env& e = *static_cast<ply_env*>(c);
      if (e.input.empty()) return 1;
      txt_print(*e.fmt.cx, prompt);
      txt_print(*e.fmt.cx, e.input.front().c_str());
      txt_flush(*e.fmt.cx, 1);
      std::snprintf(buf, size, "%s", e.input.front().c_str());
      e.input.pop_front();
      return 0;
    };
    play.plycxerr = &ec;
    play.plycxrun = rcx.get();
    play.plycxvoc = &vcx;
    play.plycxio = &io;
    play.plycxtxt = fmt.cx.get();
    play.plycxundo = undo.get();
    play.plycxld = &ld;
    play.plycxexc = this;
    play.plycxexec = [](void* c, char* buf, std::size_t size) {
      ply_env& e = *static_cast<ply_env*>(c);
      if (e.savepoints) obj_undo_savepoint(*e.undo);
      ply_preparse_line(&e.play, buf, size);
    };
  }

  // Plays the game from its start with `lines` as the player's input, until the input ends.
  // Returns the transcript.
  std::string play_game(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) input.push_back(l);
    fmt.screen.clear();
    ply_play(play, got.preinit, nullptr);
    txt_flush(*fmt.cx, 1);
    return fmt.screen;
  }

  // The numbers of the errors the loop has reported, in order.
  std::vector<int> reported() const {
    std::vector<int> v;
    for (const auto& w : warnings) v.push_back(w.number);
    return v;
  }

  // The object the vocabulary knows as the noun `word`.
  mcmon noun(const char* word) const {
    voc_cursor cur;
    const voc_rel* r = voc_find(vcx, cur, word, {}, PN_NOUN);
    EXPECT_TRUE(r) << "no object answers to " << word;
    return r ? r->obj : MCMONINV;
  }

  // The number property `prop` of `obj` holds.
  std::int32_t number(mcmon obj, std::uint16_t prop) {
    reset();
    run_eval_prop(*rcx, nullptr, obj, prop, false, 0, obj);
    return run_pop_number(*rcx);
  }
};

}  // namespace lumo::plytest
