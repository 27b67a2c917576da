#pragma once
// The emulated PC's files on a POSIX file system, for every host that has
// one (Linux, and the browser's in-memory file system): DOS names found with
// the core's rule, access checked with DOS's read-only rule, errors as DOS
// error codes, and every file opened noted as one of the run's.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pc/dos/dos_names.h"
#include "pc/services/host.h"

namespace pc::posix {

// The DOS error for a failed call's errno.
DosError dos_error(int errno_value);

// The host's folders through lstat and opendir.
class PosixFolders : public HostFolders {
 public:
  bool exists(const std::string& path) override;
  void each_name(const std::string& folder,
                 const std::function<bool(const std::string& name)>& each) override;
};

// The file half of a host; the host adds child programs, the environment
// and the clock.
class PosixFileHost : public Host {
 public:
  explicit PosixFileHost(DosDrive drive) : drive_(std::move(drive)) {}

  DosResult<std::string> resolve_dos_name(std::string_view dos_name, bool for_create) override;
  // An existing regular file (access 0 read, 1 write, 2 both). A file is
  // read-only to DOS when its owner write bit is clear and unreadable when
  // its owner read bit is clear, whoever runs the program; folders and
  // devices cannot be opened.
  DosResult<int> open_file(const std::string& path, uint8_t access) override;
  // Creates or truncates a file for reading and writing.
  DosResult<int> create_file(const std::string& path) override;
  // A failure after some bytes moved reports those bytes, as DOS does; an
  // interrupted call is made again.
  DosResult<int64_t> read_file(int file, std::span<uint8_t> buffer) override;
  DosResult<int64_t> write_file(int file, std::span<const uint8_t> bytes) override;
  DosResult<int64_t> seek_file(int file, int64_t offset, int whence) override;
  bool close_file(int file) override;
  // std::fopen's `mode`, refusing what DOS would: a folder or device, a file
  // whose owner read bit is clear, and for writing or updating an existing
  // file whose owner write bit is clear. A stream for reading only reads its
  // file in pieces of 64 KiB.
  DosResult<std::FILE*> open_stream(const std::string& path, const char* mode) override;
  // flock on the folder, which every process on it sees whatever name it
  // took the folder by.
  bool lock_current_folder() override;

 private:
  DosDrive drive_;
  PosixFolders folders_;
  int folder_lock_ = -1;
};

}  // namespace pc::posix
