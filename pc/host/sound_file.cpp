#include "pc/host/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pc/host/partial_file.h"
#include "pc/host/sndfile_library.h"

namespace pc::host {
namespace {

// The libsndfile format for the name's extension, or 0.
int format_for(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  if (ext == "aiff" || ext == "aif") return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  if (ext == "au") return SF_FORMAT_AU | SF_FORMAT_PCM_16;
  return 0;
}

class SoundFile : public SoundSink {
 public:
  SoundFile(const SndfileLibrary& sf, std::string path, std::string partial, int fd, SNDFILE* file)
      : sf_(sf), path_(std::move(path)), partial_(std::move(partial)), fd_(fd), file_(file) {}

  // Never finished: nothing stays behind.
  ~SoundFile() override {
    if (!file_) return;
    sf_.close(file_);
    close(fd_);
    unlink(partial_.c_str());
  }

  void write(std::span<const int16_t> samples) override {
    if (!file_ || !error_.empty() || samples.empty()) return;
    auto count = static_cast<sf_count_t>(samples.size());
    if (sf_.write_short(file_, samples.data(), count) != count) {
      error_ = sf_.strerror(file_);
      if (error_.empty()) error_ = std::strerror(errno);
    }
  }

  // Completes the file and puts it in place, or removes it and says why.
  void finish() override {
    if (!file_) return;
    int rc = sf_.close(file_);
    file_ = nullptr;
    if (error_.empty() && rc != 0) error_ = sf_.error_number(rc);
    if (close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    if (error_.empty() && std::rename(partial_.c_str(), path_.c_str()) != 0)
      error_ = std::strerror(errno);
    if (!error_.empty()) {
      unlink(partial_.c_str());
      std::fprintf(stderr, "cannot write sound file %s: %s\n", path_.c_str(), error_.c_str());
    }
  }

 private:
  const SndfileLibrary& sf_;
  std::string path_;
  std::string partial_;
  int fd_;
  SNDFILE* file_;
  std::string error_;  // the first failure
};

}  // namespace

std::unique_ptr<SoundSink> open_sound_file(const std::string& path, std::string& error) {
  int format = format_for(path);
  if (format == 0) {
    error = "unknown sound file type: " + path + " (use .wav, .flac, .ogg, .aiff or .au)";
    return nullptr;
  }
  auto fail = [&](const std::string& why) {
    error = "cannot write sound file " + path + ": " + why;
    return nullptr;
  };
  const SndfileLibrary* sf = sndfile_library();
  if (!sf) return fail("libsndfile is not installed");
  std::string why;
  int fd = open_partial(path, why);
  if (fd < 0) return fail(why);
  std::string partial = path + ".partial";
  SF_INFO info{};
  info.samplerate = sound_rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf->open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file) {
    why = sf->strerror(nullptr);
    close(fd);
    unlink(partial.c_str());
    return fail(why);
  }
  return std::make_unique<SoundFile>(*sf, path, std::move(partial), fd, file);
}

}  // namespace pc::host
