// ply: the play loop, its script requests and the start-up restore.
#include "shell/ply.h"

#include <cerrno>
#include <string>

#include "console/os_console.h"
#include "errors/err.h"
#include "errors/errnum.h"
#include "exec/vocsen.h"
#include "files/fio_save.h"
#include "objects/undo.h"
#include "output/txt.h"
#include "parser/vocio.h"
#include "parser/voctok.h"
#include "shell/cmd.h"
#include "vm/run.h"
#include "vocab/voccx.h"

namespace lumo {

namespace {

// A game function called from the loop starts from nothing: whatever earlier code left on
// the stack and in the heap is dropped.
// Game text printed by the interpreter goes through the formatter.
void print_to_formatter(void* txt, const char* text, std::size_t len) {
  txt_print_len(*static_cast<txtcx*>(txt), text, len);
}

// A format string evaluates its property on the actor, which is also self; whatever the
// property prints passes through the formatter, and a value it leaves is dropped.
void eval_format_string(void* run, mcmon actor, std::uint16_t prop) {
  runcx& rcx = *static_cast<runcx*>(run);
  const std::size_t depth = run_depth(rcx);
  run_eval_prop(rcx, nullptr, actor, prop, false, 0, actor);
  while (run_depth(rcx) > depth) run_pop(rcx);
}

void fresh_machine(runcx& rcx) {
  rcx.runcxsp = rcx.runcxstk;
  rcx.runcxbp = rcx.runcxstk;
  rcx.runcxhp = 0;
}

// Runs a start-up function (preinit or init_fn). Returns false when it restarted the game;
// every other error is passed on and ends the run.
bool run_start_code(runcx& rcx, mcmon fn) {
  try {
    ply_run_function(rcx, fn);
  } catch (const err_signal& e) {
    if (e.number() != ERR_RESTART) throw;
    return false;
  }
  return true;
}

// Text for the formatter that prints as it stands: the bytes that would start an escape, a
// format string, a tag or an entity are escaped, so that a file name never runs game code or
// changes the layout.
std::string escaped_for_print(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    const bool special = *p == '\\' || *p == '%' || *p == '<' || *p == '&';
    if (special) out += '\\';
    out += *p;
  }
  return out;
}

// Says in one line, as it stands, that the script `name` cannot be opened: one blank after
// each colon (and after a full stop in the name) whatever "-double" says.
void report_unopened_script(txtcx& txt, const char* name, int err) {
  cmd_report(txt, cmd_open_failure("command script", name, err));
}

// The name handed to restore_fn: every backslash doubled, cut before a character whose
// doubled form would pass PLY_RESTORE_ARG_MAX bytes, so that a pair is never split.
std::string doubled_backslashes(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    const std::size_t need = *p == '\\' ? 2 : 1;
    if (out.size() + need > PLY_RESTORE_ARG_MAX) break;
    out.append(need, *p);
  }
  return out;
}

// The saved game asked for at start-up ("-r"): handed to the game's restore_fn when it has
// one, else restored here. No error frame of its own: an error ends the run.
void restore_at_start(plycx& cx, const char* name) {
  voccx& vcx = *cx.plycxvoc;
  runcx& rcx = *cx.plycxrun;
  txtcx& txt = *cx.plycxtxt;
  if (vcx.restore_fn != MCMONINV) {
    const std::string arg = doubled_backslashes(name);
    fresh_machine(rcx);
    run_push_string(rcx, bytes(reinterpret_cast<const std::uint8_t*>(arg.data()), arg.size()));
    run_call_function(rcx, vcx.restore_fn, 1);
    return;
  }
  txt_print(txt, "\\n\\n[Restoring saved game]\\n\\n");
  const bool failed = !cx.plycxld || fio_restore(vcx, *cx.plycxld, name) != 0;
  if (failed) {
    const std::string msg =
        "\\n\\nError: unable to restore file \"" + escaped_for_print(name) + "\"\\n\\n";
    txt_print(txt, msg.c_str());
  }
  // The log describes the game as init_fn left it, which a restore has replaced.
  if (cx.plycxundo) obj_undo_clear(*cx.plycxundo);
  txt_set_actor(txt, vcx.me);
}

// A cancelled turn is taken back to the savepoint written when its command began; a log
// without one (or without anything) leaves the game as it is.
void undo_cancelled_turn(objucx& undo) {
  try {
    obj_undo_to_savepoint(undo);
  } catch (const err_signal& e) {
    if (e.number() != OBJU_ERR_NO_MORE && e.number() != OBJU_ERR_INCOMPLETE) throw;
  }
}

}  // namespace

void ply_run_function(runcx& rcx, mcmon fn) {
  if (fn == MCMONINV) return;
  fresh_machine(rcx);
  run_call_function(rcx, fn, 0);
}

void ply_abend_hook(void*) { throw ply_abend{}; }

void ply_script_request(plycx& cx, const char* text) {
  txtcx& txt = *cx.plycxtxt;
  bool quiet = false;
  bool was_live = true;
  const bool unpaged = *text == '@';
  if (unpaged) {
    was_live = txt_set_live(txt, false);
    ++text;
  } else if (*text == '!') {
    quiet = true;
    ++text;
  }
  while (*text == ' ' || *text == '\t') ++text;
  char asked[PLY_SCRIPT_NAME_SIZE];
  const char* name = text;
  if (!*name) {
    cmd_read_file_name(*cx.plycxcmd, "Read script file:", asked, sizeof asked, OS_PROMPT_OPEN,
                       PLY_SCRIPT_FILE_TYPE);
    name = asked;
  }
  // A script that asks for another is read on to its end: a recording holds the lines of
  // the scripts it ran as well, so its replay must not run them a second time.
  const bool other_open = cmd_script_open(*cx.plycxcmd);
  const bool opened = *name && !other_open && cmd_open_script(*cx.plycxcmd, name, quiet) == 0;
  const int why = errno;
  // Without a script nothing would ever switch "[More]" and the transcript on again.
  if (unpaged && !opened) txt_set_live(txt, was_live);
  if (*name && !other_open && !opened) report_unopened_script(txt, name, why);
}

ply_session::ply_session(errcx& ec, runcx& rcx, voccx& vcx, txtcx& txt, cmdcx& cmd, objucx* undo,
                         const fiolcx& ld) {
  rcx.runcxprt = print_to_formatter;
  rcx.runcxprc = &txt;
  txt_set_evaluator(txt, eval_format_string, &rcx);
  io.vociovoc = &vcx;
  io.vociorun = &rcx;
  io.vociotxt = &txt;
  io.vocioread = cmd_read_fn;
  io.vociordc = &cmd;
  io.vocioabd = ply_abend_hook;
  parse.voccmdio = &io;
  parse.voccmdundo = undo;
  play.plycxerr = &ec;
  play.plycxrun = &rcx;
  play.plycxvoc = &vcx;
  play.plycxio = &io;
  play.plycxtxt = &txt;
  play.plycxcmd = &cmd;
  play.plycxundo = undo;
  play.plycxld = &ld;
  play.plycxparse = &parse;
}

int ply_turn(plycx& cx, char* buf, std::size_t size) {
  voccx& vcx = *cx.plycxvoc;
  // The parser's result is of no use here: a failure has printed its message, and a command
  // typed in answer to a question waits with `redo_cmd` set.
  auto exec = [&] {
    if (cx.plycxexec)
      cx.plycxexec(cx.plycxexc, buf, size);
    else
      voc_command(*cx.plycxparse, buf, size);
  };
  try {
    if (vcx.redo_cmd) {
      vcx.redo_cmd = false;
      exec();
      return 0;
    }
    txt_flush(*cx.plycxtxt, 0);
    voc_read_line(*cx.plycxio, buf, size, VOC_PROMPT_COMMAND);
    if (buf[0] == '@')
      ply_script_request(cx, buf + 1);
    else
      exec();
  } catch (const err_signal& e) {
    if (e.number() != ERR_QUIT && e.number() != ERR_RESTART) {
      // What the command printed comes first, its line ended; the error line follows.
      txt_flush(*cx.plycxtxt, 1);
      err_report_caught(*cx.plycxerr, e);
    }
    return e.number();
  }
  return 0;
}

void ply_play(plycx& cx, mcmon preinit, const char* restore) {
  voccx& vcx = *cx.plycxvoc;
  runcx& rcx = *cx.plycxrun;
  char buf[PLY_CMD_SIZE] = {};
  bool first = true;
  for (;;) {
    txt_set_actor(*cx.plycxtxt, vcx.me);
    if (first) {
      first = false;
      vcx.preinit_fn = preinit;
      if (!run_start_code(rcx, preinit)) continue;
    }
    if (!restore || vcx.restore_fn == MCMONINV) {
      if (!run_start_code(rcx, vcx.init_fn)) continue;
    }
    if (restore) {
      const char* name = restore;
      restore = nullptr;
      restore_at_start(cx, name);
    }
    int result;
    do {
      result = ply_turn(cx, buf, sizeof buf);
      if (result == RUN_ERR_CANCEL && cx.plycxundo) undo_cancelled_turn(*cx.plycxundo);
      if (result == ERR_QUIT) return;
    } while (result != ERR_RESTART);
  }
}

}  // namespace lumo
