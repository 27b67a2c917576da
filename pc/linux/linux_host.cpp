#include "pc/linux/linux_host.h"

#include <cstdlib>

#include "pc/linux/child_process.h"
#include "pc/linux/host_files.h"
#include "pc/linux/host_stream.h"
#include "pc/linux/wall_clock.h"

namespace pc::host {
namespace {

class LinuxHost : public Host {
 public:
  DosResult<std::string> resolve_dos_name(std::string_view dos_name, bool for_create) override {
    return host::resolve_dos_name(dos_name, for_create);
  }
  DosResult<int> open_file(const std::string& path, uint8_t access) override {
    return host::open_file(path, access);
  }
  DosResult<int> create_file(const std::string& path) override { return host::create_file(path); }
  DosResult<int64_t> read_file(int file, std::span<uint8_t> buffer) override {
    return host::read_file(file, buffer);
  }
  DosResult<int64_t> write_file(int file, std::span<const uint8_t> bytes) override {
    return host::write_file(file, bytes);
  }
  DosResult<int64_t> seek_file(int file, int64_t offset, int whence) override {
    return host::seek_file(file, offset, whence);
  }
  bool close_file(int file) override { return host::close_file(file); }
  std::FILE* open_stream(const std::string& path, const char* mode) override {
    return host::open_stream(path, mode);
  }

  std::optional<std::string> find_program(const std::string& name) override {
    return host::find_program(name);
  }
  ChildRun run_child(const std::string& path, const std::vector<std::string>& args,
                     const EnvironmentChanges& env, const ChildOutput& output) override {
    ChildResult r = host::run_child(path, args, env, output);
    return {r.started, r.exit_code};
  }

  std::vector<std::string> environment() override {
    std::vector<std::string> entries;
    for (char** e = host::environment(); e && *e; ++e) entries.emplace_back(*e);
    return entries;
  }

  uint64_t wall_ns() override { return host::wall_ns(); }
  void sleep_ns(uint64_t ns) override { host::sleep_ns(ns); }
};

}  // namespace

Host& linux_host() {
  static LinuxHost host;
  return host;
}

void install_linux_host() {
  set_host(linux_host());
}

std::optional<std::string> process_environment(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace pc::host
