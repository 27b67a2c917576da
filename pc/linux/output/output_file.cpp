#include "pc/linux/output/output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "pc/linux/process/signals.h"
#include "pc/posix/run_files.h"
#include "pc/posix/write_all.h"

namespace pc::linux_host {
namespace {

constexpr size_t buffer_size = 1 << 16;

// The temporary files a fatal signal must remove. A slot's name is filled in
// before it is marked in use, so a handler sees either nothing or all of it.
struct TemporarySlot {
  std::atomic<bool> used{false};
  char name[PATH_MAX]{};
};
constexpr int slot_count = 16;
TemporarySlot slots[slot_count];
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");

int register_temporary(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < slot_count; ++i) {
    if (slots[i].used) continue;
    std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
    slots[i].used = true;
    return i;
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0) slots[slot].used = false;
}

// Set while a commit links the new file in under its temporary name and
// renames it over the target. A signal handled on another thread meanwhile
// waits for it, so that it neither removes the name under the rename nor
// leaves it behind.
std::atomic<bool> committing{false};

// The parent a child's outputs are committed for, 0 at the top of the run.
pid_t run_parent = 0;

// Every signal waits while the calling thread commits.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
    committing = true;
  }
  ~SignalsHeld() {
    committing = false;
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// The temporary name beside `target`: "NAME.XXXXXX.partial", the name cut
// short (at a character's start) when the whole would be longer than the
// folder takes, so that any name the file system accepts can be written.
std::string temporary_pattern(const std::string& folder, const std::string& base) {
  constexpr size_t added = sizeof ".XXXXXX.partial" - 1;
  long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
  size_t room = name_max > static_cast<long>(added) ? static_cast<size_t>(name_max) - added
                                                    : NAME_MAX - added;
  size_t keep = std::min(base.size(), room);
  while (keep > 0 && keep < base.size() && (static_cast<uint8_t>(base[keep]) & 0xC0) == 0x80)
    --keep;
  return folder + "/" + base.substr(0, keep) + ".XXXXXX.partial";
}

// Fills the six Xs before ".partial" with letters and digits at random.
void fill_pattern(std::string& name) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t random[6];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    static unsigned counter = 0;
    for (uint8_t& r : random) r = static_cast<uint8_t>(getpid() + ++counter * 37);
  }
  size_t at = name.size() - (sizeof "XXXXXX.partial" - 1);
  for (size_t i = 0; i < sizeof random; ++i) name[at + i] = letters[random[i] % 62];
}

// Gives the unnamed file on `fd` the name `name` (a fresh one each try).
// Root may link the descriptor itself, without a walk through /proc; others,
// and root without the capability for it, link it through /proc.
bool link_unnamed(int fd, std::string& name) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  bool itself = geteuid() == 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fill_pattern(name);
    if (itself) {
      if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno == EEXIST) continue;
      itself = false;
    }
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// The permission bits a newly created file gets under the process's umask.
uint32_t new_file_permissions() {
  static const uint32_t bits = [] {
    mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<uint32_t>(mask);
  }();
  return bits;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

// Folders where anyone may create a file but only its owner may remove it
// (/tmp): a link there planted by a third user is not followed.
bool sticky_and_world_writable(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

bool on_proc(const std::string& folder) {
  struct statfs fs;
  return statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Follows the links of `path` one component at a time, as open() would, and
// refuses a link that the kernel's protected_symlinks rule forbids: one in a
// sticky world-writable folder whose owner is neither the folder's owner nor
// us. Resolving a link by hand (and renaming over its target) would
// otherwise go around that rule, whether the system enables it or not.
// The path with no link in it, or why a link is refused; a part that cannot
// be looked at ends the walk quietly, for the checks after it to tell why.
Result<std::string> resolve_links_safely(const std::string& path) {
  std::string resolved;
  std::vector<std::string> rest;  // what is still to walk, last part first
  auto push_parts = [&rest](const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
      size_t slash = std::min(text.find('/', start), text.size());
      if (slash > start) parts.push_back(text.substr(start, slash - start));
      start = slash + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  push_parts(path);
  if (path[0] == '/') {
    resolved = "";
  } else {
    char* here = getcwd(nullptr, 0);
    if (!here) return std::string();
    resolved = here;
    std::free(here);
    if (resolved == "/") resolved = "";
  }
  int links = 0;
  while (!rest.empty()) {
    std::string part = std::move(rest.back());
    rest.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      resolved.erase(std::min(resolved.find_last_of('/'), resolved.size()));
      continue;
    }
    std::string next = resolved + "/" + part;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) {
      resolved = next;
      for (auto it = rest.rbegin(); it != rest.rend(); ++it) resolved += "/" + *it;
      return resolved;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(next);
      continue;
    }
    struct stat folder;
    std::string folder_name = resolved.empty() ? "/" : resolved;
    if (stat(folder_name.c_str(), &folder) == 0 && sticky_and_world_writable(folder) &&
        st.st_uid != folder.st_uid && st.st_uid != geteuid()) {
      return failure(
          (rest.empty() ? std::string("is a link") : "is reached through the link " + next) +
          " that another user made in the sticky folder " + folder_name +
          ", and such a link is not followed");
    }
    if (++links > 40) {
      return failure(std::strerror(ELOOP));
    }
    std::vector<char> target(PATH_MAX);
    ssize_t n = readlink(next.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return resolved;
    std::string text(target.data(), static_cast<size_t>(n));
    struct stat there;
    if (text[0] != '/' && on_proc(folder_name) &&
        lstat((folder_name + "/" + text).c_str(), &there) != 0) {
      // A descriptor's link (/dev/stdout, /proc/self/fd/1) to a pipe or
      // socket names no file: the kernel alone follows it.
      resolved = next;
      for (auto it = rest.rbegin(); it != rest.rend(); ++it) resolved += "/" + *it;
      return resolved;
    }
    if (text[0] == '/') resolved = "";
    push_parts(text);
  }
  if (resolved.empty()) resolved = "/";
  return resolved;
}

}  // namespace

void commit_only_while_parent_is(int parent) {
  run_parent = parent;
}

void remove_temporary_files() {
  // A commit on another thread is done in a moment; a second at most.
  for (int i = 0; committing && i < 100; ++i) {
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  for (auto& slot : slots)
    if (slot.used.exchange(false)) unlink(slot.name);
}

Result<std::unique_ptr<OutputFile>> OutputFile::open(const std::string& path,
                                                     const Options& options) {
  if (path.empty()) {
    return failure("no file name");
  }
  std::unique_ptr<OutputFile> out(new OutputFile);
  out->path_ = path;
  out->target_ = path;
  out->permissions_ = new_file_permissions();

  struct stat link_st;
  struct stat st;
  bool exists = false;
  PC_TRY(std::string resolved, resolve_links_safely(path));
  if (lstat(path.c_str(), &link_st) == 0) {
    if (stat(path.c_str(), &st) != 0) {
      return failure(S_ISLNK(link_st.st_mode) ? "is a link to nothing" : std::strerror(errno));
    }
    exists = true;
    if (options.stream_ok && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
      int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        return failure(std::strerror(errno));
      }
      out->mode_ = Mode::stream;
      out->fd_ = fd;
      return out;
    }
    if (!S_ISREG(st.st_mode)) {
      return failure(kind_of(st.st_mode));
    }
    for (const std::string& input : options.inputs) {
      struct stat in;
      if (stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
        return failure("is the same file as the input " + input);
      }
    }
    if (std::optional<std::string> used = posix::run_file_named(st)) {
      return failure("is the same file as " + *used + ", which the program uses");
    }
    // As DOS has it, a file its owner may not write is read-only, also for
    // root.
    if (!(st.st_mode & S_IWUSR)) {
      return failure("is read-only");
    }
    if (S_ISLNK(link_st.st_mode)) out->target_ = resolved;
    struct stat folder;
    std::string folder_name = folder_of(out->target_);
    if (geteuid() != 0 && st.st_uid != geteuid() && stat(folder_name.c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) && folder.st_uid != geteuid()) {
      return failure("is another user's file in the sticky folder " + folder_name +
                     ", where only its owner may replace it");
    }
    // Never a set-user-ID or set-group-ID bit on new content.
    out->permissions_ = st.st_mode & 07777 & ~static_cast<uint32_t>(S_ISUID | S_ISGID);
    out->keep_owner_ = geteuid() == 0;
    out->owner_ = st.st_uid;
    out->group_ = st.st_gid;
  } else if (errno == ENOTDIR) {
    return failure(folder_of(path) + " is not a folder");
  } else if (errno != ENOENT) {
    return failure(std::strerror(errno));
  }

  // The new content goes into a file of no name in the target's folder,
  // linked in only at the commit: a process killed before leaves nothing. A
  // file system without such files gets a fresh name, created exclusively.
  std::string folder = folder_of(out->target_);
  std::string name = temporary_pattern(folder, base_of(out->target_));
  // Made with its final permission bits: a file of no name is open to no
  // one else, and so needs no fchmod at the commit unless the umask takes
  // some of them.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                  static_cast<mode_t>(out->permissions_ & 0777));
  int err = errno;
  if (fd >= 0 && geteuid() != 0 && access("/proc/self/fd", X_OK) != 0) {
    // Linked in through /proc only, unless we are root.
    ::close(fd);
    fd = -1;
    err = EOPNOTSUPP;
  }
  if (fd >= 0) {
    out->unnamed_ = true;
    out->temporary_ = name;
    struct stat made;
    if (fstat(fd, &made) == 0) {
      out->mode_is_final_ = (made.st_mode & 07777) == out->permissions_;
      out->owner_is_final_ = made.st_uid == out->owner_ && made.st_gid == out->group_;
    }
  } else if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    // A named file is removed by the signal handlers if the run ends early.
    install_signal_handlers();
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    fd = mkostemps(pattern.data(), 8, O_CLOEXEC);
    err = errno;
    if (fd >= 0) {
      out->temporary_ = pattern.data();
      out->slot_ = register_temporary(out->temporary_);
    }
  }
  if (fd < 0) {
    // The file is never written over in place: a full disk or a signal part
    // way would tear it. Without a new file beside it, it stays as it is.
    if (exists && (err == EACCES || err == EPERM || err == EROFS))
      return failure("its folder " + folder + " cannot be written to (" + std::strerror(err) +
                     "), and the file is not written over in place");
    if (err == ENOENT) return failure("the folder " + folder + " does not exist");
    if (err == ENOTDIR) return failure(folder + " is not a folder");
    return failure(std::strerror(err));
  }
  out->fd_ = fd;
  return out;
}

std::unique_ptr<OutputFile> OutputFile::on_descriptor(int fd, std::string name) {
  std::unique_ptr<OutputFile> out(new OutputFile);
  out->path_ = std::move(name);
  out->target_ = out->path_;
  out->mode_ = Mode::stream;
  out->fd_ = fd;
  out->own_fd_ = false;
  return out;
}

OutputFile::~OutputFile() {
  if (mode_ == Mode::stream) {
    if (!done_) flush();
    close_descriptor();
    return;
  }
  discard();
}

bool OutputFile::fail(int err) {
  return fail_with(std::strerror(err ? err : EIO));
}

bool OutputFile::fail_with(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

bool OutputFile::write_out(const uint8_t* data, size_t size, int64_t at) {
  int err = posix::write_all(fd_, data, size, mode_ == Mode::stream ? -1 : at);
  return err == 0 || fail(err);
}

bool OutputFile::flush() {
  if (buffer_.empty()) return !failed();
  bool ok = !failed() && write_out(buffer_.data(), buffer_.size(), buffer_at_);
  buffer_.clear();
  return ok;
}

bool OutputFile::write(const void* data, size_t size) {
  if (failed() || done_ || fd_ < 0) return false;
  if (size == 0) return true;
  written_ = true;
  auto bytes = static_cast<const uint8_t*>(data);
  // Appends to the buffer while the writes follow each other.
  if (!buffer_.empty() && buffer_at_ + static_cast<int64_t>(buffer_.size()) != position_ &&
      !flush())
    return false;
  if (buffer_.size() + size > buffer_size && !flush()) return false;
  if (size >= buffer_size) {
    if (!write_out(bytes, size, position_)) return false;
  } else {
    if (buffer_.empty()) {
      buffer_.reserve(buffer_size);
      buffer_at_ = position_;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
  position_ += static_cast<int64_t>(size);
  length_ = std::max(length_, position_);
  return true;
}

bool OutputFile::seek(int64_t position) {
  if (mode_ == Mode::stream || position < 0 || failed()) return false;
  position_ = position;
  return true;
}

int64_t OutputFile::read(void* data, size_t size) {
  if (mode_ == Mode::stream || !flush()) return -1;
  size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), length_ - position_));
  if (position_ >= length_ || size == 0) return 0;
  ssize_t n = pread(fd_, data, size, static_cast<off_t>(position_));
  if (n < 0) return -1;
  position_ += n;
  return n;
}

void OutputFile::close_descriptor() {
  if (fd_ >= 0 && own_fd_) ::close(fd_);
  fd_ = -1;
}

bool OutputFile::commit() {
  if (done_) return !failed();
  done_ = true;
  bool ok = flush();
  if (mode_ == Mode::stream) {
    close_descriptor();
    return ok;
  }
  if (ok && mode_ == Mode::replace) {
    if (keep_owner_ && !owner_is_final_ && fchown(fd_, owner_, group_) != 0) {
      // Root replacing another user's file: keep its owner where the file
      // system allows; otherwise it becomes root's like any new file.
    }
    if (!mode_is_final_ && fchmod(fd_, static_cast<mode_t>(permissions_)) != 0) ok = fail(errno);
  }
  if (mode_ != Mode::replace) {
    if (fd_ >= 0 && ::close(fd_) != 0 && ok) ok = fail(errno);
    fd_ = -1;
    return ok;
  }
  if (!unnamed_) {
    if (fd_ >= 0 && ::close(fd_) != 0 && ok) ok = fail(errno);
    fd_ = -1;
  }
  {
    SignalsHeld held;
    bool named = !unnamed_;
    if (ok && unnamed_) {
      named = link_unnamed(fd_, temporary_);
      if (named)
        slot_ = register_temporary(temporary_);
      else
        ok = fail(errno);
    }
    // Checked with every signal held, just before the rename: a parent that
    // ended before is seen here (its end's signal waits until we are done).
    if (ok && run_parent != 0 && getppid() != run_parent)
      ok = fail_with("the run it belongs to has ended");
    struct stat st;
    if (ok && stat(target_.c_str(), &st) == 0)
      if (std::optional<std::string> used = posix::run_file_named(st))
        ok = fail_with("is the same file as " + *used + ", which the program uses");
    if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) ok = fail(errno);
    if (!ok && named) unlink(temporary_.c_str());
    forget_temporary(slot_);
    slot_ = -1;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return ok;
}

void OutputFile::discard() {
  if (done_) return;
  done_ = true;
  buffer_.clear();
  close_descriptor();
  // An unnamed file goes with its descriptor.
  if (mode_ == Mode::replace && !unnamed_) {
    unlink(temporary_.c_str());
    forget_temporary(slot_);
    slot_ = -1;
  }
}

}  // namespace pc::linux_host
