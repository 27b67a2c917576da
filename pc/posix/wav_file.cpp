#include "pc/posix/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "pc/posix/write_all.h"

namespace pc::posix {
namespace {

static_assert(std::endian::native == std::endian::little, "samples are written as they lie");

class WavFile : public SoundSink {
 public:
  WavFile(std::unique_ptr<OutputFile> out, void (*fail)(std::string_view line))
      : out_(std::move(out)), fail_(fail) {
    if (out_->is_stream()) stream_start_ = lseek(out_->descriptor(), 0, SEEK_CUR);
    bool stream = out_->is_stream();
    if (Outcome written = out_->write(header(stream ? unknown_length : 0).data(), header_size);
        !written)
      error_ = written.error();
  }

  ~WavFile() override { abandon(); }

  void write(std::span<const int16_t> samples) override {
    if (done_ || samples.empty() || !error_.empty()) return;
    if (samples.size_bytes() > max_data - data_) {
      error_ = "the sound is too long for a WAV file";
      return;
    }
    data_ += samples.size_bytes();
    if (Outcome written = out_->write(samples.data(), samples.size_bytes()); !written)
      error_ = written.error();
  }

  void finish() override {
    if (done_) return;
    done_ = true;
    if (out_->is_stream()) {
      int fd = out_->descriptor();
      if (error_.empty())
        if (Outcome done = out_->commit(); !done) error_ = done.error();
      if (error_.empty()) complete_stream_header(fd);
    } else if (error_.empty()) {
      Outcome done = out_->seek(0);
      if (done) done = out_->write(header(data_).data(), header_size);
      if (done) done = out_->commit();
      if (!done) error_ = done.error();
    }
    if (!error_.empty()) {
      out_->discard();
      fail_((out_->is_stream() ? "cannot write the sound to standard output: "
                               : "cannot write sound file " + out_->path() + ": ") +
            error_);
    }
  }

  void abandon() override {
    if (done_) return;
    done_ = true;
    out_->discard();
  }

 private:
  static constexpr size_t header_size = 44;
  static constexpr uint64_t max_data = std::numeric_limits<uint32_t>::max() - (header_size - 8);
  // The data length sox gives a WAV stream of unknown length.
  static constexpr uint64_t unknown_length = 0x7ffff000;

  // A stream that is a regular file gets the lengths where its header began.
  void complete_stream_header(int fd) {
    struct stat st;
    // Appended to (>>), a write cannot reach back to the header.
    if (stream_start_ < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (fcntl(fd, F_GETFL) & O_APPEND))
      return;
    auto h = header(data_);
    if (int err = write_all(fd, h.data(), h.size(), stream_start_)) error_ = std::strerror(err);
  }

  // RIFF length, "fmt " of PCM, mono, 48 kHz, 16 bits; the data's length.
  static std::array<uint8_t, header_size> header(uint64_t data) {
    std::array<uint8_t, header_size> h{};
    uint8_t* at = h.data();
    auto text = [&at](const char* four) {
      for (int i = 0; i < 4; ++i) *at++ = static_cast<uint8_t>(four[i]);
    };
    auto number = [&at](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(v >> (8 * i));
    };
    constexpr uint32_t block = sizeof(int16_t);
    text("RIFF");
    number(static_cast<uint32_t>(data + header_size - 8), 4);
    text("WAVE");
    text("fmt ");
    number(16, 4);
    number(1, 2);  // PCM
    number(1, 2);  // channels
    number(sound_rate, 4);
    number(sound_rate * block, 4);
    number(block, 2);
    number(16, 2);
    text("data");
    number(static_cast<uint32_t>(data), 4);
    return h;
  }

  std::unique_ptr<OutputFile> out_;
  void (*fail_)(std::string_view line);
  off_t stream_start_ = -1;  // where the header began on a seekable stream
  uint64_t data_ = 0;
  bool done_ = false;
  std::string error_;  // the first failure
};

}  // namespace

std::unique_ptr<SoundSink> make_wav_file(std::unique_ptr<OutputFile> out,
                                         void (*fail)(std::string_view line)) {
  return std::make_unique<WavFile>(std::move(out), fail);
}

}  // namespace pc::posix
