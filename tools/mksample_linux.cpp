// mksample on Linux: the program of tools/mksample.h with the Linux host's
// parts. Formats other than the WAV the kit reads itself go to libsndfile,
// and libsoxr resamples; both are opened only when they are needed
// (pc/linux/libraries/), so that a WAV conversion loads neither and one at
// the bit rate no libsoxr.

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pc/linux/libraries/sndfile_library.h"
#include "pc/linux/libraries/soxr_library.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/run/boot.h"
#include "pc/linux/run/linux_host.h"
#include "pc/linux/run/out_of_memory.h"
#include "pc/linux/run/standard_descriptors.h"
#include "pc/posix/write_all.h"
#include "tools/mksample.h"

namespace {

using pc::failure;
using pc::Result;

// libsndfile's message without its "System error : " prefix and final stop,
// to read like the other errors.
std::string tidy(std::string_view message) {
  constexpr std::string_view kPrefix = "System error : ";
  if (message.starts_with(kPrefix)) message.remove_prefix(kPrefix.size());
  if (message.ends_with('.')) message.remove_suffix(1);
  return std::string(message);
}

// Standard input that is not a file, passed on to libsndfile through a pipe
// of our own that a thread feeds. Its first bytes are looked at on the way:
// libsndfile reads some formats only from a file it can seek in, and on a
// pipe fails with a puzzling message (FLAC) or finds no sound at all (CAF).
class StdinRelay {
 public:
  StdinRelay() = default;
  StdinRelay(const StdinRelay&) = delete;
  StdinRelay& operator=(const StdinRelay&) = delete;
  // The thread is left behind when still busy: it may wait for input that no
  // one needs any more, and ends with the process.
  ~StdinRelay() {
    if (!feeder_.joinable()) return;
    if (state_->done) {
      feeder_.join();
    } else {
      feeder_.detach();
    }
  }

  // The end libsndfile reads; or why standard input cannot be read, such as
  // a format that is read from a file only.
  Result<int> start(std::string head) {
    while (head.size() < 4) {
      char bytes[4];
      const ssize_t n = ::read(0, bytes, 4 - head.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failure(std::string(std::strerror(errno)));
      if (n == 0) break;
      head.append(bytes, static_cast<size_t>(n));
    }
    constexpr struct {
      std::string_view magic;
      const char* format;
    } kNeedsAFile[] = {{"fLaC", "FLAC"}, {"caff", "CAF"}};
    for (const auto& kind : kNeedsAFile) {
      if (head.starts_with(kind.magic)) {
        return failure(std::string(kind.format) + " is read from a file only, not from a pipe");
      }
    }
    int ends[2];
    if (pipe(ends) != 0) return failure(std::string(std::strerror(errno)));
    feeder_ = std::thread([head = std::move(head), out = ends[1], state = state_] {
      // A reader that stopped early makes the writes fail, not the process.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      std::vector<char> buffer(1 << 16);
      bool more = pc::posix::write_all(out, head) == 0;
      while (more) {
        const ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) state->error = errno;
        more = n > 0 && pc::posix::write_all(out, buffer.data(), static_cast<size_t>(n)) == 0;
      }
      ::close(out);
      state->done = true;
    });
    return ends[0];
  }

  // The error that ended standard input early, 0 when none did.
  int error() const { return state_->error; }

 private:
  struct State {
    std::atomic<int> error{0};
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread feeder_;
};

// A sound file libsndfile reads, closed on the way out.
class SndfileInput final : public tools::SoundInput {
 public:
  static Result<std::unique_ptr<tools::SoundInput>> open(const std::string& path,
                                                         std::string head) {
    const pc::linux_host::SndfileLibrary* sf = pc::linux_host::sndfile_library();
    if (!sf)
      return failure(
          "no WAV file the kit reads, and libsndfile, which reads the other formats, cannot be "
          "loaded");
    std::unique_ptr<SndfileInput> in(new SndfileInput(*sf));
    if (path == "-") {
      struct stat st {};
      if (head.empty() && fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
        in->file_.reset(sf->open_fd(0, SFM_READ, &in->info_, SF_FALSE));
      } else {
        PC_TRY(int relayed, in->relay_.start(std::move(head)));
        in->file_.reset(sf->open_fd(relayed, SFM_READ, &in->info_, SF_TRUE));
      }
    } else {
      in->file_.reset(sf->open(path.c_str(), SFM_READ, &in->info_));
    }
    if (in->file_ == nullptr) return failure(tidy(sf->strerror(nullptr)));
    return std::unique_ptr<tools::SoundInput>(std::move(in));
  }
  int samplerate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }

  // How many frames the header claims plays no part: a header written to a
  // pipe claims what it likes.
  Result<size_t> read_frames(float* out, size_t frames) override {
    const sf_count_t got = sf_.readf_float(file_.get(), out, static_cast<sf_count_t>(frames));
    if (sf_.error(file_.get()) != SF_ERR_NO_ERROR) return failure(tidy(sf_.strerror(file_.get())));
    if (got <= 0 && relay_.error() != 0) return failure(std::string(std::strerror(relay_.error())));
    return static_cast<size_t>(got < 0 ? 0 : got);
  }

 private:
  explicit SndfileInput(const pc::linux_host::SndfileLibrary& sf)
      : sf_(sf), file_(nullptr, Close{&sf}) {}

  struct Close {
    const pc::linux_host::SndfileLibrary* sf;
    void operator()(SNDFILE* file) const { sf->close(file); }
  };
  const pc::linux_host::SndfileLibrary& sf_;
  StdinRelay relay_;  // outlives file_, whose descriptor it feeds
  SF_INFO info_{};
  std::unique_ptr<SNDFILE, Close> file_;
};

const tools::SoxrFunctions* soxr_functions() {
  static const tools::SoxrFunctions* const functions = []() -> const tools::SoxrFunctions* {
    const pc::linux_host::SoxrLibrary* soxr = pc::linux_host::soxr_library();
    if (!soxr) return nullptr;
    static tools::SoxrFunctions table{soxr->create, soxr->process, soxr->free, soxr->io_spec,
                                      soxr->quality_spec};
    return &table;
  }();
  return functions;
}

constexpr tools::MksampleHost kLinux{
    .open_other = SndfileInput::open,
    .soxr = soxr_functions,
    .start =
        [] {
          // A signal that ends us leaves no temporary file behind.
          pc::linux_host::install_signal_handlers();
          // The emulated PCs that judge the timing word run on this host.
          pc::linux_host::install_linux_host();
        },
    .own_file = pc::linux_host::running_program_path,
};

}  // namespace

int main(int argc, char** argv) {
  // Large blocks (the emulated PCs' memories, made and freed four times to
  // judge the timing word) come fresh from the system each time, pages of
  // zeros touched only where used; glibc would otherwise raise its
  // threshold at the first free and clear each of them from the heap.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  pc::linux_host::say_out_of_memory_at_terminate("mksample");
  // Before anything is opened: the output never becomes standard output.
  pc::linux_host::hold_standard_descriptors();
  return tools::mksample_main(argc, argv, kLinux);
}
