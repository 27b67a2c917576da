#include "pc/web/web_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "pc/web/page_imports.h"

namespace pc::web {
namespace {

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

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The path under which `part` exists in `folder`: as given, in upper or lower
// case, or the first name that matches it with the letter case ignored.
std::optional<std::string> find_part(const std::string& folder, const std::string& part) {
  if (part == "." || part == "..") return std::nullopt;
  for (const std::string& candidate : {part, mapped(part, upper), mapped(part, lower)})
    if (exists(join(folder, candidate))) return join(folder, candidate);
  DIR* dir = opendir(folder.c_str());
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

// Strings joined with NULs between them, as the page takes them.
std::vector<uint8_t> joined(const std::vector<std::string>& strings) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) bytes.push_back(0);
    bytes.insert(bytes.end(), strings[i].begin(), strings[i].end());
  }
  return bytes;
}

class WebHost : public Host {
 public:
  // The drive letter is dropped and `\` taken as `/`; the name then goes from
  // the run folder, the root of drive C:, whether it starts with one or not.
  DosResult<std::string> resolve_dos_name(std::string_view dos_name, bool for_create) override {
    std::string name(dos_name);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
      name.erase(0, 2);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.back() == '/')
      return name.empty() ? DosError::file_not_found : DosError::path_not_found;
    std::string path = run_folder;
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

  DosResult<int> open_file(const std::string& path, uint8_t access) override {
    if (access > 2) return DosError::invalid_access;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return from_errno(errno);
    bool wants_write = access != 0;
    if (!S_ISREG(st.st_mode) || (wants_write && !(st.st_mode & S_IWUSR)) || !(st.st_mode & S_IRUSR))
      return DosError::access_denied;
    int fd = ::open(path.c_str(), access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR);
    if (fd < 0) return from_errno(errno);
    return fd;
  }

  DosResult<int> create_file(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)))
      return DosError::access_denied;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return from_errno(errno);
    return fd;
  }

  DosResult<int64_t> read_file(int fd, std::span<uint8_t> buffer) override {
    size_t done = 0;
    while (done < buffer.size()) {
      ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0) {
        if (done == 0) return from_errno(errno);
        break;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

  DosResult<int64_t> write_file(int fd, std::span<const uint8_t> bytes) override {
    // The standard handles of a program that has no console of its own.
    if (fd == 1 || fd == 2) {
      quorbo_output(fd, bytes.data(), bytes.size());
      return static_cast<int64_t>(bytes.size());
    }
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (done == 0) return from_errno(errno);
        break;
      }
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

  DosResult<int64_t> seek_file(int fd, int64_t offset, int whence) override {
    off_t r = ::lseek(fd, static_cast<off_t>(offset),
                      whence == 0   ? SEEK_SET
                      : whence == 1 ? SEEK_CUR
                                    : SEEK_END);
    if (r < 0) return from_errno(errno);
    return static_cast<int64_t>(r);
  }

  bool close_file(int fd) override { return ::close(fd) == 0; }

  std::FILE* open_stream(const std::string& path, const char* mode) override {
    bool reads = mode[0] == 'r' || std::strchr(mode, '+');
    bool writes = mode[0] != 'r' || std::strchr(mode, '+');
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return nullptr;
      if (reads && !(st.st_mode & S_IRUSR)) return nullptr;
      if (writes && !(st.st_mode & S_IWUSR)) return nullptr;
    } else if (mode[0] == 'r') {
      return nullptr;
    }
    return std::fopen(path.c_str(), mode);
  }

  // Only the kit's programs can be run: the folder holds no program of the
  // browser's.
  std::optional<std::string> find_program(const std::string& name) override {
    std::string program = builtin_program(name);
    if (program.empty()) return std::nullopt;
    return program;
  }

  ChildRun run_child(const std::string& path, const std::vector<std::string>& args,
                     const EnvironmentChanges& env, const ChildOutput& output) override {
    std::vector<std::string> changes;
    for (const auto& [variable, value] : env)
      changes.push_back(value ? variable + "=" + *value : variable);
    std::vector<uint8_t> arg_bytes = joined(args), env_bytes = joined(changes);
    int status = quorbo_run_child(path.c_str(), arg_bytes.data(), arg_bytes.size(),
                                  env_bytes.data(), env_bytes.size());
    if (status < 0) return {};
    // What the child wrote, in the order it wrote it.
    std::vector<uint8_t> records(quorbo_child_output_size());
    if (!records.empty()) quorbo_child_output_copy(records.data());
    for (size_t at = 0; at + 5 <= records.size();) {
      int handle = records[at];
      uint32_t size = static_cast<uint32_t>(records[at + 1] | records[at + 2] << 8 |
                                            records[at + 3] << 16 | records[at + 4] << 24);
      at += 5;
      size = std::min<uint32_t>(size, static_cast<uint32_t>(records.size() - at));
      if (output) output(handle, std::span<const uint8_t>(records.data() + at, size));
      at += size;
    }
    return {true, status};
  }

  std::vector<std::string> environment() override { return page_strings(1); }

  uint64_t wall_ns() override { return static_cast<uint64_t>(quorbo_wall_ms() * 1e6); }
  void sleep_ns(uint64_t ns) override { quorbo_sleep(static_cast<double>(ns) / 1e6); }
};

}  // namespace

Host& web_host() {
  static WebHost host;
  return host;
}

void install_web_host() {
  set_host(web_host());
}

std::vector<std::string> page_strings(int kind) {
  std::vector<uint8_t> bytes(quorbo_strings_size(kind));
  if (!bytes.empty()) quorbo_strings_copy(kind, bytes.data());
  std::vector<std::string> strings;
  if (bytes.empty()) return strings;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == 0) {
      strings.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
      start = i + 1;
    }
  }
  return strings;
}

std::string builtin_program(const std::string& name) {
  static constexpr const char* names[] = {"QUORBO$", "SPKPLAY", "VELORIN", "PIXSHAU"};
  for (const char* program : names)
    if (equal_ci(name, program)) return program;
  return {};
}

}  // namespace pc::web
