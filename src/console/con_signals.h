// con_signals: the signals a terminal program must answer. A signal that ends the run (SIGINT,
// SIGTERM, SIGHUP) only sets a flag: the key readers then report the end of input and the
// break check asks running game code to stop, so the run ends through its normal path (the
// swap file deleted, the transcript closed, the terminal given back) and the process ends by
// the same signal afterwards. A resize and a continue after a stop set flags that the key
// readers act on. A crash signal gives the terminal back at once and then takes its course.
#pragma once

namespace lumo {

// Gives the terminal back; must be async-signal-safe (it runs inside a crash handler).
using con_restore_fn = void (*)();

// Installs the handlers. `restore` (none in plain mode) is called before a crash signal takes
// its course, when a second ending signal comes before the first one was acted on, and
// before the process stops for a SIGTSTP sent from outside (afterwards the resumed flag is
// set, so that the console takes the terminal back). The crash and stop handlers are
// installed only with a `restore`; a crash handler hands the signal on to the handler that
// was there before it (a sanitizer's, or the default action). The ending signals, SIGWINCH
// and SIGCONT interrupt a blocking wait for input instead of restarting it.
void con_signals_install(con_restore_fn restore);

// The ending signal received, or 0.
int con_signal_ending();
// True when the terminal was resized (SIGWINCH) since the last call.
bool con_signal_take_resize();
// True once after the process was continued (SIGCONT) since the last call.
bool con_signal_take_resumed();

// Stops the process as a job-control stop would (SIGTSTP at its default action, whatever
// handler is installed) and returns once it is continued. The terminal must have been given
// back first. Async-signal-safe. A process whose group has no parent to continue it is not
// stopped (the system discards the stop), and this returns at once.
void con_signal_stop();

// After the terminal was given back: ends the process by the ending signal received, with
// its default action, so that the parent sees how the run ended. Returns when there was none.
void con_signal_reraise();

}  // namespace lumo
