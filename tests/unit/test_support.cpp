#include "test_support.h"

#ifdef QUORBO_CORE_ONLY
#include "standard_host.h"
#else
#include "pc/linux/run/linux_host.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "quorbo-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support

namespace testing_support {

std::vector<PortEvent> read_port_trace(const std::string& path) {
  std::vector<PortEvent> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long ns;
    char dir[4];
    unsigned port, value;
    if (std::sscanf(line.c_str(), "%llu %3s %4x %2x", &ns, dir, &port, &value) != 4) continue;
    std::string d(dir);
    if (d != "in" && d != "out") continue;
    events.push_back({ns, d == "out", static_cast<uint16_t>(port), static_cast<uint8_t>(value)});
  }
  return events;
}

}  // namespace testing_support

namespace testing_support {

std::unique_ptr<pc::Trace> file_trace(const std::string& path) {
  std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "w"), [](std::FILE* f) {
    if (f) std::fclose(f);
  });
  if (!file) throw std::runtime_error("cannot create " + path);
  return std::make_unique<pc::Trace>([file](std::string_view lines) {
    bool ok = std::fwrite(lines.data(), 1, lines.size(), file.get()) == lines.size();
    return std::fflush(file.get()) == 0 && ok;
  });
}

}  // namespace testing_support

namespace {

// Every test's machines run on the Linux host, as the programs do; the
// core's own build has the standard library's host instead.
const bool host_installed = [] {
#ifdef QUORBO_CORE_ONLY
  pc::set_host(testing_support::standard_host());
#else
  pc::linux_host::install_linux_host();
#endif
  return true;
}();

}  // namespace
