#pragma once
// The kit's own reader of WAV files of PCM (8 to 32 bits) or float samples,
// so that mksample needs no library for them. Its samples are libsndfile's,
// bit for bit: integers scaled by a power of two (8-bit ones unsigned about
// 128), floats as they are, doubles rounded to float.

#include <memory>
#include <string>

#include "pc/base/result.h"
#include "tools/sound_input.h"

namespace tools {

// Reads the header from descriptor `fd` (which it does not own), after the
// bytes `head` already read from it; every byte it reads is added to `head`.
// A WAV whose samples it reads gives a reader of the rest; anything else
// (another format, a coding it leaves to libsndfile, a header it doubts)
// gives null, with the bytes read so far in `head`; a failing read gives
// its reason.
pc::Result<std::unique_ptr<SoundInput>> open_wav(int fd, std::string& head);

}  // namespace tools
