#include "standard_host.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "pc/dos/dos_names.h"

namespace testing_support {
namespace {

// The folders through std::filesystem.
class StandardFolders : public pc::HostFolders {
 public:
  bool exists(const std::string& path) override {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  }
  void each_name(const std::string& folder,
                 const std::function<bool(const std::string& name)>& each) override {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec))
      if (each(entry.path().filename().string())) return;
  }
};

class StandardHost : public pc::Host {
 public:
  pc::DosResult<std::string> resolve_dos_name(std::string_view dos_name, bool for_create) override {
    return pc::resolve_dos_name(folders_, {.root = "/", .current = ""}, dos_name, for_create);
  }
  pc::DosResult<int> open_file(const std::string& path, uint8_t access) override {
    if (access > 2) return pc::DosError::invalid_access;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return pc::DosError::access_denied;
    return add(std::fopen(path.c_str(), access == 0 ? "rb" : "r+b"));
  }
  pc::DosResult<int> create_file(const std::string& path) override {
    return add(std::fopen(path.c_str(), "w+b"));
  }
  pc::DosResult<int64_t> read_file(int file, std::span<uint8_t> buffer) override {
    std::FILE* f = stream(file);
    if (!f) return pc::DosError::invalid_handle;
    return static_cast<int64_t>(std::fread(buffer.data(), 1, buffer.size(), f));
  }
  pc::DosResult<int64_t> write_file(int file, std::span<const uint8_t> bytes) override {
    std::FILE* f = stream(file);
    if (!f) return pc::DosError::invalid_handle;
    return static_cast<int64_t>(std::fwrite(bytes.data(), 1, bytes.size(), f));
  }
  pc::DosResult<int64_t> seek_file(int file, int64_t offset, int whence) override {
    std::FILE* f = stream(file);
    if (!f) return pc::DosError::invalid_handle;
    int from = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    if (std::fseek(f, static_cast<long>(offset), from) != 0) return pc::DosError::access_denied;
    return static_cast<int64_t>(std::ftell(f));
  }
  bool close_file(int file) override {
    auto it = files_.find(file);
    if (it == files_.end()) return false;
    bool ok = std::fclose(it->second) == 0;
    files_.erase(it);
    return ok;
  }
  pc::DosResult<std::FILE*> open_stream(const std::string& path, const char* mode) override {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file) return pc::DosError::file_not_found;
    return file;
  }
  std::optional<std::string> find_program(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  pc::Result<int> run_child(const std::string& path, const std::vector<std::string>&,
                            const pc::EnvironmentChanges&, const pc::ChildOutput&) override {
    return pc::failure("cannot run " + path + ": this host runs no programs");
  }
  std::vector<std::string> environment() override { return {}; }
  uint64_t wall_ns() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void sleep_ns(uint64_t ns) override { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

 private:
  pc::DosResult<int> add(std::FILE* f) {
    if (!f) return pc::DosError::access_denied;
    int file = next_++;
    files_[file] = f;
    return file;
  }
  std::FILE* stream(int file) {
    if (file == 1) return stdout;
    if (file == 2) return stderr;
    auto it = files_.find(file);
    return it == files_.end() ? nullptr : it->second;
  }

  StandardFolders folders_;
  std::map<int, std::FILE*> files_;
  int next_ = 5;
};

}  // namespace

pc::Host& standard_host() {
  static StandardHost host;
  return host;
}

}  // namespace testing_support
