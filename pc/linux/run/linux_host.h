#pragma once
// The emulated PC's host on Linux: files through the POSIX calls with DOS's
// name rules, child programs spawned with pipes, the process environment, and
// the monotonic clock.

#include <optional>
#include <string>
#include <string_view>

#include "pc/services/host.h"

namespace pc::linux_host {

// The one Linux host; install_linux_host() makes it the emulated PC's.
Host& linux_host();
void install_linux_host();

// A variable of the process environment.
std::optional<std::string> process_environment(std::string_view name);

}  // namespace pc::linux_host
