// sup: building contents lists on demand, and the location and vocabulary an object created
// at run time inherits from its classes.
#include "vm/sup.h"

#include <algorithm>
#include <string>

#include "errors/err.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "vm/run.h"
#include "vocab/voc.h"

namespace lumo {

namespace {

// The location the contents builder sees: the object's own; else, unless the object defines
// its location itself, the one inherited from a class.
mcmon location_of(const voc_obj& rec) {
  if (rec.loc != MCMONINV) return rec.loc;
  return (rec.flags & OBJREC_OWN_LOC) ? MCMONINV : rec.iloc;
}

struct inherited_word {
  std::uint8_t pos;
  std::string w1, w2;
};

// The words that name `cls` and are not deleted, copied out before any is added elsewhere.
std::vector<inherited_word> words_of(voccx& v, mcmon cls) {
  std::vector<inherited_word> out;
  voc_each(
      v, cls,
      [](void* data, const voc_word& w, const voc_rel& r) {
        if (r.flags & REL_DELETED) return;
        static_cast<std::vector<inherited_word>*>(data)->push_back(
            {r.pos, std::string(w.word1()), std::string(w.word2())});
      },
      &out);
  return out;
}

void inherit(voccx& v, voc_obj& rec, mcmon obj, bool first_level, std::uint8_t word_flags,
             int depth) {
  // A superclass graph that loops back on itself can only come from a damaged game file.
  if (depth > OBJ_MAX_CLASS_DEPTH) err_throw(*v.voccxerr, ERR_FAC_MORV, OBJ_ERR_BAD_RECORD);
  const std::span<const mcmon> supers = rec.supers();
  for (std::size_t i = 0; i < supers.size(); ++i) {
    const mcmon s = supers[i];
    voc_obj* srec = voc_objrec(v, s);
    if (!srec) {
      // Without a symbol table the object has no name to show.
      errcx& ec = *v.voccxerr;
      err_report(ec, SUP_WARN_UNDEFINED, ERR_FAC_MORV, {err_save_string(ec, "???")});
      continue;
    }
    inherit(v, *srec, obj, false, word_flags, depth + 1);
    const bool is_class = (srec->flags & OBJREC_CLASS) != 0;
    if (is_class && rec.iloc == MCMONINV) rec.iloc = srec->loc != MCMONINV ? srec->loc : srec->iloc;
    if ((first_level || is_class) && (srec->flags & OBJREC_VOCAB_INHERITED)) {
      for (const inherited_word& w : words_of(v, s))
        vocadd2(v, w.pos, obj, static_cast<std::uint8_t>(word_flags | REL_INHERITED), w.w1, w.w2);
    }
  }
}

}  // namespace

void sup_init(supcx& cx, errcx& ec, mcmcl& cl, voccx& voc, runcx& rcx) {
  cx.supcxerr = &ec;
  cx.supcxmem = &cl;
  cx.supcxvoc = &voc;
  cx.supcxrun = &rcx;
  cx.supcxbuf.clear();
  rcx.runcxdmd = sup_demand_callback;
  rcx.runcxdmc = &cx;
  rcx.runcxinh = sup_inherit_callback;
  rcx.runcxinc = &cx;
}

void sup_build_contents(supcx& cx, mcmon obj, std::uint16_t prop) {
  // Contents lists are the only values produced on demand; the interpreter reports any other
  // demand property as one that was never stored.
  if (prop != PRP_CONTENTS) return;
  std::vector<std::uint8_t>& buf = cx.supcxbuf;
  if (buf.empty()) buf.resize(SUP_BUF_STEP);
  voccx& v = *cx.supcxvoc;
  std::size_t used = 2;  // after the length field
  for (std::uint32_t n = 0; n < VOC_OBJ_LIMIT; ++n) {
    if (!v.voccxinh[n / VOC_OBJS_PER_PAGE]) {
      n += VOC_OBJS_PER_PAGE - 1 - n % VOC_OBJS_PER_PAGE;
      continue;
    }
    const voc_obj* rec = voc_objrec(v, static_cast<mcmon>(n));
    if (!rec || (rec->flags & OBJREC_CLASS) || location_of(*rec) != obj) continue;
    if (buf.size() - used < 3) {
      if (used + 3 > LST_MAX_BLOCK) err_throw(*cx.supcxerr, ERR_FAC_MORV, SUP_ERR_OVERFLOW);
      buf.resize(std::min<std::size_t>(used + SUP_BUF_STEP, LST_MAX_BLOCK));
    }
    buf[used] = DAT_OBJECT;
    st_u16(buf.data() + used + 1, static_cast<std::uint16_t>(n));
    used += 3;
  }
  st_u16(buf.data(), static_cast<std::uint16_t>(used));
  // Through the undo log, so that undo (or a restart) brings the demand value back and the
  // list is built afresh when next asked for.
  obj_set_prop(*cx.supcxmem, obj, PRP_CONTENTS, DAT_LIST, bytes(buf.data(), used),
               cx.supcxrun ? cx.supcxrun->runcxundo : nullptr);
}

void sup_demand_callback(void* ctx, mcmon obj, std::uint16_t prop) {
  sup_build_contents(*static_cast<supcx*>(ctx), obj, prop);
}

void sup_inherit_from_classes(voccx& v, voc_obj& rec, mcmon obj, bool first_level,
                              std::uint8_t word_flags) {
  inherit(v, rec, obj, first_level, word_flags, 0);
}

void sup_inherit_callback(void* ctx, mcmon obj) {
  voccx& v = *static_cast<supcx*>(ctx)->supcxvoc;
  if (voc_obj* rec = voc_objrec(v, obj)) sup_inherit_from_classes(v, *rec, obj, true, REL_ADDED);
}

}  // namespace lumo
