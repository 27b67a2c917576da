#include "pc/posix/replaced_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "pc/posix/descriptor.h"
#include "pc/posix/output_place.h"
#include "pc/posix/run_files.h"

#if __has_include(<sys/xattr.h>) && defined(__linux__)
#include <sys/xattr.h>
#define QUORBO_EXTENDED_ATTRIBUTES 1
#endif

namespace pc::posix {

NewFileLook look_of_a_new_file() {
  static const uint32_t bits = [] {
    mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<uint32_t>(mask);
  }();
  return {.permissions = bits};
}

NewFileLook look_kept_from(const struct stat& old) {
  return {
      .permissions = old.st_mode & 07777 & ~static_cast<uint32_t>(S_ISUID | S_ISGID),
      .keep_owner = geteuid() == 0,
      .owner = old.st_uid,
      .group = old.st_gid,
  };
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

Outcome may_replace(const struct stat& st, const std::string& shown, int folder,
                    const std::vector<std::string>& inputs) {
  if (!S_ISREG(st.st_mode)) return failure(std::string(kind_of(st.st_mode)));
  for (const std::string& input : inputs) {
    struct stat in;
    if (stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
      return failure("is the same file as the input " + input);
  }
  if (std::optional<std::string> used = run_file_named(st))
    return failure("is the same file as " + *used + ", which the program uses");
  if (!(st.st_mode & S_IWUSR)) return failure(std::string("is read-only"));
  struct stat f;
  if (geteuid() != 0 && st.st_uid != geteuid() && fstat(folder, &f) == 0 && (f.st_mode & S_ISVTX) &&
      f.st_uid != geteuid())
    return failure("is another user's file in the sticky folder " + folder_of(shown) +
                   ", where only its owner may replace it");
  return ok();
}

#ifdef QUORBO_EXTENDED_ATTRIBUTES

namespace {

constexpr std::string_view acl_attribute = "system.posix_acl_access";
constexpr std::string_view capability_attribute = "security.capability";

std::vector<char> attribute_names(int fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> names(static_cast<size_t>(size));
    ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return names;
    }
    if (errno != ERANGE) return {};
  }
  return {};
}

bool copy_attribute(int from, int to, const char* name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0) return false;
    std::vector<char> value(static_cast<size_t>(size));
    ssize_t got = fgetxattr(from, name, value.data(), value.size());
    if (got >= 0) return fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) == 0;
    if (errno != ERANGE) return false;
  }
  return false;
}

}  // namespace

void keep_attributes(int folder, const std::string& name, int fd, uint32_t mode) {
  Descriptor old(
      openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  bool acl_lost = false;
  if (old) {
    std::vector<char> names = attribute_names(old.get());
    for (size_t at = 0; at < names.size();) {
      const char* attribute = names.data() + at;
      at += std::strlen(attribute) + 1;
      if (attribute == capability_attribute) continue;
      if (!copy_attribute(old.get(), fd, attribute) && attribute == acl_attribute) acl_lost = true;
    }
  } else {
    // An old file we may not read: its ACL read through its name, which
    // needs no permission to read the file.
    std::string via = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    std::vector<char> acl(4096);
    ssize_t size = lgetxattr(via.c_str(), acl_attribute.data(), acl.data(), acl.size());
    if (size >= 0)
      acl_lost = fsetxattr(fd, acl_attribute.data(), acl.data(), static_cast<size_t>(size), 0) != 0;
    else
      acl_lost = errno != ENODATA && errno != ENOTSUP;
  }
  if (acl_lost && (mode & 070)) fchmod(fd, static_cast<mode_t>(mode & ~070u));
}

#else

void keep_attributes(int, const std::string&, int, uint32_t) {}

#endif

}  // namespace pc::posix
