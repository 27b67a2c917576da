#include "pc/dos/dos_names.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "pc/base/ascii.h"

namespace pc {
namespace {

// The path under which `part` exists in `folder`.
std::optional<std::string> find_part(HostFolders& folders, const std::string& folder,
                                     const std::string& part) {
  // Each spelling looked up once: a name already in upper or lower case (as
  // `.` and `..` are) is one of the others.
  const std::string candidates[] = {part, ascii_upper(part), ascii_lower(part)};
  for (const std::string* c = std::begin(candidates); c != std::end(candidates); ++c) {
    if (std::find(std::begin(candidates), c, *c) != c) continue;
    std::string path = join_host_path(folder, *c);
    if (folders.exists(path)) return path;
  }
  if (part == "." || part == "..") return std::nullopt;
  std::optional<std::string> found;
  folders.each_name(folder, [&](const std::string& name) {
    if (!equal_ignoring_case(name, part)) return false;
    found = join_host_path(folder, name);
    return true;
  });
  return found;
}

}  // namespace

std::string join_host_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

DosResult<std::string> resolve_dos_name(HostFolders& folders, const DosDrive& drive,
                                        std::string_view dos_name, bool for_create) {
  std::string name(dos_name);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() >= 2 && name[1] == ':' && is_ascii_letter(name[0])) name.erase(0, 2);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.back() == '/')
    return name.empty() ? DosError::file_not_found : DosError::path_not_found;

  std::string path = name[0] == '/' ? drive.root : drive.current;
  // How deep below the root the walk is, where the rule keeps `..` in it.
  std::optional<size_t> depth;
  if (path == drive.root && drive.root != "/") depth = 0;
  size_t start = 0;
  while (start < name.size()) {
    size_t slash = std::min(name.find('/', start), name.size());
    std::string part = name.substr(start, slash - start);
    bool last = slash == name.size();
    start = slash + 1;
    if (part.empty()) continue;
    if (part == ".." && depth == size_t{0}) continue;
    std::optional<std::string> found = find_part(folders, path, part);
    if (!found) {
      if (last && for_create) return join_host_path(path, part);
      return last ? DosError::file_not_found : DosError::path_not_found;
    }
    path = *found;
    if (depth) *depth = part == ".." ? *depth - 1 : part == "." ? *depth : *depth + 1;
  }
  return path;
}

}  // namespace pc
