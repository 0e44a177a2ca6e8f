// mk_parse: builds the syntax tree of one source file from its tokens.
//
// `include` declarations stay in the tree as they were written; the compiler driver reads the
// named files and splices their declarations in. The first syntax error ends the parse
// (mk_error with its position).
#pragma once

#include <string_view>
#include <vector>

#include "mk_ast.h"
#include "mk_lex.h"

namespace lumo {

// The declarations of one file.
std::vector<mk_decl> mk_parse(const std::vector<mk_token>& tokens);

// True for the words that cannot be used as names.
bool mk_is_reserved(std::string_view word);

}  // namespace lumo
