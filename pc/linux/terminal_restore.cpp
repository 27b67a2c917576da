#include "pc/linux/terminal_restore.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/linux/child_process.h"
#include "pc/linux/output_file.h"

namespace pc::host {

namespace {

// Each entry is filled in first and then marked valid, so a signal arriving
// in between sees either nothing or the whole entry.
struct Registry {
  std::atomic<bool> has_mode{false};
  int mode_fd = -1;
  termios mode{};
  std::atomic<bool> has_reset{false};
  int reset_fd = -1;
  char reset[64]{};
  size_t reset_length = 0;
};

Registry registry;
std::atomic<bool> resize_pending{false};
std::atomic<unsigned> continued{0};
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");
static_assert(std::atomic<unsigned>::is_always_lock_free, "used from signal handlers");

// Async-signal-safe: atomics, tcsetattr and write only.
void restore_registered() {
  if (registry.has_mode.exchange(false)) tcsetattr(registry.mode_fd, TCSANOW, &registry.mode);
  if (registry.has_reset.exchange(false)) {
    const char* p = registry.reset;
    size_t left = registry.reset_length;
    while (left > 0) {
      ssize_t n = write(registry.reset_fd, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
  }
}

void on_fatal_signal(int signal_number) {
  // The player a program started ends with it, and so does its sound.
  end_child_on_signal(signal_number);
  restore_registered();
  remove_temporary_files();
  // The handler was installed with SA_RESETHAND: the signal, pending until we
  // return, now ends the process as it would have without us.
  raise(signal_number);
}

// The terminal goes back to the shell for the time of the stop. The stop
// itself is the default action's, so that the shell sees SIGTSTP as the
// cause (and the kernel may drop it for an orphaned process group, as it
// would have).
void on_stop(int signal_number) {
  int saved_errno = errno;
  restore_registered();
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

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction old_action {};
  sigaction(signal_number, nullptr, &old_action);
  if (old_action.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void register_terminal_mode(int fd, const termios& saved) {
  registry.has_mode = false;
  registry.mode_fd = fd;
  registry.mode = saved;
  registry.has_mode = true;
}

void forget_terminal_mode() {
  registry.has_mode = false;
}

void register_terminal_reset(int fd, std::string_view reset) {
  registry.has_reset = false;
  registry.reset_fd = fd;
  registry.reset_length = std::min(reset.size(), sizeof registry.reset - 1);
  std::memcpy(registry.reset, reset.data(), registry.reset_length);
  registry.has_reset = true;
}

void forget_terminal_reset() {
  registry.has_reset = false;
}

void install_terminal_restore() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
    install(signal_number, on_fatal_signal, SA_RESETHAND);
  }
  install(SIGTSTP, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
  std::atexit(restore_terminal_now);
}

void restore_terminal_now() {
  restore_registered();
}

bool take_resize() {
  return resize_pending.exchange(false);
}

unsigned times_continued() {
  return continued;
}

}  // namespace pc::host
