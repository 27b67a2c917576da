#pragma once
// The speaker's sound in the browser: captured whole and handed to the page
// at the end (as a sound file holds it on Linux), or played live through the
// page's audio output.

#include <memory>

#include "pc/base/result.h"
#include "pc/services/sound_sink.h"

namespace pc::web {

// The sound kept for the page; also into `file` (a sound file of the run's
// own settings) when there is one.
std::unique_ptr<SoundSink> make_captured_sound(std::unique_ptr<SoundSink> file = nullptr);
// The page's audio output, or why there is none.
Result<std::unique_ptr<SoundSink>> open_live_sound();

}  // namespace pc::web
