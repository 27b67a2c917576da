#include "pc/posix/posix_file_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/base/shown_name.h"
#include "pc/posix/run_files.h"
#include "pc/services/run_hints.h"

namespace pc::posix {

DosError dos_error(int errno_value) {
  switch (errno_value) {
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

bool PosixFolders::exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void PosixFolders::each_name(const std::string& folder,
                             const std::function<bool(const std::string& name)>& each) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir))
    if (each(e->d_name)) break;
  closedir(dir);
}

namespace {

bool inside(const std::string& path, const std::string& folder) {
  return path == folder || folder == "/" ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// `path` made absolute against `here`, its "." and ".." taken as written.
std::string as_written(const std::string& path, const std::string& here) {
  std::vector<std::string> parts;
  std::string whole = path[0] == '/' ? path : here + "/" + path;
  size_t start = 0;
  while (start <= whole.size()) {
    size_t slash = std::min(whole.find('/', start), whole.size());
    std::string part = whole.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string link_text(const std::string& link) {
  char target[4096];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?");
}

// Why a file the program creates or truncates at `path` must not be made
// there, or "": a link as its last part, or a link on the way that leads out
// of the folder the run started in (the current folder, which the kit never
// changes). A sample folder from elsewhere could have planted either to make
// the program overwrite any file the user may write.
std::string planted_link(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return "it is a link (to " + shown_name(link_text(path)) + ")";
  char* here_c = getcwd(nullptr, 0);
  if (!here_c) return "";
  std::string here = here_c;
  std::free(here_c);
  std::string written = as_written(path, here);
  if (!inside(written, here)) return "";  // named outside: the user's choice
  // Each folder on the way below the run's folder, as written.
  for (size_t slash = written.find('/', here.size() + 1); slash != std::string::npos;
       slash = written.find('/', slash + 1)) {
    std::string folder = written.substr(0, slash);
    if (lstat(folder.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    char* real = realpath(folder.c_str(), nullptr);
    std::string real_folder = real ? real : "";
    std::free(real);
    if (!real_folder.empty() && !inside(real_folder, here))
      return shown_name(folder) + " is a link out of the folder the run started in (to " +
             shown_name(link_text(folder)) + ")";
  }
  return "";
}

// Refuses a planted link as DOS's access denied, with a line that names it.
bool refuse_planted_link(const std::string& path) {
  std::string why = planted_link(path);
  if (why.empty()) return false;
  hint(shown_name(path) + " was not created: " + why +
       ", and a file that a DOS program creates follows no such link; the program was told "
       "access denied");
  return true;
}

std::string current_folder() {
  char* here = getcwd(nullptr, 0);
  if (!here) return "";
  std::string folder = here;
  std::free(here);
  return folder;
}

std::string base_name(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// Where a file that a program opens to change it really is, when a link
// on the way takes it out of the folder the run started in to a file of
// another name: a planted link would have the program patch any file the
// user may write. A linked sample folder (each name a link to the file of
// that name elsewhere) and links within the folder are followed. "" when
// the file may be opened.
std::string foreign_link_target(const std::string& path) {
  std::string here = current_folder();
  if (here.empty()) return "";
  std::string written = as_written(path, here);
  if (!inside(written, here)) return "";  // named outside: the user's choice
  char* real_c = realpath(path.c_str(), nullptr);
  if (!real_c) return "";  // the open fails on its own
  std::string real = real_c;
  std::free(real_c);
  if (real == written || inside(real, here)) return "";
  if (strcasecmp(base_name(real).c_str(), base_name(written).c_str()) == 0) return "";
  return real;
}

// A new, empty file under the name `path` in place of the one there, whose
// other names keep their content; its permission bits are the old file's,
// never set-user-ID or set-group-ID. A descriptor of it, or -1 with errno.
int replace_name(const std::string& path, const struct stat& old) {
  std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  if (folder.empty()) folder = "/";
  std::string temporary = folder + "/.quorbo-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (fchmod(fd, old.st_mode & 0777) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::close(fd);
    unlink(temporary.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

DosResult<std::string> PosixFileHost::resolve_dos_name(std::string_view dos_name, bool for_create) {
  return pc::resolve_dos_name(folders_, drive_, dos_name, for_create);
}

DosResult<int> PosixFileHost::open_file(const std::string& path, uint8_t access) {
  if (access > 2) return DosError::invalid_access;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return dos_error(errno);
  bool wants_write = access != 0;
  if (!S_ISREG(st.st_mode) || (wants_write && !(st.st_mode & S_IWUSR)) || !(st.st_mode & S_IRUSR))
    return DosError::access_denied;
  std::string foreign;
  if (wants_write) foreign = foreign_link_target(path);
  if (!foreign.empty()) {
    hint(shown_name(path) + " was not opened to be changed: it is a link to " +
         shown_name(foreign) +
         ", a file of another name outside the folder the run started in; the program was "
         "told that it could not be opened");
    return DosError::access_denied;
  }
  int flags = (access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return dos_error(errno);
  // The file opened is the one looked at: a link swapped since is refused.
  struct stat opened;
  if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    ::close(fd);
    return DosError::access_denied;
  }
  note_run_file(fd, path);
  return fd;
}

DosResult<int> PosixFileHost::create_file(const std::string& path) {
  if (refuse_planted_link(path)) return DosError::access_denied;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)))
    return DosError::access_denied;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (fd < 0) return dos_error(errno);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return DosError::access_denied;
  }
  if (st.st_nlink > 1) {
    // Other names of the file keep their content: only this name gets the
    // new, empty file.
    ::close(fd);
    fd = replace_name(path, st);
    if (fd < 0) return dos_error(errno);
  } else if (ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return dos_error(err);
  }
  note_run_file(fd, path);
  return fd;
}

namespace {

// Moves `size` bytes with `step` (a read or a write from a byte count on),
// again after an interrupted call. A failure after some bytes moved reports
// those bytes, as DOS does.
template <typename Step>
DosResult<int64_t> move_all(size_t size, Step step) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = step(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done == 0) return dos_error(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace

DosResult<int64_t> PosixFileHost::read_file(int fd, std::span<uint8_t> buffer) {
  return move_all(buffer.size(), [&](size_t done) {
    return ::read(fd, buffer.data() + done, buffer.size() - done);
  });
}

DosResult<int64_t> PosixFileHost::write_file(int fd, std::span<const uint8_t> bytes) {
  return move_all(bytes.size(), [&](size_t done) {
    return ::write(fd, bytes.data() + done, bytes.size() - done);
  });
}

DosResult<int64_t> PosixFileHost::seek_file(int fd, int64_t offset, int whence) {
  off_t r = ::lseek(fd, static_cast<off_t>(offset),
                    whence == 0   ? SEEK_SET
                    : whence == 1 ? SEEK_CUR
                                  : SEEK_END);
  if (r < 0) return dos_error(errno);
  return static_cast<int64_t>(r);
}

bool PosixFileHost::close_file(int fd) {
  return ::close(fd) == 0;
}

namespace {

// A stream opened for reading only fills its buffer in pieces of this size:
// the C library's own buffer is a block of the file system (4 KiB), which
// makes a large picture thousands of reads.
constexpr size_t read_piece = 64 * 1024;

struct ReadStream {
  int fd;
  char buffer[read_piece];
};

ssize_t read_stream_read(void* cookie, char* to, size_t size) {
  auto* stream = static_cast<ReadStream*>(cookie);
  ssize_t n;
  do n = ::read(stream->fd, to, size);
  while (n < 0 && errno == EINTR);
  return n;
}

int read_stream_seek(void* cookie, off_t* offset, int whence) {
  off_t r = ::lseek(static_cast<ReadStream*>(cookie)->fd, *offset, whence);
  if (r < 0) return -1;
  *offset = r;
  return 0;
}

int read_stream_close(void* cookie) {
  auto* stream = static_cast<ReadStream*>(cookie);
  int r = ::close(stream->fd);
  delete stream;
  return r;
}

// `path` opened for reading, as a stream whose buffer is a piece of
// read_piece bytes, which the stream owns and frees when it is closed.
DosResult<std::FILE*> open_read_stream(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return dos_error(errno);
  auto* stream = new ReadStream{fd, {}};
  cookie_io_functions_t calls{.read = read_stream_read,
                              .write = nullptr,
                              .seek = read_stream_seek,
                              .close = read_stream_close};
  std::FILE* file = fopencookie(stream, "r", calls);
  if (!file) {
    read_stream_close(stream);
    return DosError::insufficient_memory;
  }
  std::setvbuf(file, stream->buffer, _IOFBF, sizeof stream->buffer);
  note_run_file(fd, path);
  return file;
}

}  // namespace

DosResult<std::FILE*> PosixFileHost::open_stream(const std::string& path, const char* mode) {
  bool reads = mode[0] == 'r' || std::strchr(mode, '+');
  bool writes = mode[0] != 'r' || std::strchr(mode, '+');
  // Creating or truncating follows no planted link, as a DOS create does.
  if (mode[0] != 'r' && refuse_planted_link(path)) return DosError::access_denied;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return DosError::access_denied;
    if (reads && !(st.st_mode & S_IRUSR)) return DosError::access_denied;
    if (writes && !(st.st_mode & S_IWUSR)) return DosError::access_denied;
  } else if (mode[0] == 'r') {
    return dos_error(errno);
  }
  if (mode[0] == 'r' && !std::strchr(mode, '+')) return open_read_stream(path);
  // Truncated as a DOS create truncates: a file of other names keeps them.
  if (mode[0] == 'w') {
    PC_TRY(int fd, create_file(path));
    std::FILE* file = fdopen(fd, mode);
    if (!file) {
      int err = errno;
      ::close(fd);
      return dos_error(err);
    }
    return file;
  }
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return dos_error(errno);
  note_run_file(fileno(file), path);
  return file;
}

bool PosixFileHost::lock_current_folder() {
  if (folder_lock_ >= 0) return true;
  std::string folder = drive_.current.empty() ? "." : drive_.current;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    folder_lock_ = fd;
    return true;
  }
  int err = errno;
  ::close(fd);
  return err != EWOULDBLOCK;
}

}  // namespace pc::posix
