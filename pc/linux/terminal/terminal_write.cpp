#include "pc/linux/terminal/terminal_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace pc::linux_host {

void write_to_terminal(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, -1);
    } else {
      return;
    }
  }
}

}  // namespace pc::linux_host
