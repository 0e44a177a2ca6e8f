// bif_exe: the timed-event built-ins: setting, removing and querying fuses, daemons and
// notifiers, advancing the turn counts and running the entries now.
#include "builtins/bif.h"
#include "errors/err.h"
#include "exec/exe.h"
#include "objects/lst.h"

namespace lumo {

namespace {

voccx& voc_of(bifcx& cx) {
  voccx* v = cx.bifcxrun->runcxvoc;
  if (!v) err_throw(*cx.bifcxerr, ERR_FAC_MORV, EXE_ERR_SET_TABLE);
  return *v;
}

// The value handed to a fuse's or daemon's function: anything but a string or list, whose
// heap block would not outlive the statement.
run_val pop_event_arg(bifcx& cx) {
  run_val v = run_pop(*cx.bifcxrun);
  if (run_is_block(v.type)) err_throw(*cx.bifcxerr, ERR_FAC_MORV, EXE_ERR_BAD_ARG);
  return v;
}

// setfuse and setdaemon: function pointer, [turns,] value.
void set_event(bifcx& cx, int argc, int table) {
  const bool fuse = table == EXE_FUSES;
  bif_argc(cx, argc, fuse ? 3 : 2);
  runcx& rcx = *cx.bifcxrun;
  mcmon fn = run_pop_function(rcx);
  std::int32_t turns = fuse ? run_pop_number(rcx) : 0;
  run_val v = pop_event_arg(cx);
  exe_set_slot(voc_of(cx), table, fn, 0, turns, &v);
}

// remfuse and remdaemon: function pointer, value.
void remove_event(bifcx& cx, int argc, int table) {
  bif_argc(cx, argc, 2);
  runcx& rcx = *cx.bifcxrun;
  mcmon fn = run_pop_function(rcx);
  run_val v = run_pop(rcx);
  exe_remove_slot(voc_of(cx), table, fn, 0, &v);
}

// incturn and skipturn: `argc` is 0 (one turn) or 1 (a count of at least 1).
void advance(bifcx& cx, int argc, bool run, const char* name) {
  runcx& rcx = *cx.bifcxrun;
  std::int32_t turns = argc ? run_pop_number(rcx) : 1;
  if (turns < 1) bif_value_error(cx, name);
  exe_advance_turns(voc_of(cx), exe_run_calls(rcx), turns, run);
}

}  // namespace

void bif_setfuse(bifcx& cx, int argc) { set_event(cx, argc, EXE_FUSES); }
void bif_setdaemon(bifcx& cx, int argc) { set_event(cx, argc, EXE_DAEMONS); }
void bif_remfuse(bifcx& cx, int argc) { remove_event(cx, argc, EXE_FUSES); }
void bif_remdaemon(bifcx& cx, int argc) { remove_event(cx, argc, EXE_DAEMONS); }

void bif_notify(bifcx& cx, int argc) {
  bif_argc(cx, argc, 3);
  runcx& rcx = *cx.bifcxrun;
  mcmon obj = run_pop_object(rcx);
  std::uint16_t prop = run_pop_property(rcx);
  std::int32_t turns = run_pop_number(rcx);
  exe_set_slot(voc_of(cx), EXE_NOTIFIERS, obj, prop, turns == 0 ? EXE_EVERY_TURN : turns, nullptr);
}

void bif_unnotify(bifcx& cx, int argc) {
  bif_argc(cx, argc, 2);
  runcx& rcx = *cx.bifcxrun;
  mcmon obj = run_pop_object(rcx);
  std::uint16_t prop = run_pop_property(rcx);
  exe_remove_slot(voc_of(cx), EXE_NOTIFIERS, obj, prop, nullptr);
}

// A function pointer first asks for a fuse (with its value); anything else for a notifier.
void bif_getfuse(bifcx& cx, int argc) {
  bif_argc(cx, argc, 2);
  runcx& rcx = *cx.bifcxrun;
  const voc_slot* s;
  if (run_top_type(rcx) == DAT_FNPTR) {
    mcmon fn = run_pop_function(rcx);
    run_val v = run_pop(rcx);
    s = exe_find_slot(voc_of(cx), EXE_FUSES, fn, 0, &v);
  } else {
    mcmon obj = run_pop_object(rcx);
    std::uint16_t prop = run_pop_property(rcx);
    s = exe_find_slot(voc_of(cx), EXE_NOTIFIERS, obj, prop, nullptr);
  }
  if (s)
    run_push_number(rcx, s->turns);
  else
    run_push_nil(rcx);
}

void bif_incturn(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0, 1);
  advance(cx, argc, true, "incturn");
}

void bif_skipturn(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  advance(cx, argc, false, "skipturn");
}

void bif_runfuses(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  runcx& rcx = *cx.bifcxrun;
  bool any = exe_run_fuses(voc_of(cx), exe_run_calls(rcx), true);
  run_push_logical(rcx, any);
}

void bif_rundaemons(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  exe_run_daemons(voc_of(cx), exe_run_calls(*cx.bifcxrun));
}

}  // namespace lumo
