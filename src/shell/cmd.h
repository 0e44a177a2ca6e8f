// cmd: the line reader. Every line the game reads from the player (commands, answers to
// questions) comes through cmd_read_line, and every answer to a file prompt through
// cmd_read_file_name: from the open command script when there is one, else from the keyboard.
// Each line is written to the transcript and recorded in the command output file (commands
// and answers also translated through the input character map), so that a recording replays
// every answer in its place. Before each wait for a typed line the transcript is written
// through to its file, so that a run ended abruptly keeps it up to the last command.
//
// A command script is a text file in which every line that begins with ">" holds one command
// (the rest of the line); all other lines are ignored. The command output file is written in
// the same form, so a recorded game can be replayed.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

namespace lumo {

struct bifcx;
struct chmapcx;
struct txtcx;

// Brings the status line up to date (before a script command is shown).
using cmd_status_fn = void (*)(void* ctx);

// The reader's state, one per run, owned by the driver.
struct cmdcx {
  txtcx* cmdcxtxt = nullptr;          // prompts, echoed script commands, transcript
  const chmapcx* cmdcxmap = nullptr;  // input translation; none: lines stay as read
  std::FILE* cmdcxscr = nullptr;      // the open command script (owned), or none
  bool cmdcxquiet = false;            // the script's commands and all screen output hidden
  std::FILE* cmdcxout = nullptr;      // the command output file (not owned), or none; given
                                      //   up (and reported) when a write to it fails
  cmd_status_fn cmdcxstat = nullptr;  // none: no status line to update
  void* cmdcxstc = nullptr;

  cmdcx() = default;
  cmdcx(const cmdcx&) = delete;
  cmdcx& operator=(const cmdcx&) = delete;
  ~cmdcx();  // closes the script
};

// Links the reader to the formatter and the character map (none: no translation).
void cmd_init(cmdcx& cx, txtcx& txt, const chmapcx* map);

// Reads one line into `buf` (at most `size` - 1 bytes, then a NUL), showing `prompt` first
// unless it is none or empty. Returns 0 with a line, 1 when none can be read (end of input).
// "[More]" and transcript writing are off while the line is read; the prompt and the line go
// to the transcript as they are. When the script ends, reading goes on from the keyboard in
// the same call (a quiet script's prompt shown again first) and `txt_live` is switched on.
int cmd_read_line(cmdcx& cx, const char* prompt, char* buf, std::size_t size);

// cmd_read_line in the form of the parser's and the built-ins' line reader (`ctx` is the cmdcx).
int cmd_read_fn(void* ctx, const char* prompt, char* buf, std::size_t size);

// Reads the answer to a file prompt (`prompt`, `prompt_type` and `file_type` as for
// os_prompt_file) into `buf` (`size` bytes). While a script is open the answer is its next
// command, shown after the prompt and " >" like a command, and no prompt box appears; else
// the console asks (the box on the full screen, a line in plain mode). Like a line read by
// cmd_read_line, the prompt and the answer go to the transcript and the answer is recorded in
// the command output file; a cancelled prompt is recorded as an empty answer, so that a
// replay stays in step. The name is not translated through the input map: it is for the file
// system. Returns 0 with a name (possibly empty), 1 when the player cancelled or the input
// ended (`buf` empty then).
int cmd_read_file_name(cmdcx& cx, const char* prompt, char* buf, std::size_t size, int prompt_type,
                       int file_type);
// cmd_read_file_name in the form of the built-ins' line reader (`ctx` is the cmdcx).
int cmd_read_file_name_fn(void* ctx, const char* prompt, char* buf, std::size_t size,
                          int prompt_type, int file_type);

// The errno of a script that is neither a regular file nor a pipe (a device).
constexpr int CMD_NOT_A_FILE = ENOTSUP;

// Opens `name` for reading as a command script: it must be a regular file or a pipe (a
// directory gives errno EISDIR, a device CMD_NOT_A_FILE), so that it can pass neither for an
// empty script nor for an endless one. None, errno set, when it cannot be read.
std::FILE* cmd_open_script_file(const char* name);

// Opens `name` as the command script; `quiet` hides its commands and all screen output until
// it ends. Returns 0, or 1 when a script is already open or the file cannot be read (errno
// says why; nothing changes then).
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

// Shows "lumo: " and `line`, then a line end, as it stands (nothing in it is taken for markup)
// and with one blank after each colon whatever "-double" says.
void cmd_report(txtcx& txt, const std::string& line);

// The one line that says a file the run was writing could not take more (a full disk) and is
// closed: cannot write the WHAT: the system's text for `err`, and that it is closed.
std::string cmd_write_failure(const char* what, int err);

// The one line that says a file could not be opened: cannot open WHAT "NAME": the system's
// text for `err` (no line end).
std::string cmd_open_failure(const char* what, const char* name, int err);

}  // namespace lumo
