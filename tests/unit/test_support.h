#pragma once
// Shared helpers for the unit tests: a scratch folder per test and small file
// utilities.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/services/trace.h"

namespace testing_support {

// A fresh empty folder, removed when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace testing_support

namespace testing_support {

// One line of a port trace.
struct PortEvent {
  uint64_t ns;
  bool out;
  uint16_t port;
  uint8_t value;
};
// A trace written into the file at `path` as it goes.
std::unique_ptr<pc::Trace> file_trace(const std::string& path);
// The port lines of a trace file; other lines are skipped.
std::vector<PortEvent> read_port_trace(const std::string& path);

}  // namespace testing_support
