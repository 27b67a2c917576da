#pragma once
// The Linux host's part of a run (pc/machine/kit_run.h): the terminal or a
// window for the console, the output files, the sound device, the kit's
// lines on the run's standard error, and the process's end.

#include <string>

#include "pc/machine/kit_run.h"

namespace pc::linux_host {

// The running program's file by the name it was started under (a shell
// gives the one it found in PATH), made absolute; /proc's link for one
// started through a descriptor.
std::string running_program_path();

// The process's main: the kit's run of `program` on the Linux host.
int run(int argc, char* argv[], const KitProgram& program);

}  // namespace pc::linux_host
