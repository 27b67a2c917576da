#include "pc/posix/run_files.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace pc::posix {
namespace {

struct RunFile {
  dev_t device;
  ino_t inode;
  std::string name;
};

std::vector<RunFile>& run_files() {
  static std::vector<RunFile> files;
  return files;
}

const RunFile* find(const struct stat& st) {
  for (const RunFile& f : run_files()) {
    struct stat now;
    if (f.device == st.st_dev && f.inode == st.st_ino && stat(f.name.c_str(), &now) == 0 &&
        now.st_dev == f.device && now.st_ino == f.inode)
      return &f;
  }
  return nullptr;
}

std::function<void(const std::string&)>& listener() {
  static std::function<void(const std::string&)> f;
  return f;
}

std::string& names_within() {
  static std::string folder;
  return folder;
}

void note(const struct stat& st, const std::string& name) {
  if (!S_ISREG(st.st_mode) || find(st)) return;
  const std::string& within = names_within();
  std::string shown = !within.empty() && name.size() > within.size() + 1 &&
                              name.starts_with(within) && name[within.size()] == '/'
                          ? name.substr(within.size() + 1)
                          : name;
  run_files().push_back({st.st_dev, st.st_ino, shown});
  if (listener()) listener()(shown);
}

}  // namespace

void note_run_file(int fd, const std::string& name) {
  struct stat st;
  if (fstat(fd, &st) == 0) note(st, name);
}

bool note_run_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  note(st, path);
  return true;
}

void name_run_files_within(std::string folder) {
  names_within() = std::move(folder);
}

std::optional<std::string> run_file_named(const struct stat& st) {
  if (const RunFile* f = find(st)) return f->name;
  return std::nullopt;
}

void on_run_file_noted(std::function<void(const std::string& name)> f) {
  listener() = std::move(f);
}

}  // namespace pc::posix
