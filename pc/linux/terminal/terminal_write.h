#pragma once
// Writing to the terminal that shows the screen.

#include <string_view>

namespace pc::linux_host {

// Writes all of `bytes` to `fd`, waiting while a non-blocking terminal is
// busy; gives up when the terminal is gone, as there is no one left to show.
void write_to_terminal(int fd, std::string_view bytes);

}  // namespace pc::linux_host
