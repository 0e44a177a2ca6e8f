// vocpro: the pronouns set after each command and the last command kept for the again verb.
#include "exec/vocpro.h"

#include <algorithm>
#include <cstring>

#include "output/txt.h"
#include "parser/vocmsg.h"
#include "parser/vocres.h"

namespace lumo {

namespace {

bool tracing(const vocio& io) { return io.vociovoc->voc_flags & VF_TRACE; }
void trace(vocio& io, const char* text) {
  if (tracing(io)) txt_print(*io.vociotxt, text);
}

bool flag_prop(vocio& io, mcmon obj, std::uint16_t prop) {
  return voc_logical(io, voc_eval_prop(io, obj, prop, 0));
}

}  // namespace

void voc_set_pronouns(vocio& io, const np_entry* list) {
  voccx& cx = *io.vociovoc;
  std::size_t n = 0;
  while (list && !np_is_end(list[n])) ++n;
  if (n == 0) return;

  // A list of exactly one entry sets the singular pronouns; two or more go to "them" below.
  if (n == 1) {
    const np_entry& e = list[0];
    // This exit comes before them_count is touched, so a "them" set by an earlier command survives
    // a string or number.
    if (e.flags & (NP_STRING | NP_NUMBER)) {
      cx.it_obj = MCMONINV;
      trace(io, ".. setting 'it' to nil (strObj/numObj)\\n");
      return;
    }
    cx.it_obj = e.obj;
    cx.them_count = 0;
    // The test guards the evaluation as well as the text: evaluating the short name runs game code
    // that prints it, which must not happen when tracing is off.
    if (tracing(io)) {
      trace(io, ".. setting it: ");
      voc_eval_prop(io, e.obj, PN_SHORT_NAME, 0);
      trace(io, "\\n");
    }
    // "him" and "her" are tested separately, so one object can become both, and a property that is
    // not true leaves the earlier pronoun in place.
    if (flag_prop(io, e.obj, PN_IS_HIM)) {
      cx.him_obj = e.obj;
      trace(io, R"(... [setting \"him\" to same object]\n)");
    }
    if (flag_prop(io, e.obj, PN_IS_HER)) {
      cx.her_obj = e.obj;
      trace(io, R"(... [setting \"her\" to same object]\n)");
    }
    return;
  }

  // Entries past the limit are dropped silently: of 250 objects, the first 200 are kept in list
  // order.
  const std::size_t kept = std::min(n, VOC_THEM_MAX);
  for (std::size_t i = 0; i < kept; ++i) cx.them_list[i] = list[i].obj;
  cx.them_count = static_cast<std::uint16_t>(kept);
  cx.it_obj = MCMONINV;
  if (tracing(io)) {
    trace(io, ".. setting them: [");
    for (std::size_t i = 0; i < kept; ++i) {
      if (i) trace(io, ", ");
      voc_eval_prop(io, list[i].obj, PN_SHORT_NAME, 0);
    }
    trace(io, "]\\n");
  }
}

void voc_remember_command(voccx& cx, mcmon actor, mcmon verb, mcmon dobj, mcmon prep, mcmon iobj,
                          const voc_tpl& tpl) {
  cx.last_actor = actor;
  cx.last_verb = verb;
  cx.last_dobj = dobj;
  cx.last_prep = prep;
  cx.last_iobj = iobj;
  cx.last_tpl_long = tpl.found && tpl.is_long;
  // Clearing first matters because voc_again copies the whole entry back: after a 10-byte short
  // entry, the remaining bytes read as zero.
  std::memset(cx.last_tpl, 0, sizeof cx.last_tpl);
  if (tpl.found) std::memcpy(cx.last_tpl, tpl.entry, tpl.is_long ? TPL_ENTRY_MAX : TPL_FLAGS);
}

int voc_again(vocio& io, mcmon& actor, mcmon& verb, mcmon& dobj, mcmon& prep, mcmon& iobj,
              voc_tpl& tpl) {
  voccx& cx = *io.vociovoc;
  auto refuse = [&](int msg) {
    voc_msg(io, msg);
    txt_newline(*io.vociotxt);
    return 1;
  };
  // This refusal comes before any argument is written; the later ones leave the remembered values
  // in them.
  if (cx.last_verb == MCMONINV) return refuse(VOC_MSG_NOTHING_TO_REPEAT);

  actor = cx.last_actor == MCMONINV ? cx.me : cx.last_actor;
  verb = cx.last_verb;
  dobj = cx.last_dobj;
  prep = cx.last_prep;
  iobj = cx.last_iobj;
  tpl = voc_tpl{};
  // Whether a template was found is not remembered; it is inferred from the presence of a direct
  // object.
  tpl.found = dobj != MCMONINV;
  tpl.is_long = cx.last_tpl_long;
  std::memcpy(tpl.entry, cx.last_tpl, sizeof tpl.entry);

  if (dobj != MCMONINV && !voc_valid(io, dobj, PN_DOBJ_OK, 0, actor, verb))
    return refuse(VOC_MSG_CANNOT_REPEAT);
  if (iobj != MCMONINV && !voc_valid(io, iobj, PN_IOBJ_OK, 0, actor, verb))
    return refuse(VOC_MSG_CANNOT_REPEAT);
  if (!voc_valid(io, actor, PN_ACTOR_OK, 0, cx.me, verb)) return refuse(VOC_MSG_CANNOT_REPEAT);
  return 0;
}

}  // namespace lumo
