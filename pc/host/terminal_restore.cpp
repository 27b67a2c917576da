#include "pc/host/terminal_restore.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/host/child_process.h"
#include "pc/host/output_file.h"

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
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");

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
  install(SIGWINCH, on_resize, SA_RESTART);
  std::atexit(restore_terminal_now);
}

void restore_terminal_now() {
  restore_registered();
}

bool take_resize() {
  return resize_pending.exchange(false);
}

}  // namespace pc::host
