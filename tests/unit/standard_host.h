#pragma once
// A host for the core's own tests, written with the C++ standard library
// alone: files found by the core's DOS name rule, the standard streams, a
// steady clock, and no child programs. With it the core
// and its tests build and run where no real host is.

#include "pc/services/host.h"

namespace testing_support {

pc::Host& standard_host();

}  // namespace testing_support
