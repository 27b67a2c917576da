#pragma once
// Sound played on the host's audio device through SDL.

#include <memory>
#include <string>

#include "pc/sound_sink.h"

namespace pc::host {

// The default audio device at 48 kHz mono, or null, silently, when there is
// none (audio libraries' complaints about a missing device are kept off the
// terminal). Writes are queued; finish() waits until they have played.
// `cause`, when given, tells why there is none.
std::unique_ptr<SoundSink> open_live_sound(std::string* cause = nullptr);

}  // namespace pc::host
