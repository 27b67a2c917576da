#pragma once
// Host files as DOS sees them: names resolved with DOS rules, access checked
// with DOS's read-only rule, errors as DOS error codes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/host.h"

namespace pc::host {

// The host path of a DOS name: trailing blanks dropped, `\` taken as the
// separator, a drive letter ignored, and each part found as given, in upper
// case, in lower case, or by a case-insensitive match in its folder. When the
// last part does not exist and `for_create` is set, it is kept as given.
// Nothing when a folder on the way does not exist (error 3) or the file does
// not (error 2).
DosResult<std::string> resolve_dos_name(std::string_view dos_name, bool for_create);

// Opens an existing regular file (access 0 read, 1 write, 2 both). A file is
// read-only to DOS when its owner write bit is clear and unreadable when its
// owner read bit is clear, whoever runs the program; folders and devices
// cannot be opened.
DosResult<int> open_file(const std::string& path, uint8_t access);
// Creates or truncates a file for reading and writing.
DosResult<int> create_file(const std::string& path);

DosResult<int64_t> read_file(int fd, std::span<uint8_t> buffer);
DosResult<int64_t> write_file(int fd, std::span<const uint8_t> bytes);
// whence 0 start, 1 current, 2 end: the new position.
DosResult<int64_t> seek_file(int fd, int64_t offset, int whence);
bool close_file(int fd);

}  // namespace pc::host
