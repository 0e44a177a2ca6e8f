// The console's signal handling: the flags a resize and a continue leave, a blocking read
// that a signal interrupts, and (in child processes, since they end or stop the process)
// the ending signals, the crash handlers and a stop sent from outside.
#include "console/con_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace lumo {
namespace {

// A restore function that leaves a trace on standard error, where death tests look.
void restore_marker() {
  static const char text[] = "terminal restored\n";
  ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
  (void)n;
}

TEST(ConSignals, ResizeAndContinueAreTakenOnce) {
  con_signals_install(nullptr);
  con_signal_take_resize();
  con_signal_take_resumed();
  EXPECT_FALSE(con_signal_take_resize());
  EXPECT_FALSE(con_signal_take_resumed());

  raise(SIGWINCH);
  raise(SIGWINCH);  // two resizes before a look are one resize to act on
  EXPECT_TRUE(con_signal_take_resize());
  EXPECT_FALSE(con_signal_take_resize());
  EXPECT_FALSE(con_signal_take_resumed());

  raise(SIGCONT);
  EXPECT_TRUE(con_signal_take_resumed());
  EXPECT_FALSE(con_signal_take_resumed());
  EXPECT_EQ(con_signal_ending(), 0);
}

// A key reader blocked in read() must come back when the terminal is resized; with the
// read restarted it would wait until the fallback byte arrives.
TEST(ConSignals, ResizeInterruptsABlockingRead) {
  con_signals_install(nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pthread_t reader = pthread_self();
  std::atomic<bool> returned{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_kill(reader, SIGWINCH);
    for (int i = 0; i < 200 && !returned; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char b = 'x';
    EXPECT_EQ(write(fds[1], &b, 1), 1);
  });
  char b = 0;
  ssize_t n = read(fds[0], &b, 1);
  int err = errno;
  returned = true;
  other.join();
  EXPECT_EQ(n, -1);
  EXPECT_EQ(err, EINTR);
  EXPECT_TRUE(con_signal_take_resize());
  close(fds[0]);
  close(fds[1]);
}

// One ending signal only sets the flag; the run then ends by that signal. A second one
// before that ends the process at once, giving the terminal back first.
TEST(ConSignalsDeathTest, EndingSignals) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          con_signals_install(restore_marker);
          raise(sig);
          if (con_signal_ending() != sig) _exit(3);
          con_signal_reraise();
          _exit(4);
        },
        testing::KilledBySignal(sig), "^$");
    EXPECT_EXIT(
        {
          con_signals_install(restore_marker);
          raise(sig);
          raise(SIGTERM);
          _exit(4);
        },
        testing::KilledBySignal(SIGTERM), "terminal restored");
  }
  EXPECT_EXIT(
      {
        con_signals_install(nullptr);
        con_signal_reraise();  // no ending signal: nothing happens
        _exit(5);
      },
      testing::ExitedWithCode(5), "");
}

// A crash signal gives the terminal back and then ends the process as it would have: raised
// signals by their default action, a real fault under the handler that was there before.
TEST(ConSignalsDeathTest, CrashesRestoreAndTakeTheirCourse) {
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGQUIT}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          signal(sig, SIG_DFL);  // the sanitizer's handler is not what this case is about
          con_signals_install(restore_marker);
          raise(sig);
          _exit(4);
        },
        testing::KilledBySignal(sig), "terminal restored");
  }
  EXPECT_EXIT(
      {
        struct sigaction prior {};
        prior.sa_handler = [](int) {
          static const char text[] = "prior handler\n";
          ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
          (void)n;
          _exit(6);
        };
        sigemptyset(&prior.sa_mask);
        sigaction(SIGSEGV, &prior, nullptr);
        con_signals_install(restore_marker);
        // A page that may not be touched: a real fault, and no undefined behaviour for the
        // sanitizers to stop at first.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
        _exit(4);
      },
      testing::ExitedWithCode(6), "terminal restored\nprior handler");
}

// A stop sent from outside gives the terminal back, stops, and on continuing leaves the
// resumed flag for the console.
TEST(ConSignals, StopFromOutsideRestoresAndResumes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // a group of its own, with the test as its parent, may be stopped
    dup2(fds[1], STDERR_FILENO);
    con_signals_install(restore_marker);
    con_signal_take_resumed();
    kill(getpid(), SIGTSTP);
    _exit(con_signal_take_resumed() ? 0 : 7);
  }
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  char seen[32] = {};
  EXPECT_GT(read(fds[0], seen, sizeof seen - 1), 0);
  EXPECT_STREQ(seen, "terminal restored\n");
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(fds[0]);
}

}  // namespace
}  // namespace lumo
