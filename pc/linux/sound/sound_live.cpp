#include "pc/linux/sound/sound_live.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "pc/linux/libraries/quiet_stderr.h"
#include "pc/linux/libraries/sdl_library.h"

namespace pc::linux_host {
namespace {

constexpr int bytes_per_second = sound_rate * static_cast<int>(sizeof(int16_t));
constexpr int prefill_ms = 80;      // silence queued up front: a paced producer never runs dry
constexpr int device_ms = 50;       // what the device itself still holds when the queue is empty
constexpr double max_queued_s = 1;  // a producer further ahead than this waits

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
