// exe: fuses, daemons and notifiers.
#include "exec/exe.h"

#include "errors/err.h"
#include "objects/lst.h"
#include "objects/obj.h"

namespace lumo {

namespace {

[[noreturn]] void fail(voccx& cx, int number) { err_throw(*cx.voccxerr, ERR_FAC_MORV, number); }

bool in_use(const voc_slot& s) { return s.owner != MCMONINV; }

// Arguments match when their types do and so do the bytes of the type's data: all four of a
// number, the two of an object, function or property number, none of nil or true. A slot never
// holds a string or list, so those match nothing.
bool same_arg(const voc_slot& s, const run_val& a) {
  if (s.argtyp != a.type) return false;
  switch (a.type) {
    case DAT_NUMBER: return static_cast<std::uint32_t>(s.argval) == a.v;
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR:
    case DAT_SYNONYM:
    case DAT_REDIRECT:
      return static_cast<std::uint16_t>(s.argval) == static_cast<std::uint16_t>(a.v);
    case DAT_STRING:
    case DAT_LIST: return false;
    default: return true;
  }
}

// One turn less. A count below zero keeps going down (it never expires); at the bottom of the
// 32-bit range it wraps, as 32-bit arithmetic does, rather than overflowing.
bool count_down(voc_slot& s) {
  s.turns = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.turns) - 1u);
  return s.turns == 0;
}

// Runs one entry: 'exit' ends that entry alone.
template <class F>
void run_entry(F&& f) {
  try {
    f();
  } catch (const err_signal& e) {
    if (e.number() != RUN_ERR_EXIT) throw;
  }
}

void free_slot(voccx& cx, int table, std::size_t idx) {
  exe_undo_slot(cx, table, idx);
  exe_table(cx, table)[idx].owner = MCMONINV;
}

// An invocation that an error unwinds leaves the stack and frame pointers inside its dead
// frame. The run carries on after 'exit', so for that error they are put back where they were
// before the entry, its argument and frame dropped; any other error passes on as it is, to a
// caller that resets the stack.
template <class F>
void run_keeping_frame(runcx& rcx, F&& f) {
  run_val* sp = rcx.runcxsp;
  run_val* bp = rcx.runcxbp;
  try {
    f();
  } catch (const err_signal& e) {
    if (e.number() == RUN_ERR_EXIT) {
      rcx.runcxsp = sp;
      rcx.runcxbp = bp;
    }
    throw;
  }
}

void run_fn(void* ctx, mcmon fn, const run_val& arg) {
  runcx& rcx = *static_cast<runcx*>(ctx);
  run_keeping_frame(rcx, [&] {
    run_push_element(rcx, arg);
    run_call_function(rcx, fn, 1);
  });
}

void run_prop(void* ctx, mcmon obj, std::uint16_t prop) {
  runcx& rcx = *static_cast<runcx*>(ctx);
  run_keeping_frame(rcx, [&] { run_eval_prop(rcx, nullptr, obj, prop, false, 0, obj); });
}

}  // namespace

exe_calls exe_run_calls(runcx& rcx) { return {&rcx, run_fn, run_prop}; }

void exe_set_slot(voccx& cx, int table, mcmon owner, std::uint16_t prop, std::int32_t turns,
                  const run_val* arg) {
  int full;
  switch (table) {
    case EXE_DAEMONS: full = EXE_ERR_TOO_MANY_DAEMONS; break;
    case EXE_FUSES: full = EXE_ERR_TOO_MANY_FUSES; break;
    case EXE_NOTIFIERS: full = EXE_ERR_TOO_MANY_NOTIFIERS; break;
    default: fail(cx, EXE_ERR_SET_TABLE);
  }
  std::span<voc_slot> t = exe_table(cx, table);
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (in_use(t[i])) continue;
    exe_undo_slot(cx, table, i);
    voc_slot& s = t[i];
    s.owner = owner;
    if (arg) {
      s.argtyp = static_cast<std::uint8_t>(arg->type);
      s.argval = static_cast<std::int32_t>(arg->v);
    }
    s.prop = prop;
    s.turns = turns;
    return;
  }
  fail(cx, full);
}

voc_slot* exe_find_slot(voccx& cx, int table, mcmon owner, std::uint16_t prop, const run_val* arg) {
  for (voc_slot& s : exe_table(cx, table))
    if (in_use(s) && s.owner == owner && s.prop == prop && (!arg || same_arg(s, *arg))) return &s;
  return nullptr;
}

void exe_remove_slot(voccx& cx, int table, mcmon owner, std::uint16_t prop, const run_val* arg) {
  if (table != EXE_DAEMONS && table != EXE_FUSES && table != EXE_NOTIFIERS)
    fail(cx, EXE_ERR_REMOVE_TABLE);
  voc_slot* s = exe_find_slot(cx, table, owner, prop, arg);
  if (s) free_slot(cx, table, static_cast<std::size_t>(s - exe_table(cx, table).data()));
}

void exe_advance_turns(voccx& cx, const exe_calls& calls, std::int32_t turns, bool run) {
  for (std::int32_t t = 0; t < turns; ++t) {
    bool counted = false, expired = false;
    auto count = [&](int table, bool every_turn_stays) {
      std::span<voc_slot> tab = exe_table(cx, table);
      for (std::size_t i = 0; i < tab.size(); ++i) {
        voc_slot& s = tab[i];
        if (!in_use(s) || s.turns == 0 || (every_turn_stays && s.turns == EXE_EVERY_TURN)) continue;
        exe_undo_slot(cx, table, i);
        counted = true;
        expired = count_down(s) || expired;
      }
    };
    count(EXE_NOTIFIERS, true);
    count(EXE_FUSES, false);
    if (expired) {
      if (!run)
        exe_run_fuses(cx, calls, false);
      else if (t + 1 < turns)
        exe_run_fuses(cx, calls, true);
    } else if (!counted) {
      break;  // nothing counts down, so the remaining turns would change nothing
    }
  }
}

bool exe_run_fuses(voccx& cx, const exe_calls& calls, bool run) {
  bool any = false;
  std::span<voc_slot> fuses = exe_table(cx, EXE_FUSES);
  for (std::size_t i = 0; i < fuses.size(); ++i) {
    if (!in_use(fuses[i]) || fuses[i].turns != 0) continue;
    any = true;
    voc_slot s = fuses[i];
    // Freed before it runs, so the code may set a new fuse in the same slot.
    free_slot(cx, EXE_FUSES, i);
    if (run) run_entry([&] { calls.call_fn(calls.ctx, s.owner, exe_slot_arg(s)); });
  }
  std::span<voc_slot> notes = exe_table(cx, EXE_NOTIFIERS);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!in_use(notes[i]) || notes[i].turns != 0) continue;
    any = true;
    voc_slot s = notes[i];
    free_slot(cx, EXE_NOTIFIERS, i);
    if (run) run_entry([&] { calls.eval_prop(calls.ctx, s.owner, s.prop); });
  }
  return any;
}

void exe_run_daemons(voccx& cx, const exe_calls& calls) {
  std::span<voc_slot> daemons = exe_table(cx, EXE_DAEMONS);
  for (std::size_t i = 0; i < daemons.size(); ++i) {
    if (!in_use(daemons[i])) continue;
    voc_slot s = daemons[i];
    run_entry([&] { calls.call_fn(calls.ctx, s.owner, exe_slot_arg(s)); });
  }
  std::span<voc_slot> notes = exe_table(cx, EXE_NOTIFIERS);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!in_use(notes[i]) || notes[i].turns != EXE_EVERY_TURN) continue;
    voc_slot s = notes[i];
    run_entry([&] { calls.eval_prop(calls.ctx, s.owner, s.prop); });
  }
}

void exe_clear(voccx& cx) {
  for (int table : {EXE_DAEMONS, EXE_FUSES, EXE_NOTIFIERS})
    for (voc_slot& s : exe_table(cx, table)) s.owner = MCMONINV;
}

}  // namespace lumo
