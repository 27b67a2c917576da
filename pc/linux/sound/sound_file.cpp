#include "pc/linux/sound/sound_file.h"

#include <cstdio>
#include <utility>

#include "pc/base/ascii.h"
#include "pc/linux/libraries/sndfile_library.h"
#include "pc/linux/output/standard_output.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/posix/output_file.h"
#include "pc/posix/wav_file.h"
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

}  // namespace

Result<std::unique_ptr<SoundSink>> open_sound_file(const std::string& path) {
  if (path == standard_output_name) {
    PC_TRY(std::unique_ptr<OutputFile> out, take_standard_output(), "cannot write the sound: ");
    return std::unique_ptr<SoundSink>(posix::make_wav_file(std::move(out), kit_fail));
  }
  int format = format_for(path);
  if (format == 0)
    return failure("unknown sound file type: " + path + " (use .wav, .flac, .ogg, .aiff or .au)");
  const std::string context = "cannot write sound file " + path + ": ";
  if (format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16)) {
    PC_TRY(std::unique_ptr<OutputFile> out, OutputFile::open(path), context);
    return std::unique_ptr<SoundSink>(posix::make_wav_file(std::move(out), kit_fail));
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
