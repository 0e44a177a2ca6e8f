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

constexpr std::size_t VOC_MSG_SIZE = 400;  // a message as printed, terminator included

// The parser's messages by number (the number is what the game's parse_error_fn and
// parse_error_param_fn are told); the comments give the default texts.
enum voc_msg_num : int {
  VOC_MSG_PUNCTUATION = 1,            // "I don't understand the punctuation "%c"."
  VOC_MSG_UNKNOWN_WORD = 2,           // "I don't know the word "%s"."
  VOC_MSG_WORD_TOO_MANY = 3,          // "The word "%s" refers to too many objects."
  VOC_MSG_AFTER_ALL_OF = 4,           // "I think you left something out after "all of"."
  VOC_MSG_AFTER_BOTH_OF = 5,          // "There's something missing after "both of"."
  VOC_MSG_NOUN_AFTER_OF = 6,          // "I expected a noun after "of"."
  VOC_MSG_ARTICLE_ALONE = 7,          // "An article must be followed by a noun."
  VOC_MSG_NONE_HERE = 9,              // "I don't see any %s here."
  VOC_MSG_TOO_MANY_WITH = 10,         // "You're referring to too many objects with "%s"."
  VOC_MSG_TOO_MANY = 11,              // "You're referring to too many objects."
  VOC_MSG_ONE_ACTOR = 12,             // "You can only speak to one person at a time."
  VOC_MSG_UNKNOWN_REF_WITH = 13,      // "I don't know what you're referring to with '%s'."
  VOC_MSG_UNKNOWN_REF = 14,           // "I don't know what you're referring to."
  VOC_MSG_UNSEEN_REF = 15,            // "I don't see what you're referring to."
  VOC_MSG_NOT_HERE = 16,              // "I don't see that here."
  VOC_MSG_NO_VERB = 17,               // "There's no verb in that sentence!"
  VOC_MSG_NOT_UNDERSTOOD = 18,        // "I don't understand that sentence."
  VOC_MSG_UNUSED_WORDS = 19,          // "There are words after your command I couldn't use."
  VOC_MSG_WORD_MISUSED = 20,          // "I don't know how to use the word "%s" like that."
  VOC_MSG_EXTRA_WORDS = 21,           // "There appear to be extra words after your command."
  VOC_MSG_NO_ACTION = 23,             // "internal error: verb has no action, doAction, or ioAction"
  VOC_MSG_NOT_RECOGNISED = 24,        // "I don't recognize that sentence."
  VOC_MSG_MANY_IOBJS = 25,            // "You can't use multiple indirect objects."
  VOC_MSG_NOTHING_TO_REPEAT = 26,     // "There's no command to repeat."
  VOC_MSG_CANNOT_REPEAT = 27,         // "You can't repeat that command."
  VOC_MSG_MANY_DOBJS = 28,            // "You can't use multiple objects with this command."
  VOC_MSG_AFTER_ANY_OF = 29,          // "I think you left something out after "any of"."
  VOC_MSG_ONLY_SEE = 30,              // "I only see %d of those."
  VOC_MSG_CANNOT_TALK = 31,           // "You can't talk to that."
  VOC_MSG_PREPARSE_LIST = 32,         // "Internal game error: preparseCmd returned an invalid list"
  VOC_MSG_PREPARSE_TOO_LONG = 33,     // "Internal game error: preparseCmd command too long"
  VOC_MSG_PREPARSE_LOOP = 34,         // "Internal game error: preparseCmd loop"
  VOC_MSG_TRY_AGAIN = 100,            // "Let's try it again: "
  VOC_MSG_WHICH = 101,                // "Which %s do you mean, "
  VOC_MSG_WHICH_COMMA = 102,          // ", "
  VOC_MSG_WHICH_OR = 103,             // "or "
  VOC_MSG_WHICH_END = 104,            // "?"
  VOC_MSG_NO_HANDLER = 110,           // "I don't know how to "
  VOC_MSG_NO_HANDLER_DOBJ = 111,      // " "
  VOC_MSG_NO_HANDLER_ANYTHING = 112,  // " anything "
  VOC_MSG_NO_HANDLER_TO = 113,        // "to"
  VOC_MSG_NO_HANDLER_IOBJ = 114,      // " "
  VOC_MSG_NO_HANDLER_END = 115,       // "."
  VOC_MSG_PREFIX_COLON = 120,         // ": "
  VOC_MSG_DEFAULT_OPEN = 130,         // "("
  VOC_MSG_DEFAULT_CLOSE = 131,        // ")"
  VOC_MSG_DEFAULT_SPACE = 132,        // " "
  VOC_MSG_ASK_DOBJ = 140,             // "What do you want to "
  VOC_MSG_ASK_IT = 141,               // " it "
  VOC_MSG_ASK_TO = 142,               // "to"
  VOC_MSG_ASK_END = 143,              // "?"
  VOC_MSG_ASK_THEM = 144,             // " them "
  VOC_MSG_ASK_HIM = 145,              // " him "
  VOC_MSG_ASK_HER = 146,              // " her "
  VOC_MSG_ASK_HIM_OR_HER = 147,       // " them "
  VOC_MSG_ASK_IOBJ = 148,             // "What do you want "
  VOC_MSG_ASK_IOBJ_TO = 149,          // " to "
  VOC_MSG_BE_SPECIFIC = 160,          // "You'll have to be more specific about which %s you mean."
  VOC_MSG_CANT_REACH_COLON = 200,     // ": "
};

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
// The other wording of VOC_MSG_UNUSED_WORDS, used where the sentence parser tried a verb's second
// word.
inline constexpr const char* VOC_MSG_UNUSED_WORDS_THAT =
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
