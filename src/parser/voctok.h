// voctok: reading a line for the parser, splitting it into tokens, and giving each token its
// word classes from the vocabulary; the unknown-word dialogue with its "oops" correction.
//
// Token list (the contract every later stage of the parser relies on):
//   - Tokens are terminated texts stored one after another in a text buffer, in line order;
//     `ref[i]` is the start of token i, and the reference after the last token is an empty
//     text (a NUL byte in the buffer). A list is walked until that empty text.
//   - The first byte tells the kind: a lower-case letter, "'", "-" or a byte of 128 or above is
//     a word (folded to lower case when typed); a digit a number (as typed); "." a sentence end
//     (from ".", "!", "?", ";" or "then"); "," a separator (from ",", ":" or "and"); an
//     upper-case letter a special word, one letter standing for the word (VOC_SW_*); "\"" a
//     quoted string: the marker, then a string value (u16 length counting itself, then the
//     text with every backslash doubled). A string's length bytes may be 0, so string tokens
//     are measured with voc_token_size, never with strlen.
//   - Tokens of one list are consecutive in the buffer, so a phrase from token a to token b is
//     walked with voc_next_token.
//   - Word classes (WC_*) are kept in a parallel array, one 32-bit set per token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "parser/vocio.h"

namespace lumo {

struct voccx;

// Word classes.
constexpr std::uint32_t WC_ARTICLE = 0x01;
constexpr std::uint32_t WC_ADJECTIVE = 0x02;
constexpr std::uint32_t WC_NOUN = 0x04;  // a noun, or a plural
constexpr std::uint32_t WC_PREP = 0x08;
constexpr std::uint32_t WC_VERB = 0x10;
constexpr std::uint32_t WC_SPECIAL = 0x20;  // special word, number, string, "." or ","
constexpr std::uint32_t WC_PLURAL = 0x40;
constexpr std::uint32_t WC_UNKNOWN = 0x80;  // a word the vocabulary does not know

// Special-word codes (the token text of a special word).
constexpr char VOC_SW_OF = 'O';  // never replaces a word; recognised by voc_is_special
constexpr char VOC_SW_AND = ',';
constexpr char VOC_SW_THEN = '.';
constexpr char VOC_SW_ALL = 'A';
constexpr char VOC_SW_BOTH = 'B';
constexpr char VOC_SW_BUT = 'X';
constexpr char VOC_SW_ONE = 'N';   // only in answers to a which-one question
constexpr char VOC_SW_ONES = 'P';  // the same
constexpr char VOC_SW_IT = 'I';
constexpr char VOC_SW_THEM = 'T';
constexpr char VOC_SW_HIM = 'M';
constexpr char VOC_SW_HER = 'R';
constexpr char VOC_SW_ANY = 'Y';

// Prompt kinds: what a line read by the parser answers.
constexpr int VOC_PROMPT_COMMAND = 0;
constexpr int VOC_PROMPT_UNKNOWN = 1;  // after an unknown word
constexpr int VOC_PROMPT_WHICH = 2;    // a which-one question
constexpr int VOC_PROMPT_DOBJ = 3;     // a what-object question for a direct object
constexpr int VOC_PROMPT_IOBJ = 4;     // ... for an indirect object

constexpr std::size_t VOC_TOKBUF_SIZE = 256;  // token text of a command
constexpr std::size_t VOC_TOKREF_SIZE = 128;  // references: 127 tokens and the final one
constexpr std::size_t VOC_LINE_SIZE = 128;    // a line read, terminator included
constexpr std::size_t VOC_OOPS_SIZE = 200;    // a command rebuilt by "oops"

// Where a token list is stored: `text_size` bytes of token text and `ref_size` references
// (room for ref_size - 1 tokens). A view may start inside a bigger list (a sentence of a
// line); rebuilding the list (after "oops") writes from the view's start.
struct voc_tokbuf {
  char* text = nullptr;
  std::size_t text_size = 0;
  char** ref = nullptr;
  std::size_t ref_size = 0;
};

// A token list of the command parser's size with its classes.
struct voc_toklist {
  char text[VOC_TOKBUF_SIZE] = {};
  char* ref[VOC_TOKREF_SIZE] = {};
  std::uint32_t cls[VOC_TOKREF_SIZE] = {};
  voc_tokbuf buf() { return {text, sizeof text, ref, VOC_TOKREF_SIZE}; }
};

// ---- tokens ----

inline bool voc_tok_end(const char* tok) { return tok[0] == 0; }
inline bool voc_tok_string(const char* tok) { return tok[0] == '"'; }
inline bool voc_tok_number(const char* tok) { return tok[0] >= '0' && tok[0] <= '9'; }
// True for the one-letter token `code` (a special word, "." or ",").
inline bool voc_tok_is(const char* tok, char code) { return tok[0] == code && tok[1] == 0; }
// The bytes of a token before its terminator.
std::size_t voc_token_size(const char* tok);
// The token stored after `tok`.
inline const char* voc_next_token(const char* tok) { return tok + voc_token_size(tok) + 1; }
// A string token's string value (length field included).
bytes voc_token_string(const char* tok);
// The value of a number token's leading digits (saturating).
std::int32_t voc_token_number(const char* tok);
// Writes the token as it could be typed again (a string between quotes, backslashes single)
// into `out` of `size` bytes, terminated; returns the length, 0 when it does not fit.
std::size_t voc_token_text(const char* tok, char* out, std::size_t size);
// The number of tokens of a list.
std::size_t voc_token_count(char* const* toks);

// ---- special words ----

// Whether `text` is a special word with `code` by the current table: the game's (the same
// bytes) when it has one, else the built-in one (the first six characters).
bool voc_is_special(const voccx& cx, const char* text, char code);
// The text of the first entry with `code` in the game's table, empty without one.
std::string_view voc_special_word(const voccx& cx, char code);
// The text the parser prints for the "of" word: the game's, else "of".
std::string_view voc_of_word(const voccx& cx);

// ---- reading and tokenizing ----

// Reads one line of prompt kind `kind` into `buf` (`size` bytes): the game's `prompt_fn` or
// the parser's ">" prompt, the line reader, "$$ABEND" (any case) ending the program, the
// game's `after_read_fn`. A line longer than `size` - 1 bytes is not taken: a note says so
// and the prompt comes again. Errors: 1017 at end of input; whatever the game's hooks signal.
void voc_read_line(vocio& io, char* buf, std::size_t size, int kind);

// Splits the terminated `line` into tokens in `tb`; `fold` folds words to lower case (on for
// what the player typed), `one_ones` lets "one" and "ones" become special words (answers to a
// which-one question). Returns the number of tokens, or -1 after message 1 for a punctuation
// mark it does not know. A token that does not fit the buffer ends the list (with the rest of
// the line), as a line longer than its buffer is cut.
int voc_tokenize(vocio& io, const char* line, voc_tokbuf& tb, bool fold, bool one_ones);

// The classes of one token by the vocabulary, without WC_UNKNOWN.
std::uint32_t voc_token_classes(const voccx& cx, const char* tok);

// Classifies the tokens of `tb` into `classes` (tb.ref_size entries; the entry of the final
// empty text gets 0) and sets `unknown_count` to the number of unknown words. When
// `unknown_count` was already 1 or more, the first unknown word starts the dialogue: message
// 2, an answer read with prompt kind 1; "oops word" (or "o word") rebuilds the list with the
// correction in `tb` and classifies it afresh, any other answer is a new command, copied as
// typed to `cmd` (`cmd_size` bytes) with `redo_cmd` set. Returns 0 when every token is
// classified, 1 when the command is abandoned or replaced. Errors: those of voc_read_line.
int voc_classify(vocio& io, voc_tokbuf& tb, std::uint32_t* classes, char* cmd,
                 std::size_t cmd_size);

}  // namespace lumo
