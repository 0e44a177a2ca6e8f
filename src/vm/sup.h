// sup: contents lists and location inheritance. The game file stores no contents lists: the
// contents property holds a demand value, and its first evaluation builds the list from the
// locations in the parser's object table and stores it as an ordinary list. Objects created at
// run time take their location and vocabulary from their classes here, so that they stand as
// compiled ones do.
#pragma once

#include <cstdint>
#include <vector>

#include "cache/mcm.h"
#include "errors/errnum.h"

namespace lumo {

struct errcx;
struct runcx;
struct voccx;
struct voc_obj;

constexpr std::uint16_t PRP_CONTENTS = 17;  // the contents property

constexpr std::size_t SUP_BUF_STEP = 512;  // the work buffer's first size and growth step

// The contents builder's context: one per run, created by the driver.
struct supcx {
  errcx* supcxerr = nullptr;
  mcmcl* supcxmem = nullptr;
  voccx* supcxvoc = nullptr;
  runcx* supcxrun = nullptr;           // its undo log records the stored list
  std::vector<std::uint8_t> supcxbuf;  // work buffer, empty until first used
};

// Links the context to the others and installs it in the interpreter as the demand callback
// and the inheritance callback of `new`.
void sup_init(supcx& cx, errcx& ec, mcmcl& cl, voccx& voc, runcx& rcx);

// Builds the contents list of `obj` (every object that is not a class and whose location is
// `obj`, in ascending number order) and stores it as property PRP_CONTENTS through the
// interpreter's undo log. A location is the object's own, else the one inherited from its
// class unless the object defines its location itself. Any other property is left alone (the
// interpreter then reports that nothing was stored). Errors: 502, and those of storing.
void sup_build_contents(supcx& cx, mcmon obj, std::uint16_t prop);
// sup_build_contents as the interpreter's demand callback (`ctx` is the supcx).
void sup_demand_callback(void* ctx, mcmon obj, std::uint16_t prop);

// Gives the object `obj` whose parser record is `rec` the location and vocabulary of its
// superclasses, each in list order and depth first: a class supplies the inherited location
// when none is set yet, and the words of a class (or, at the first level, of any superclass)
// that passes its vocabulary on are added to `obj` with `word_flags` plus REL_INHERITED. A
// superclass without a record is reported as warning 1037 and passed over. Errors: those of
// adding words.
void sup_inherit_from_classes(voccx& v, voc_obj& rec, mcmon obj, bool first_level,
                              std::uint8_t word_flags);
// The interpreter's inheritance callback for an object made by `new` (`ctx` is the supcx):
// sup_inherit_from_classes at the first level with the run-time word flag.
void sup_inherit_callback(void* ctx, mcmon obj);

}  // namespace lumo
