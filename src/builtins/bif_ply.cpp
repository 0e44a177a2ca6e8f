// bif_ply: quit and restart, the built-ins that end the game or start it again. Both end in
// an error signal that the play loop handles.
#include "builtins/bif.h"
#include "errors/err.h"
#include "exec/exe.h"
#include "objects/undo.h"
#include "output/txt.h"
#include "vocab/voc.h"

namespace lumo {

void bif_quit(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  if (cx.bifcxtxt) txt_flush(*cx.bifcxtxt, 0);
  err_throw(*cx.bifcxerr, ERR_FAC_MORV, ERR_QUIT);
}

void bif_restart(bifcx& cx, int argc) {
  runcx& rcx = *cx.bifcxrun;
  mcmon fn = MCMONINV;
  if (argc == 2)
    fn = run_pop_function(rcx);  // its argument stays on the stack for it
  else
    bif_argc(cx, argc, 0);
  if (cx.bifcxundo) obj_undo_clear(*cx.bifcxundo);
  if (voccx* vcx = rcx.runcxvoc) {
    voc_revert(*vcx);
    exe_clear(*vcx);
    vcx->me = vcx->me_initial;
    if (vcx->preinit_fn != MCMONINV) {
      // Whatever preinit returns is dropped, so that `fn` receives the argument it was given.
      const std::size_t depth = run_depth(rcx);
      run_call_function(rcx, vcx->preinit_fn, 0);
      if (run_depth(rcx) > depth) rcx.runcxsp = rcx.runcxstk + depth;
    }
  }
  if (fn != MCMONINV) run_call_function(rcx, fn, 1);
  err_throw(*cx.bifcxerr, ERR_FAC_MORV, ERR_RESTART);
}

}  // namespace lumo
