#pragma once
// The kit's one way of writing bytes to a descriptor, for files, pipes,
// terminals and standard error alike.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc::posix {

// How long a non-blocking descriptor may take no byte before it counts as
// gone: a reader that has stopped reading, or a terminal frozen for good.
inline constexpr int write_stall_limit_ms = 30'000;

// Writes all `size` bytes of `data` to `fd`, at `offset` (pwrite) when it is
// 0 or more, else at the descriptor's own position. A write interrupted by a
// signal is made again and a short write goes on with the rest; a
// non-blocking descriptor that is full is waited for (poll) until it takes
// bytes again, for write_stall_limit_ms at most. Returns 0 when all went out,
// else the one error that stopped it: the call's errno, ENOSPC for a write
// that took nothing, EAGAIN for a stall past the limit.
//
// Async-signal-safe (write, pwrite, poll and clock_gettime only), and errno
// is left as it was, so that a signal handler may call it.
int write_all(int fd, const void* data, size_t size, int64_t offset = -1);
inline int write_all(int fd, std::string_view bytes) {
  return write_all(fd, bytes.data(), bytes.size());
}

}  // namespace pc::posix
