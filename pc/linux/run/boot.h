#pragma once
// Starting a program on a new machine set up from the settings, and ending
// the process through the machine's termination path.

#include <memory>
#include <string>

#include "pc/base/result.h"
#include "pc/linux/console/text_console.h"
#include "pc/linux/console/text_window.h"
#include "pc/linux/picture/picture_out.h"
#include "pc/machine/machine.h"
#include "pc/posix/output_file.h"
#include "pc/services/settings.h"
#include "pc/services/sound_sink.h"

namespace pc::linux_host {

struct Boot {
  std::unique_ptr<posix::OutputFile> trace_file;  // outlives the machine's trace
  std::unique_ptr<Machine> machine;
  std::unique_ptr<SoundSink> sound;
  std::unique_ptr<TextConsole> console;
  std::unique_ptr<PictureOutput> picture;
  std::unique_ptr<TextWindow> text_window;  // QUORBO_VIDEO=window: the text screen
};

// Builds the machine into `b`: trace, sound, console, picture output and
// pacing as the settings ask; a one-line failure names the setting.
Outcome boot(const Settings& settings, Boot& b);

// The running program's file by the name it was started under (a shell
// gives the one it found in PATH), made absolute; /proc's link for one
// started through a descriptor.
std::string running_program_path();

// The process's main: `--help` or `--version` as the only argument answered
// at once; else settings from the environment (a bad one is a one-line error
// and exit status 2), boot, run `program`, terminate with its result. For a
// program that `sounds`, the sound device is looked for while it starts.
int run(int argc, char* argv[], int (*program)(int, char*[]), const char* help, bool sounds);

}  // namespace pc::linux_host
