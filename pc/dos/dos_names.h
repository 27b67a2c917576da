#pragma once
// DOS names on a host's folders: the one rule by which every host finds the
// file that a program names.
//
// Trailing blanks are dropped, a drive letter is ignored and `\` separates
// the parts. A name that starts with `\` starts at the root of drive C:, any
// other at the current folder. Each part is found as given, in upper case,
// in lower case, or as the first name in its folder that matches it with the
// letter case ignored. `.` and `..` are taken as given; `..` at the root of
// drive C: is the root itself.

#include <functional>
#include <string>
#include <string_view>

#include "pc/services/host.h"

namespace pc {

// What the rule needs to know of the host's folders. Paths are the host's,
// with `/` between parts; "" is the process's current folder.
class HostFolders {
 public:
  virtual ~HostFolders() = default;
  // Whether anything has this path: a file, a folder, a link (even to
  // nothing).
  virtual bool exists(const std::string& path) = 0;
  // Calls `each` with the names in `folder`, in the host's order, until it
  // returns true. Nothing when the folder cannot be read.
  virtual void each_name(const std::string& folder,
                         const std::function<bool(const std::string& name)>& each) = 0;
};

// Drive C: on the host.
struct DosDrive {
  // The host folder of `\`: "/" where the drive is the host's whole file
  // system. The host itself keeps `..` in "/"; in any other root the rule
  // does.
  std::string root = "/";
  // The host folder of names that do not start with `\`: "" for the
  // process's current folder.
  std::string current;
};

// `name` in `folder` as a host path.
std::string join_host_path(const std::string& folder, const std::string& name);

// The host path of `dos_name`. When the last part does not exist and
// `for_create` is set, it is kept as given. Error 3 when a folder on the way
// does not exist (or the name ends in `\`), 2 when the file does not.
DosResult<std::string> resolve_dos_name(HostFolders& folders, const DosDrive& drive,
                                        std::string_view dos_name, bool for_create);

}  // namespace pc
