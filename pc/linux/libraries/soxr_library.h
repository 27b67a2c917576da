#pragma once
// libsoxr, loaded on first use (see library_loader.h): mksample needs it only
// when it changes a sound's rate.

#include <soxr.h>

namespace pc::linux_host {

// The libsoxr functions mksample calls.
struct SoxrLibrary {
  decltype(&soxr_create) create;
  decltype(&soxr_process) process;
  decltype(&soxr_delete) free;
  decltype(&soxr_io_spec) io_spec;
  decltype(&soxr_quality_spec) quality_spec;
};

// libsoxr.so.0's functions, or null when it is not installed (or could not
// be loaded: memory running out).
const SoxrLibrary* soxr_library();

}  // namespace pc::linux_host
