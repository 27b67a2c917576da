#pragma once
// mksample's command line, checks, messages and conversion, the same in both
// hosts; each host supplies what it reads other formats with, libsoxr's
// functions and what a process sets up first.

#include <soxr.h>

#include <memory>
#include <string>

#include "pc/base/result.h"
#include "tools/sound_input.h"

namespace tools {

// The libsoxr functions mksample calls.
struct SoxrFunctions {
  decltype(&soxr_create) create;
  decltype(&soxr_process) process;
  decltype(&soxr_delete) free;
  decltype(&soxr_io_spec) io_spec;
  decltype(&soxr_quality_spec) quality_spec;
};

struct MksampleHost {
  // An input that is no WAV the kit reads itself: the file at `path`, or
  // for "-" standard input with `head` already read from it. The failure
  // is the reason alone ("Format not recognised").
  pc::Result<std::unique_ptr<SoundInput>> (*open_other)(const std::string& path, std::string head);
  // libsoxr's functions, or null when it cannot be had.
  const SoxrFunctions* (*soxr)();
  // Set up once the command line is good: signal handlers, the host the
  // emulated PCs run on (they judge the timing word).
  void (*start)();
  // The running program's own file, which the output must not replace;
  // empty when unknown.
  std::string (*own_file)();
};

// The program: its exit status (0; 1 for a failed conversion; 2 for a bad
// command line, or when memory or libsoxr cannot be had).
int mksample_main(int argc, char** argv, const MksampleHost& host);

}  // namespace tools
