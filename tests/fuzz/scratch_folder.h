#pragma once
// The fuzz targets' scratch folder: made under the temporary folder on first
// use and removed with everything in it when the process exits normally.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    std::string path = (std::filesystem::temp_directory_path() / "quorbo-fuzz-XXXXXX").string();
    if (!mkdtemp(path.data())) std::abort();
    return path;
  }();
  static const bool cleaned_up = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)cleaned_up;
  return folder;
}

// Writes `size` bytes to `path`, replacing what was there.
inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

}  // namespace fuzz
