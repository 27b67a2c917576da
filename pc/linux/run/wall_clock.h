#pragma once
// The host's monotonic clock.

#include <cstdint>

namespace pc::linux_host {

uint64_t wall_ns();
void sleep_ns(uint64_t ns);

}  // namespace pc::linux_host
