// err: numbered error signals, message expansion and the bracketed error line.
#include "errors/err.h"

#include <cstdio>
#include <cstring>

#include "console/os_console.h"
#include "errors/msg.h"

namespace lumo {

// Strings are kept as offsets into the frame's own store, so an argument is resolved against the
// frame that holds it. A bad index, a numeric argument or an offset outside the store gives an
// empty text, never a null pointer.
const char* err_frame::arg_str(int i) const {
  if (i < 0 || i >= argc || args[i].k != err_arg::kind::str || args[i].str >= ERR_STRBUF_SIZE)
    return "";
  return strings + args[i].str;
}

void err_init(errcx& ec, err_log_fn log, void* log_ctx) {
  // The reset comes first because it would also wipe a log function set before it.
  ec = errcx{};
  ec.errcxlog = log;
  ec.errcxlgc = log_ctx;
}

err_arg err_num(std::int32_t n) {
  err_arg a;
  a.k = err_arg::kind::num;
  a.num = n;
  return a;
}

// Copies the text into the current frame's store, cut to the room left. With the offset at 10,
// five bytes fill 10 to 14, the terminator goes to 15 and the next text starts at 16.
err_arg err_save_string(errcx& ec, const char* text, std::size_t len) {
  err_arg a;
  a.k = err_arg::kind::str;
  // When the store is full the copy shares its last byte, which always holds a terminator.
  std::size_t at = ec.errcxofs < ERR_STRBUF_SIZE ? ec.errcxofs : ERR_STRBUF_SIZE - 1;
  std::size_t room = ERR_STRBUF_SIZE - 1 - at;
  std::size_t n = len < room ? len : room;
  if (n) std::memcpy(ec.errcxcur.strings + at, text, n);
  ec.errcxcur.strings[at + n] = '\0';
  a.str = static_cast<std::uint16_t>(at);
  ec.errcxofs = static_cast<std::uint32_t>(at + n + 1);
  return a;
}

err_arg err_save_string(errcx& ec, std::string_view text) {
  return err_save_string(ec, text.data(), text.size());
}

static void set_args(errcx& ec, std::initializer_list<err_arg> args) {
  int n = 0;
  for (const err_arg& a : args) {
    // Arguments beyond the frame's capacity are dropped silently.
    if (n == ERR_MAX_ARGS) break;
    ec.errcxcur.args[n++] = a;
  }
  ec.errcxcur.argc = n;
}

static void set_facility(err_frame& fr, const char* facility) {
  std::size_t n = std::strlen(facility);
  if (n > ERR_FACILITY_LEN) n = ERR_FACILITY_LEN;
  std::memcpy(fr.facility, facility, n);
  fr.facility[n] = '\0';
}

void err_throw(errcx& ec, const char* facility, int number) {
  err_throw_args(ec, number, facility, {});
}

void err_throw_args(errcx& ec, int number, const char* facility,
                    std::initializer_list<err_arg> args) {
  set_args(ec, args);
  set_facility(ec.errcxcur, facility);
  ec.errcxcur.number = number;
  // Rewinds the string store for the next error without erasing it. Strings saved within the
  // argument list are already in place by now, since arguments are evaluated before the call.
  ec.errcxofs = 0;
  throw err_signal(ec.errcxcur);
}

void err_rethrow(const err_signal& caught) { throw caught; }

// Fills the frame as err_throw_args does, but hands it to the log function and returns. The store
// is already rewound then, so a log function that saves a string in the same context overwrites
// the texts it was given.
void err_report(errcx& ec, int number, const char* facility, std::initializer_list<err_arg> args) {
  set_args(ec, args);
  set_facility(ec.errcxcur, facility);
  ec.errcxcur.number = number;
  ec.errcxofs = 0;
  if (ec.errcxlog) ec.errcxlog(ec.errcxlgc, ec.errcxcur.facility, number, ec.errcxcur);
}

void err_report_plain(errcx& ec, const char* facility, int number) {
  err_report(ec, number, facility, {});
}

void err_report_caught(errcx& ec, const err_signal& caught) {
  ec.errcxofs = 0;
  if (ec.errcxlog)
    ec.errcxlog(ec.errcxlgc, caught.frame.facility, caught.frame.number, caught.frame);
}

namespace {
// Appends to a bounded output, counting the full length that the expansion would have.
struct bounded_out {
  char* out;
  std::size_t size;
  std::size_t len = 0;
  void put(const char* s, std::size_t n) {
    // Testing size first keeps size - 1 from wrapping at zero. With size 8 and len 5, a 4-byte put
    // copies 2 bytes and len becomes 9; finish then terminates at index 7.
    if (size && len < size - 1) {
      std::size_t room = size - 1 - len;
      std::memcpy(out + len, s, n < room ? n : room);
    }
    len += n;
  }
  void finish() {
    if (size) out[len < size - 1 ? len : size - 1] = '\0';
  }
};
}  // namespace

std::size_t err_expand(char* out, std::size_t outsize, const char* fmt, const err_frame& args) {
  bounded_out o{out, outsize};
  int next = 0;
  for (const char* p = fmt; *p; ++p) {
    if (*p == '%') {
      char d = *++p;
      if (d == '\0') break;  // a final "%" gives nothing
      char num[16];
      switch (d) {
        case 'd':
        case 'u':
          if (next < args.argc) {
            const err_arg& a = args.args[next++];
            int n = d == 'd' ? std::snprintf(num, sizeof num, "%d", static_cast<int>(a.num))
                             : std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(a.num));
            o.put(num, static_cast<std::size_t>(n));
          }
          break;
        case 's':
          if (next < args.argc) {
            const char* s = args.arg_str(next++);
            o.put(s, std::strlen(s));
          }
          break;
        case '%': o.put("%", 1); break;
        default: break;  // an unknown directive is dropped and uses no argument
      }
    } else if (*p == '\\') {
      if (p[1] == '\0') break;  // a final "\" gives nothing
      o.put(++p, 1);
    } else {
      o.put(p, 1);
    }
  }
  o.finish();
  return o.len;
}

void err_print_line(void* log_ctx, const char* facility, int number, const err_frame& args) {
  (void)log_ctx;
  char head[32];
  std::snprintf(head, sizeof head, "\n[%s-%d: ", facility, number);
  os_write_text(head);
  char text[256];
  char expanded[256];
  msg_lookup(text, sizeof text, number);
  err_expand(expanded, sizeof expanded, text, args);
  // Room for 255 characters, the closing "]\n" and a terminator, so even a cut message keeps its
  // bracket.
  char tail[sizeof expanded + 3];
  std::snprintf(tail, sizeof tail, "%s]\n", expanded);
  os_write_text(tail);
}

}  // namespace lumo
