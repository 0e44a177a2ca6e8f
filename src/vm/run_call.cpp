// run_call: calling functions, evaluating properties by their value type, creating and
// deleting objects at run time, and calling external functions through their callbacks.
#include <cstring>
#include <string>

#include "errors/err.h"
#include "files/fio.h"
#include "vm/run.h"
#include "vm/run_impl.h"
#include "vocab/voc.h"
#include "vocab/voc_undo.h"

namespace lumo {

namespace {

errcx& ec_of(runcx& r) { return *r.runcxerr; }

// Counts the redirects one evaluation follows as levels of nesting, so that a cycle of
// redirects ends with 1001 instead of running for ever.
class hop_count {
 public:
  explicit hop_count(runcx& r) : r_(r) {}
  ~hop_count() { r_.runcxdep -= n_; }
  hop_count(const hop_count&) = delete;
  hop_count& operator=(const hop_count&) = delete;
  void add() {
    run_enter_level(r_);
    ++n_;
  }

 private:
  runcx& r_;
  std::uint32_t n_ = 0;
};

// The value bytes of the entry `hit` names in the locked defining object, checked to lie
// inside it (a damaged record is 612).
bytes entry_value(runcx& r, const run_lock& def, const obj_hit& hit) {
  bytes rec(def.get(), def.size());
  if (!bytes_fit(rec.size(), hit.ofs, PROP_HEADER_SIZE))
    err_throw(ec_of(r), ERR_FAC_MORV, OBJ_ERR_BAD_RECORD);
  const std::uint16_t size = prop_size(rec.data() + hit.ofs);
  return rd_span(ec_of(r), OBJ_ERR_BAD_RECORD, rec, hit.ofs + PROP_HEADER_SIZE, size);
}

}  // namespace

bool run_push_cached(runcx& rcx, const obj_hit& hit, const std::uint8_t* entry) {
  if (!entry) return false;
  const std::uint16_t size = prop_size(entry);
  switch (hit.type) {
    case DAT_DEMAND:
    case DAT_CODE:
    case DAT_DSTRING:
    case DAT_REDIRECT: return false;
    // The common values without a detour through run_push_data (whose checks they pass).
    case DAT_NUMBER:
      if (size < 4) break;
      run_push_el(rcx, run_number_val(ld_i32(prop_value(entry))));
      return true;
    case DAT_OBJECT:
      if (size < 2) break;
      run_push_el(rcx, run_typed(DAT_OBJECT, ld_u16(prop_value(entry))));
      return true;
    case DAT_NIL:
    case DAT_TRUE: run_push_el(rcx, {hit.type, 0}); return true;
    default: break;
  }
  run_push_data(rcx, hit.type, bytes(prop_value(entry), size));
  return true;
}

// ---- calls ----

void run_call_function(runcx& rcx, mcmon fn, int argc) {
  run_lock code(*rcx.runcxmem, fn, run_lock::deferred);
  run_execute(rcx, code, 0, code.size(), MCMONINV, 0, argc);
}

void run_eval_prop(runcx& rcx, run_lock* caller, mcmon target, std::uint16_t prop, bool skip_own,
                   int argc, mcmon self) {
  if (target == MCMONINV) run_signal(rcx, RUN_ERR_NO_OBJECT);
  const std::uint8_t* entry;
  obj_hit hit = obj_find_prop_cached(*rcx.runcxmem, rcx.runcxpch, target, prop, skip_own, &entry);
  if (!run_push_cached(rcx, hit, entry))
    run_eval_hit(rcx, caller, target, prop, skip_own, argc, self, hit);
}

void run_eval_hit(runcx& rcx, run_lock* caller, mcmon target, std::uint16_t prop, bool skip_own,
                  int argc, mcmon self, obj_hit hit) {
  mcmcl& cl = *rcx.runcxmem;
  hop_count hops(rcx);
  bool demanded = false;
  for (;;) {
    if (!hit.ofs) {
      run_push_nil(rcx);
      return;
    }
    if (hit.type == DAT_DEMAND) {
      // The callback must store a real value; asking it twice means it did not.
      if (demanded || !rcx.runcxdmd) run_signal(rcx, RUN_ERR_DEMAND_LOOP);
      demanded = true;
      if (caller) caller->unlock();
      rcx.runcxdmd(rcx.runcxdmc, target, prop);
      if (caller) caller->relock();
      hit = obj_find_prop_cached(cl, rcx.runcxpch, target, prop, skip_own);
      continue;
    }

    run_lock def(cl, hit.obj);
    const bytes value = entry_value(rcx, def, hit);
    switch (hit.type) {
      case DAT_CODE: {
        const std::size_t ofs = static_cast<std::size_t>(value.data() - def.get());
        if (caller) caller->unlock();
        run_execute(rcx, def, ofs, value.size(), self, prop, argc);
        def.unlock();
        if (caller) caller->relock();
        return;
      }
      case DAT_DSTRING: {
        const bytes text = blk_checked(ec_of(rcx), LST_ERR_BAD_STRING, value).subspan(2);
        if (rcx.runcxprt && !text.empty())
          rcx.runcxprt(rcx.runcxprc, reinterpret_cast<const char*>(text.data()), text.size());
        return;
      }
      case DAT_REDIRECT: {
        // The same property of the named object, which becomes self; the arguments go along.
        const mcmon next = rd_u16(ec_of(rcx), OBJ_ERR_BAD_RECORD, value, 0);
        def.unlock();
        hops.add();
        if (next == MCMONINV) run_signal(rcx, RUN_ERR_NO_OBJECT);
        target = self = next;
        skip_own = false;
        hit = obj_find_prop_cached(cl, rcx.runcxpch, target, prop, false);
        continue;
      }
      default: run_push_data(rcx, hit.type, value); return;
    }
  }
}

void run_eval_data(runcx& rcx, mcmon obj, std::uint16_t prop) {
  if (obj == MCMONINV) run_signal(rcx, RUN_ERR_OBJECT);
  obj_hit hit = obj_find_prop_cached(*rcx.runcxmem, rcx.runcxpch, obj, prop, false);
  if (hit.ofs && (hit.type == DAT_CODE || hit.type == DAT_DSTRING))
    run_signal(rcx, RUN_ERR_SPECULATIVE);
}

// ---- objects made and unmade at run time ----

void run_new_object(runcx& rcx, run_lock* caller) {
  mcmcl& cl = *rcx.runcxmem;
  voccx* v = rcx.runcxvoc;
  mcmon sc = MCMONINV;
  if (run_top_type(rcx) != DAT_NIL) {
    sc = run_pop_object(rcx);
    const voc_obj* rec = v ? voc_objrec(*v, sc) : nullptr;
    if (rec && (rec->flags & OBJREC_DYNAMIC)) run_signal(rcx, RUN_ERR_BAD_SUPER);
  }
  const std::uint16_t nsc = sc == MCMONINV ? 0 : 1;
  const mcmon obj = obj_create(cl, nsc, RUN_NEW_PROP_SPACE, false);
  try {
    if (nsc) {
      mcm_lock_guard g(cl, obj);
      wr_u16(ec_of(rcx), OBJ_ERR_BAD_RECORD, g.span(), OBJ_HEADER_SIZE, sc);
      g.touch();
    }
    if (v) voc_undo_record_new(*v, obj);
  } catch (const err_signal&) {
    // Not logged, so not to be undone: the object must not outlive the failure.
    mcm_free(cl, obj);
    throw;
  }
  if (v) {
    const mcmon supers[1] = {sc};
    vociadd(*v, obj, MCMONINV, std::span<const mcmon>(supers, nsc),
            OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);
    if (nsc && rcx.runcxinh) rcx.runcxinh(rcx.runcxinc, obj);
  }
  run_eval_prop(rcx, caller, obj, PN_ON_NEW, false, 0, obj);
  run_push_object(rcx, obj);
}

void run_delete_object(runcx& rcx, run_lock* caller) {
  mcmcl& cl = *rcx.runcxmem;
  voccx* v = rcx.runcxvoc;
  const mcmon obj = run_pop_object(rcx);
  const voc_obj* rec = v && obj != MCMONINV ? voc_objrec(*v, obj) : nullptr;
  if (!rec || !(rec->flags & OBJREC_DYNAMIC)) run_signal(rcx, RUN_ERR_NOT_NEW);
  run_eval_prop(rcx, caller, obj, PN_ON_DELETE, false, 0, obj);
  voc_undo_record_delete(*v, obj);
  voc_delete_object_words(*v, obj);
  voc_free_object(*v, obj);
  mcm_free(cl, obj);
  voc_forget_object(*v, obj);
}

// ---- external functions ----

namespace {

// The first error a callback meets is kept and signalled once the external function has
// returned: an error must not unwind through code that was not built to pass it on.
template <typename T, typename F>
T guarded(runcx* r, T fallback, F f) noexcept {
  try {
    return f();
  } catch (const err_signal& e) {
    if (!r->runcxxerr) r->runcxxerr = std::make_unique<err_frame>(e.frame);
    return fallback;
  }
}

// What pop_string gives after a failure: an empty counted block.
constexpr std::uint8_t EMPTY_BLOCK[2] = {2, 0};

}  // namespace

const run_xcb RUN_XCB = {
    [](runcx* r) { return guarded(r, 0, [&] { return static_cast<int>(run_top_type(*r)); }); },
    [](runcx* r) { return guarded(r, std::int32_t{0}, [&] { return run_pop_number(*r); }); },
    [](runcx* r) {
      return guarded(r, static_cast<const std::uint8_t*>(EMPTY_BLOCK),
                     [&] { return run_block(*r, run_pop_string(*r)).data(); });
    },
    [](runcx* r) {
      guarded(r, 0, [&] {
        run_pop(*r);
        return 0;
      });
    },
    [](runcx* r, std::int32_t n) {
      guarded(r, 0, [&] {
        run_push_number(*r, n);
        return 0;
      });
    },
    [](runcx* r, const std::uint8_t* text) {
      guarded(r, 0, [&] {
        // The text follows the length field of a block that reserve_string made.
        const std::uint8_t* blk = text - 2;
        if (text < r->runcxheap + 2 || blk >= r->runcxheap + r->runcxhp)
          run_signal(*r, RUN_ERR_INVALID);
        const run_val e{DAT_STRING, static_cast<std::uint32_t>(blk - r->runcxheap)};
        run_block(*r, e);
        run_push_element(*r, e);
        return 0;
      });
    },
    [](runcx* r, const char* text) {
      guarded(r, 0, [&] {
        run_push_string(*r, bytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
        return 0;
      });
    },
    [](runcx* r, std::size_t len) {
      return guarded(r, static_cast<std::uint8_t*>(nullptr), [&] {
        if (len + 2 > LST_MAX_BLOCK) run_signal(*r, ERR_HEAP_OVERFLOW);
        std::uint8_t* dst = run_heap_reserve(*r, len + 2);
        st_u16(dst, static_cast<std::uint16_t>(len + 2));
        r->runcxhp += static_cast<std::uint32_t>(len + 2);
        return dst + 2;
      });
    },
    [](runcx* r, int type) {
      guarded(r, 0, [&] {
        run_push_element(*r, run_val{static_cast<std::uint32_t>(type), 0});
        return 0;
      });
    },
};

void run_call_external(runcx& rcx, std::uint16_t index, int argc) {
  errcx& ec = ec_of(rcx);
  if (index >= rcx.runcxext.size())
    err_throw_args(ec, RUN_ERR_XFN_LOAD, ERR_FAC_MORV, {err_save_string(ec, "")});
  fio_xfn& x = rcx.runcxext[index];
  const std::size_t name_len = strnlen(x.name, sizeof x.name);
  const std::string name(x.name, name_len);
  if (!x.entry) {
    x.entry = rcx.runcxxld ? rcx.runcxxld(rcx.runcxxlc, name.c_str())
                           : os_load_external(name, rcx.runcxxdir);
    if (!x.entry) err_throw_args(ec, RUN_ERR_XFN_LOAD, ERR_FAC_MORV, {err_save_string(ec, name)});
  }
  run_xcx cx{&rcx, &RUN_XCB, argc};
  rcx.runcxxerr.reset();
  const int result = x.entry(&cx);
  if (rcx.runcxxerr) {
    err_signal pending(*rcx.runcxxerr);
    rcx.runcxxerr.reset();
    throw pending;
  }
  if (result != 0) err_throw_args(ec, RUN_ERR_XFN_RUN, ERR_FAC_MORV, {err_save_string(ec, name)});
}

}  // namespace lumo
