// libFuzzer target: PIXSHAU's path from a PCX file to the frame. Each input
// is written to a scratch folder as IN.PCX and shown by the program
// in-process, on a machine set back to text mode first; then the screen is
// rendered as a picture output would. The sanitizers catch any read or write
// outside a buffer; libFuzzer's timeout catches a header that makes the
// decoder run on and on.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pc/host/linux_host.h"
#include "pc/machine.h"
#include "pc/program.h"
#include "viewer/pixshau.h"

namespace {

const std::string& input_path() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "quorbo-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    return folder + "/IN.PCX";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = input_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  // One machine for all inputs: building one costs more than most runs.
  static const bool host_installed = [] {
    pc::host::install_linux_host();
    return true;
  }();
  (void)host_installed;
  static pc::Machine machine;
  machine.video_bios.set_mode(3);
  std::string program = "pixshau", name = path;
  char* argv[] = {program.data(), name.data(), nullptr};
  int status = dos_main(2, argv);
  if (status != 0 && status != 1) std::abort();
  // DOS closes what an early exit leaves open.
  if (pcxfile) std::fclose(pcxfile);
  pcxfile = nullptr;

  pc::Frame frame = machine.vga.render();
  if (frame.rgb.size() != static_cast<size_t>(frame.width) * frame.height * 3) std::abort();
  if (!frame.rgb.empty()) {
    volatile uint8_t last = frame.rgb.back();
    (void)last;
  }
  return 0;
}
