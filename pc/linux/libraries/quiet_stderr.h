#pragma once
// Keeps fd 2 on /dev/null while alive: audio and video drivers report what
// they lack on stderr, and a missing device is not an error when the sound or
// picture can go elsewhere.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace pc::linux_host {

class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace pc::linux_host
