// mksample: turns any sound file libsndfile reads into a one-bit sample file,
// a 16-bit little-endian timing word followed by the packed bits.
//
// The input is mixed down to mono, resampled to the bit rate by libsoxr and
// coded by tools::BitEncoder, a bounded piece at a time: memory stays the same
// whatever the input's length and the two rates. The result goes through
// pc::posix::OutputFile, which puts it in place only once it is complete.
// "-" reads standard input or writes standard output. Once the file is
// written, one line on standard error tells on which machine profiles the
// player's delay loop reaches the timing word (tools/play_reach.h), also when
// the sample went to standard output.

#include <pthread.h>
#include <signal.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "pc/dos/dos_memory.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/run/linux_host.h"
#include "pc/linux/run/standard_descriptors.h"
#include "pc/machine/machine.h"
#include "pc/posix/output_file.h"
#include "pc/posix/write_all.h"
#include "pc/services/run_hints.h"
#include "tools/mksample_usage.h"
#include "tools/play_reach.h"
#include "tools/sample_encoder.h"

namespace {

using tools::kTopRate;
constexpr const char* kUsage = tools::kMksampleUsage;

// The fastest input sample rate taken. Real recordings stay below it; far
// above it libsoxr slows down more and more for each input frame.
constexpr int kTopInputRate = 1'000'000;

// The longest sample file the player loads: it reads the whole file into one
// block of the memory DOS hands out, from the first free paragraph to 640 KiB.
constexpr int64_t kLoadableBytes =
    (int64_t{pc::DosMemory::top} - pc::Machine::first_free_segment) * 16;

// Frames are read and resampled at most this many samples at a time.
constexpr size_t kPieceSamples = 1 << 16;

// Every step gives its result or the one line that says why it failed. A
// failure of the command line ends with status 2 (the usage when its line is
// empty), any other with status 1.
using pc::failure;
using pc::Outcome;
using pc::Result;

struct Options {
  std::string input;
  std::string output;
  int64_t rate = tools::kDefaultRate;
  uint16_t word = 0;
};

Result<int64_t> parse_rate(std::string_view text) {
  int64_t rate = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (text.empty() || end != text.data() + text.size() ||
      (ec != std::errc{} && ec != std::errc::result_out_of_range)) {
    return failure("--rate needs a whole number of bits per second, not '" + std::string(text) +
                   "'");
  }
  if (ec == std::errc::result_out_of_range || !tools::timing_word(rate) || rate > kTopRate) {
    return failure("rate " + std::string(text) + " is outside " +
                   std::to_string(tools::kLowestRate) + " to " + std::to_string(kTopRate) +
                   " bits per second");
  }
  return rate;
}

enum class Action { convert, help, version };

Result<Action> parse_args(int argc, char** argv, Options& options) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") return Action::version;
  std::vector<std::string> files;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      files.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      return Action::help;
    } else if (arg == "--rate") {
      if (i + 1 >= argc) return failure("--rate needs a value");
      PC_TRY(options.rate, parse_rate(argv[++i]));
    } else if (arg.starts_with("--rate=")) {
      PC_TRY(options.rate, parse_rate(arg.substr(7)));
    } else {
      return failure("unknown option " + std::string(arg));
    }
  }
  if (files.size() != 2) return failure("");
  options.input = files[0];
  options.output = files[1];
  options.word = *tools::timing_word(options.rate);
  return Action::convert;
}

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
  Result<int> start() {
    std::string head(4, '\0');
    size_t got = 0;
    while (got < head.size()) {
      const ssize_t n = ::read(0, head.data() + got, head.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failure(std::string("cannot read standard input: ") + std::strerror(errno));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    head.resize(got);
    constexpr struct {
      std::string_view magic;
      const char* format;
    } kNeedsAFile[] = {{"fLaC", "FLAC"}, {"caff", "CAF"}};
    for (const auto& kind : kNeedsAFile) {
      if (head == kind.magic) {
        return failure(std::string("cannot read standard input: ") + kind.format +
                       " is read from a file only, not from a pipe");
      }
    }
    int ends[2];
    if (pipe(ends) != 0)
      return failure(std::string("cannot read standard input: ") + std::strerror(errno));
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

// The input sound, closed on the way out.
class Input {
 public:
  static Result<std::unique_ptr<Input>> open(const std::string& path) {
    std::unique_ptr<Input> in(new Input(path == "-" ? "standard input" : path));
    if (path == "-") {
      struct stat st {};
      if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
        in->file_.reset(sf_open_fd(0, SFM_READ, &in->info_, SF_FALSE));
      } else {
        PC_TRY(int relayed, in->relay_.start());
        in->file_.reset(sf_open_fd(relayed, SFM_READ, &in->info_, SF_TRUE));
      }
    } else {
      in->file_.reset(sf_open(path.c_str(), SFM_READ, &in->info_));
    }
    if (in->file_ == nullptr) return in->fail(tidy(sf_strerror(nullptr)));
    if (in->info_.channels < 1 || in->info_.samplerate < 1)
      return in->fail("no channels or no sample rate");
    if (in->info_.samplerate > kTopInputRate) {
      return in->fail("its sample rate, " + std::to_string(in->info_.samplerate) +
                      " Hz, is above " + std::to_string(kTopInputRate) + " Hz");
    }
    return in;
  }
  int samplerate() const { return info_.samplerate; }

  // Reads the next frames mixed to mono into `mono`; returns their count, 0
  // at the end. How many frames the header claims plays no part: a header
  // written to a pipe claims what it likes.
  Result<size_t> read_mono(std::vector<float>& interleaved, std::vector<float>& mono) {
    const auto channels = static_cast<size_t>(info_.channels);
    const size_t frames = std::max<size_t>(1, kPieceSamples / channels);
    interleaved.resize(frames * channels);
    const sf_count_t got =
        sf_readf_float(file_.get(), interleaved.data(), static_cast<sf_count_t>(frames));
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) return fail(tidy(sf_strerror(file_.get())));
    if (got <= 0 && relay_.error() != 0) return fail(std::strerror(relay_.error()));
    const auto count = static_cast<size_t>(got < 0 ? 0 : got);
    mono.resize(count);
    for (size_t f = 0; f < count; ++f) {
      float sum = 0.0F;
      for (size_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
      mono[f] = sum / static_cast<float>(channels);
    }
    return count;
  }

  pc::Failure<std::string> fail(const std::string& reason) const {
    return failure("cannot read " + name_ + ": " + reason);
  }

 private:
  explicit Input(std::string name) : name_(std::move(name)) {}

  std::string name_;
  struct Close {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  StdinRelay relay_;  // outlives file_, whose descriptor it feeds
  SF_INFO info_{};
  std::unique_ptr<SNDFILE, Close> file_;
};

// The libsoxr stream from the input rate to the bit rate, drained through
// one buffer of fixed size however many samples a piece of input makes.
class Resampler {
 public:
  static Result<std::unique_ptr<Resampler>> open(double from, double to) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    std::unique_ptr<Resampler> resampler(new Resampler);
    resampler->soxr_ = soxr_create(from, to, 1, &error, &io, &quality, nullptr);
    PC_CHECK(check(error));
    return resampler;
  }
  ~Resampler() { soxr_delete(soxr_); }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Feeds all of `in`, handing the output to `sink` (which may fail) block by
  // block. libsoxr takes only as much input as the block has room for.
  template <typename Sink>
  Outcome push(std::span<const float> in, Sink&& sink) {
    while (!in.empty()) {
      size_t used = 0;
      size_t made = 0;
      PC_CHECK(
          check(soxr_process(soxr_, in.data(), in.size(), &used, out_.data(), out_.size(), &made)));
      if (made > 0) PC_CHECK(sink(std::span<const float>(out_.data(), made)));
      in = in.subspan(used);
    }
    return pc::ok();
  }

  // Hands over what libsoxr still holds once the input has ended.
  template <typename Sink>
  Outcome finish(Sink&& sink) {
    for (;;) {
      size_t made = 0;
      PC_CHECK(check(soxr_process(soxr_, nullptr, 0, nullptr, out_.data(), out_.size(), &made)));
      if (made == 0) break;
      PC_CHECK(sink(std::span<const float>(out_.data(), made)));
    }
    return pc::ok();
  }

 private:
  Resampler() = default;
  static Outcome check(soxr_error_t error) {
    if (error != nullptr) return failure(std::string("cannot resample: ") + error);
    return pc::ok();
  }

  soxr_t soxr_ = nullptr;
  std::vector<float> out_ = std::vector<float>(kPieceSamples);
};

// Standard output that is the input file itself (mksample in.wav - >>in.wav)
// would overwrite or grow what is still to be read: refused, as cat does.
Outcome refuse_output_that_is_the_input(const Options& options) {
  struct stat out {};
  struct stat in {};
  if (fstat(1, &out) != 0 || !S_ISREG(out.st_mode)) return pc::ok();
  const bool from_stdin = options.input == "-";
  if ((from_stdin ? fstat(0, &in) : stat(options.input.c_str(), &in)) != 0) return pc::ok();
  if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    return failure("cannot write standard output: is the same file as the input " +
                   (from_stdin ? std::string("standard input") : options.input));
  }
  return pc::ok();
}

Result<std::unique_ptr<pc::posix::OutputFile>> open_output(const Options& options) {
  if (options.output == "-") {
    PC_CHECK(refuse_output_that_is_the_input(options));
    return pc::posix::OutputFile::on_descriptor(1, "standard output");
  }
  // /dev/stdin names whatever standard input is, so that a file redirected
  // into us is not replaced while it is read.
  const std::string input = options.input == "-" ? "/dev/stdin" : options.input;
  PC_TRY(std::unique_ptr<pc::posix::OutputFile> out,
         pc::posix::OutputFile::open(options.output, {.stream_ok = false, .inputs = {input}}),
         "cannot write " + options.output + ": ");
  return out;
}

void warn_when_too_long(const pc::posix::OutputFile& output, int64_t rate) {
  const int64_t length = output.length();
  if (length <= kLoadableBytes) return;
  // The bits that fit after the timing word, as tenths of a second, rounded
  // down so that that much really fits.
  const int64_t tenths = (kLoadableBytes - 2) * tools::kBitsPerByte * 10 / rate;
  std::fprintf(stderr,
               "mksample: warning: %s is %lld bytes, more than the player can load (%lld); at "
               "%lld bits per second at most %lld.%lld s of sound fit\n",
               output.path().c_str(), static_cast<long long>(length),
               static_cast<long long>(kLoadableBytes), static_cast<long long>(rate),
               static_cast<long long>(tenths / 10), static_cast<long long>(tenths % 10));
}

// The bits of the whole input, written to `output` as they come.
Outcome encode(const Options& options, Input& input, pc::posix::OutputFile& output) {
  const auto write = [&](const std::vector<uint8_t>& bytes) -> Outcome {
    if (bytes.empty()) return pc::ok();
    PC_CHECK(output.write(bytes.data(), bytes.size()), "cannot write " + output.path() + ": ");
    return pc::ok();
  };
  PC_TRY(std::unique_ptr<Resampler> resampler,
         Resampler::open(input.samplerate(), static_cast<double>(options.rate)));
  tools::BitEncoder encoder(static_cast<double>(options.rate));
  // The timing word leads the first bytes written, which come only once
  // there is sound: an empty input writes nothing, not even to a pipe.
  std::vector<uint8_t> bytes{static_cast<uint8_t>(options.word & 0xFF),
                             static_cast<uint8_t>(options.word >> 8)};
  const auto encode_block = [&](std::span<const float> block) -> Outcome {
    encoder.push(block, bytes);
    PC_CHECK(write(bytes));
    bytes.clear();
    return pc::ok();
  };
  std::vector<float> interleaved;
  std::vector<float> mono;
  uint64_t frames = 0;
  for (;;) {
    PC_TRY(const size_t count, input.read_mono(interleaved, mono));
    if (count == 0) break;
    frames += count;
    PC_CHECK(resampler->push(mono, encode_block));
  }
  if (frames == 0)
    return failure((options.input == "-" ? "standard input" : options.input) + " holds no sound");
  PC_CHECK(resampler->finish(encode_block));
  encoder.finish(bytes);
  return write(bytes);
}

Outcome convert(const Options& options) {
  PC_TRY(std::unique_ptr<Input> input, Input::open(options.input));
  PC_TRY(std::unique_ptr<pc::posix::OutputFile> output, open_output(options));
  // However the encoding ends early, the output is left as it was.
  Outcome encoded = pc::ok();
  try {
    encoded = encode(options, *input, *output);
  } catch (...) {
    output->discard();
    throw;
  }
  if (!encoded) {
    output->discard();
    return encoded;
  }
  PC_CHECK(output->commit(), "cannot write " + output->path() + ": ");
  const std::vector<tools::ProfileReach> reaches = tools::play_reach(options.word);
  std::fprintf(stderr, "mksample: %s\n",
               tools::reach_line(options.word, options.rate, reaches).c_str());
  warn_when_too_long(*output, options.rate);
  return pc::ok();
}

// Text for standard output; a failure to write it (a full disk, a closed
// pipe) is an error, not a silent success.
Outcome print(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0)
    return failure(std::string("cannot write standard output: ") + std::strerror(errno));
  return pc::ok();
}

// The exit status of a step: 0, or 1 with its line on standard error.
int status_of(const Outcome& done) {
  if (done) return 0;
  std::fprintf(stderr, "mksample: %s\n", done.error().c_str());
  return 1;
}

int run(int argc, char** argv) {
  Options options;
  Result<Action> action = parse_args(argc, argv, options);
  if (!action) {
    if (action.error().empty()) {
      std::fputs(kUsage, stderr);
    } else {
      std::fprintf(stderr, "mksample: %s\n", action.error().c_str());
    }
    return 2;
  }
  switch (*action) {
    case Action::help:
      return status_of(print(kUsage));
    case Action::version:
      return status_of(print("mksample (Quorbo kit) " QUORBO_VERSION "\n"));
    case Action::convert:
      break;
  }
  // "NAME.$DT" unquoted reaches us as "NAME.": the file is made under the
  // name given, with a word on why.
  if (pc::cut_at_dollar(options.output))
    std::fprintf(stderr, "mksample: %s\n", pc::cut_name_hint(options.output, "").c_str());
  // A signal that ends us leaves no temporary file behind.
  pc::linux_host::install_signal_handlers();
  // The emulated PCs that judge the timing word run on this host.
  pc::linux_host::install_linux_host();
  return status_of(convert(options));
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: the output never becomes standard output.
  pc::linux_host::hold_standard_descriptors();
  // The libraries' own exceptions: memory running out above all.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("mksample: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mksample: %s\n", error.what());
    return 1;
  }
}
