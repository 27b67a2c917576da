#pragma once
// What the emulated PC needs of the machine it runs on, and nothing more: the
// host's files as DOS names them, child programs, the environment, and the
// wall clock. Sound, pictures, keys and the console reach the host through
// the devices' own sinks (SoundSink, KeyInput, Dos::StandardOutput). Each
// host (Linux, the browser) implements this beside the core; the core never
// includes a host header.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/base/result.h"

namespace pc {

// DOS's error codes (59h), as the file services return them.
enum class DosError : uint16_t {
  none = 0,
  file_not_found = 2,
  path_not_found = 3,
  too_many_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  insufficient_memory = 8,
  invalid_access = 12,
};

// A value, or the DOS error that says why there is none.
template <typename T>
using DosResult = Result<T, DosError>;

// Where a child's standard output (1) and error (2) go as they come.
using ChildOutput = std::function<void(int handle, std::span<const uint8_t> bytes)>;
// Changes to the environment a child gets: a value, or nullopt to remove.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Host {
 public:
  virtual ~Host() = default;

  // The host path of a DOS name: trailing blanks dropped, `\` as the
  // separator, a drive letter ignored, each part found as given, in upper or
  // lower case, or by a case-insensitive match. With `for_create` a missing
  // last part is kept as given.
  virtual DosResult<std::string> resolve_dos_name(std::string_view dos_name, bool for_create) = 0;
  // An existing regular file (access 0 read, 1 write, 2 both), read-only to
  // DOS when its owner write bit is clear; a file created or truncated.
  virtual DosResult<int> open_file(const std::string& path, uint8_t access) = 0;
  virtual DosResult<int> create_file(const std::string& path) = 0;
  virtual DosResult<int64_t> read_file(int file, std::span<uint8_t> buffer) = 0;
  virtual DosResult<int64_t> write_file(int file, std::span<const uint8_t> bytes) = 0;
  // whence 0 start, 1 current, 2 end: the new position.
  virtual DosResult<int64_t> seek_file(int file, int64_t offset, int whence) = 0;
  virtual bool close_file(int file) = 0;
  // A buffered stream on a host file, with DOS's rules of what may be
  // opened; or the DOS error of a refusal.
  virtual DosResult<std::FILE*> open_stream(const std::string& path, const char* mode) = 0;

  // Program `name` looked up beside the running program `program_path`
  // (the file as started, then the file that name leads to), then along
  // PATH, letter case ignored; never in the current folder, whose files
  // came with the data the programs work on.
  virtual std::optional<std::string> find_program(const std::string& name,
                                                  const std::string& program_path) = 0;
  // Runs it with `args` (args[0] the name it is called by), never through a
  // shell, with the environment changed by `env`, and waits: its exit status
  // (128 plus the signal for one that was killed), or why it could not be
  // started.
  virtual Result<int> run_child(const std::string& path, const std::vector<std::string>& args,
                                const EnvironmentChanges& env, const ChildOutput& output) = 0;

  // The advisory lock on the current folder, for changes to its files, held
  // until the process ends: false only when another process holds it. A
  // folder that cannot be locked is not guarded.
  virtual bool lock_current_folder() { return true; }

  // "NAME=value" strings.
  virtual std::vector<std::string> environment() = 0;

  // A monotonic clock, and waiting on it.
  virtual uint64_t wall_ns() = 0;
  virtual void sleep_ns(uint64_t ns) = 0;
};

// The host the machines are built on; set once by the host before any.
Host& active_host();
void set_host(Host& host);

}  // namespace pc
