// vocmsg: the parser's messages. Every complaint and question of the parser is a numbered
// message with a default text; the game may replace the text through its `parse_error_fn`
// (told the number and default text) or its `parse_error_param_fn` (told the parameters too).
// A text is a format: "%c", "%d" and "%s" take the message's arguments in order, "%%" is a
// percent sign, and every other byte (formatter escapes and format strings included) goes to
// the formatter as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "parser/vocio.h"

namespace lumo {

constexpr std::size_t VOC_MSG_SIZE = 400;   // a message as printed, terminator included

// One argument of a message: a character ("%c"), a number ("%d") or a text ("%s").
struct voc_arg {
  enum class kind : std::uint8_t { chr, num, str };
  kind k = kind::str;
  char c = 0;
  std::int32_t n = 0;
  const char* s = "";

  voc_arg(char ch) : k(kind::chr), c(ch) {}
  voc_arg(int num) : k(kind::num), n(num) {}
  voc_arg(const char* text) : k(kind::str), s(text ? text : "") {}
};

// The default text of message `num`, or null for a number the parser does not use.
const char* voc_msg_default(int num);
// The other wording of message 19, used where the sentence parser tried a verb's second word.
inline constexpr const char* VOC_MSG_19_THAT =
    "There are words after your command that I couldn't use.";

// Prints message `num` (default text `fmt`, or voc_msg_default when not given) with `args`,
// unless unknown words are pending (`unknown_count` 1 or more), while the parser keeps quiet.
void voc_msg(vocio& io, int num, std::initializer_list<voc_arg> args = {});
void voc_msg(vocio& io, int num, const char* fmt, std::initializer_list<voc_arg> args);
// The same whatever `unknown_count` says (the questions for missing objects).
void voc_msg_always(vocio& io, int num, std::initializer_list<voc_arg> args = {});
void voc_msg_always(vocio& io, int num, const char* fmt, std::initializer_list<voc_arg> args);

// Formats `fmt` with `args` into `out` (`size` bytes, terminator included), cutting the result
// where it would not fit (never in the middle of an escape's backslash pair). Returns the
// length written.
std::size_t voc_msg_format(char* out, std::size_t size, const char* fmt,
                           std::span<const voc_arg> args);

}  // namespace lumo
