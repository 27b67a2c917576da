#pragma once
// Sound played on the host's audio device through SDL.

#include <memory>
#include <string>

#include "pc/base/result.h"
#include "pc/services/sound_sink.h"

namespace pc::linux_host {

// The default audio device at 48 kHz mono, or, silently, why there is none
// (audio libraries' complaints about a missing device are kept off the
// terminal). Writes are queued; finish() waits until they have played.
Result<std::unique_ptr<SoundSink>> open_live_sound();

}  // namespace pc::linux_host
