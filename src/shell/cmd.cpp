// cmd: the line reader: command scripts, the keyboard, the transcript entries of prompts and
// typed lines, the command output file and the input character map.
#include "shell/cmd.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "charmap/chmap.h"
#include "console/con_cp437.h"
#include "console/os_console.h"
#include "output/txt.h"

namespace lumo {

namespace {

// Puts `txt_live` back to `value` when the read ends, also when an error from game code (a
// format string in the prompt, the status line) passes.
struct live_guard {
  txtcx& txt;
  bool& value;
  ~live_guard() { txt_set_live(txt, value); }
};

// Reads the rest of a script line, up to its line feed or the end of the file. At most
// `size` - 1 bytes are kept in `buf` (none when `buf` is none), the rest of a longer line is
// skipped, so that its tail is never taken for a line of its own. Returns false when the
// file ended before a single byte.
bool read_rest(std::FILE* fp, char* buf, std::size_t size) {
  std::size_t n = 0;
  bool any = false;
  for (int c; (c = std::fgetc(fp)) != EOF;) {
    any = true;
    if (c == '\n') break;
    if (buf && n + 1 < size) buf[n++] = static_cast<char>(c);
  }
  if (buf && size > 0) buf[n] = 0;
  return any;
}

// Shows a script command as it was written: the bytes that the formatter would take for an
// escape, a format string, a tag or an entity are printed escaped, so that a command never
// runs game code or changes the layout when it is shown.
void show_literal(txtcx& txt, const char* text) {
  const char* run = text;
  for (const char* p = text; *p; ++p) {
    if (*p != '\\' && *p != '%' && *p != '<' && *p != '&') continue;
    txt_print_len(txt, run, static_cast<std::size_t>(p - run));
    const char esc[2] = {'\\', *p};
    txt_print_len(txt, esc, 2);
    run = p + 1;
  }
  txt_print(txt, run);
}

// Writes the transcript through to its file; one that cannot take it (a full disk) is closed,
// keeping what reached it, and the player is told, so that play goes on without it.
void flush_transcript(txtcx& txt) {
  const std::string name = std::string("transcript \"") + txt.txt_log_name + "\"";
  if (const int err = txt_log_flush(txt)) cmd_report(txt, cmd_write_failure(name.c_str(), err));
}

// Before the player is kept waiting for a line: the "[More]" count starts again, and the
// transcript reaches its file, so that a run killed or cut off meanwhile keeps all up to here.
void before_wait(txtcx& txt) {
  txt_reset_line_count(txt);
  flush_transcript(txt);
}

// A line read, as the transcript and the command output file keep it.
void record_line(cmdcx& cx, const char* line) {
  txt_log_raw(*cx.cmdcxtxt, line, true);
  if (std::FILE* fp = cx.cmdcxout) {
    const long before = std::ftell(fp);  // -1 for a pipe
    // In UTF-8, as a script is read back, and with no control byte that a terminal would act
    // on when the file is shown.
    std::fputc('>', fp);
    cp437_write_utf8(fp, line, std::strlen(line));
    std::fputc('\n', fp);
    // A recording stays whole if the run ends abruptly. One that cannot take the line (a full
    // disk) stops, cut back to the lines before it: a command cut short would replay as
    // another.
    errno = 0;
    if (std::fflush(fp) != 0 || std::ferror(fp)) {
      const int err = errno ? errno : EIO;
      ::__fpurge(fp);  // nothing of the line is written when the file is closed
      if (before >= 0 && ::ftruncate(::fileno(fp), before) != 0) {
        // Not cut back: the file keeps the part of the line that reached it.
      }
      cx.cmdcxout = nullptr;
      cmd_report(*cx.cmdcxtxt, cmd_write_failure("command output file", err));
    }
  }
}

// The next command of the open script, as cmd_script_line gives it; unless the script is
// quiet, `asked` (none: nothing) is shown literally before it, once a command is there.
bool next_script_line(cmdcx& cx, char* buf, std::size_t size, const char* asked) {
  if (!cx.cmdcxscr || size == 0) return false;
  if (cx.cmdcxstat) cx.cmdcxstat(cx.cmdcxstc);
  std::FILE* fp = cx.cmdcxscr;
  for (;;) {
    int c;
    do c = std::fgetc(fp);
    while (c == '\r' || c == '\n');
    const bool command = c == '>';
    if (c == EOF || !read_rest(fp, command ? buf : nullptr, size)) {
      cmd_close_script(cx);
      return false;
    }
    if (command) break;
  }
  // A line ended by a carriage return and a line feed loses both. A script is a text the
  // player writes: its UTF-8 is read as typed characters are.
  std::string line(buf);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  cp437_from_utf8(line.data(), line.size(), buf, size);
  if (cx.cmdcxtxt) {
    if (!cx.cmdcxquiet) {
      if (asked) show_literal(*cx.cmdcxtxt, asked);
      show_literal(*cx.cmdcxtxt, buf);
    }
    txt_flush(*cx.cmdcxtxt, 1);
  }
  return true;
}

}  // namespace

cmdcx::~cmdcx() {
  if (cmdcxscr) std::fclose(cmdcxscr);
}

void cmd_init(cmdcx& cx, txtcx& txt, const chmapcx* map) {
  cx.cmdcxtxt = &txt;
  cx.cmdcxmap = map;
}

int cmd_read_line(cmdcx& cx, const char* prompt, char* buf, std::size_t size) {
  if (size == 0) return 1;
  txtcx& txt = *cx.cmdcxtxt;
  const bool has_prompt = prompt && *prompt;
  // Text still pending on the log stream reaches the transcript before writing it stops; a
  // transcript that cannot take it is reported before the prompt.
  txt_flush(txt, 0);
  flush_transcript(txt);
  bool live = txt_set_live(txt, false);
  live_guard restore{txt, live};

  if (has_prompt) {
    txt_print(txt, prompt);
    txt_log_raw(txt, prompt, false);
  }
  txt_flush(txt, 0);
  txt_reset_line_count(txt);

  bool got = false;
  if (cx.cmdcxscr) {
    const bool quiet = cx.cmdcxquiet;
    got = cmd_script_line(cx, buf, size);
    if (!got) {
      // The script has ended: a quiet script swallowed the prompt, so it is shown again, and
      // "[More]" and the transcript come back on whatever the script started with.
      if (quiet && has_prompt) txt_print(txt, prompt);
      txt_flush(txt, 0);
      live = true;
    }
  }
  if (!got) {
    before_wait(txt);
    got = os_read_line(buf, size) != nullptr;
  }
  if (!got) return 1;

  record_line(cx, buf);
  if (cx.cmdcxmap) chmap_translate_input(*cx.cmdcxmap, buf, std::strlen(buf));
  return 0;
}

int cmd_read_fn(void* ctx, const char* prompt, char* buf, std::size_t size) {
  return cmd_read_line(*static_cast<cmdcx*>(ctx), prompt, buf, size);
}

int cmd_read_file_name(cmdcx& cx, const char* prompt, char* buf, std::size_t size, int prompt_type,
                       int file_type) {
  if (size == 0) return 1;
  buf[0] = 0;
  txtcx& txt = *cx.cmdcxtxt;
  // The console asks outside the formatter: what the formatter holds goes first.
  txt_flush(txt, 0);
  bool live = txt_set_live(txt, false);
  live_guard restore{txt, live};
  // The question as plain mode shows it.
  const std::string asked = std::string(prompt) + " >";
  txt_log_raw(txt, asked.c_str(), false);
  txt_reset_line_count(txt);

  bool got = false;
  if (cx.cmdcxscr) {
    got = next_script_line(cx, buf, size, asked.c_str());
    // At the script's end the console asks instead, and the script's end switches "[More]"
    // and the transcript back on.
    if (!got) live = true;
  }
  if (!got) {
    before_wait(txt);
    got = os_prompt_file(prompt, buf, size, prompt_type, file_type) == 0;
  }
  record_line(cx, buf);
  return got ? 0 : 1;
}

int cmd_read_file_name_fn(void* ctx, const char* prompt, char* buf, std::size_t size,
                          int prompt_type, int file_type) {
  return cmd_read_file_name(*static_cast<cmdcx*>(ctx), prompt, buf, size, prompt_type, file_type);
}

std::FILE* cmd_open_script_file(const char* name) {
  std::FILE* fp = std::fopen(name, "r");
  if (!fp) return nullptr;
  // A script is a file or a pipe: a directory would pass for an empty script, and a device
  // such as /dev/zero for one that never ends.
  struct stat st;
  if (::fstat(::fileno(fp), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    std::fclose(fp);
    errno = S_ISDIR(st.st_mode) ? EISDIR : CMD_NOT_A_FILE;
    return nullptr;
  }
  return fp;
}

int cmd_open_script(cmdcx& cx, const char* name, bool quiet) {
  if (cx.cmdcxscr || !name) return 1;
  return cmd_adopt_script(cx, cmd_open_script_file(name), quiet);
}

int cmd_adopt_script(cmdcx& cx, std::FILE* fp, bool quiet) {
  if (!fp) return 1;
  if (cx.cmdcxscr) {
    std::fclose(fp);
    return 1;
  }
  cx.cmdcxscr = fp;
  cx.cmdcxquiet = quiet;
  if (cx.cmdcxtxt) txt_set_script(*cx.cmdcxtxt, true, quiet);
  return 0;
}

void cmd_close_script(cmdcx& cx) {
  if (cx.cmdcxscr) std::fclose(cx.cmdcxscr);
  cx.cmdcxscr = nullptr;
  cx.cmdcxquiet = false;
  if (cx.cmdcxtxt) txt_set_script(*cx.cmdcxtxt, false, false);
}

bool cmd_script_open(const cmdcx& cx) { return cx.cmdcxscr != nullptr; }

bool cmd_script_line(cmdcx& cx, char* buf, std::size_t size) {
  return next_script_line(cx, buf, size, nullptr);
}

void cmd_report(txtcx& txt, const std::string& line) {
  const bool was_double = std::exchange(txt.txt_double_space, false);
  show_literal(txt, ("lumo: " + line).c_str());
  txt_print(txt, "\\n");
  txt.txt_double_space = was_double;
}

std::string cmd_write_failure(const char* what, int err) {
  return std::string("cannot write the ") + what + ": " + std::strerror(err) +
         "; it is closed, with what it held so far";
}

std::string cmd_open_failure(const char* what, const char* name, int err) {
  return std::string("cannot open ") + what + " \"" + name +
         "\": " + (err == CMD_NOT_A_FILE ? "not a file" : std::strerror(err));
}

}  // namespace lumo
