#pragma once
// The C library's buffered streams as a DOS program's runtime has them: the
// stream is the host's, opened on the file that the emulated DOS finds for
// the name (letter case ignored, `\` as separator, trailing blanks dropped).
// Reading, seeking and closing then use the standard functions on it; bytes
// one at a time come through getc below.

#include <cstdio>

namespace pc::dos {

// fopen: null when DOS would not open the name (missing, a folder or device,
// read-only for a write mode).
std::FILE* fopen(const char* name, const char* mode);

// getc as the runtime's macro has it: the next byte of the stream's buffer,
// the stream read only when the buffer is empty; EOF at the end. A DOS
// program runs on one thread, so the stream is not locked for each byte.
inline int getc(std::FILE* stream) {
  return getc_unlocked(stream);
}

}  // namespace pc::dos
