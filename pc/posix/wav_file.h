#pragma once
// A WAV file of 16-bit samples written by the kit itself, in both hosts,
// byte for byte as libsndfile writes one: the 44-byte RIFF header (completed
// at the end with the lengths), then the samples. Loading libsndfile and the
// codec libraries it pulls in costs a short render more than the rendering.
// On a stream (standard output) the header is written first as sox writes
// one of unknown length, for a reader that cannot wait for the end; a file
// there (> out.wav) gets its true lengths at the end, as sox gives them.

#include <memory>
#include <string_view>

#include "pc/posix/output_file.h"
#include "pc/services/sound_sink.h"

namespace pc::posix {

// The sound into `out`, committed when it finishes; a failure is said with
// `fail` ("cannot write sound file NAME: why").
std::unique_ptr<SoundSink> make_wav_file(std::unique_ptr<OutputFile> out,
                                         void (*fail)(std::string_view line));

}  // namespace pc::posix
