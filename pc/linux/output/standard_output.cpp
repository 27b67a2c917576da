#include "pc/linux/output/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc::linux_host {

Result<std::unique_ptr<posix::OutputFile>> take_standard_output() {
  static bool taken = false;
  if (taken) return failure("standard output already carries another of the run's outputs");
  if (isatty(1)) return failure("standard output is a terminal; send it into a pipe or a file");
  // Above the standard three, closed in children: the reader sees the end
  // of the data when this process ends.
  int data = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (data < 0) return failure(std::string("standard output: ") + std::strerror(errno));
  if (dup2(2, 1) < 0) {
    int err = errno;
    close(data);
    return failure(std::string("standard output: ") + std::strerror(err));
  }
  taken = true;
  std::unique_ptr<posix::OutputFile> out =
      posix::OutputFile::on_descriptor(data, "standard output");
  return out;
}

}  // namespace pc::linux_host
