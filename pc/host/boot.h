#pragma once
// Starting a program on a new machine set up from the settings, and ending
// the process through the machine's termination path.

#include <memory>
#include <string>

#include "pc/machine.h"
#include "pc/settings.h"
#include "pc/sound_sink.h"

namespace pc::host {

struct Boot {
  std::unique_ptr<Machine> machine;
  std::unique_ptr<SoundSink> sound;
  std::string error;  // set when the machine could not be set up
};

// Builds the machine: trace, sound output and pacing as the settings ask.
Boot boot(const Settings& settings);

// The process's main: settings from the environment (a bad one is a one-line
// error and exit status 2), boot, run `program`, terminate with its result.
int run(int argc, char* argv[], int (*program)(int, char*[]));

}  // namespace pc::host
