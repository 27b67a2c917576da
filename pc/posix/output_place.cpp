#include "pc/posix/output_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pc::posix {
namespace {

// A folder held for walking and for the calls relative to it. O_PATH (where
// there is one) needs no read permission, as a walk by open() does not.
#ifdef O_PATH
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The /proc file system's magic number (PROC_SUPER_MAGIC, linux/magic.h).
constexpr long proc_magic = 0x9fa0;

// More links than this on one walk is a loop, as the kernel counts (ELOOP).
constexpr int most_links = 40;

// Folders where anyone may create a file but only its owner may remove it
// (/tmp): a link there planted by a third user is not followed.
bool sticky_and_world_writable(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

bool on_proc(int folder) {
  struct statfs fs;
  return fstatfs(folder, &fs) == 0 && static_cast<long>(fs.f_type) == proc_magic;
}

// The names of `text` between slashes, pushed so that the first is taken
// first from the back.
void push_parts(std::vector<std::string>& rest, const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = std::min(text.find('/', start), text.size());
    if (slash > start) parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  // A path ending in a slash names a folder.
  if (!text.empty() && text.back() == '/') parts.push_back(".");
  rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

std::string strerror_of(int err) {
  return std::strerror(err);
}

class Walk {
 public:
  explicit Walk(const std::string& path) : path_(path) {}

  Result<OutputPlace> run() {
    if (path_.empty()) return failure("no file name");
    push_parts(rest_, path_);
    bool absolute = path_[0] == '/';
    at_ = Descriptor(::open(absolute ? "/" : ".", folder_flags));
    if (!at_) return failure(strerror_of(errno));
    if (!absolute) {
      if (char* here = getcwd(nullptr, 0)) {
        resolved_ = here;
        std::free(here);
      }
      if (resolved_ == "/") resolved_.clear();
    }
    while (!rest_.empty()) {
      std::string part = std::move(rest_.back());
      rest_.pop_back();
      bool last = rest_.empty();
      if (part == "." || part == "..") {
        if (last) return failure(std::string("is a folder, not a file"));
        if (part == "..") PC_CHECK(enter(".."));
        continue;
      }
      struct stat st;
      if (fstatat(at_.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        if (err == ENOENT && last && !through_last_link_) return place(part);
        return missing(err);
      }
      if (S_ISLNK(st.st_mode)) {
        PC_TRY(bool followed, follow(part, st, last));
        if (!followed) return kernel_place();
        continue;
      }
      if (last) return place(part);
      if (!S_ISDIR(st.st_mode)) return missing(ENOTDIR);
      PC_CHECK(enter(part));
    }
    return failure(std::string("is a folder, not a file"));
  }

 private:
  // The walk's failure where a name on the way is missing or no folder.
  Failure<std::string> missing(int err) const {
    if (through_last_link_ && (err == ENOENT || err == ENOTDIR))
      return failure(std::string("is a link to nothing"));
    std::string folder = folder_of(path_);
    if (err == ENOENT) return failure("the folder " + folder + " does not exist");
    if (err == ENOTDIR) return failure(folder + " is not a folder");
    return failure(strerror_of(err));
  }

  Outcome enter(const std::string& part) {
    Descriptor next(openat(at_.get(), part.c_str(), folder_flags | O_NOFOLLOW));
    if (!next) {
      int err = errno;
      // Swapped for a link or a file since it was looked at.
      if (err == ELOOP || err == ENOTDIR) err = ENOTDIR;
      return missing(err);
    }
    at_ = std::move(next);
    if (part == "..")
      resolved_.erase(std::min(resolved_.find_last_of('/'), resolved_.size()));
    else
      resolved_ += "/" + part;
    return ok();
  }

  // Follows the link `part` (its lstat in `st`): true, or false for a
  // descriptor's link that only the kernel can follow.
  Result<bool> follow(const std::string& part, const struct stat& st, bool last) {
    std::string link = resolved_ + "/" + part;
    std::string folder_name = resolved_.empty() ? "/" : resolved_;
    struct stat folder;
    if (fstat(at_.get(), &folder) == 0 && sticky_and_world_writable(folder) &&
        st.st_uid != folder.st_uid && st.st_uid != geteuid()) {
      return failure((last ? std::string("is a link") : "is reached through the link " + link) +
                     " that another user made in the sticky folder " + folder_name +
                     ", and such a link is not followed");
    }
    if (++links_ > most_links) return failure(strerror_of(ELOOP));
    std::vector<char> target(PATH_MAX);
    ssize_t n = readlinkat(at_.get(), part.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return failure(strerror_of(n < 0 ? errno : ENOENT));
    std::string text(target.data(), static_cast<size_t>(n));
    struct stat there;
    if (text[0] != '/' && on_proc(at_.get()) &&
        fstatat(at_.get(), text.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
      // A descriptor's link (/dev/stdout, /proc/self/fd/1) to a pipe or
      // socket names no file: the kernel alone follows it.
      return false;
    }
    if (last) through_last_link_ = true;
    if (text[0] == '/') {
      at_ = Descriptor(::open("/", folder_flags));
      if (!at_) return failure(strerror_of(errno));
      resolved_.clear();
    }
    push_parts(rest_, text);
    return true;
  }

  OutputPlace place(const std::string& name) {
    OutputPlace p;
    p.folder = std::move(at_);
    p.name = name;
    p.shown = through_last_link_ ? resolved_ + "/" + name : path_;
    p.folder_path = resolved_.empty() ? "/" : resolved_;
    return p;
  }

  OutputPlace kernel_place() {
    OutputPlace p;
    p.shown = path_;
    p.by_the_kernel = true;
    return p;
  }

  const std::string& path_;
  std::vector<std::string> rest_;  // what is still to walk, the next part last
  Descriptor at_;                  // the folder reached
  std::string resolved_;           // its path without links, for messages
  int links_ = 0;
  bool through_last_link_ = false;  // the last name was a link, followed
};

bool same_file(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Result<OutputPlace> find_output_place(const std::string& path) {
  return Walk(path).run();
}

Outcome still_leads_to(const std::string& path, const OutputPlace& place) {
  if (place.by_the_kernel) return ok();
  // A link planted at the name itself leads elsewhere than the file checked.
  struct stat at_name;
  if (fstatat(place.folder.get(), place.name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(at_name.st_mode))
    return failure("became a link during the run");
  PC_TRY(OutputPlace now, find_output_place(path));
  if (now.by_the_kernel || now.name != place.name ||
      !same_file(now.folder.get(), place.folder.get()))
    return failure("its folder " + folder_of(place.shown) +
                   " was moved or replaced during the run");
  return ok();
}

}  // namespace pc::posix
