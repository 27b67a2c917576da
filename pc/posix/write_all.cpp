#include "pc/posix/write_all.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace pc::posix {
namespace {

int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int write_bytes(int fd, const uint8_t* bytes, size_t size, int64_t offset) {
  int64_t stalled_since = -1;  // when the descriptor last refused bytes for want of room
  while (size > 0) {
    ssize_t n =
        offset >= 0 ? pwrite(fd, bytes, size, static_cast<off_t>(offset)) : write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<size_t>(n);
      if (offset >= 0) offset += n;
      stalled_since = -1;
      continue;
    }
    if (n == 0) return ENOSPC;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    int64_t now = monotonic_ms();
    if (stalled_since < 0) stalled_since = now;
    int64_t left = stalled_since + write_stall_limit_ms - now;
    if (left <= 0) return EAGAIN;
    pollfd room{fd, POLLOUT, 0};
    poll(&room, 1, static_cast<int>(left));
  }
  return 0;
}

}  // namespace

int write_all(int fd, const void* data, size_t size, int64_t offset) {
  int saved = errno;
  int err = write_bytes(fd, static_cast<const uint8_t*>(data), size, offset);
  errno = saved;
  return err;
}

}  // namespace pc::posix
