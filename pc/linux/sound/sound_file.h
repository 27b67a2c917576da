#pragma once
// Sound written to a file: 48 kHz mono, the format chosen by the name's
// extension; WAV by the kit's own writer, the others through libsndfile. The file appears only once
// the sound is finished; until then it is written under a temporary name next to it.

#include <memory>
#include <string>

#include "pc/base/result.h"
#include "pc/services/sound_sink.h"

namespace pc::linux_host {

// .wav, .aiff/.aif and .au as 16-bit PCM, .flac, .ogg as Vorbis (any case).
// A one-line failure for an unknown extension or a file that cannot be
// created.
Result<std::unique_ptr<SoundSink>> open_sound_file(const std::string& path);

}  // namespace pc::linux_host
