#pragma once
// Writing to the terminal that shows the screen.

#include <string_view>

#include "pc/posix/write_all.h"

namespace pc::linux_host {

// Writes all of `bytes` to `fd`, waiting while a non-blocking terminal is
// busy; a failure is dropped, as a terminal that is gone has no one left to
// show it to.
inline void write_to_terminal(int fd, std::string_view bytes) {
  (void)posix::write_all(fd, bytes);
}

}  // namespace pc::linux_host
