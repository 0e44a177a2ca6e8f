// Fuzz target: the output formatter with markup tags and entities. The first input byte sets
// the formatter's state, the second the line width; the rest is printed in pieces separated
// by NUL bytes (state such as an open tag carries from one print to the next). Format strings
// evaluate a text of their own, a transcript goes to a null stream, capture goes to a cache
// object, and a "[More]" prompt is answered when the options say someone is there.
#include <memory>
#include <vector>

#include "cache/mcm.h"
#include "errors/err.h"
#include "fuzz.h"
#include "output/txt.h"

namespace lumo {

namespace {

// Options byte.
constexpr std::uint8_t OPT_MARKUP = 0x01;      // markup on from the start
constexpr std::uint8_t OPT_NO_DOUBLE = 0x02;   // one blank after a sentence end
constexpr std::uint8_t OPT_TRANSCRIPT = 0x04;  // the log stream formats too
constexpr std::uint8_t OPT_CAPTURE = 0x08;     // screen output is captured
constexpr std::uint8_t OPT_PROMPT = 0x10;      // "[More]" is shown and answered
constexpr std::uint8_t OPT_HIDE = 0x20;        // output hidden
constexpr std::uint8_t OPT_CAPS = 0x40;        // the first letter is made upper case
constexpr std::uint8_t OPT_QUIET = 0x80;       // a quiet script is reading

// Format strings: %fmt% and %fmtx% evaluate properties 1 and 2 of the actor.
const std::vector<std::uint8_t> FORMATS = {1, 0, 5, 0,   'f', 'm', 't', 2,
                                           0, 6, 0, 'f', 'm', 't', 'x'};

struct console_state {
  txtcx* cx = nullptr;
  int keys = 0;
};

void check_stream(const txt_stream& s) {
  fuzz_check(s.line_len <= TXT_LINE_SIZE, "a line longer than its buffer");
  fuzz_check(s.title_pos < TXT_TITLE_SIZE, "a title past its buffer");
}

}  // namespace

bool fuzz_txt(bytes in) {
  if (in.size() < 2) return false;
  const std::uint8_t opt = in[0];
  errcx ec;
  err_init(ec, nullptr, nullptr);
  std::unique_ptr<mcmcx> cache = mcm_create(-1, MCM_MAX_PAGES, -1, nullptr, nullptr, ec);
  std::unique_ptr<mcmcl> cl =
      mcm_client_create(*cache, MCM_MAX_MAPS, nullptr, nullptr, nullptr, nullptr);
  auto cx = std::make_unique<txtcx>();
  fuzz_quiet_formatter(*cx);
  console_state con{cx.get()};
  if (opt & OPT_PROMPT) {
    cx->txt_console.ctx = &con;
    cx->txt_console.can_prompt = [](void*) { return true; };
    // Space, Return, an extended key's two codes, then end of input; the cycle repeats.
    cx->txt_console.wait_key = [](void* c) {
      static constexpr int KEYS[] = {' ', '\r', 0, 72, -1};
      auto& st = *static_cast<console_state*>(c);
      return KEYS[st.keys++ % 5];
    };
    cx->txt_page_lines = 3;
  }
  txt_set_width(*cx, in[1]);
  txt_set_format_table(*cx, FORMATS);
  txt_set_evaluator(
      *cx,
      [](void* c, mcmon, std::uint16_t prop) {
        txt_print(*static_cast<console_state*>(c)->cx, prop == 1 ? "Bob" : "<b>you</b>&amp;");
      },
      &con);
  cx->txt_screen.markup = (opt & OPT_MARKUP) != 0;
  cx->txt_double_space = (opt & OPT_NO_DOUBLE) == 0;
  if (opt & OPT_TRANSCRIPT) {
    cx->txt_log_file = fuzz_null_stream();  // the formatter closes it
    cx->txt_log.markup = cx->txt_screen.markup;
  }
  txt_set_script(*cx, (opt & OPT_QUIET) != 0, (opt & OPT_QUIET) != 0);
  if (opt & OPT_CAPS) txt_caps(*cx);
  bool sound = true;
  try {
    if (opt & OPT_CAPTURE) txt_capture_set(*cx, *cl, true);
    if (opt & OPT_HIDE) txt_hide_start(*cx);
    std::size_t at = 2;
    while (at <= in.size()) {
      std::size_t end = at;
      while (end < in.size() && in[end] != 0) ++end;
      txt_print_len(*cx, reinterpret_cast<const char*>(in.data() + at), end - at);
      check_stream(cx->txt_screen);
      check_stream(cx->txt_log);
      at = end + 1;
    }
    if (opt & OPT_HIDE) txt_hide_end(*cx);
    txt_flush(*cx, 1);
    if (opt & OPT_CAPTURE) {
      std::vector<char> taken;
      txt_capture_take(*cx, 0, taken);
    }
  } catch (const err_signal&) {
    sound = false;
  }
  check_stream(cx->txt_screen);
  check_stream(cx->txt_log);
  return sound;
}

}  // namespace lumo
