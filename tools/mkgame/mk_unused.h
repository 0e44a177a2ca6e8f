// mk_unused: the warning about a property that objects set but nothing ever evaluates (most
// often a misspelt name: "descripton" is set, "description" is what the library reads).
//
// A property counts as used when the run-time evaluates it (the fixed properties) or when the
// program names it anywhere it can be evaluated by: in code (`obj.p`, `self.p`, `super.p`,
// `pass p`, hand-written byte code), as a pointer (`prop p`), in a template, as the target of
// `same_as` or in a `format` declaration. A property that a library file (one reached through
// an include directory) sets is part of what the library offers: neither the library's nor a
// game's setting of it is reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mk_diag.h"
#include "mk_sema.h"

namespace lumo {

// Warns once per property, at its first setting, and suggests the nearest used or library name
// when one is close. `library[i]` is true for the file with index i that belongs to
// the library.
void mk_warn_unused(const mk_model& model, const std::vector<bool>& library, mk_diags& diags);

// The number of single-character insertions, deletions, substitutions and swaps of adjacent
// characters that turn `a` into `b`.
std::size_t mk_edit_distance(std::string_view a, std::string_view b);

}  // namespace lumo
