#include "pc/host/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace pc::host {

int open_partial(const std::string& path, std::string& why) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
    return -1;
  }
  std::string partial = path + ".partial";
  int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) why = std::strerror(errno);
  return fd;
}

}  // namespace pc::host
