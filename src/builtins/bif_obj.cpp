// bif_obj: the object built-ins: walking the objects (optionally those of a class), class and
// property questions, and taking the last command back.
#include "builtins/bif.h"
#include "errors/err.h"
#include "objects/obj.h"
#include "objects/undo.h"
#include "vocab/voc.h"

namespace lumo {

namespace {

runcx& run_of(bifcx& cx) { return *cx.bifcxrun; }
voccx& voc_of(bifcx& cx) { return *cx.bifcxrun->runcxvoc; }

// The lowest object numbered `from` or above that has a parser record, is not a class and,
// when `cls` is given, descends from it; MCMONINV when there is none. Pages of the object
// table that hold no records are passed over whole.
mcmon scan_objects(voccx& v, std::uint32_t from, mcmon cls) {
  for (std::uint32_t n = from; n < VOC_OBJ_LIMIT; ++n) {
    if (!v.voccxinh[n / VOC_OBJS_PER_PAGE]) {
      n += VOC_OBJS_PER_PAGE - 1 - n % VOC_OBJS_PER_PAGE;
      continue;
    }
    const voc_obj* rec = voc_objrec(v, static_cast<mcmon>(n));
    if (!rec || (rec->flags & OBJREC_CLASS)) continue;
    if (cls == MCMONINV || voc_is_descendant(v, *rec, cls)) return static_cast<mcmon>(n);
  }
  return MCMONINV;
}

// The object and property pointer arguments of `defined` and `proptype`, looked up with
// inheritance and synonyms.
obj_hit lookup_arguments(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 2);
  const mcmon obj = run_pop_object(rcx);
  const std::uint16_t prop = run_pop_property(rcx);
  return obj_find_prop(*rcx.runcxmem, obj, prop, false);
}

}  // namespace

void bif_firstobj(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 0, 1);
  const mcmon cls = argc == 1 ? run_pop_object(rcx) : MCMONINV;
  run_push_object(rcx, scan_objects(voc_of(cx), 0, cls));
}

void bif_nextobj(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1, 2);
  const mcmon obj = run_pop_object(rcx);
  const mcmon cls = argc == 2 ? run_pop_object(rcx) : MCMONINV;
  run_push_object(rcx, scan_objects(voc_of(cx), static_cast<std::uint32_t>(obj) + 1, cls));
}

void bif_firstsc(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 1);
  const mcmon obj = run_pop_object(rcx);
  run_push_object(rcx, obj_first_superclass(*rcx.runcxmem, obj));
}

void bif_isclass(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 2);
  if (run_top_type(rcx) == DAT_NIL) {
    // Nothing descends from anything; the class is not even looked at.
    run_pop(rcx);
    run_pop(rcx);
    run_push_nil(rcx);
    return;
  }
  const mcmon obj = run_pop_object(rcx);
  const mcmon cls = run_pop_object(rcx);
  const voc_obj* rec = voc_objrec(voc_of(cx), obj);
  run_push_logical(rcx, rec && voc_is_descendant(voc_of(cx), *rec, cls));
}

void bif_defined(bifcx& cx, int argc) {
  run_push_logical(run_of(cx), lookup_arguments(cx, argc).ofs != 0);
}

void bif_proptype(bifcx& cx, int argc) {
  const obj_hit hit = lookup_arguments(cx, argc);
  std::uint8_t type = hit.ofs ? hit.type : DAT_NIL;
  // A demand value is a contents list that has not been built yet.
  if (type == DAT_DEMAND) type = DAT_LIST;
  run_push_number(run_of(cx), type);
}

void bif_undo(bifcx& cx, int argc) {
  runcx& rcx = run_of(cx);
  bif_argc(cx, argc, 0);
  bool undone = false;
  if (cx.bifcxundo) {
    try {
      obj_undo_to_savepoint(*cx.bifcxundo);
      undone = true;
    } catch (const err_signal& e) {
      if (e.number() != OBJU_ERR_NO_MORE && e.number() != OBJU_ERR_INCOMPLETE) throw;
    }
  }
  // Whatever the outcome, the rest of the command line is not carried out.
  if (voccx* v = rcx.runcxvoc) v->voc_flags |= VF_SKIP_REST;
  run_push_logical(rcx, undone);
}

}  // namespace lumo
