#pragma once
// mksample's usage text and the range of bit rates it takes: the same for the
// command and for the page.

#include <cstdint>

#include "tools/sample_encoder.h"

namespace tools {

inline constexpr const char* kMksampleUsage =
    "Usage: mksample INPUT OUTPUT [--rate HZ]\n"
    "Turns a sound file into a one-bit sample file: a 16-bit timing word, then\n"
    "eight samples per byte, the first in bit 7; a positive sample raises the\n"
    "speaker (0 bit), any other clears it (1 bit). Then says on standard error\n"
    "on which machine profiles the player plays the word at its speed.\n"
    "INPUT or OUTPUT may be - for standard input or standard output.\n"
    "\n"
    "  --rate HZ   bits per second, 292 to 192000 (default 11025)\n"
    "  -h, --help  show this help\n"
    "  --version   show the version (as the only argument)\n";

// The fastest bit rate taken. Faster gains nothing a speaker can give, and a
// file at this rate already fills the player's memory in 25 seconds.
inline constexpr int64_t kTopRate = 192'000;
static_assert(kLowestRate == 292 && kTopRate == 192'000 && kTopRate < kHighestRate,
              "the usage text names the range of rates");

}  // namespace tools
