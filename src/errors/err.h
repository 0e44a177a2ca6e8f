// err: numbered error signals, the error context, message expansion and the error line.
//
// A signal is a C++ exception (`err_signal`) carrying what an error frame holds: the number,
// the facility, up to ten argument slots and the copies of the string arguments. A protected
// region is a `try` block; a handler that cannot deal with the error releases what its region
// took and passes the error on with `throw;`. Errors that are only reported go through the
// context's log function and do not unwind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string_view>

#include "errors/errnum.h"

namespace lumo {

constexpr int ERR_MAX_ARGS = 10;
constexpr std::size_t ERR_STRBUF_SIZE = 512;  // room for the string arguments of one error
constexpr std::size_t ERR_FACILITY_LEN = 6;   // a facility name is cut to six characters
constexpr const char* ERR_FAC_MORV = "MORV";  // the facility of every run-time error

// One argument slot: a 32-bit number or a string kept in the frame's own string store.
struct err_arg {
  enum class kind : std::uint8_t { num, str };
  kind k = kind::num;
  std::int32_t num = 0;   // "%d" reads it signed, "%u" unsigned
  std::uint16_t str = 0;  // for strings: offset of the terminated copy in `err_frame::strings`
};

// What a signal delivers to the handler that catches it.
struct err_frame {
  std::int32_t number = 0;
  char facility[ERR_FACILITY_LEN + 1] = {};
  err_arg args[ERR_MAX_ARGS] = {};
  std::int32_t argc = 0;
  char strings[ERR_STRBUF_SIZE] = {};

  // The text of a string slot; an empty text for a slot that holds a number or is out of range.
  const char* arg_str(int i) const;
};

// Reports an error without unwinding (the run-time's is `err_print_line`).
using err_log_fn = void (*)(void* log_ctx, const char* facility, int number, const err_frame& args);

// The error context: one per run, created before any other context.
struct errcx {
  err_log_fn errcxlog = nullptr;
  void* errcxlgc = nullptr;    // passed back to the log function
  err_frame errcxcur;          // the arguments of the error being prepared
  std::uint32_t errcxofs = 0;  // bytes of `errcxcur.strings` in use
  void* errcxhost = nullptr;   // the host record; always none in this program
};

// The exception that carries a signalled error to the innermost enclosing handler.
class err_signal : public std::exception {
 public:
  explicit err_signal(const err_frame& fr) : frame(fr) {}
  const char* what() const noexcept override { return "lumo error signal"; }
  int number() const { return frame.number; }
  err_frame frame;
};

// Creates the error context with its log function.
void err_init(errcx& ec, err_log_fn log, void* log_ctx);

// An argument slot holding a number.
err_arg err_num(std::int32_t n);
// Copies `len` bytes of `text` (cut to fit the 512-byte store, the terminator always fits) and
// returns the slot that refers to the copy. Valid until the next signal or report.
err_arg err_save_string(errcx& ec, const char* text, std::size_t len);
err_arg err_save_string(errcx& ec, std::string_view text);

// Signals `number` with no arguments.
[[noreturn]] void err_throw(errcx& ec, const char* facility, int number);
// Signals `number` with the given argument slots (strings saved first with err_save_string).
[[noreturn]] void err_throw_args(errcx& ec, int number, const char* facility,
                                 std::initializer_list<err_arg> args);
// Passes a caught error on to the next enclosing handler, unchanged.
[[noreturn]] void err_rethrow(const err_signal& caught);

// Calls the log function with the given arguments; returns normally.
void err_report(errcx& ec, int number, const char* facility, std::initializer_list<err_arg> args);
void err_report_plain(errcx& ec, const char* facility, int number);
// Reports a caught error through the log function (the play loop's and the driver's error line).
void err_report_caught(errcx& ec, const err_signal& caught);

// Expands a message text: "%d", "%u", "%s" take the next argument slot, "%%" gives "%", any
// other directive gives nothing, "\x" gives x. The output (terminator included) never passes
// `outsize` bytes; the result is the length the whole expansion has without that limit.
std::size_t err_expand(char* out, std::size_t outsize, const char* fmt, const err_frame& args);

// The run-time's log function: "\n[FAC-N: " then the expanded text and "]\n" on the console.
void err_print_line(void* log_ctx, const char* facility, int number, const err_frame& args);

}  // namespace lumo
