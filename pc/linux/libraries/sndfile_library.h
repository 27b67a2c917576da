#pragma once
// libsndfile, loaded on first use (see library_loader.h).

#include <sndfile.h>

namespace pc::linux_host {

// The libsndfile functions the host code calls, without their sf_ prefix.
#define PC_HOST_SNDFILE_FUNCTIONS(F) \
  F(open_virtual)                    \
  F(write_short) F(close) F(strerror) F(error_number) F(open) F(open_fd) F(readf_float) F(error)

struct SndfileLibrary {
#define PC_HOST_SNDFILE_POINTER(name) decltype(&sf_##name) name;
  PC_HOST_SNDFILE_FUNCTIONS(PC_HOST_SNDFILE_POINTER)
#undef PC_HOST_SNDFILE_POINTER
};

// libsndfile.so.1's functions, or null when it is not installed.
const SndfileLibrary* sndfile_library();

}  // namespace pc::linux_host
