#pragma once
// The output files of one run seen together: no two of them may be one
// file, or one would overwrite the other at the end.

#include <string>
#include <vector>

#include "pc/base/result.h"
#include "pc/services/settings.h"

namespace pc::posix {

struct RunOutput {
  std::string setting;  // QUORBO_SOUND, QUORBO_TRACE, QUORBO_VIDEO
  std::string path;
};

// Refuses, before any work, two outputs that name one file: under one name
// or two (a link, another path to the folder, a hard link), or one of them
// the file that another gives a program the run starts (QUORBO_SOUND=o.wav
// gives the first o.1.wav). Outputs that are no file of their own (a
// device, a FIFO, a pipe) and paths that lead nowhere are left to the
// outputs' own checks.
Outcome refuse_outputs_on_one_file(const std::vector<RunOutput>& outputs);
// The same for the files the settings name (standard output, "-", aside).
Outcome refuse_outputs_on_one_file(const Settings& settings);

}  // namespace pc::posix
