#include "tools/play_reach.h"

#include <cstdio>

#include "pc/machine/machine.h"
#include "pc/program/report.h"
#include "player/cplay.h"

namespace tools {

ProfileReach play_reach(std::string_view profile, uint16_t word) {
  pc::Settings settings;
  settings.machine = std::string(profile);
  settings.pacing = pc::Settings::Pacing::fast;
  pc::Machine machine(settings);
  // The image as SPKPLAY loads it: the word, then the data. One byte keeps
  // the playing short; the calibration before it is what is asked about.
  const pc::FarPtr image{pc::Machine::first_free_segment, 0};
  machine.memory.write16(image, word);
  machine.memory.write8(image + 2, 0x55);
  PLAY(image, image + 2, 1, 0);
  // The same judgement as the verbose report of a play.
  const pc::PlaySpeed speed = pc::judge_play(word, delay, pass_length);
  ProfileReach result{machine.profile.name, Reach::at_speed, speed.speed, pass_length};
  if (speed.kind == pc::PlaySpeed::Kind::fast) result.reach = Reach::fast;
  if (speed.kind == pc::PlaySpeed::Kind::slow_shortest ||
      speed.kind == pc::PlaySpeed::Kind::slow_overshoot)
    result.reach = Reach::slow;
  return result;
}

std::vector<ProfileReach> play_reach(uint16_t word) {
  std::vector<ProfileReach> reaches;
  for (const pc::MachineProfile* profile : pc::machine_profiles())
    reaches.push_back(play_reach(profile->name, word));
  return reaches;
}

std::string reach_line(uint16_t word, int64_t rate, std::span<const ProfileReach> reaches) {
  std::string line =
      "word " + std::to_string(word) + " (" + std::to_string(rate) + " bits per second):";
  constexpr struct {
    Reach reach;
    const char* words;
  } kGroups[] = {{Reach::at_speed, "at its speed"}, {Reach::fast, "fast"}, {Reach::slow, "slow"}};
  bool first_group = true;
  for (const auto& group : kGroups) {
    bool first = true;
    for (const ProfileReach& r : reaches) {
      if (r.reach != group.reach) continue;
      line += first ? std::string(first_group ? " " : "; ") + group.words + " on " : ", ";
      line += r.profile;
      if (r.reach != Reach::at_speed) {
        char speed[32];
        std::snprintf(speed, sizeof speed, " (%.2fx)", r.speed);
        line += speed;
      }
      first = false;
      first_group = false;
    }
  }
  return line;
}

}  // namespace tools
