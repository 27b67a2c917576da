#pragma once
// The C library's buffered streams as a DOS program's runtime has them: the
// stream is the host's, opened on the file that the emulated DOS finds for
// the name (letter case ignored, `\` as separator, trailing blanks dropped).
// Reading, seeking and closing then use the standard functions on it.

#include <cstdio>

namespace pc::dos {

// fopen: null when DOS would not open the name (missing, a folder or device,
// read-only for a write mode).
std::FILE* fopen(const char* name, const char* mode);

}  // namespace pc::dos
