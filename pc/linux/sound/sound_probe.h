#pragma once
// Whether the host has a sound device, found out before the program's first
// sound. Loading SDL and its audio drivers costs more than most runs, so the
// sound system is first asked directly, without SDL: where no sound card,
// sound server or audio setting is there at all, there is no device and SDL
// is never loaded. Where one may be, SDL's libraries are mapped on a thread
// while the program starts, and the device itself is opened at the first
// sound, as before.
//
// The answer acts only at the first sound (the no-sound notice, the failure
// of QUORBO_SOUND=live, the pacing); a program that never sounds is never
// affected by it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/base/result.h"
#include "pc/services/sound_sink.h"

namespace pc::linux_host {

// Where the sound system is looked for: `variable` reads the environment,
// `root` goes before the fixed paths of devices and system-wide sockets
// (paths taken from variables are used as they are).
struct SoundPlaces {
  std::function<const char*(const char*)> variable;
  std::string root;
};

// What makes a sound device possible, as a short phrase ("/dev/snd",
// "SDL_AUDIODRIVER", ...), or nothing when there is no trace of one: no
// sound card, no PulseAudio, PipeWire, JACK, sndio or NAS server, no ALSA or
// SDL setting of the user's.
std::optional<std::string> sound_device_trace(const SoundPlaces& places);

// Begins finding out, for a program that sounds; returns at once. Without
// it the first sound finds out by itself.
void start_sound_probe();

// The answer when it is known, without waiting: true when a device is
// open for the run, false when there is none; nothing while it is still
// to be found out (a device may exist, and the first sound opens it).
std::optional<bool> sound_device_answer();

// At the first sound: the opened device, or why there is none.
Result<std::unique_ptr<SoundSink>> take_live_sound();

}  // namespace pc::linux_host
