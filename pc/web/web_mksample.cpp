// mksample in the module: tools/mksample's own command line, checks,
// messages and conversion, run on the page's folder as Linux runs it on a
// folder. WAV files are read by the kit itself; the page gives other
// formats decoded by the browser as WAV files of the same name; libsoxr
// (built from its source, web/vendor/soxr) resamples. Standard input,
// output and error are files of the module's own (/tmp/mksample-*), which
// the page fills and reads.

#include <emscripten/emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/web/web_host.h"
#include "tools/mksample.h"
#include "tools/mksample_usage.h"
#include "tools/sample_encoder.h"

namespace {

// A file that is no WAV the kit reads: the page has decoded every format
// the browser knows, so what is left is no sound file.
pc::Result<std::unique_ptr<tools::SoundInput>> open_other(const std::string& path, std::string) {
  struct stat st {};
  if (path != "-" && stat(path.c_str(), &st) != 0)
    return pc::failure(std::string(std::strerror(errno)));
  return pc::failure("Format not recognised");
}

const tools::SoxrFunctions* soxr_functions() {
  static const tools::SoxrFunctions functions{soxr_create, soxr_process, soxr_delete, soxr_io_spec,
                                              soxr_quality_spec};
  return &functions;
}

// Standard input, output and error on the page's files.
bool redirect(const char* path, int fd, int flags) {
  int opened = ::open(path, flags, 0644);
  if (opened < 0) return false;
  bool done = opened == fd || dup2(opened, fd) == fd;
  if (opened != fd) ::close(opened);
  return done;
}

}  // namespace

// Runs mksample with the run's arguments (argv[0] first); its exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int quorbo_mksample_main() {
  if (!redirect("/tmp/mksample-stdin", 0, O_RDONLY) ||
      !redirect("/tmp/mksample-stdout", 1, O_WRONLY | O_CREAT | O_TRUNC) ||
      !redirect("/tmp/mksample-stderr", 2, O_WRONLY | O_CREAT | O_TRUNC))
    return 2;
  pc::web::install_web_host();
  std::vector<std::string> args = pc::web::page_strings(0);
  if (args.empty()) args.emplace_back("mksample");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  static constexpr tools::MksampleHost web{
      .open_other = open_other,
      .soxr = soxr_functions,
      .start = [] {},
      .own_file = [] { return std::string(); },
  };
  int status = tools::mksample_main(static_cast<int>(args.size()), argv.data(), web);
  std::fflush(nullptr);
  return status;
}

// The range of bit rates mksample takes, for the page's field.
extern "C" EMSCRIPTEN_KEEPALIVE int quorbo_mksample_lowest_rate() {
  return static_cast<int>(tools::kLowestRate);
}

extern "C" EMSCRIPTEN_KEEPALIVE int quorbo_mksample_top_rate() {
  return static_cast<int>(tools::kTopRate);
}
