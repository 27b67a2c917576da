#pragma once
// Standard input, output and error that the process was started without.

namespace pc::linux_host {

// Takes each of descriptors 0, 1 and 2 that is not open, so that no file the
// kit opens later gets one of those numbers: the program's screen output would
// otherwise land in a sound file, a trace or a sample file. Standard input
// gets /dev/null opened for writing, the others /dev/full opened for reading:
// reads and writes there still fail as on a closed descriptor, and a file
// that names one again (QUORBO_TRACE=/dev/stdout) gives no input or fails as
// a full device, so a lost output is said. Called first, before any open.
void hold_standard_descriptors();

}  // namespace pc::linux_host
