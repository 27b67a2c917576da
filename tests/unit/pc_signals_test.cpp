// The one set of signal handlers: every signal that ends a process ends it
// by that signal after the way out's steps, in their order, also when another
// signal comes meanwhile; a signal ignored from the start stays ignored. Each
// case runs in a child process of its own.

#include "pc/linux/process/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <string>

namespace {

struct Ended {
  bool by_signal = false;
  int number = 0;  // the signal, or the exit status
  bool hung = false;
};

// Runs `body` in a child; how it ended. A child that has not ended after
// 20 seconds is taken for hung (the way out waiting for ever) and killed.
Ended in_child(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    body();
    _exit(0);
  }
  Ended ended;
  int status = 0;
  for (int tries = 0;; ++tries) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return ended;
    if (tries == 2000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ended.hung = true;
      return ended;
    }
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  ended.by_signal = WIFSIGNALED(status);
  ended.number = ended.by_signal ? WTERMSIG(status) : WEXITSTATUS(status);
  return ended;
}

int trail_fd = -1;
void mark(char c) {
  ssize_t n = write(trail_fd, &c, 1);
  (void)n;
}
void step_before(int) {
  mark('b');
}
void step_after(int) {
  mark('a');
}
int closed_pipe_fd = -1;
void step_writes_into_a_closed_pipe(int) {
  // SIGPIPE, sent to this thread while the first signal is handled.
  ssize_t n = write(closed_pipe_fd, "x", 1);
  (void)n;
}

TEST(Signals, EachEndsTheProcessByItselfAfterTheStepsInOrder) {
  const int signals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGXFSZ,
                         SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                         SIGABRT, SIGSEGV, SIGBUS,  SIGRTMIN,  SIGRTMAX};
  for (int sig : signals) {
    int trail[2];
    ASSERT_EQ(pipe(trail), 0);
    Ended ended = in_child([&] {
      close(trail[0]);
      trail_fd = trail[1];
      pc::linux_host::install_signal_handlers();
      pc::linux_host::at_fatal_end(pc::linux_host::FatalEndStage::after_terminal_restore,
                                   step_after);
      pc::linux_host::at_fatal_end(pc::linux_host::FatalEndStage::before_terminal_restore,
                                   step_before);
      raise(sig);
      mark('!');  // not reached
    });
    close(trail[1]);
    char got[8] = {};
    ssize_t n = read(trail[0], got, sizeof got);
    close(trail[0]);
    EXPECT_FALSE(ended.hung) << sig;
    EXPECT_TRUE(ended.by_signal) << sig;
    EXPECT_EQ(ended.number, sig);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "ba") << sig;
  }
}

TEST(Signals, ASecondSignalMeanwhileNeitherHangsNorChangesTheCause) {
  Ended ended = in_child([] {
    int ends[2];
    if (pipe(ends) != 0) _exit(1);
    close(ends[0]);
    closed_pipe_fd = ends[1];
    pc::linux_host::install_signal_handlers();
    pc::linux_host::at_fatal_end(pc::linux_host::FatalEndStage::after_terminal_restore,
                                 step_writes_into_a_closed_pipe);
    raise(SIGTERM);
  });
  EXPECT_FALSE(ended.hung);
  EXPECT_TRUE(ended.by_signal);
  EXPECT_EQ(ended.number, SIGTERM);
}

TEST(Signals, OneIgnoredFromTheStartStaysIgnored) {
  Ended ended = in_child([] {
    signal(SIGHUP, SIG_IGN);
    pc::linux_host::install_signal_handlers();
    raise(SIGHUP);
    _exit(7);
  });
  EXPECT_FALSE(ended.by_signal);
  EXPECT_EQ(ended.number, 7);
}

}  // namespace
