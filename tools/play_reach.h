#pragma once
// Where a timing word plays at the speed it asks: the player's engine CPLAY
// is run on an emulated PC of each machine profile with a one-byte sample of
// that word, and its calibration tells whether the delay loop reaches it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

enum class Reach {
  at_speed,  // some delay count's pass lasts the word
  fast,      // even delay count 255's pass is shorter than the word
  slow,      // even delay count 1's pass is longer than the word, or the
             // first pass that reaches it overshoots it by more than 1 %
};

struct ProfileReach {
  std::string_view profile;  // xt, at, 386 or 486
  Reach reach;
  // The speed the sample plays at, as a multiple of the speed the word asks:
  // word / pass_length when out of reach, 1 at its speed.
  double speed;
  // The length of the engine's last calibration pass, in the word's units.
  uint16_t pass_length;
};

// The word on one profile, named as pc::machine_profiles names it.
ProfileReach play_reach(std::string_view profile, uint16_t word);

// The word on every profile, in the order of pc::machine_profiles.
std::vector<ProfileReach> play_reach(uint16_t word);

// The line mksample prints: "word 1732 (11025 bits per second): at its
// speed on at; fast on 386 (1.14x), 486 (5.25x); slow on xt (0.96x)".
// Profiles are grouped by their reach, each group in the order given; groups
// with none are left out.
std::string reach_line(uint16_t word, int64_t rate, std::span<const ProfileReach> reaches);

}  // namespace tools
