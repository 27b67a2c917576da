#include "pc/web/web_host.h"

#include <sys/stat.h>

#include <algorithm>

#include "pc/machine/kit_run.h"
#include "pc/posix/output_file.h"
#include "pc/posix/posix_file_host.h"
#include "pc/posix/run_files.h"
#include "pc/web/page_imports.h"

namespace pc::web {
namespace {

// Strings joined with NULs between them, as the page takes them.
std::vector<uint8_t> joined(const std::vector<std::string>& strings) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) bytes.push_back(0);
    bytes.insert(bytes.end(), strings[i].begin(), strings[i].end());
  }
  return bytes;
}

// Drive C: is the run folder, and the current folder too.
class WebHost : public posix::PosixFileHost {
 public:
  WebHost() : PosixFileHost({.root = run_folder, .current = run_folder}) {}

  DosResult<int64_t> write_file(int fd, std::span<const uint8_t> bytes) override {
    // The standard handles of a program that has no console of its own.
    if (fd == 1 || fd == 2) {
      quorbo_output(fd, bytes.data(), bytes.size());
      return static_cast<int64_t>(bytes.size());
    }
    return PosixFileHost::write_file(fd, bytes);
  }

  // Only the kit's programs can be run: the folder holds no program of the
  // browser's.
  std::optional<std::string> find_program(const std::string& name, const std::string&) override {
    std::string program = builtin_program(name);
    if (program.empty()) return std::nullopt;
    return program;
  }

  Result<int> run_child(const std::string& path, const std::vector<std::string>& args,
                        const EnvironmentChanges& env, const ChildOutput& output) override {
    std::vector<std::string> changes;
    for (const auto& [variable, value] : env)
      changes.push_back(value ? variable + "=" + *value : variable);
    std::vector<uint8_t> arg_bytes = joined(args), env_bytes = joined(changes);
    int status = quorbo_run_child(path.c_str(), arg_bytes.data(), arg_bytes.size(),
                                  env_bytes.data(), env_bytes.size());
    if (status < 0) return failure("cannot run " + path + ": not one of the kit's programs");
    // What the child wrote, in the order it wrote it.
    std::vector<uint8_t> records(quorbo_child_output_size());
    if (!records.empty()) quorbo_child_output_copy(records.data());
    for (size_t at = 0; at + 5 <= records.size();) {
      int handle = records[at];
      uint32_t size = static_cast<uint32_t>(records[at + 1] | records[at + 2] << 8 |
                                            records[at + 3] << 16 | records[at + 4] << 24);
      at += 5;
      size = std::min<uint32_t>(size, static_cast<uint32_t>(records.size() - at));
      if (output) output(handle, std::span<const uint8_t>(records.data() + at, size));
      at += size;
    }
    return status;
  }

  std::vector<std::string> environment() override { return page_strings(1); }

  uint64_t wall_ns() override { return static_cast<uint64_t>(quorbo_wall_ms() * 1e6); }
  void sleep_ns(uint64_t ns) override { quorbo_sleep(static_cast<double>(ns) / 1e6); }
};

}  // namespace

Host& web_host() {
  static WebHost host;
  return host;
}

void install_web_host() {
  set_host(web_host());
  // Emscripten's stand-in for the umask takes every bit, which would leave
  // the writer's new files mode 0, unreadable to the page. Files are made as
  // a Linux user's usual 022 makes them.
  umask(022);
  // The page sees only the run's folder: an output elsewhere would never
  // appear.
  posix::keep_outputs_within(run_folder);
  posix::name_run_files_within(run_folder);
}

std::vector<std::string> page_strings(int kind) {
  std::vector<uint8_t> bytes(quorbo_strings_size(kind));
  if (!bytes.empty()) quorbo_strings_copy(kind, bytes.data());
  std::vector<std::string> strings;
  if (bytes.empty()) return strings;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == 0) {
      strings.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
      start = i + 1;
    }
  }
  return strings;
}

std::string builtin_program(const std::string& name) {
  const KitProgramName* program = find_kit_program(name);
  return program ? std::string(program->name) : std::string();
}

}  // namespace pc::web
