#pragma once
// CPLAY: plays one-bit sample data through the PC speaker, with a busy-wait
// delay calibrated against PIT counter 0 on every call.

#include <cstdint>

#include "pc/base/far_ptr.h"

// Plays count bytes from `first` (count = high * 65536 + low, a low word of 0
// counting as 65,536), timed by the word at `image`. Returns the position just
// past the last byte played. Interrupts are masked while it calibrates and
// plays, and enabled on return.
pc::FarPtr PLAY(pc::FarPtr image, pc::FarPtr first, uint16_t count_low, uint8_t count_high);

// The delay count of the last call (0 stands for 256 rounds), the number of
// calibration passes it took, and the length of its last pass in the timing
// word's units.
extern uint8_t delay;
extern unsigned passes;
extern uint16_t pass_length;
