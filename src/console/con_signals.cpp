// con_signals: the handlers behind con_signals.h. Signals reach the process as a whole, so
// their flags are the process's own (the one thing here that is not in a context); the
// handlers only set flags, give the terminal back and hand signals on, using nothing but
// async-signal-safe calls.
#include "console/con_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>

namespace lumo {

namespace {

volatile std::sig_atomic_t g_ending = 0;  // the first ending signal received
volatile std::sig_atomic_t g_resize = 0;
volatile std::sig_atomic_t g_resumed = 0;
con_restore_fn g_restore = nullptr;  // set before the handlers that call it

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Signals whose default action ends the process with a core dump: the faults, abort, and
// the ones a user or a resource limit sends. Each gives the terminal back first.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL, SIGABRT,
                                 SIGQUIT, SIGSYS, SIGXCPU, SIGXFSZ};
struct sigaction g_crash_prev[std::size(CRASH_SIGNALS)];  // the handlers ours replaced
bool g_crash_installed = false;

#ifndef __EMSCRIPTEN__  // the browser build has no terminal to restore, nor signal stacks
// A stack for the crash handlers when nothing else gave the process one, so that a stack
// overflow still reaches the restore. 64 KiB holds the handler's few calls with room.
alignas(16) char g_alt_stack[65536];
#endif

void set_handler(int sig, void (*fn)(int), struct sigaction* prev) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking read or wait returns EINTR
  sigaction(sig, &sa, prev);
}

// Ends the process by `sig` at its default action.
void die_by(int sig) {
  set_handler(sig, SIG_DFL, nullptr);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
  raise(sig);
}

void on_ending(int sig) {
  if (g_ending != 0) {
    // A second request to end while the first is still being carried out: end now.
    if (g_restore != nullptr) g_restore();
    die_by(sig);
    return;
  }
  g_ending = sig;
}

void on_resize(int) { g_resize = 1; }

void on_continue(int) { g_resumed = 1; }

// SIGTSTP sent from outside (the terminal is in raw mode, so Ctrl+Z is a byte instead).
void on_stop(int) {
  int saved_errno = errno;
  if (g_restore != nullptr) g_restore();
  con_signal_stop();
  g_resumed = 1;
  errno = saved_errno;
}

void on_crash(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  if (g_restore != nullptr) g_restore();
  for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) {
    if (CRASH_SIGNALS[i] == sig) sigaction(sig, &g_crash_prev[i], nullptr);
  }
  // A fault the processor raised happens again when the handler returns, now under the
  // previous handler; a signal that was sent is sent again (it stays pending until then).
  bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) &&
               info != nullptr && info->si_code > 0;
  if (!fault) raise(sig);
  errno = saved_errno;
}

void install_crash_handlers() {
  if (g_crash_installed) return;  // a second install would take our own handler as previous
  g_crash_installed = true;
#ifndef __EMSCRIPTEN__
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t st{};
    st.ss_sp = g_alt_stack;
    st.ss_size = sizeof g_alt_stack;
    sigaltstack(&st, nullptr);
  }
#endif
  for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(CRASH_SIGNALS[i], &sa, &g_crash_prev[i]);
  }
}

}  // namespace

void con_signals_install(con_restore_fn restore) {
  g_restore = restore;
  for (int sig : ENDING_SIGNALS) set_handler(sig, on_ending, nullptr);
  set_handler(SIGWINCH, on_resize, nullptr);
  set_handler(SIGCONT, on_continue, nullptr);
  if (restore != nullptr) {
    set_handler(SIGTSTP, on_stop, nullptr);
    install_crash_handlers();
  }
}

int con_signal_ending() { return g_ending; }

bool con_signal_take_resize() {
  if (g_resize == 0) return false;
  g_resize = 0;
  return true;
}

bool con_signal_take_resumed() {
  if (g_resumed == 0) return false;
  g_resumed = 0;
  return true;
}

void con_signal_stop() {
  struct sigaction ours {};
  set_handler(SIGTSTP, SIG_DFL, &ours);
  sigset_t s, old;
  sigemptyset(&s);
  sigaddset(&s, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &s, &old);
  kill(getpid(), SIGTSTP);  // the process stops here until it is continued
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
}

void con_signal_reraise() {
  int sig = g_ending;
  if (sig != 0) die_by(sig);
}

}  // namespace lumo
