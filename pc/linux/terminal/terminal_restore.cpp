#include "pc/linux/terminal/terminal_restore.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace pc::linux_host {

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

void restore_terminal_now() {
  restore_registered();
}

}  // namespace pc::linux_host
