// mk_lex: splits one source text into tokens.
//
// Tokens are names (letters, digits and "_", not starting with a digit; reserved words are
// names too, told apart by the parser), numbers (decimal or 0x hexadecimal), strings and
// punctuation. A string's text is kept exactly as written between its quotes: a backslash
// and the character after it stay in the text (the output formatter reads them), and only
// keep a quote from ending the string. Comments run from "//" to the end of the line or from
// "/*" to "*/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mk_diag.h"

namespace lumo {

enum class mk_tk : std::uint8_t { end, name, number, string, punct };

struct mk_token {
  mk_tk kind = mk_tk::end;
  std::string text;       // name, punctuation, or the string's content
  std::uint64_t num = 0;  // number value (at most 0xFFFFFFFF)
  mk_pos pos;
};

// The tokens of `src` (file index `file` for positions), ended by an `end` token. Throws
// mk_error for an unterminated string or comment, a malformed number or a stray character.
std::vector<mk_token> mk_lex(std::string_view src, std::uint32_t file);

// Text for messages: "name 'x'", "string", "'+'", "end of file".
std::string mk_token_desc(const mk_token& t);

}  // namespace lumo
