// bif_con: the console built-ins: questions and free-text answers, keys and timed key events,
// pauses, the file prompt, the status line's score, clearing the screen, "[More]", the
// transcript, hiding and capturing output, and what the system is and what time it is.
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/bif.h"
#include "console/os_console.h"
#include "console/os_sys.h"
#include "errors/err.h"
#include "objects/lst.h"
#include "output/txt.h"

namespace lumo {

namespace {

constexpr std::size_t CON_PROMPT_SIZE = 128;      // askfile's prompt
constexpr std::size_t CON_FILE_SIZE = 262;        // askfile's answer
constexpr std::size_t CON_SCORE_SIZE = 80;        // setscore's text
constexpr const char* CON_SYSTEM_NAME = "MSDOS";  // what games test for a text run-time
constexpr int CON_GETTIME_DATE = 1;
constexpr int CON_GETTIME_CLOCK = 2;
constexpr int CON_INFO_MARKUP = 19;  // systemInfo: markup mode on the screen

[[noreturn]] void quit(bifcx& cx) { err_throw(*cx.bifcxerr, ERR_FAC_MORV, ERR_QUIT); }

void flush(bifcx& cx, int mode) {
  if (cx.bifcxtxt) txt_flush(*cx.bifcxtxt, mode);
}

void reset_paging(bifcx& cx) {
  if (cx.bifcxtxt) txt_reset_line_count(*cx.bifcxtxt);
}

bytes text_bytes(std::string_view s) {
  return bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The names of the key codes 0 to 30; none: "[?]".
constexpr const char* KEY_NAMES[31] = {
    nullptr, "[up]",  "[down]", "[right]", "[left]",    "[end]",       "[home]", nullptr,
    nullptr, "[del]", nullptr,  "[f1]",    "[page up]", "[page down]", nullptr,  nullptr,
    "[f2]",  "[f3]",  "[f4]",   "[f5]",    "[f6]",      "[f7]",        "[f8]",   "[f9]",
    "[f10]", nullptr, "[tab]",  nullptr,   nullptr,     nullptr,       nullptr,
};

// The name of a key: an ordinary byte, or 0 and an extended key's code.
std::string key_name(int byte, int code) {
  if (byte == 0) {
    if (code >= OS_CMD_ALT_A && code <= OS_CMD_ALT_Z)
      return std::string("[alt-") + static_cast<char>('a' + code - OS_CMD_ALT_A) + "]";
    const char* name = code >= 0 && code < 31 ? KEY_NAMES[code] : nullptr;
    return name ? name : "[?]";
  }
  switch (byte) {
    case 8: return "[bksp]";
    case 10:
    case 13: return "\\n";
    case 9: return "\\t";
    default: return std::string(1, static_cast<char>(byte));
  }
}

// Pushes a list of numbers.
void push_numbers(runcx& rcx, const std::int32_t* v, std::size_t n) {
  std::uint8_t* out = bif_reserve(rcx, 2 + 5 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out[2 + 5 * i] = DAT_NUMBER;
    st_i32(out + 3 + 5 * i, v[i]);
  }
  run_push_reserved(rcx, DAT_LIST);
}

// Pushes the event list [1, name].
void push_key_event(runcx& rcx, const std::string& name) {
  std::uint8_t* out = bif_reserve(rcx, 2 + 5 + 3 + name.size());
  out[2] = DAT_NUMBER;
  st_i32(out + 3, 1);
  out[7] = DAT_STRING;
  st_u16(out + 8, static_cast<std::uint16_t>(name.size() + 2));
  std::memcpy(out + 10, name.data(), name.size());
  run_push_reserved(rcx, DAT_LIST);
}

// Reads an answer for yorn and input: the pending text first, so that the question stays on
// the line the answer is typed on; the end of input ends the game.
void read_answer(bifcx& cx, char (&line)[BIF_ANSWER_SIZE]) {
  flush(cx, 0);
  reset_paging(cx);
  const bif_reader& r = cx.bifcxread;
  if (!r.read_line || r.read_line(r.ctx, nullptr, line, sizeof line) != 0) quit(cx);
}

// True when `text` holds `word` (lower case), letters compared without regard to case.
bool contains_word(const char* text, std::string_view word) {
  const std::size_t n = std::strlen(text);
  for (std::size_t i = 0; i + word.size() <= n; ++i) {
    std::size_t k = 0;
    while (k < word.size() && (text[i + k] | 0x20) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

}  // namespace

void bif_yorn(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  char line[BIF_ANSWER_SIZE];
  read_answer(cx, line);
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  const char c = static_cast<char>(*p | 0x20);
  run_push_number(*cx.bifcxrun, c == 'y' ? 1 : c == 'n' ? 0 : -1);
}

void bif_input(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  char line[BIF_ANSWER_SIZE];
  read_answer(cx, line);
  run_push_escaped_string(*cx.bifcxrun, text_bytes(line));
}

void bif_inputkey(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  flush(cx, 0);
  int byte = os_get_key();
  int code = byte == 0 ? os_get_key() : 0;
  if (byte == OS_KEY_END || code == OS_KEY_END) quit(cx);
  reset_paging(cx);
  run_push_string(*cx.bifcxrun, text_bytes(key_name(byte, code)));
}

void bif_inputevent(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0, 1);
  runcx& rcx = *cx.bifcxrun;
  std::int32_t limit = argc == 1 ? run_pop_number(rcx) : 0;
  flush(cx, 0);
  reset_paging(cx);
  int key[2] = {0, 0};
  const int r = os_read_event(static_cast<std::uint32_t>(limit < 0 ? 0 : limit), argc == 1, key);
  if (r == OS_KEY_END) quit(cx);
  if (r == OS_KEY_TIMEOUT) {
    const std::int32_t timeout = OS_KEY_TIMEOUT;
    push_numbers(rcx, &timeout, 1);
    return;
  }
  push_key_event(rcx, key_name(key[0], key[1]));
}

void bif_timeDelay(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  flush(cx, 0);
  std::int32_t ms = run_pop_number(*cx.bifcxrun);
  os_sleep(static_cast<std::uint32_t>(ms < 0 ? 0 : ms));
}

void bif_askfile(bifcx& cx, int argc) {
  if (argc != 1 && argc != 3) bif_argc(cx, argc, 1);
  runcx& rcx = *cx.bifcxrun;
  char prompt[CON_PROMPT_SIZE];
  bif_to_text(*cx.bifcxerr, prompt, sizeof prompt, run_block(rcx, run_pop_string(rcx)));
  int prompt_type, file_type;
  if (argc == 3) {
    prompt_type = run_pop_number(rcx);
    file_type = run_pop_number(rcx);
  } else {
    prompt_type = contains_word(prompt, "save") || contains_word(prompt, "write") ? OS_PROMPT_SAVE
                                                                                  : OS_PROMPT_OPEN;
    file_type = OS_FILE_ANY;
  }
  // Through the line reader, so that a script answers it and a recording keeps the answer.
  char answer[CON_FILE_SIZE] = {};
  const bif_reader& r = cx.bifcxread;
  if (!r.read_file_name ||
      r.read_file_name(r.ctx, prompt, answer, sizeof answer, prompt_type, file_type) != 0)
    run_push_nil(rcx);
  else
    run_push_escaped_string(rcx, text_bytes(answer));
}

void bif_setscore(bifcx& cx, int argc) {
  runcx& rcx = *cx.bifcxrun;
  if (argc == 1 && run_top_type(rcx) == DAT_STRING) {
    char text[CON_SCORE_SIZE];
    bif_to_text(*cx.bifcxerr, text, sizeof text, run_block(rcx, run_pop_string(rcx)));
    os_show_score_text(text);
    return;
  }
  bif_argc(cx, argc, 2);
  std::int32_t score = run_pop_number(rcx);
  std::int32_t turns = run_pop_number(rcx);
  os_show_score(score, turns);
}

void bif_clearscreen(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  os_clear_window();
}

void bif_morePrompt(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0);
  if (!cx.bifcxtxt) return;
  txt_flush(*cx.bifcxtxt, 1);
  txt_more_prompt(*cx.bifcxtxt);
}

void bif_logging(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  runcx& rcx = *cx.bifcxrun;
  const bool was_open = cx.bifcxtxt && txt_log_is_open(*cx.bifcxtxt);
  // nil closes the transcript and true only asks; both give whether one was open, so that
  // the game can tell the player the truth about it (and print its closing words into the
  // file before it closes). Code that ignores the result loses nothing by it.
  const std::uint8_t type = run_top_type(rcx);
  if (type == DAT_NIL || type == DAT_TRUE) {
    run_pop(rcx);
    if (type == DAT_NIL && was_open) txt_log_close(*cx.bifcxtxt);
    run_push_logical(rcx, was_open);
    return;
  }
  char name[BIF_NAME_MAX];
  bif_to_text(*cx.bifcxerr, name, sizeof name, run_block(rcx, run_pop_string(rcx)));
  // The game learns whether the file was created (a file that cannot be leaves no transcript
  // open), so that it never claims a transcript that is not being written. Code that calls
  // logging as a statement loses nothing by the result: a statement's end clears the stack.
  run_push_logical(rcx, cx.bifcxtxt && txt_log_open(*cx.bifcxtxt, name) == 0);
}

void bif_outhide(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  runcx& rcx = *cx.bifcxrun;
  txtcx* txt = cx.bifcxtxt;
  bool hiding = false, seen = false;
  if (txt) txt_hide_state(*txt, hiding, seen);
  const std::uint8_t type = run_top_type(rcx);
  if (type == DAT_TRUE) {
    run_pop(rcx);
    run_push_number(rcx, !hiding ? 0 : seen ? 2 : 1);
    if (txt) txt_hide_start(*txt);
    return;
  }
  std::int32_t how = 0;
  if (type == DAT_NIL)
    run_pop(rcx);
  else
    how = run_pop_number(rcx);  // 1003 for any other type
  switch (how) {
    case 0: run_push_logical(rcx, txt && txt_hide_end(*txt)); return;
    case 1: run_push_logical(rcx, seen); return;
    case 2:
      run_push_logical(rcx, seen);
      if (txt) txt_mark_seen(*txt);
      return;
    default: bif_value_error(cx, "outhide");
  }
}

void bif_outcapture(bifcx& cx, int argc) {
  bif_argc(cx, argc, 1);
  runcx& rcx = *cx.bifcxrun;
  txtcx* txt = cx.bifcxtxt;
  const std::uint8_t type = run_top_type(rcx);
  if (type == DAT_TRUE) {
    run_pop(rcx);
    if (!txt) {
      run_push_number(rcx, 0);
      return;
    }
    txt_capture_set(*txt, *rcx.runcxmem, true);
    run_push_number(rcx, static_cast<std::int32_t>(txt_capture_length(*txt)));
    return;
  }
  if (type != DAT_NUMBER) bif_type_error(cx, "outcapture");
  const std::int32_t handle = run_pop_number(rcx);
  if (!txt || txt_capture_object(*txt) == MCMONINV) {
    run_push_nil(rcx);
    return;
  }
  // The text is copied out of the capture object (unlocked again whatever happens) before
  // the string is made.
  std::vector<char> text;
  txt_capture_take(*txt, static_cast<std::uint32_t>(handle), text);
  run_push_string(rcx, text_bytes(std::string_view(text.data(), text.size())));
}

void bif_systemInfo(bifcx& cx, int argc) {
  if (argc < 1) bif_argc(cx, argc, 1);
  runcx& rcx = *cx.bifcxrun;
  const std::int32_t code = run_pop_number(rcx);
  const bool known = (code >= 1 && code <= 14) || code == CON_INFO_MARKUP;
  if (known && code != CON_INFO_MARKUP && argc > 1) bif_argc(cx, argc, 1);
  // Whatever else came along is not used.
  for (int i = 1; i < argc; ++i) run_pop(rcx);
  switch (code) {
    case 1: run_push_true(rcx); return;
    case 2: run_push_string(rcx, text_bytes(BIF_VERSION)); return;
    case 3: run_push_string(rcx, text_bytes(CON_SYSTEM_NAME)); return;
    case CON_INFO_MARKUP:
      run_push_logical(rcx, cx.bifcxtxt && txt_markup_mode(*cx.bifcxtxt));
      return;
    default:
      if (known)
        run_push_number(rcx, 0);
      else
        run_push_nil(rcx);
      return;
  }
}

void bif_gettime(bifcx& cx, int argc) {
  bif_argc(cx, argc, 0, 1);
  runcx& rcx = *cx.bifcxrun;
  const std::int32_t form = argc == 1 ? run_pop_number(rcx) : CON_GETTIME_DATE;
  if (form == CON_GETTIME_CLOCK) {
    run_push_number(rcx, static_cast<std::int32_t>(os_clock_ms()));
    return;
  }
  if (form != CON_GETTIME_DATE) bif_value_error(cx, "gettime");
  const std::time_t now = static_cast<std::time_t>(os_time(nullptr));
  std::tm t{};
  localtime_r(&now, &t);
  const std::int32_t v[9] = {t.tm_year + 1900, t.tm_mon + 1,  t.tm_mday,
                             t.tm_wday + 1,    t.tm_yday + 1, t.tm_hour,
                             t.tm_min,         t.tm_sec,      static_cast<std::int32_t>(now)};
  push_numbers(rcx, v, 9);
}

}  // namespace lumo
