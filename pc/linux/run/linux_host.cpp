#include "pc/linux/run/linux_host.h"

#include <cstdlib>

#include "pc/linux/process/child_process.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/run/wall_clock.h"
#include "pc/posix/posix_file_host.h"
#include "pc/posix/temporary_files.h"

namespace pc::linux_host {
namespace {

// Drive C: is the whole file system; names without `\` start at the
// process's current folder.
class LinuxHost : public posix::PosixFileHost {
 public:
  LinuxHost() : PosixFileHost({.root = "/", .current = ""}) {}

  std::optional<std::string> find_program(const std::string& name,
                                          const std::string& program_path) override {
    return linux_host::find_program(name, program_path);
  }
  Result<int> run_child(const std::string& path, const std::vector<std::string>& args,
                        const EnvironmentChanges& env, const ChildOutput& output) override {
    return linux_host::run_child(path, args, env, output);
  }

  std::vector<std::string> environment() override {
    std::vector<std::string> entries;
    for (char** e = linux_host::environment(); e && *e; ++e) entries.emplace_back(*e);
    return entries;
  }

  uint64_t wall_ns() override { return linux_host::wall_ns(); }
  void sleep_ns(uint64_t ns) override { linux_host::sleep_ns(ns); }
};

}  // namespace

Host& linux_host() {
  static LinuxHost host;
  return host;
}

void install_linux_host() {
  set_host(linux_host());
  // A named temporary output file comes with the handlers that remove it.
  posix::before_named_temporary_files(install_signal_handlers);
}

std::optional<std::string> process_environment(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace pc::linux_host
