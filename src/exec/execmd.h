// execmd: command execution. A command recognised by the sentence parser (exec/vocsen.h) is
// carried out here: its verb object and template are found, missing objects are supplied by
// default or asked for, the noun phrases are resolved to objects (parser/vocres.h), and the
// game's methods are called for each direct object in a fixed order, followed by the turn's
// daemons and fuses. Game code ends a command early with exit, abort, askdo and askio, which
// arrive as the errors 1013 to 1016 and are turned into results here.
//
// The order of calls for one direct object d (indirect object i, preposition p, actor a, verb
// v; each call on an empty interpreter stack):
//   a.actor_check(v, d, p, i)   a.location.room_check(a, v, d, p, i)
//   i.indirect_check(a, v, d, p), then i.indirect_generic(...) when it wins over the template's
//   d.direct_check(a, v, i, p), then d.direct_generic(...) likewise
//   without d: v.action(a)
//   d alone:   d.verify(a), and when it printed nothing d.action(a)
//   d and i:   d.verify(a, i), i.verify(a), and when neither printed anything i.action(a, d)
//              (with the template's direct-first flag: d.verify(a), i.verify(a, d))
// A missing verification method is reported by voc_no_handler instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cache/mcm.h"
#include "errors/errnum.h"
#include "exec/vocsen.h"
#include "parser/vocio.h"
#include "parser/vocnp.h"
#include "vocab/voc.h"

namespace lumo {

// Results of execution besides 0 (done) and 1 (failed) are the game's signals exit, abort,
// askdo and askio (1013 to 1016).

// One command as the sentence parser recognised it. The phrase lists (NP_LIST_SIZE entries
// each, an end entry first meaning none) are the sentence's own and are overwritten by a
// default object or an answer to a question. `dobj_rd` and `iobj_rd` are the token lists their
// words point into. `toks`/`ntoks` are the command's tokens from the verb on, for
// preparseCmd; a rewrite goes to `rewrite`. `cmd` receives a new command typed in answer.
struct voc_cmdargs {
  mcmon actor = MCMONINV;  // MCMONINV: `me`
  mcmon prep = MCMONINV;
  const char* verb_word = nullptr;
  const char* verb_word2 = nullptr;  // null: none
  np_entry* dobj = nullptr;
  np_entry* iobj = nullptr;
  np_reader dobj_rd{};
  np_reader iobj_rd{};
  char* const* toks = nullptr;
  std::size_t ntoks = 0;
  voc_rewrite* rewrite = nullptr;
  char* cmd = nullptr;
  std::size_t cmd_size = 0;
};

// Executes one command: preparseCmd, the verb, a savepoint, `me`.allows_verb, then attempts
// (repeated after a default object was supplied or an answer read). Returns 0 (done), 1
// (failed: a message has been printed, or a new command waits with `redo_cmd`), 1014 (abort)
// or VOC_REWRITTEN. Errors: game code's other than askdo and askio, the line reader's, 1047.
int voc_execute(voccmd& cx, voc_cmdargs& c);

// Runs the command for each resolved direct object of `dobjs` (null or empty: once, without
// one): the verb's refuses_many test when there are several (or `multi`), the values of
// strObj and numObj, the name before each result, voc_exec_one. `prep` may be changed by an
// askio. Returns 0, 1013 (exit in refuses_many), 1014, 1015 or 1016.
int voc_each_dobj(vocio& io, mcmon actor, mcmon verb, np_entry* dobjs, mcmon& prep, np_entry* iobjs,
                  bool multi, const voc_tpl& tpl);

// Runs the game's calls for one direct object (`dobj` null or MCMONINV: none) in the order
// above, then, with `last`, the daemons and fuses. The again verb runs the remembered command
// instead. Returns 0, 1014, 1015 or 1016 (`prep` set to the preposition askio named).
int voc_exec_one(vocio& io, mcmon actor, mcmon verb, np_entry* dobj, mcmon& prep, np_entry* iobjs,
                 bool last, const voc_tpl& tpl);

// Reports that an object lacks the verb's verification method: the game's no_handler_fn, or
// "I don't know how to <verb> <dobj>." / "... anything <prep> <iobj>.".
void voc_no_handler(vocio& io, mcmon verb, mcmon dobj, mcmon prep, mcmon iobj);

// Whether `obj`'s generic handler `generic` (property 34 or 35) is called: it must define it,
// and neither `verify` nor `action` may be defined more specifically than it.
bool voc_use_generic(vocio& io, mcmon obj, std::uint16_t generic, std::uint16_t verify,
                     std::uint16_t action);

// Draws the status line: property status_line of `me`'s location, printed in status mode
// with "[More]" and the transcript paused. Errors: game code's (the console and formatter are
// given back as they were).
void voc_status_line(vocio& io);

}  // namespace lumo
