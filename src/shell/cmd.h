// cmd: the line reader. Every line the game reads from the player (commands, answers to
// questions) comes through cmd_read_line: from the open command script when there is one,
// else from the keyboard. Each line is written to the transcript, recorded in the command
// output file and translated through the input character map.
//
// A command script is a text file in which every line that begins with ">" holds one command
// (the rest of the line); all other lines are ignored. The command output file is written in
// the same form, so a recorded game can be replayed.
#pragma once

#include <cstddef>
#include <cstdio>

namespace lumo {

struct bifcx;
struct chmapcx;
struct txtcx;

// Brings the status line up to date (before a script command is shown).
using cmd_status_fn = void (*)(void* ctx);

// The reader's state, one per run, owned by the driver.
struct cmdcx {
  txtcx* cmdcxtxt = nullptr;            // prompts, echoed script commands, transcript
  const chmapcx* cmdcxmap = nullptr;    // input translation; none: lines stay as read
  std::FILE* cmdcxscr = nullptr;        // the open command script (owned), or none
  bool cmdcxquiet = false;              // the script's commands and all screen output hidden
  std::FILE* cmdcxout = nullptr;        // the command output file (not owned), or none
  cmd_status_fn cmdcxstat = nullptr;    // none: no status line to update
  void* cmdcxstc = nullptr;

  cmdcx() = default;
  cmdcx(const cmdcx&) = delete;
  cmdcx& operator=(const cmdcx&) = delete;
  ~cmdcx();   // closes the script
};

// Links the reader to the formatter and the character map (none: no translation).
void cmd_init(cmdcx& cx, txtcx& txt, const chmapcx* map);

// Reads one line into `buf` (at most `size` - 1 bytes, then a NUL), showing `prompt` first
// unless it is none or empty. Returns 0 with a line, 1 when none can be read (end of input).
// "[More]" and transcript writing are off while the line is read; the prompt and the line go
// to the transcript as they are. When the script ends, reading goes on from the keyboard in
// the same call (a quiet script's prompt shown again first) and `txt_live` is switched on.
int cmd_read_line(cmdcx& cx, const char* prompt, char* buf, std::size_t size);

// cmd_read_line in the form of the parser's line reader (`ctx` is the cmdcx).
int cmd_read_fn(void* ctx, const char* prompt, char* buf, std::size_t size);

// Opens `name` as the command script; `quiet` hides its commands and all screen output until
// it ends. Returns 0, or 1 when a script is already open or the file cannot be read (nothing
// changes then).
int cmd_open_script(cmdcx& cx, const char* name, bool quiet);
// The same for a file already open for reading, which the reader then owns (closed at once
// when a script is already open). Returns 0 or 1 as cmd_open_script.
int cmd_adopt_script(cmdcx& cx, std::FILE* fp, bool quiet);

// Closes the script, if any, and clears the quiet flag.
void cmd_close_script(cmdcx& cx);
bool cmd_script_open(const cmdcx& cx);

// The next command of the open script in `buf` (at most `size` - 1 bytes, then a NUL; the
// rest of a longer line is skipped), shown after the prompt unless the script is quiet.
// Returns false, the script closed, at its end.
bool cmd_script_line(cmdcx& cx, char* buf, std::size_t size);

}  // namespace lumo
