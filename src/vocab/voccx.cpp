// voccx: what the parser context remembers of objects.
#include "vocab/voccx.h"

#include <algorithm>

namespace lumo {

// Scrubs one object number from the pronouns and the remembered command.
void voc_forget_object(voccx& cx, mcmon obj) {
  for (mcmon* p : {&cx.it_obj, &cx.him_obj, &cx.her_obj})
    if (*p == obj) *p = MCMONINV;
  const std::size_t n = std::min<std::size_t>(cx.them_count, VOC_THEM_MAX);
  if (std::find(cx.them_list, cx.them_list + n, obj) != cx.them_list + n) cx.them_count = 0;
  // Unsetting the verb alone is enough: MCMONINV there means no command to repeat.
  if (cx.last_actor == obj || cx.last_verb == obj || cx.last_dobj == obj || cx.last_iobj == obj ||
      cx.last_prep == obj)
    cx.last_verb = MCMONINV;
}

}  // namespace lumo
