// mksample: turns a sound file into a one-bit sample file, a 16-bit
// little-endian timing word followed by the packed bits.
//
// The input is mixed down to mono, resampled to the bit rate by libsoxr (only
// when the two rates differ) and coded by BitEncoder, a bounded piece
// at a time: memory stays the same whatever the input's length and the two
// rates. A WAV file of PCM or float samples is read by the kit itself
// (tools/wav_input.h); other formats by the host (libsndfile on Linux). The
// result goes through pc::posix::OutputFile, which puts it in place only once
// it is complete. "-" reads standard input or writes standard output. Once
// the file is written, one line on standard error tells on which machine
// profiles the player's delay loop reaches the timing word
// (tools/play_reach.h), also when the sample went to standard output.

#include "tools/mksample.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pc/dos/dos_memory.h"
#include "pc/machine/machine.h"
#include "pc/posix/output_file.h"
#include "pc/posix/run_files.h"
#include "pc/services/run_hints.h"
#include "tools/mksample_usage.h"
#include "tools/play_reach.h"
#include "tools/sample_encoder.h"
#include "tools/wav_input.h"

namespace tools {
namespace {

constexpr const char* kUsage = kMksampleUsage;

// The fastest input sample rate taken. Real recordings stay below it; far
// above it libsoxr slows down more and more for each input frame.
constexpr int kTopInputRate = 1'000'000;

// The longest sample file the player loads: it reads the whole file into one
// block of the memory DOS hands out, from the first free paragraph to 640 KiB.
constexpr int64_t kLoadableBytes =
    (int64_t{pc::DosMemory::top} - pc::Machine::first_free_segment) * 16;

// Frames are read and resampled at most this many samples at a time: pieces
// that stay in the caches, and buffers (libsoxr's own among them) that touch
// few pages; the bits do not depend on it.
constexpr size_t kPieceSamples = 1 << 13;

// What libsoxr's stream takes at most from `from` to `to` Hz, measured at
// high quality over the rates mksample takes (at most 1.2 MB but for
// raising a rate far, about 70 bytes for each output sample an input one
// makes), with room to spare: asked for before the stream is made, since
// libsoxr does not check its own allocations and would crash where memory
// runs out.
// The address space libsoxr and the OpenMP runtime it links take once
// loaded (716 KiB of mappings on Debian 12), with room to spare.
constexpr size_t kSoxrLibraryMemory = size_t{1} << 20;

size_t resampler_memory(double from, double to) {
  return (size_t{2} << 20) + static_cast<size_t>(80 * std::max(1.0, to / from));
}

// Every step gives its result or the one line that says why it failed. A
// failure of the command line ends with status 2, any other with status 1.
using pc::failure;
using pc::Outcome;
using pc::Result;

// Memory running out, said in one line with status 2.
struct OutOfMemory {};

struct Options {
  std::string input;
  std::string output;
  int64_t rate = kDefaultRate;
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
  if (ec == std::errc::result_out_of_range || !timing_word(rate) || rate > kTopRate) {
    return failure("rate " + std::string(text) + " is outside " + std::to_string(kLowestRate) +
                   " to " + std::to_string(kTopRate) + " bits per second");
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
  if (files.size() != 2)
    return failure(files.size() < 2 ? "needs an input and an output file"
                                    : "takes one input and one output file, not " +
                                          std::to_string(files.size()) + " files");
  options.input = files[0];
  options.output = files[1];
  options.word = *timing_word(options.rate);
  return Action::convert;
}

// The input sound: read by the kit when it is a WAV of PCM or float samples,
// else by the host; mixed down to mono a piece at a time.
class Input {
 public:
  static Result<std::unique_ptr<Input>> open(const std::string& path, const MksampleHost& host) {
    const std::string name = path == "-" ? "standard input" : path;
    auto fail = [&name](const std::string& reason) {
      return failure("cannot read " + name + ": " + reason);
    };
    PC_TRY(std::unique_ptr<SoundInput> sound, open_sound(path, host), "cannot read " + name + ": ");
    if (sound->channels() < 1 || sound->samplerate() < 1)
      return fail("no channels or no sample rate");
    if (sound->samplerate() > kTopInputRate) {
      return fail("its sample rate, " + std::to_string(sound->samplerate()) + " Hz, is above " +
                  std::to_string(kTopInputRate) + " Hz");
    }
    return std::unique_ptr<Input>(new Input(name, std::move(sound)));
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  int samplerate() const { return sound_->samplerate(); }

  // Reads the next frames mixed to mono into `mono`; returns their count, 0
  // at the end.
  Result<size_t> read_mono(UnsetVector<float>& interleaved, UnsetVector<float>& mono) {
    const auto channels = static_cast<size_t>(sound_->channels());
    const size_t frames = std::max<size_t>(1, kPieceSamples / channels);
    if (channels == 1) {
      // The sum of one channel from zero, divided by one: each sample plus
      // zero (which makes -0 +0), read straight into place.
      mono.resize(frames);
      PC_TRY(const size_t count, sound_->read_frames(mono.data(), frames),
             "cannot read " + name_ + ": ");
      mono.resize(count);
      for (float& sample : mono) sample += 0.0F;
      return count;
    }
    interleaved.resize(frames * channels);
    PC_TRY(const size_t count, sound_->read_frames(interleaved.data(), frames),
           "cannot read " + name_ + ": ");
    mono.resize(count);
    for (size_t f = 0; f < count; ++f) {
      float sum = 0.0F;
      for (size_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
      mono[f] = sum / static_cast<float>(channels);
    }
    return count;
  }

 private:
  Input(std::string name, std::unique_ptr<SoundInput> sound)
      : name_(std::move(name)), sound_(std::move(sound)) {}

  // The kit's WAV reader where it takes the file, else the host's. A file
  // that cannot be opened or is not a regular file is the host's too, for
  // its own words on it.
  static Result<std::unique_ptr<SoundInput>> open_sound(const std::string& path,
                                                        const MksampleHost& host) {
    std::string head;
    struct stat st {};
    if (path == "-") {
      PC_TRY(std::unique_ptr<SoundInput> wav, open_wav(0, head));
      if (wav) return wav;
      // A file given as standard input is read again from where it was.
      if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) &&
          lseek(0, -static_cast<off_t>(head.size()), SEEK_CUR) >= 0)
        head.clear();
      return host.open_other(path, std::move(head));
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return host.open_other(path, "");
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return host.open_other(path, "");
    }
    Result<std::unique_ptr<SoundInput>> wav = open_wav(fd, head);
    if (wav && *wav) return std::unique_ptr<SoundInput>(new OwnedInput(fd, wav.take()));
    ::close(fd);
    return host.open_other(path, "");
  }

  // A reader with the descriptor it reads, closed with it.
  class OwnedInput final : public SoundInput {
   public:
    OwnedInput(int fd, std::unique_ptr<SoundInput> sound) : fd_(fd), sound_(std::move(sound)) {}
    ~OwnedInput() override { ::close(fd_); }
    int samplerate() const override { return sound_->samplerate(); }
    int channels() const override { return sound_->channels(); }
    Result<size_t> read_frames(float* out, size_t frames) override {
      return sound_->read_frames(out, frames);
    }

   private:
    int fd_;
    std::unique_ptr<SoundInput> sound_;
  };

  std::string name_;
  std::unique_ptr<SoundInput> sound_;
};

// The libsoxr stream from the input rate to the bit rate, drained through
// one buffer of fixed size however many samples a piece of input makes; or,
// where the two rates are the same, the samples as they are.
class Resampler {
 public:
  static Result<std::unique_ptr<Resampler>> open(double from, double to, const MksampleHost& host) {
    std::unique_ptr<Resampler> resampler(new Resampler);
    if (from == to) return resampler;
    // The memory its stream needs, and the library's own, had and given
    // back first; through a volatile pointer, since a compiler may take a
    // malloc whose block is never used for one that succeeds, and drop it.
    void* (*volatile allocate)(size_t) = std::malloc;
    void* room = allocate(resampler_memory(from, to) + kSoxrLibraryMemory);
    if (!room) throw OutOfMemory();
    std::free(room);
    resampler->soxr_ = host.soxr();
    if (!resampler->soxr_) return failure("cannot resample: libsoxr cannot be loaded");
    const SoxrFunctions& soxr = *resampler->soxr_;
    const soxr_io_spec_t io = soxr.io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr.quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    resampler->stream_ = soxr.create(from, to, 1, &error, &io, &quality, nullptr);
    PC_CHECK(check(error));
    if (!resampler->stream_) throw OutOfMemory();
    resampler->out_.resize(kPieceSamples);
    return resampler;
  }
  ~Resampler() {
    if (stream_) soxr_->free(stream_);
  }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Feeds all of `in`, handing the output to `sink` (which may fail) block by
  // block. libsoxr takes only as much input as the block has room for.
  template <typename Sink>
  Outcome push(std::span<const float> in, Sink&& sink) {
    if (!stream_) return in.empty() ? pc::ok() : sink(in);
    while (!in.empty()) {
      size_t used = 0;
      size_t made = 0;
      PC_CHECK(check(
          soxr_->process(stream_, in.data(), in.size(), &used, out_.data(), out_.size(), &made)));
      if (made > 0) PC_CHECK(sink(std::span<const float>(out_.data(), made)));
      in = in.subspan(used);
    }
    return pc::ok();
  }

  // Hands over what libsoxr still holds once the input has ended.
  template <typename Sink>
  Outcome finish(Sink&& sink) {
    if (!stream_) return pc::ok();
    for (;;) {
      size_t made = 0;
      PC_CHECK(
          check(soxr_->process(stream_, nullptr, 0, nullptr, out_.data(), out_.size(), &made)));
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

  const SoxrFunctions* soxr_ = nullptr;
  soxr_t stream_ = nullptr;
  UnsetVector<float> out_;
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
    // Bits are no text: a terminal is refused, as gzip refuses one.
    if (isatty(1))
      return failure(
          "cannot write standard output: it is a terminal; redirect it to a file or a pipe");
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
  const int64_t tenths = (kLoadableBytes - 2) * kBitsPerByte * 10 / rate;
  std::fprintf(stderr,
               "mksample: warning: %s is %lld bytes, more than the player can load (%lld); at "
               "%lld bits per second at most %lld.%lld s of sound fit\n",
               output.path().c_str(), static_cast<long long>(length),
               static_cast<long long>(kLoadableBytes), static_cast<long long>(rate),
               static_cast<long long>(tenths / 10), static_cast<long long>(tenths % 10));
}

// The bits of the whole input, written to `output` as they come.
Outcome encode(const Options& options, Input& input, pc::posix::OutputFile& output,
               const MksampleHost& host) {
  const auto write = [&](const std::vector<uint8_t>& bytes) -> Outcome {
    if (bytes.empty()) return pc::ok();
    PC_CHECK(output.write(bytes.data(), bytes.size()), "cannot write " + output.path() + ": ");
    return pc::ok();
  };
  PC_TRY(std::unique_ptr<Resampler> resampler,
         Resampler::open(input.samplerate(), static_cast<double>(options.rate), host));
  BitEncoder encoder(static_cast<double>(options.rate));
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
  UnsetVector<float> interleaved;
  UnsetVector<float> mono;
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

Outcome convert(const Options& options, const MksampleHost& host) {
  PC_TRY(std::unique_ptr<Input> input, Input::open(options.input, host));
  PC_TRY(std::unique_ptr<pc::posix::OutputFile> output, open_output(options));
  // However the encoding ends early, the output is left as it was.
  Outcome encoded = pc::ok();
  try {
    encoded = encode(options, *input, *output, host);
  } catch (...) {
    output->discard();
    throw;
  }
  if (!encoded) {
    output->discard();
    return encoded;
  }
  PC_CHECK(output->commit(), "cannot write " + output->path() + ": ");
  const std::vector<ProfileReach> reaches = play_reach(options.word);
  std::fprintf(stderr, "mksample: %s\n", reach_line(options.word, options.rate, reaches).c_str());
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

int run(int argc, char** argv, const MksampleHost& host) {
  Options options;
  Result<Action> action = parse_args(argc, argv, options);
  if (!action) {
    std::fprintf(stderr, "mksample: %s (try mksample --help)\n", action.error().c_str());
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
  host.start();
  // The program itself is no file to replace (mksample tone.wav mksample).
  std::string own = host.own_file();
  if (!own.empty()) pc::posix::note_run_file(own);
  return status_of(convert(options, host));
}

}  // namespace

int mksample_main(int argc, char** argv, const MksampleHost& host) {
  // The libraries' own exceptions: memory running out above all.
  try {
    return run(argc, argv, host);
  } catch (const OutOfMemory&) {
  } catch (const std::bad_alloc&) {
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mksample: %s\n", error.what());
    return 1;
  }
  std::fputs("mksample: out of memory\n", stderr);
  return 2;
}

}  // namespace tools
