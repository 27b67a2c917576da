#include "pc/linux/process/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "pc/linux/process/child_process.h"
#include "pc/linux/terminal/terminal_restore.h"
#include "pc/posix/temporary_files.h"

namespace pc::linux_host {

namespace {

// The signals whose default action ends the process, besides the real-time
// ones (SIGRTMIN to SIGRTMAX, known only when running). SIGKILL cannot be
// caught; SIGCHLD, SIGURG and SIGWINCH are ignored by default, SIGTSTP, SIGTTIN
// and SIGTTOU stop.
constexpr int fatal_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

template <typename Each>
void for_each_fatal_signal(Each each) {
  for (int signal_number : fatal_signals) each(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    each(signal_number);
}

constexpr int step_room = 8;
struct Steps {
  FatalEndStep step[step_room]{};
  std::atomic<int> count{0};
};
Steps before_restore, after_restore;

// What was installed before us, so that a handler of a sanitizer gets the
// signal after our way out.
// The system's highest signal number, SIGRTMAX at its largest (SIGRTMAX
// itself is read at run time; _NSIG is one more than it can ever be).
constexpr int highest_signal = _NSIG - 1;
struct sigaction previous[highest_signal + 1];
// The signals whose handler is ours.
bool handled_here[highest_signal + 1];

std::atomic<bool> ending{false};
std::atomic<bool> resize_pending{false};
std::atomic<unsigned> continued{0};
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");
static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");
static_assert(std::atomic<unsigned>::is_always_lock_free, "used from signal handlers");

void run_steps(const Steps& steps, int signal_number) {
  int count = steps.count;
  for (int i = 0; i < count; ++i) steps.step[i](signal_number);
}

bool is_fault(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
         signal_number == SIGFPE;
}

// A fault of the machine code, as against the same signal sent by kill().
bool raised_by_the_processor(int signal_number, const siginfo_t* info) {
  return is_fault(signal_number) && info && info->si_code > 0 && info->si_code != SI_KERNEL;
}

// Caused by this process itself: a fault, abort(), a write into a closed pipe
// or past the file size limit (the kernel sends those as if from us).
bool caused_here(int signal_number, const siginfo_t* info) {
  if (raised_by_the_processor(signal_number, info)) return true;
  return info && info->si_code <= 0 && info->si_pid == getpid();
}

void on_fatal_signal(int signal_number, siginfo_t* info, void*) {
  // A second fatal signal, taken by another thread while the first is being
  // handled, waits for the first to end the process.
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  posix::remove_temporary_files();
  // The player a program started ends with it, and so does its sound: with
  // the same signal when it came from outside, else plainly.
  end_child_on_signal(caused_here(signal_number, info) ? SIGTERM : signal_number);
  run_steps(before_restore, signal_number);
  restore_terminal_now();
  run_steps(after_restore, signal_number);
  // SA_RESETHAND has put back the default action. A fault of the machine
  // code goes to what was there before (a sanitizer's report); a signal that
  // was sent ends the process by the default action, as its sender expects.
  // The process ends with this signal: another one that came meanwhile,
  // pending now, is dropped rather than taken first (it would find us
  // ending and wait for ever).
  for_each_fatal_signal([signal_number](int other) {
    if (other == signal_number || other > highest_signal || !handled_here[other]) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(other, &ignore, nullptr);
  });
  bool fault = raised_by_the_processor(signal_number, info);
  if (fault && signal_number <= highest_signal && previous[signal_number].sa_handler != SIG_DFL)
    sigaction(signal_number, &previous[signal_number], nullptr);
  // A fault happens again when we return, now with its own details; any
  // other signal is sent again, pending until we return.
  if (!fault) raise(signal_number);
}

// The terminal goes back to the shell for the time of the stop. The stop
// itself is the default action's, so that the shell sees SIGTSTP as the
// cause (and the kernel may drop it for an orphaned process group, as it
// would have).
void on_stop(int signal_number) {
  int saved_errno = errno;
  restore_terminal_now();
  struct sigaction stop {};
  struct sigaction ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal_number, &stop, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  // Pending while this handler blocks it; unblocked, it stops us at once, and
  // on SIGCONT we go on from here.
  raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  pthread_sigmask(SIG_BLOCK, &just_this, nullptr);
  sigaction(signal_number, &ours, nullptr);
  // Counted here too: a dropped stop brings no SIGCONT, yet restored we were.
  ++continued;
  errno = saved_errno;
}

void on_continue(int) {
  ++continued;
}

void on_resize(int) {
  resize_pending = true;
}

// Sets `action`, the previous one into `old_action`; false, with the previous
// one back, when the signal was ignored from the start, which it stays. Run
// with every signal blocked, so that none arrives in between (and one that
// came for an ignored signal is dropped when SIG_IGN is back).
bool replace(int signal_number, const struct sigaction& action, struct sigaction& old_action) {
  sigaction(signal_number, &action, &old_action);
  if (old_action.sa_handler != SIG_IGN) return true;
  sigaction(signal_number, &old_action, nullptr);
  return false;
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  struct sigaction old_action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  replace(signal_number, action, old_action);
}

}  // namespace

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Nothing interrupts the way out: every other signal waits until it is
  // done (and then finds the process gone).
  sigset_t all, was_blocked;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was_blocked);
  struct sigaction fatal {};
  fatal.sa_sigaction = on_fatal_signal;
  fatal.sa_mask = all;
  fatal.sa_flags = SA_SIGINFO | SA_RESETHAND;
  for_each_fatal_signal([&fatal](int signal_number) {
    struct sigaction old_action {};
    if (!replace(signal_number, fatal, old_action)) return;
    if (signal_number <= highest_signal) {
      previous[signal_number] = old_action;
      handled_here[signal_number] = true;
    }
  });
  install(SIGTSTP, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
  pthread_sigmask(SIG_SETMASK, &was_blocked, nullptr);
  std::atexit(restore_terminal_now);
}

bool at_fatal_end(FatalEndStage stage, FatalEndStep step) {
  Steps& steps = stage == FatalEndStage::before_terminal_restore ? before_restore : after_restore;
  int count = steps.count;
  if (count >= step_room || !step) return false;
  // Filled in before it is counted, so that a handler sees it whole.
  steps.step[count] = step;
  steps.count = count + 1;
  return true;
}

bool take_resize() {
  return resize_pending.exchange(false);
}

unsigned times_continued() {
  return continued;
}

}  // namespace pc::linux_host
