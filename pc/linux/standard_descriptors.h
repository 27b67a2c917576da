#pragma once
// Standard input, output and error that the process was started without.

namespace pc::host {

// Takes each of descriptors 0, 1 and 2 that is not open with /dev/null,
// opened the other way round (standard input for writing, the others for
// reading), so that no file the kit opens later gets one of those numbers:
// the program's screen output would otherwise land in a sound file, a trace
// or a sample file. Reads and writes there still fail as on a closed
// descriptor. Called first thing, before anything is opened.
void hold_standard_descriptors();

}  // namespace pc::host
