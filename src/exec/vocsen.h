// vocsen: the parser's entry point. A command line is handed to the game's preparse function,
// split into tokens and sentences; each sentence is read as commands (an actor addressed as
// "name,", a verb with its optional second word, prepositions and noun-phrase lists), and each
// command is handed to command execution (exec/execmd.h). The game's preparseCmd may rewrite a
// command as a list of words, which is then read in its place.
//
// The parser stack is one block taken once for the run; every operation that takes room from
// it puts the top back when it returns (voc_stk_mark), so temporaries are released in stack
// order, and the top is reset at the start of every command line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cache/mcm.h"
#include "errors/errnum.h"
#include "parser/vocio.h"
#include "parser/vocnp.h"
#include "parser/voctok.h"
#include "vocab/voccx.h"

namespace lumo {

struct objucx;

constexpr std::size_t VOC_STACK_SIZE = 51200;  // bytes of the parser stack

// Results beyond 0 (done) and 1 (failed): preparseCmd rewrote the command (the sentence
// parser reads the list it gave instead), or dropped it without a message.
constexpr int VOC_REWRITTEN = 30000;
constexpr int VOC_DROPPED = 30001;

constexpr std::size_t VOC_REWRITE_SIZE = 128;    // token text of a rewritten command
constexpr std::size_t VOC_PREPARSE_LIST = 1024;  // a command's words as a list for preparseCmd

// What the parser entry keeps for the run, beside the parser context: its links, the undo log
// that receives a savepoint before each command (none: undo is off) and the parser stack.
struct voccmd {
  vocio* voccmdio = nullptr;
  objucx* voccmdundo = nullptr;
  voc_mem<std::uint8_t[]> voccmdstk;  // allocated on first use, kept for the run
  std::size_t voccmdsiz = 0;
  std::size_t voccmdtop = 0;  // first free byte
};

// ---- the parser stack ----

// Takes the stack block of `size` bytes on first use (tag "voc_stk_ini") and empties it.
// Errors: 1.
void voc_stk_ini(voccmd& cx, std::size_t size);
// `size` bytes from the stack, rounded up so that every block stays aligned for the parser's
// records. Errors: 1047 when the block is exhausted.
void* voc_stk_alloc(voccmd& cx, std::size_t size);
// `n` zeroed objects of T from the stack.
template <class T>
T* voc_stk_array(voccmd& cx, std::size_t n) {
  T* p = static_cast<T*>(voc_stk_alloc(cx, n * sizeof(T)));
  for (std::size_t i = 0; i < n; ++i) p[i] = T{};
  return p;
}

// Notes the stack top and puts it back when it goes out of scope (an error passing included).
class voc_stk_mark {
 public:
  explicit voc_stk_mark(voccmd& cx) : cx_(cx), top_(cx.voccmdtop) {}
  voc_stk_mark(const voc_stk_mark&) = delete;
  voc_stk_mark& operator=(const voc_stk_mark&) = delete;
  ~voc_stk_mark() { cx_.voccmdtop = top_; }

 private:
  voccmd& cx_;
  std::size_t top_;
};

// ---- a command rewritten by preparseCmd ----

// The words preparseCmd returned, as a token list of their own. `status` is 0 when the list
// was usable, else the message that refuses it: 32 (an element is not a string) or 33 (the
// words do not fit the 128-byte text). An element that begins with a quotation mark is read
// as a quoted string, so that a string of the command comes back as one.
struct voc_rewrite {
  char text[VOC_REWRITE_SIZE + 1] = {};  // the words, then the final empty text
  char* ref[VOC_TOKREF_SIZE] = {};
  int status = 0;
  voc_tokbuf buf() { return {text, sizeof text, ref, VOC_TOKREF_SIZE}; }
};

// Calls the game's preparseCmd, when it has one, with the `count` tokens at `toks` as a list of
// strings (a quoted string as typed, between quotes). A list result is stored in `out` and
// gives VOC_REWRITTEN; nil gives VOC_DROPPED; anything else, or no preparseCmd, 0. Errors:
// game code's.
int voc_preparse_cmd(vocio& io, char* const* toks, std::size_t count, voc_rewrite& out);

// ---- sentences ----

// The buffers of one sentence: the two noun-phrase lists (NP_LIST_SIZE entries each), a class
// per token, and room for a command rewritten by preparseCmd.
struct voc_sentbuf {
  np_entry* dobj = nullptr;
  np_entry* iobj = nullptr;
  std::uint32_t* cls = nullptr;
  voc_rewrite* rewrite = nullptr;
};

// Parses and runs one command line (`size` bytes at `cmd`, terminated; the line also receives
// a new command typed in answer to a question, with `redo_cmd` set): the game's preparse_fn may
// replace or drop it; an empty line calls empty_fn; each sentence (up to a ".") is parsed and
// run by voc_sentence, with the actor named in one sentence kept for the next. A sentence
// that fails with unknown words pending is parsed once more, so that the first unknown word
// starts the "oops" dialogue. Returns 0 when the line has been dealt with, 1 when it was
// abandoned (a message has been printed or a new command waits). Errors: game code's, the line
// reader's (1017 at end of input), 1047.
int voc_command(voccmd& cx, char* cmd, std::size_t size);

// Parses and runs the commands of one sentence held in `tb` (classified here; the "oops"
// dialogue may rebuild it in place). `actor` (MCMONINV: `me`) is changed by "name," and kept
// for the following commands. Returns 0 when done, 1 when failed, or the non-zero result of
// command execution that ended it. Errors: as voc_command.
int voc_sentence(voccmd& cx, voc_tokbuf& tb, char* cmd, std::size_t cmd_size, mcmon& actor);

// Looks for an actor addressed at token `start` ("bob, ..."): a phrase followed by ",",
// resolved for `actor_verb` with validity property 41 (or 21 when its object has no property
// 41). Returns the actor, with `end` past the ","; otherwise MCMONINV with `end` at `start`
// (no actor) or moved (a message has been printed, or the resolution failed). `list` and
// `out` are working lists of NP_LIST_SIZE entries. Errors: game code's.
mcmon voc_actor(vocio& io, const np_reader& rd, int start, int& end, np_entry* list, np_entry* out,
                char* cmd, std::size_t cmd_size);

}  // namespace lumo
