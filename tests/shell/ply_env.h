// Helpers for the play loop's in-process tests: the parser's test runtime of a compiled
// fixture game (lines fed from a queue, output through a formatter whose console is a
// string) with an undo log and the play loop's context over it, and the errors the loop
// reports collected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/sen_env.h"
#include "exec/vocsen.h"
#include "objects/undo.h"
#include "output/txt.h"
#include "shell/ply.h"

namespace lumo::plytest {

struct ply_env : sentest::sen_env {
  plycx loop;

  explicit ply_env(const std::string& game) : sen_env(game, true) {
    bcx.bifcxld = &ld;
    loop.plycxerr = &ec;
    loop.plycxrun = rcx.get();
    loop.plycxvoc = &vcx;
    loop.plycxio = &io;
    loop.plycxtxt = fmt.cx.get();
    loop.plycxundo = undo.get();
    loop.plycxld = &ld;
    loop.plycxparse = &cmd;
  }

  // Hands each line to the parser after a savepoint, as command execution writes one before
  // a command it carries out (this game's commands never reach it). `before`, when given,
  // sees each line first.
  void savepoint_each_command(void (*before)(ply_env& e, const char* line) = nullptr) {
    hook = before;
    loop.plycxexc = this;
    loop.plycxexec = [](void* c, char* buf, std::size_t size) {
      ply_env& e = *static_cast<ply_env*>(c);
      obj_undo_savepoint(*e.undo);
      if (e.hook) e.hook(e, buf);
      voc_command(e.cmd, buf, size);
    };
  }

  // Plays the game from its start with `lines` as the player's input, until the input ends.
  // Returns the transcript.
  std::string play_game(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) input.push_back(l);
    fmt.screen.clear();
    ply_play(loop, got.preinit, nullptr);
    txt_flush(*fmt.cx, 1);
    return fmt.screen;
  }

  // The numbers of the errors the loop has reported, in order.
  std::vector<int> reported() const {
    std::vector<int> v;
    for (const auto& w : warnings) v.push_back(w.number);
    return v;
  }

  // The number property `prop` of `o` holds.
  std::int32_t number(mcmon o, std::uint16_t prop) {
    reset();
    run_eval_prop(*rcx, nullptr, o, prop, false, 0, o);
    return run_pop_number(*rcx);
  }

 private:
  void (*hook)(ply_env& e, const char* line) = nullptr;
};

}  // namespace lumo::plytest
