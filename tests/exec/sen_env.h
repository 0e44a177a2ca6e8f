// Helpers for the tests of the sentence parser and command execution: a compiled fixture game
// read into a runtime with the built-ins, its output going through a formatter whose console
// is a string, the parser's links with a line reader fed from a queue, and a turn loop that
// hands each line to voc_command as the play loop does, so a test reads as a transcript.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builtins/bif_support.h"
#include "exec/execmd.h"
#include "exec/vocsen.h"
#include "objects/undo.h"
#include "output/txt.h"
#include "output/txt_support.h"
#include "parser/vocio.h"
#include "parser/voctok.h"
#include "support/parse_io.h"

namespace lumo::sentest {

struct abended {};

struct sen_env : biftest::bif_env, test::parse_io {
  voccmd cmd;
  char line[VOC_LINE_SIZE] = {};  // the play loop's command buffer
  bool ok = false;

  // Reads LUMO_GAMES_DIR/`game`.gam; `with_undo` wires an undo log as the driver does.
  explicit sen_env(const std::string& game, bool with_undo = false) {
    load(std::string(LUMO_GAMES_DIR) + "/" + game + ".gam");
    bare(512, 65535);
    wire(with_undo);
    bcx.bifcxtxt = fmt.cx.get();
    wire_parser(vcx, *rcx);
    io.vocioabd = [](void*) { throw abended{}; };
    cmd.voccmdio = &io;
    cmd.voccmdundo = undo.get();
    ok = true;
  }

  // Runs the game's init_fn, as the play loop does before the first turn.
  void start_game() {
    reset();
    run_call_function(*rcx, vcx.init_fn, 0);
    reset();
  }

  mcmon obj(const char* name) const { return static_cast<mcmon>(name_of(name)); }

  // Plays `lines` as turns until the input runs out: a waiting command first, else a line read
  // with the parser's prompt, each handed to voc_command. An error other than the end of input
  // shows as "[error N]" and the next turn starts, as in the play loop. Returns the
  // transcript.
  std::string play(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) input.push_back(l);
    fmt.screen.clear();
    for (;;) {
      try {
        if (vcx.redo_cmd) {
          vcx.redo_cmd = false;
        } else {
          voc_read_line(io, line, sizeof line, VOC_PROMPT_COMMAND);
        }
        voc_command(cmd, line, sizeof line);
      } catch (const err_signal& e) {
        if (e.number() == ERR_QUIT) break;
        txt_print(*fmt.cx, ("[error " + std::to_string(e.number()) + "]").c_str());
      }
    }
    txt_flush(*fmt.cx, 1);
    return fmt.screen;
  }

  // The object named `name` in the game's source, by its short name's object number in the
  // compiled game: looked up through the vocabulary as a noun, adjective, verb or preposition.
  std::uint32_t name_of(const char* word) const {
    for (std::uint8_t pos : {PN_NOUN, PN_VERB, PN_PREP, PN_ADJECTIVE}) {
      voc_cursor cur;
      if (const voc_rel* r = voc_find(vcx, cur, word, {}, pos)) return r->obj;
    }
    ADD_FAILURE() << "no object answers to " << word;
    return MCMONINV;
  }

  // The object that an object's property 13 (its location) names, or MCMONINV.
  mcmon location(mcmon o) {
    reset();
    run_eval_prop(*rcx, nullptr, o, PN_LOCATION, false, 0, o);
    const run_val v = run_pop(*rcx);
    return v.type == DAT_OBJECT ? static_cast<mcmon>(v.v) : MCMONINV;
  }
};

// One scenario: the lines typed into a fresh copy of a game and the transcript they give.
struct play_case {
  const char* game;
  std::vector<std::string> lines;
  std::string want;
};

inline void play_all(std::initializer_list<play_case> cases) {
  for (const play_case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? std::string("(no lines)") : c.lines.front());
    sen_env e(c.game);
    e.start_game();
    EXPECT_EQ(e.play(c.lines), c.want);
  }
}

}  // namespace lumo::sentest
