#include "pc/posix/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "pc/posix/run_files.h"
#include "pc/posix/temporary_files.h"
#include "pc/posix/temporary_name.h"
#include "pc/posix/write_all.h"

namespace pc::posix {
namespace {

constexpr size_t buffer_size = 1 << 16;

// Tries at a fresh temporary name before giving up: each is one of 62^6.
constexpr int name_tries = 100;

// The parent a child's outputs are committed for, 0 at the top of the run.
pid_t run_parent = 0;

// The one folder outputs may go into, empty for anywhere.
std::string& outputs_folder() {
  static std::string folder;
  return folder;
}

bool inside(const std::string& folder, const std::string& within) {
  return within.empty() || folder == within ||
         (folder.size() > within.size() && folder.starts_with(within) &&
          folder[within.size()] == '/');
}

Failure<std::string> error_of(int err) {
  return failure(std::string(std::strerror(err ? err : EIO)));
}

// Links the unnamed file on `fd` in as `name` in `folder`. Root may link
// the descriptor itself, without a walk through /proc; others, and root
// without the capability for it, link it through /proc. 0, or the errno
// (EEXIST: the name is taken).
int link_unnamed_as(int fd, int folder, const std::string& name, bool& itself) {
  if (itself) {
    if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    itself = false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives the unnamed file on `fd` a fresh name in `folder`, filling the
// pattern `name`. 0, or the errno.
int link_unnamed(int fd, int folder, std::string& name) {
  bool itself = geteuid() == 0;
  for (int attempt = 0; attempt < name_tries; ++attempt) {
    fill_temporary_pattern(name);
    if (int err = link_unnamed_as(fd, folder, name, itself); err != EEXIST) return err;
  }
  return EEXIST;
}

#ifndef __EMSCRIPTEN__
// Renames `from` to `to` in `folder` only where `to` does not exist: 0, or
// the errno (EEXIST: it does).
int rename_as_new(int folder, const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without it: a second name, which fails just the same
  // where `to` exists, and the first one removed.
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  unlinkat(folder, from.c_str(), 0);
  return 0;
}
#endif

}  // namespace

void commit_only_while_parent_is(int parent) {
  run_parent = parent;
}

void keep_outputs_within(std::string folder) {
  outputs_folder() = std::move(folder);
}

Result<std::unique_ptr<OutputFile>> OutputFile::open(const std::string& path,
                                                     const Options& options) {
  std::unique_ptr<OutputFile> out(new OutputFile);
  out->path_ = path;
  out->look_ = look_of_a_new_file();
  PC_TRY(out->place_, find_output_place(path));
  const OutputPlace& place = out->place_;
  if (!place.by_the_kernel && !inside(place.folder_path, outputs_folder()))
    return failure("is outside the run's folder " + outputs_folder() +
                   ", and no file is written elsewhere");
  struct stat st;
  if (place.by_the_kernel) {
    // A pipe or socket: a stream, or nothing.
    if (stat(path.c_str(), &st) != 0) return error_of(errno);
    if (!options.stream_ok || !S_ISFIFO(st.st_mode))
      return failure(std::string(kind_of(st.st_mode)));
    PC_CHECK(out->open_stream(AT_FDCWD, path));
    return out;
  }
  if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    out->exists_ = true;
    if (options.stream_ok && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
      PC_CHECK(out->open_stream(place.folder.get(), place.name));
      return out;
    }
    PC_CHECK(may_replace(st, place.shown, place.folder.get(), options.inputs));
    out->look_ = look_kept_from(st);
  } else if (errno != ENOENT) {
    return error_of(errno);
  }
  if (options.made_when_written) {
    PC_CHECK(out->folder_takes_a_file());
    out->file_later_ = true;
    return out;
  }
  PC_CHECK(out->make_temporary());
  return out;
}

// A device or FIFO, `name` in `folder` (the folder checked, or the
// kernel's own walk for a descriptor's link): written straight, so it must
// still be one once open.
Outcome OutputFile::open_stream(int folder, const std::string& name) {
  int fd = openat(folder, name.c_str(),
                  O_WRONLY | O_NOCTTY | O_CLOEXEC | (folder == AT_FDCWD ? 0 : O_NOFOLLOW));
  if (fd < 0) return error_of(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    return failure(std::string("was replaced by another file while it was opened"));
  }
  mode_ = Mode::stream;
  fd_ = fd;
  return ok();
}

// The new content goes into a file of no name in the target's folder,
// linked in only at the commit: a process killed before leaves nothing. A
// file system without such files gets a fresh name, created exclusively.
Outcome OutputFile::make_temporary() {
  const int folder = place_.folder.get();
  temporary_ = temporary_pattern(place_.name, fpathconf(folder, _PC_NAME_MAX));
  int fd = -1;
  int err = EOPNOTSUPP;
#ifdef O_TMPFILE
  // Made with its final permission bits: a file of no name is open to no
  // one else, and so needs no fchmod at the commit unless the umask takes
  // some of them.
  fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
              static_cast<mode_t>(look_.permissions & 0777));
  err = errno;
  if (fd >= 0 && geteuid() != 0 && access("/proc/self/fd", X_OK) != 0) {
    // Linked in through /proc only, unless we are root.
    ::close(fd);
    fd = -1;
    err = EOPNOTSUPP;
  }
#endif
  if (fd >= 0) {
    unnamed_ = true;
    fd_ = fd;
    struct stat made;
    if (fstat(fd, &made) == 0) {
      mode_is_final_ = (made.st_mode & 07777) == look_.permissions;
      owner_is_final_ = made.st_uid == look_.owner && made.st_gid == look_.group;
    }
    return ok();
  }
  if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) return make_named_temporary();
  return no_new_file(err);
}

// Whether a new file can be made in the folder, asked without making one:
// where the folder refuses it, the same answer as the making would give.
Outcome OutputFile::folder_takes_a_file() const {
  if (faccessat(place_.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0) return ok();
  return no_new_file(errno);
}

// The new content's file, made now if it was left for when it is needed.
Outcome OutputFile::have_file() {
  if (!file_later_) return ok();
  file_later_ = false;
  if (Outcome made = make_temporary(); !made) return fail_with(made.error());
  return ok();
}

// The file is never written over in place: a full disk or a signal part way
// would tear it. Without a new file beside it, it stays as it is.
Outcome OutputFile::no_new_file(int err) const {
  if (exists_ && (err == EACCES || err == EPERM || err == EROFS))
    return failure("its folder " + folder_of(place_.shown) + " cannot be written to (" +
                   std::strerror(err) + "), and the file is not written over in place");
  return error_of(err);
}

Outcome OutputFile::make_named_temporary() {
  // A named file is removed by the signal handlers if the run ends early;
  // signals wait while it is made and noted.
  prepare_for_named_temporary_file();
  const int folder = place_.folder.get();
  CommitUnderWay held;
  for (int attempt = 0; attempt < name_tries; ++attempt) {
    fill_temporary_pattern(temporary_);
    int fd = openat(folder, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    if (fd >= 0) {
      fd_ = fd;
      temporary_named_ = true;
      slot_ = register_temporary_file(folder, temporary_);
      return ok();
    }
    if (errno != EEXIST) return no_new_file(errno);
  }
  return error_of(EEXIST);
}

std::unique_ptr<OutputFile> OutputFile::on_descriptor(int fd, std::string name) {
  std::unique_ptr<OutputFile> out(new OutputFile);
  out->path_ = std::move(name);
  out->mode_ = Mode::stream;
  out->fd_ = fd;
  out->own_fd_ = false;
  return out;
}

OutputFile::~OutputFile() {
  if (mode_ == Mode::stream) {
    if (!done_) (void)flush();
    close_descriptor();
    return;
  }
  discard();
}

Outcome OutputFile::fail(int err) {
  return fail_with(std::strerror(err ? err : EIO));
}

Outcome OutputFile::fail_with(std::string why) {
  if (first_failure_) first_failure_ = failure(std::move(why));
  return first_failure_;
}

Outcome OutputFile::write_out(const uint8_t* data, size_t size, int64_t at) {
  PC_CHECK(have_file());
  int err = write_all(fd_, data, size, mode_ == Mode::stream ? -1 : at);
  return err == 0 ? ok() : fail(err);
}

Outcome OutputFile::flush() {
  if (buffer_.empty() || !first_failure_) return first_failure_;
  Outcome written = write_out(buffer_.data(), buffer_.size(), buffer_at_);
  buffer_.clear();
  return written;
}

Outcome OutputFile::write(const void* data, size_t size) {
  if (!first_failure_) return first_failure_;
  if (done_ || (fd_ < 0 && !file_later_)) return failure(std::string("the file is closed"));
  if (size == 0) return ok();
  written_ = true;
  auto bytes = static_cast<const uint8_t*>(data);
  // Appends to the buffer while the writes follow each other.
  if (!buffer_.empty() && buffer_at_ + static_cast<int64_t>(buffer_.size()) != position_)
    PC_CHECK(flush());
  if (buffer_.size() + size > buffer_size) PC_CHECK(flush());
  if (size >= buffer_size) {
    PC_CHECK(write_out(bytes, size, position_));
  } else {
    if (buffer_.empty()) {
      buffer_.reserve(buffer_size);
      buffer_at_ = position_;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
  position_ += static_cast<int64_t>(size);
  length_ = std::max(length_, position_);
  return ok();
}

Outcome OutputFile::seek(int64_t position) {
  if (!first_failure_) return first_failure_;
  if (mode_ == Mode::stream) return failure(std::string("a stream has no place to move to"));
  if (position < 0) return error_of(EINVAL);
  position_ = position;
  return ok();
}

Result<size_t> OutputFile::read(void* data, size_t size) {
  if (mode_ == Mode::stream) return failure(std::string("a stream cannot be read back"));
  PC_CHECK(flush());
  if (position_ >= length_) return size_t{0};
  size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), length_ - position_));
  ssize_t n = pread(fd_, data, size, static_cast<off_t>(position_));
  if (n < 0) return error_of(errno);
  position_ += n;
  return static_cast<size_t>(n);
}

void OutputFile::close_descriptor() {
  if (fd_ >= 0 && own_fd_) ::close(fd_);
  fd_ = -1;
}

Outcome OutputFile::commit() {
  if (done_) return first_failure_;
  done_ = true;
  Outcome flushed = flush();
  if (mode_ == Mode::stream) {
    close_descriptor();
    return flushed;
  }
  Outcome placed = flushed ? have_file() : flushed;
  if (placed) placed = finish_content();
  if (placed) placed = put_in_place();
  if (!placed && temporary_named_) unlinkat(place_.folder.get(), temporary_.c_str(), 0);
  forget_temporary_file(slot_);
  slot_ = -1;
  close_descriptor();
  return placed;
}

// The new content's owner, permission bits and attributes as the old file's,
// and all of it on the disk before it replaces the old file: a crash then
// leaves the old file or the new one, whole.
Outcome OutputFile::finish_content() {
  if (look_.keep_owner && !owner_is_final_ && fchown(fd_, look_.owner, look_.group) != 0) {
    // Root replacing another user's file: keep its owner where the file
    // system allows; otherwise it becomes root's like any new file.
  }
  if (!mode_is_final_ && fchmod(fd_, static_cast<mode_t>(look_.permissions)) != 0)
    return fail(errno);
  if (exists_) {
    keep_attributes(place_.folder.get(), place_.name, fd_, look_.permissions);
    PC_CHECK(sync_to_disk());
  }
  if (!unnamed_) {
    int err = fd_ >= 0 && ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    if (err) return fail(err);
  }
  return ok();
}

// The new content on the disk. A file system that cannot sync (EINVAL) has
// nothing to flush. The browser's file system is memory alone, and its fsync
// would yield to the page in the middle of the run.
Outcome OutputFile::sync_to_disk() {
#ifndef __EMSCRIPTEN__
  int fd = fd_;
  if (fd < 0) {
    // A named temporary file, already closed.
    fd = openat(place_.folder.get(), temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno);
  }
  int err = fsync(fd) != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
  if (fd != fd_) ::close(fd);
  if (err) return fail(err);
#endif
  return ok();
}

// Under a name that is still free, the file takes it straight, unflushed, as
// cp or a shell's redirection make a file: nothing that existed is at risk.
// 0 once it has the name; EEXIST where the name appeared during the run;
// another errno where it cannot be linked in so.
int OutputFile::take_free_name() {
  const int folder = place_.folder.get();
#ifdef __EMSCRIPTEN__
  // The browser's file system links no file twice, and renames as it always
  // has.
  (void)folder;
  return EOPNOTSUPP;
#else
  if (unnamed_) {
    bool itself = geteuid() == 0;
    return link_unnamed_as(fd_, folder, place_.name, itself);
  }
  if (int err = rename_as_new(folder, temporary_, place_.name)) return err;
  forget_temporary_file(slot_);
  slot_ = -1;
  temporary_named_ = false;
  return 0;
#endif
}

// Links in and renames with every signal held, relative to the folder
// checked at the open.
Outcome OutputFile::put_in_place() {
  CommitUnderWay held;
  const int folder = place_.folder.get();
  // A parent that ended before is seen here (its end's signal waits until
  // we are done).
  if (run_parent != 0 && getppid() != run_parent)
    return fail_with("the run it belongs to has ended");
  if (Outcome there = still_leads_to(path_, place_); !there) return fail_with(there.error());
  if (!exists_) {
    if (take_free_name() == 0) return ok();
    // The name appeared meanwhile (or cannot be taken so): the file replaces
    // it as it would any file, on the disk first.
    PC_CHECK(sync_to_disk());
  }
  if (unnamed_) {
    if (int err = link_unnamed(fd_, folder, temporary_)) return fail(err);
    temporary_named_ = true;
    slot_ = register_temporary_file(folder, temporary_);
  }
  struct stat st;
  if (fstatat(folder, place_.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    if (std::optional<std::string> used = run_file_named(st))
      return fail_with("is the same file as " + *used + ", which the program uses");
  if (renameat(folder, temporary_.c_str(), folder, place_.name.c_str()) != 0) return fail(errno);
  forget_temporary_file(slot_);
  slot_ = -1;
  temporary_named_ = false;
  return ok();
}

void OutputFile::discard() {
  if (done_) return;
  done_ = true;
  buffer_.clear();
  close_descriptor();
  // An unnamed file goes with its descriptor.
  if (temporary_named_) {
    unlinkat(place_.folder.get(), temporary_.c_str(), 0);
    forget_temporary_file(slot_);
    slot_ = -1;
  }
}

}  // namespace pc::posix
