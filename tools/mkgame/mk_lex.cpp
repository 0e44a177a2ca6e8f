// mk_lex: the scanner.
#include "mk_lex.h"

#include <array>

namespace lumo {

namespace {

// Cuts a source text into tokens in one forward pass. The loop in run skips blanks and comments,
// notes the position, then picks the branch for a name, number, string or punctuation from the
// next character. The scanner's methods share one index, line and column, which move only through
// advance and so stay in step. A mistake leaves as a thrown mk_error, so the caller gets either a
// complete list closed by an end token or no list.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
// Gives -1 for a character that is no hex digit, so callers test the sign before using the value;
// 'b' gives 11.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Longest first, so that the scanner can take the first that matches.
constexpr std::array<std::string_view, 20> MULTI = {
    "<<=", ">>=", "...", "==", "!=", "<=", ">=", "<<", ">>", "+=",
    "-=",  "*=",  "/=",  "%=", "&=", "|=", "^=", "++", "--", "->"};
// '!' is absent because it is accepted only as part of "!=", which punct tries first.
constexpr std::string_view SINGLE = "{}()[];,.:?=<>+-*/%&|^~";

// 65533 bytes: with the two length bytes the block comes to 65535, the most that 16 bits can
// count.
constexpr std::size_t MAX_STRING = 0xFFFF - 2;

class scanner {
 public:
  scanner(std::string_view src, std::uint32_t file) : s_(src), file_(file) {}

  std::vector<mk_token> run() {
    std::vector<mk_token> out;
    for (;;) {
      skip_blanks();
      mk_token t;
      t.pos = here();
      if (i_ >= s_.size()) {
        // The token is still as constructed, and mk_token's default kind is end.
        out.push_back(t);
        return out;
      }
      const char c = s_[i_];
      if (is_name_start(c)) {
        const std::size_t b = i_;
        while (i_ < s_.size() && is_name_char(s_[i_])) advance();
        t.kind = mk_tk::name;
        t.text = s_.substr(b, i_ - b);
      } else if (is_digit(c)) {
        number(t);
      } else if (c == '"') {
        string(t);
      } else {
        punct(t);
      }
      out.push_back(std::move(t));
    }
  }

 private:
  mk_pos here() const { return mk_pos{file_, line_, col_}; }

  // Needs i_ to be inside the text, since it reads s_[i_] unchecked. Columns count bytes, so a tab
  // adds one and a two-byte UTF-8 character adds two.
  void advance() {
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 1;
    } else {
      ++col_;
    }
    ++i_;
  }

  void skip_blanks() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        advance();
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') advance();
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        const mk_pos start = here();
        advance();
        advance();
        for (;;) {
          if (i_ >= s_.size()) throw mk_error(start, "unterminated comment");
          if (s_[i_] == '*' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
            advance();
            advance();
            break;
          }
          advance();
        }
      } else {
        return;
      }
    }
  }

  void number(mk_token& t) {
    t.kind = mk_tk::number;
    const std::size_t b = i_;
    std::uint64_t v = 0;
    bool too_big = false;
    if (s_[i_] == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
      advance();
      advance();
      if (i_ >= s_.size() || hex_value(s_[i_]) < 0)
        throw mk_error(t.pos, "hexadecimal number without digits");
      while (i_ < s_.size() && hex_value(s_[i_]) >= 0) {
        v = v * 16 + static_cast<std::uint64_t>(hex_value(s_[i_]));
        // The flag sticks once v passes 32 bits. A long run of digits may later wrap the 64-bit v
        // to a small value, and the number is still refused.
        too_big |= v > 0xFFFFFFFFu;
        advance();
      }
    } else {
      while (i_ < s_.size() && is_digit(s_[i_])) {
        v = v * 10 + static_cast<std::uint64_t>(s_[i_] - '0');
        too_big |= v > 0xFFFFFFFFu;
        advance();
      }
    }
    // For "12ab" the message shows '12a', up to the first character that does not belong.
    if (i_ < s_.size() && is_name_char(s_[i_]))
      throw mk_error(t.pos, "malformed number '" + std::string(s_.substr(b, i_ - b + 1)) + "'");
    if (too_big) throw mk_error(t.pos, "number too large");
    t.num = v;
    t.text = s_.substr(b, i_ - b);
  }

  void string(mk_token& t) {
    t.kind = mk_tk::string;
    advance();  // the opening quote
    const std::size_t b = i_;
    for (;;) {
      if (i_ >= s_.size()) throw mk_error(t.pos, "unterminated string");
      const char c = s_[i_];
      if (c == '"') break;
      advance();
      // Stepping over the escaped character lets \" stay in the string, while in \\" the second
      // backslash is used up and the quote closes it.
      if (c == '\\') {
        if (i_ >= s_.size()) throw mk_error(t.pos, "unterminated string");
        advance();
      }
    }
    t.text = s_.substr(b, i_ - b);
    // A string is stored as a counted block: two bytes of length, which count themselves.
    if (t.text.size() > MAX_STRING)
      throw mk_error(t.pos, "string longer than " + std::to_string(MAX_STRING) + " bytes");
    advance();  // the closing quote
  }

  void punct(mk_token& t) {
    t.kind = mk_tk::punct;
    for (std::string_view m : MULTI) {
      // Near the end of the text substr returns a shorter piece, which simply fails to match.
      if (s_.substr(i_, m.size()) == m) {
        t.text = m;
        for (std::size_t k = 0; k < m.size(); ++k) advance();
        return;
      }
    }
    const char c = s_[i_];
    if (SINGLE.find(c) == std::string_view::npos) {
      // Where char is signed, a byte such as 0xC3 would be negative; the cast makes it show as
      // "byte 195".
      const auto u = static_cast<unsigned char>(c);
      std::string shown =
          (u >= 32 && u < 127) ? std::string{'\'', c, '\''} : "byte " + std::to_string(u);
      std::string hint = c == '!' ? " (write 'not' for logical negation)" : "";
      throw mk_error(t.pos, "unexpected character " + shown + hint);
    }
    t.text = std::string(1, c);
    advance();
  }

  std::string_view s_;
  std::uint32_t file_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1, col_ = 1;
};

}  // namespace

std::vector<mk_token> mk_lex(std::string_view src, std::uint32_t file) {
  return scanner(src, file).run();
}

std::string mk_token_desc(const mk_token& t) {
  switch (t.kind) {
    case mk_tk::end: return "end of file";
    case mk_tk::name: return "'" + t.text + "'";
    case mk_tk::number: return "number " + t.text;
    case mk_tk::string: return "a string";
    case mk_tk::punct: return "'" + t.text + "'";
  }
  return "?";
}

}  // namespace lumo
