#include "pc/linux/host_stream.h"

#include <sys/stat.h>

#include <cstring>

#include "pc/linux/output_file.h"

namespace pc::host {

std::FILE* open_stream(const std::string& host_path, const char* mode) {
  bool reads = mode[0] == 'r' || std::strchr(mode, '+');
  bool writes = mode[0] != 'r' || std::strchr(mode, '+');
  struct stat st;
  if (stat(host_path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return nullptr;
    if (reads && !(st.st_mode & S_IRUSR)) return nullptr;
    if (writes && !(st.st_mode & S_IWUSR)) return nullptr;
  } else if (mode[0] == 'r') {
    return nullptr;
  }
  std::FILE* file = std::fopen(host_path.c_str(), mode);
  if (file) note_program_file(fileno(file), host_path);
  return file;
}

}  // namespace pc::host
