// bif_save: the save and restore built-ins, thin callers of the saved-game functions.
#include <string>

#include "builtins/bif.h"
#include "console/os_sys.h"
#include "errors/err.h"
#include "files/fio_save.h"
#include "objects/lst.h"
#include "objects/undo.h"
#include "vocab/voccx.h"

namespace lumo {

namespace {

// The saved game's name from the string argument on top of the stack, with the save extension
// added when its file-name part has no dot.
std::string pop_save_name(bifcx& cx) {
  runcx& rcx = *cx.bifcxrun;
  char name[BIF_NAME_MAX];
  bif_to_text(*cx.bifcxerr, name, sizeof name, run_block(rcx, run_pop_string(rcx)));
  std::string s = name;
  os_add_default_ext(s, cx.bifcxsavx.empty() ? FIO_SAVE_EXT : cx.bifcxsavx.c_str());
  return s;
}

}  // namespace

// save(name): pushes nil when the game was saved, true when saving failed. The save name gets
// the save extension (or "SAV") unless its file-name part has a dot.
void bif_save(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  runcx& rcx = *cx.bifcxrun;
  const std::string name = pop_save_name(cx);
  // Without a parser context and a loaded game there is nothing to save.
  const bool failed = !rcx.runcxvoc || !cx.bifcxld ||
                      fio_save(*rcx.runcxvoc, *cx.bifcxld, name.c_str(), cx.bifcxgame) != 0;
  run_push_logical(rcx, failed);
}

// restore(name or nil): pushes nil when the game was restored. A refused saved game pushes the
// number that says why, so that the game can tell the player: 606 it cannot be opened, 608 it
// is not a saved game, 611 it was saved by another game or another build of this one, 607 it
// is damaged, another number an error met while checking it against the game's objects. Any
// of them is true to a game that only tests the result. Nil pushes true: no saved game is
// handed over at start-up; so does a runtime without a game in play. For a name the undo log
// is cleared whatever the outcome and the rest of the command line is dropped.
void bif_restore(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  runcx& rcx = *cx.bifcxrun;
  if (run_top_type(rcx) == DAT_NIL) {
    run_pop(rcx);
    run_push_true(rcx);
    return;
  }
  const std::string name = pop_save_name(cx);
  voccx* vcx = rcx.runcxvoc;
  // The undo log describes a game that is gone once a restore has begun, and the rest of the
  // command line was typed for it: both go whatever the outcome, also when the restore fails
  // half-way with an error.
  auto finish = [&] {
    if (cx.bifcxundo) obj_undo_clear(*cx.bifcxundo);
    if (vcx) vcx->voc_flags |= VF_SKIP_REST;
  };
  if (!vcx || !cx.bifcxld) {
    finish();
    run_push_true(rcx);
    return;
  }
  int why = 0;
  try {
    fio_restore(*vcx, *cx.bifcxld, name.c_str(), &why);
  } catch (const err_signal&) {
    finish();
    throw;
  }
  finish();
  if (why)
    run_push_number(rcx, why);
  else
    run_push_nil(rcx);
}

}  // namespace lumo
