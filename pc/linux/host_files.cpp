#include "pc/linux/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "pc/linux/output_file.h"

namespace pc::host {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string mapped(std::string s, char (*f)(char)) {
  std::transform(s.begin(), s.end(), s.begin(), f);
  return s;
}

bool equal_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The path under which `part` exists in `folder` ("" is the current folder).
std::optional<std::string> find_part(const std::string& folder, const std::string& part) {
  for (const std::string& candidate : {part, mapped(part, upper), mapped(part, lower)})
    if (exists(join(folder, candidate))) return join(folder, candidate);
  if (part == "." || part == "..") return std::nullopt;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = readdir(dir)) {
    if (equal_ci(e->d_name, part)) {
      found = join(folder, e->d_name);
      break;
    }
  }
  closedir(dir);
  return found;
}

DosError from_errno(int e) {
  switch (e) {
    case ENOENT:
      return DosError::file_not_found;
    case ENOTDIR:
      return DosError::path_not_found;
    case EMFILE:
    case ENFILE:
      return DosError::too_many_files;
    case EBADF:
      return DosError::invalid_handle;
    case ENOMEM:
      return DosError::insufficient_memory;
    default:
      return DosError::access_denied;
  }
}

}  // namespace

DosResult<std::string> resolve_dos_name(std::string_view dos_name, bool for_create) {
  std::string name(dos_name);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    name.erase(0, 2);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.back() == '/')
    return name.empty() ? DosError::file_not_found : DosError::path_not_found;

  std::string path = name[0] == '/' ? "/" : "";
  size_t start = 0;
  while (start < name.size()) {
    size_t slash = std::min(name.find('/', start), name.size());
    std::string part = name.substr(start, slash - start);
    bool last = slash == name.size();
    start = slash + 1;
    if (part.empty()) continue;
    std::optional<std::string> found = find_part(path, part);
    if (!found) {
      if (last && for_create) return join(path, part);
      return last ? DosError::file_not_found : DosError::path_not_found;
    }
    path = *found;
  }
  return path;
}

DosResult<int> open_file(const std::string& path, uint8_t access) {
  if (access > 2) return DosError::invalid_access;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return from_errno(errno);
  bool wants_write = access != 0;
  if (!S_ISREG(st.st_mode) || (wants_write && !(st.st_mode & S_IWUSR)) || !(st.st_mode & S_IRUSR))
    return DosError::access_denied;
  int flags = (access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return from_errno(errno);
  note_program_file(fd, path);
  return fd;
}

DosResult<int> create_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)))
    return DosError::access_denied;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return from_errno(errno);
  note_program_file(fd, path);
  return fd;
}

// A failure after some bytes moved reports those bytes, as DOS does.
DosResult<int64_t> read_file(int fd, std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done == 0) return from_errno(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

DosResult<int64_t> write_file(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done == 0) return from_errno(errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

DosResult<int64_t> seek_file(int fd, int64_t offset, int whence) {
  off_t r = ::lseek(fd, static_cast<off_t>(offset),
                    whence == 0   ? SEEK_SET
                    : whence == 1 ? SEEK_CUR
                                  : SEEK_END);
  if (r < 0) return from_errno(errno);
  return static_cast<int64_t>(r);
}

bool close_file(int fd) {
  return ::close(fd) == 0;
}

}  // namespace pc::host
