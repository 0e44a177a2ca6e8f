// run_heap: the heap's marks of well-formed lists, which let the interpreter's list operations
// skip the walks that check a list, and its memory of the last list element found.
//
// A list block in the heap is marked when it is known to be well formed (lst_well_formed): a
// list that enters the heap from outside (a game file, byte code, a built-in's result) is
// checked once as it is committed; one that the interpreter's own operations build from marked
// lists and sound elements (val_element_sound) is well formed by construction. A mark belongs
// to a block's start offset. Every write of heap bytes clears the marks it covers, and
// compaction moves them with their blocks, so a mark always describes the bytes now at its
// offset: a stale or damaged reference that lands on a marked offset reads a well-formed list,
// and one that lands anywhere else finds no mark and is checked as before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "vm/run.h"

namespace lumo {

// One bit per heap offset that starts a list block known to be well formed; a bound below
// which every set bit lies, so that writes above the last mark need not clear anything; and
// the element that run_list_offset found last, valid only while its block keeps its mark.
struct heap_marks {
  std::uint64_t bits[LST_MAX_BLOCK / 64 + 1] = {};
  std::uint32_t high = 0;
  bool found = false;
  std::uint32_t found_blk = 0;
  std::int32_t found_index = 0;
  std::uint32_t found_at = 0;
};

// Whether `e` is a list element whose block is marked well formed.
bool run_list_checked(const runcx& rcx, const run_val& e);

// run_heap_commit for a list block that the caller built: marked when `formed` says that it is
// well formed by construction, left unmarked (and unchecked) otherwise.
run_val run_heap_commit_list(runcx& rcx, bool formed);

// Appends `v` to the list in the stack element `slot` (a local variable) where the list lies,
// when nothing can see the change: the list is marked, ends at the heap top with room above
// it, and no other element of the stack refers to it (nor can anything outside the stack:
// lists held by objects and inside lists are copies). `v`, when a list, must be marked too.
// False, changing nothing, otherwise; the caller then makes the new list as always.
bool run_list_append_in_place(runcx& rcx, run_val* slot, const run_val& v);

// The offset within `blk` (the block of list element `list`) of element `index`, as
// lst_element_offset gives it and with its errors. A marked list is stepped without checks,
// from the element found last when that lies in the same list at or before `index`.
std::size_t run_list_offset(runcx& rcx, const run_val& list, bytes blk, std::int32_t index);

}  // namespace lumo
