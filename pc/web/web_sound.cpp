#include "pc/web/web_sound.h"

#include <utility>

#include "pc/web/page_imports.h"
#include "pc/web/web_host.h"

namespace pc::web {
namespace {

// The page keeps the samples as they come: the module's memory never holds
// the whole sound.
class CapturedSound : public SoundSink {
 public:
  explicit CapturedSound(std::unique_ptr<SoundSink> file) : file_(std::move(file)) {}

  void write(std::span<const int16_t> samples) override {
    quorbo_sound_capture(samples.data(), samples.size());
    if (file_) file_->write(samples);
  }
  void finish() override {
    quorbo_sound_captured(1);
    if (file_) file_->finish();
  }
  // A program that never sounded has no sound, as it makes no sound file.
  void abandon() override {
    quorbo_sound_captured(0);
    if (file_) file_->abandon();
  }

 private:
  std::unique_ptr<SoundSink> file_;
};

class LiveSound : public SoundSink {
 public:
  // An unpaced producer waits while this much is queued, rather than
  // growing the queue without end.
  static constexpr double max_queued_ms = 1000;

  void write(std::span<const int16_t> samples) override {
    if (samples.empty()) return;
    while (quorbo_sound_queued_ms() > max_queued_ms) quorbo_sleep(10);
    quorbo_sound_write(samples.data(), samples.size());
  }
  // Everything queued is heard before the program ends: a child player's
  // voice is not cut off by its parent going on.
  void finish() override { quorbo_sound_drain(); }
};

}  // namespace

std::unique_ptr<SoundSink> make_captured_sound(std::unique_ptr<SoundSink> file) {
  return std::make_unique<CapturedSound>(std::move(file));
}

Result<std::unique_ptr<SoundSink>> open_live_sound() {
  if (!quorbo_sound_open()) return failure(page_strings(4).at(0));
  return std::unique_ptr<SoundSink>(std::make_unique<LiveSound>());
}

}  // namespace pc::web
