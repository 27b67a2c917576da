#include "pc/linux/sound/sound_live.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pc/linux/libraries/quiet_stderr.h"
#include "pc/linux/libraries/sdl_library.h"

namespace pc::linux_host {
namespace {

constexpr int bytes_per_second = sound_rate * static_cast<int>(sizeof(int16_t));
constexpr int prefill_ms = 80;      // silence queued up front: a paced producer never runs dry
constexpr int device_ms = 50;       // what the device itself still holds when the queue is empty
constexpr double max_queued_s = 1;  // a producer further ahead than this waits

// libpulse, asked by SDL for a server, looks for the session's one in
// XDG_RUNTIME_DIR; without it (and without PULSE_RUNTIME_PATH) it falls back
// to a folder linked from ~/.config/pulse/MACHINE-runtime, and where that
// link is missing or dangling it makes a new folder in /tmp (pulse-XXXX)
// that no one removes: one more for every run under a fresh HOME. Where such
// a folder can be of no use (no server of the user's keeps its socket behind
// such a link, and there is no PulseAudio to start, which would keep its own
// there), libpulse is given a folder of this run's for the time SDL opens
// the device, and it is removed again; libpulse reads it only while it
// connects.
class PulseRuntimeFolder {
 public:
  PulseRuntimeFolder() {
    if (has_value("XDG_RUNTIME_DIR") || has_value("PULSE_RUNTIME_PATH")) return;
    if (access("/usr/bin/pulseaudio", X_OK) == 0) return;
    if (const char* home = std::getenv("HOME"); home && *home && has_runtime_link(home)) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorbo-pulse-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return;
    path_ = name.data();
    setenv("PULSE_RUNTIME_PATH", path_.c_str(), 1);
  }
  ~PulseRuntimeFolder() {
    if (path_.empty()) return;
    unsetenv("PULSE_RUNTIME_PATH");
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* e = readdir(dir))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
          unlinkat(dirfd(dir), e->d_name, 0);
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  PulseRuntimeFolder(const PulseRuntimeFolder&) = delete;
  PulseRuntimeFolder& operator=(const PulseRuntimeFolder&) = delete;

 private:
  static bool has_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  }
  // A ~/.config/pulse/*-runtime that leads to a folder: libpulse uses it.
  static bool has_runtime_link(const std::string& home) {
    std::string folder = home + "/.config/pulse";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
      std::string_view name = e->d_name;
      struct stat st;
      if (name.ends_with("-runtime") &&
          stat((folder + "/" + std::string(name)).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        found = true;
    }
    closedir(dir);
    return found;
  }

  std::string path_;
};

class LiveSound : public SoundSink {
 public:
  LiveSound(const SdlLibrary& sdl, SDL_AudioDeviceID device) : sdl_(sdl), device_(device) {}

  ~LiveSound() override { close_device(); }

  double queued_seconds() const {
    return device_ ? static_cast<double>(sdl_.GetQueuedAudioSize(device_)) / bytes_per_second : 0;
  }

  void write(std::span<const int16_t> samples) override {
    if (!device_ || samples.empty()) return;
    // A producer far ahead of the device (unpaced) waits rather than growing the queue.
    while (playing() && queued_seconds() > max_queued_s) sdl_.Delay(10);
    sdl_.QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size_bytes()));
  }

  void finish() override {
    if (!device_) return;
    // Bounded by what is queued, in case the device stops playing on the way.
    Uint32 limit = sdl_.GetTicks() + static_cast<Uint32>(queued_seconds() * 1000) + 1000;
    while (playing() && sdl_.GetQueuedAudioSize(device_) > 0 &&
           static_cast<int32_t>(sdl_.GetTicks() - limit) < 0)
      sdl_.Delay(5);
    if (playing()) sdl_.Delay(device_ms);
    close_device();
  }

 private:
  bool playing() const { return sdl_.GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING; }

  void close_device() {
    if (!device_) return;
    QuietStderr quiet;
    sdl_.CloseAudioDevice(device_);
    sdl_.QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
  }

  const SdlLibrary& sdl_;
  SDL_AudioDeviceID device_;
};

}  // namespace

Result<std::unique_ptr<SoundSink>> open_live_sound() {
  const SdlLibrary* sdl = sdl_library();
  if (!sdl) return failure("SDL2 is not installed");
  sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Quorbo kit");
  SDL_AudioDeviceID device = 0;
  {
    QuietStderr quiet;
    PulseRuntimeFolder pulse_folder;
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) return failure(std::string(sdl->GetError()));
    SDL_AudioSpec want{};
    want.freq = sound_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = nullptr;  // queued
    SDL_AudioSpec have{};
    device = sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // Without a device the audio side stays initialized: shutting it down
    // waits up to 100 ms for the ALSA backend's device watcher, and the
    // program has no other use for it.
    if (device == 0) return failure(std::string(sdl->GetError()));
  }
  std::vector<int16_t> silence(sound_rate * prefill_ms / 1000, 0);
  sdl->QueueAudio(device, silence.data(), static_cast<Uint32>(silence.size() * sizeof(int16_t)));
  sdl->PauseAudioDevice(device, 0);
  return std::unique_ptr<SoundSink>(std::make_unique<LiveSound>(*sdl, device));
}

}  // namespace pc::linux_host
