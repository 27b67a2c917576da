// mksample: turns any sound file libsndfile reads into a one-bit sample file,
// a 16-bit little-endian timing word followed by the packed bits.
//
// The input is mixed down to mono, resampled to the bit rate by libsoxr and
// coded by tools::BitEncoder, all in chunks so a long input never sits in
// memory whole. The result goes to OUTPUT.partial and is renamed into place
// only once it is complete.

#include <sndfile.h>
#include <soxr.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/sample_encoder.h"

namespace {

constexpr const char* kUsage =
    "Usage: mksample INPUT OUTPUT [--rate HZ]\n"
    "Turns a sound file into a one-bit sample file: a 16-bit timing word, then\n"
    "eight samples per byte, the first in bit 7; a positive sample raises the\n"
    "speaker (0 bit), any other clears it (1 bit).\n"
    "\n"
    "  --rate HZ   bits per second, 292 to 38181813 (default 11025)\n"
    "  --help      show this help\n";

static_assert(tools::kLowestRate == 292 && tools::kHighestRate == 38'181'813,
              "the usage text names the range of rates");

// A failure to report: one line on stderr (the usage when empty) and the
// exit status.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void usage_error(const std::string& message) {
  throw Failure{2, message};
}

// The partial file's name, for the signal handler to remove it.
char g_partial[4096] = "";

extern "C" void on_signal(int sig) {
  if (g_partial[0] != '\0') std::remove(g_partial);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

struct Options {
  std::string input;
  std::string output;
  int64_t rate = tools::kDefaultRate;
  uint16_t word = 0;
};

int64_t parse_rate(std::string_view text) {
  int64_t rate = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (text.empty() || end != text.data() + text.size() ||
      (ec != std::errc{} && ec != std::errc::result_out_of_range)) {
    usage_error("--rate needs a whole number of bits per second, not '" + std::string(text) + "'");
  }
  if (ec == std::errc::result_out_of_range) rate = text[0] == '-' ? -1 : tools::kHighestRate + 1;
  if (rate > tools::kHighestRate) {
    usage_error("rate " + std::string(text) + " is too high: the timing word would be 0 (at most " +
                std::to_string(tools::kHighestRate) + ")");
  }
  if (rate <= 0) usage_error("rate " + std::string(text) + " is not positive");
  if (rate < tools::kLowestRate) {
    usage_error("rate " + std::string(text) +
                " is too low: the timing word would not fit in 16 bits (at least " +
                std::to_string(tools::kLowestRate) + ")");
  }
  return rate;
}

// Returns false when --help was asked for.
bool parse_args(int argc, char** argv, Options& options) {
  std::vector<std::string> files;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      files.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      return false;
    } else if (arg == "--rate") {
      if (i + 1 >= argc) usage_error("--rate needs a value");
      options.rate = parse_rate(argv[++i]);
    } else if (arg.starts_with("--rate=")) {
      options.rate = parse_rate(arg.substr(7));
    } else {
      usage_error("unknown option " + std::string(arg));
    }
  }
  if (files.size() != 2) throw Failure{2, ""};
  options.input = files[0];
  options.output = files[1];
  options.word = *tools::timing_word(options.rate);
  return true;
}

// libsndfile's message without its "System error : " prefix and final stop,
// to read like the other errors.
std::string tidy(std::string_view message) {
  constexpr std::string_view kPrefix = "System error : ";
  if (message.starts_with(kPrefix)) message.remove_prefix(kPrefix.size());
  if (message.ends_with('.')) message.remove_suffix(1);
  return std::string(message);
}

// The input sound, closed on the way out.
class Input {
 public:
  explicit Input(const std::string& path) : path_(path) {
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (file_ == nullptr) fail(tidy(sf_strerror(nullptr)));
    if (info_.channels < 1 || info_.samplerate < 1) fail("no channels or no sample rate");
  }
  ~Input() {
    if (file_ != nullptr) sf_close(file_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  const SF_INFO& info() const { return info_; }

  // Reads up to `frames` frames mixed to mono into `mono`; returns the count,
  // 0 at the end.
  size_t read_mono(std::vector<float>& interleaved, std::vector<float>& mono, size_t frames) {
    const auto channels = static_cast<size_t>(info_.channels);
    interleaved.resize(frames * channels);
    const sf_count_t got =
        sf_readf_float(file_, interleaved.data(), static_cast<sf_count_t>(frames));
    if (sf_error(file_) != SF_ERR_NO_ERROR) fail(tidy(sf_strerror(file_)));
    const auto count = static_cast<size_t>(got < 0 ? 0 : got);
    mono.resize(count);
    for (size_t f = 0; f < count; ++f) {
      float sum = 0.0F;
      for (size_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
      mono[f] = sum / static_cast<float>(channels);
    }
    return count;
  }

  [[noreturn]] void fail(const std::string& reason) const {
    throw Failure{1, "cannot read " + path_ + ": " + reason};
  }

 private:
  std::string path_;
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
};

// OUTPUT.partial while it is being written; removed unless committed.
class Output {
 public:
  explicit Output(const std::string& path) : path_(path), partial_(path + ".partial") {
    file_ = std::fopen(partial_.c_str(), "wb");
    if (file_ == nullptr) fail(errno);
    if (partial_.size() < sizeof g_partial) {
      std::memcpy(g_partial, partial_.c_str(), partial_.size() + 1);
    }
  }
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_) std::remove(partial_.c_str());
    g_partial[0] = '\0';
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail(errno);
  }

  void commit() {
    FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) fail(errno);
    if (std::rename(partial_.c_str(), path_.c_str()) != 0) fail(errno);
    committed_ = true;
  }

 private:
  [[noreturn]] void fail(int error) const {
    throw Failure{1, "cannot write " + path_ + ": " + std::strerror(error)};
  }

  std::string path_;
  std::string partial_;
  FILE* file_ = nullptr;
  bool committed_ = false;
};

// The libsoxr stream from the input rate to the bit rate.
class Resampler {
 public:
  Resampler(double from, double to) : ratio_(to / from) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(from, to, 1, &error, &io, &quality, nullptr);
    if (error != nullptr) {
      soxr_delete(soxr_);
      throw Failure{1, std::string("cannot resample: ") + error};
    }
  }
  ~Resampler() { soxr_delete(soxr_); }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Feeds `in` (all of it) and hands each block of output to `sink`. An empty
  // span of nullptr marks the end and drains what is left.
  template <typename Sink>
  void process(std::span<const float> in, Sink&& sink) {
    const bool end = in.data() == nullptr;
    out_.resize(static_cast<size_t>(static_cast<double>(in.size()) * ratio_) + 4096);
    for (;;) {
      size_t used = 0;
      size_t made = 0;
      const soxr_error_t error = soxr_process(soxr_, end ? nullptr : in.data(), in.size(), &used,
                                              out_.data(), out_.size(), &made);
      if (error != nullptr) throw Failure{1, std::string("cannot resample: ") + error};
      sink(std::span<const float>(out_.data(), made));
      in = in.subspan(used);
      if (end ? made == 0 : in.empty()) break;
    }
  }

 private:
  double ratio_;
  soxr_t soxr_ = nullptr;
  std::vector<float> out_;
};

void convert(const Options& options) {
  Input input(options.input);
  if (input.info().frames == 0) throw Failure{1, options.input + " holds no sound"};
  Resampler resampler(input.info().samplerate, static_cast<double>(options.rate));
  Output output(options.output);

  tools::BitEncoder encoder(static_cast<double>(options.rate));
  std::vector<uint8_t> bytes{static_cast<uint8_t>(options.word & 0xFF),
                             static_cast<uint8_t>(options.word >> 8)};
  const auto encode = [&](std::span<const float> block) {
    encoder.push(block, bytes);
    output.write(bytes);
    bytes.clear();
  };

  constexpr size_t kChunkFrames = 8192;
  std::vector<float> interleaved;
  std::vector<float> mono;
  uint64_t frames = 0;
  while (const size_t count = input.read_mono(interleaved, mono, kChunkFrames)) {
    frames += count;
    resampler.process(mono, encode);
  }
  if (frames == 0) throw Failure{1, options.input + " holds no sound"};
  resampler.process({}, encode);
  encoder.finish(bytes);
  output.write(bytes);
  output.commit();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options;
    if (!parse_args(argc, argv, options)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, on_signal);
    convert(options);
    return 0;
  } catch (const Failure& failure) {
    if (failure.message.empty()) {
      std::fputs(kUsage, stderr);
    } else {
      std::fprintf(stderr, "mksample: %s\n", failure.message.c_str());
    }
    return failure.status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mksample: %s\n", error.what());
    return 1;
  }
}
