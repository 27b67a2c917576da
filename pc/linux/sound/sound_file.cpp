#include "pc/linux/sound/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "pc/base/ascii.h"
#include "pc/linux/libraries/sndfile_library.h"
#include "pc/linux/output/standard_output.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/posix/output_file.h"
#include "pc/posix/write_all.h"
#include "pc/services/settings.h"

namespace pc::linux_host {
namespace {

using posix::OutputFile;

// The libsndfile format for the name's extension, or 0.
int format_for(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  std::string ext = ascii_lower(path.substr(dot + 1));
  if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  if (ext == "aiff" || ext == "aif") return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  if (ext == "au") return SF_FORMAT_AU | SF_FORMAT_PCM_16;
  return 0;
}

// libsndfile writes through the output file: it seeks back to complete the
// header, and the writer tracks the length the file ends with.
sf_count_t vio_length(void* user) {
  return static_cast<OutputFile*>(user)->length();
}
sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  auto* out = static_cast<OutputFile*>(user);
  int64_t base = whence == SEEK_CUR ? out->tell() : whence == SEEK_END ? out->length() : 0;
  if (!out->seek(base + offset)) return -1;
  return out->tell();
}
sf_count_t vio_read(void* data, sf_count_t count, void* user) {
  Result<size_t> got = static_cast<OutputFile*>(user)->read(data, static_cast<size_t>(count));
  return got ? static_cast<sf_count_t>(*got) : -1;
}
sf_count_t vio_write(const void* data, sf_count_t count, void* user) {
  return static_cast<OutputFile*>(user)->write(data, static_cast<size_t>(count)) ? count : 0;
}
sf_count_t vio_tell(void* user) {
  return static_cast<OutputFile*>(user)->tell();
}
SF_VIRTUAL_IO virtual_io = {vio_length, vio_seek, vio_read, vio_write, vio_tell};

class SoundFile : public SoundSink {
 public:
  SoundFile(const SndfileLibrary& sf, std::unique_ptr<OutputFile> out, SNDFILE* file)
      : sf_(sf), out_(std::move(out)), file_(file) {}

  // Never finished: nothing stays behind.
  ~SoundFile() override { abandon(); }

  void write(std::span<const int16_t> samples) override {
    if (!file_ || samples.empty()) return;
    auto count = static_cast<sf_count_t>(samples.size());
    if (sf_.write_short(file_, samples.data(), count) != count && error_.empty()) {
      Outcome state = out_->flush();
      error_ = state ? sf_.strerror(file_) : state.error();
    }
  }

  // Completes the file and puts it in place, or leaves the old one and says
  // why.
  void finish() override {
    if (!file_) return;
    int rc = sf_.close(file_);
    file_ = nullptr;
    if (Outcome state = out_->flush(); error_.empty() && !state) error_ = state.error();
    if (error_.empty() && rc != 0) error_ = sf_.error_number(rc);
    if (error_.empty())
      if (Outcome done = out_->commit(); !done) error_ = done.error();
    if (!error_.empty()) {
      out_->discard();
      kit_fail("cannot write sound file " + out_->path() + ": " + error_);
    }
  }

  void abandon() override {
    if (!file_) return;
    sf_.close(file_);
    file_ = nullptr;
    out_->discard();
  }

 private:
  const SndfileLibrary& sf_;
  std::unique_ptr<OutputFile> out_;
  SNDFILE* file_;
  std::string error_;  // the first failure
};

static_assert(std::endian::native == std::endian::little, "samples are written as they lie");

// A WAV file of 16-bit samples written by the kit itself, byte for byte as
// libsndfile writes one: the 44-byte RIFF header (completed at the end with
// the lengths), then the samples. Loading libsndfile and the codec libraries
// it pulls in costs a short render more than the rendering.
// On standard output the header is written first as sox writes one of
// unknown length, for a reader that cannot wait for the end; a file there
// (> out.wav) gets its true lengths at the end, as sox gives them.
class WavFile : public SoundSink {
 public:
  explicit WavFile(std::unique_ptr<OutputFile> out) : out_(std::move(out)) {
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
      kit_fail((out_->is_stream() ? "cannot write the sound to standard output: "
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
    if (int err = posix::write_all(fd, h.data(), h.size(), stream_start_))
      error_ = std::strerror(err);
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
  off_t stream_start_ = -1;  // where the header began on a seekable stream
  uint64_t data_ = 0;
  bool done_ = false;
  std::string error_;  // the first failure
};

}  // namespace

Result<std::unique_ptr<SoundSink>> open_sound_file(const std::string& path) {
  if (path == standard_output_name) {
    PC_TRY(std::unique_ptr<OutputFile> out, take_standard_output(), "cannot write the sound: ");
    return std::unique_ptr<SoundSink>(std::make_unique<WavFile>(std::move(out)));
  }
  int format = format_for(path);
  if (format == 0)
    return failure("unknown sound file type: " + path + " (use .wav, .flac, .ogg, .aiff or .au)");
  const std::string context = "cannot write sound file " + path + ": ";
  if (format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16)) {
    PC_TRY(std::unique_ptr<OutputFile> out, OutputFile::open(path), context);
    return std::unique_ptr<SoundSink>(std::make_unique<WavFile>(std::move(out)));
  }
  const SndfileLibrary* sf = sndfile_library();
  if (!sf) return failure(context + "libsndfile is not installed");
  PC_TRY(std::unique_ptr<OutputFile> out, OutputFile::open(path), context);
  SF_INFO info{};
  info.samplerate = sound_rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf->open_virtual(&virtual_io, SFM_WRITE, &info, out.get());
  if (!file) return failure(context + sf->strerror(nullptr));
  return std::unique_ptr<SoundSink>(std::make_unique<SoundFile>(*sf, std::move(out), file));
}

}  // namespace pc::linux_host
