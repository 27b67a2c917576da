// Where a timing word plays at its speed: the verdict on each machine profile
// from the player's engine, its edges, its agreement with the profiles' cost
// tables, and the line mksample prints from it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pc/machine/machine.h"
#include "pc/services/machine_profile.h"
#include "tools/play_reach.h"
#include "tools/sample_encoder.h"

using tools::play_reach;
using tools::ProfileReach;
using tools::Reach;

namespace {

constexpr uint16_t kShortest = 1;
constexpr uint16_t kLongest = 65'535;

std::vector<std::string> profile_names() {
  std::vector<std::string> names;
  for (const ProfileReach& r : play_reach(kShortest)) names.emplace_back(r.profile);
  return names;
}

TEST(PlayReach, CoversEveryProfileInOrderAndLeavesNoMachineBehind) {
  const auto reaches = play_reach(1732);
  std::string joined;
  for (const ProfileReach& r : reaches) {
    if (!joined.empty()) joined += ", ";
    joined += r.profile;
  }
  EXPECT_EQ(joined, pc::profile_names());
  EXPECT_EQ(pc::current_machine, nullptr);
}

// The shortest word is below delay count 1's pass everywhere and the
// longest beyond delay count 255's: the two passes bound the reach, and the
// speed is the word over the pass.
TEST(PlayReach, TheExtremeWordsAreOutOfReachEverywhere) {
  for (const std::string& name : profile_names()) {
    SCOPED_TRACE(name);
    const ProfileReach low = play_reach(name, kShortest);
    EXPECT_EQ(low.reach, Reach::slow);
    ASSERT_GT(low.pass_length, kShortest);
    EXPECT_DOUBLE_EQ(low.speed, double{kShortest} / low.pass_length);
    const ProfileReach high = play_reach(name, kLongest);
    EXPECT_EQ(high.reach, Reach::fast);
    ASSERT_LT(high.pass_length, kLongest);
    EXPECT_DOUBLE_EQ(high.speed, double{kLongest} / high.pass_length);
  }
}

// A word equal to a bounding pass is reached; one unit past it is not. A
// reached word plays at its speed unless the first pass that reaches it
// overshoots it by more than 1 %: then it plays slow, word / pass.
TEST(PlayReach, EdgesFollowTheBoundingPasses) {
  for (const std::string& name : profile_names()) {
    SCOPED_TRACE(name);
    const uint16_t first = play_reach(name, kShortest).pass_length;
    const uint16_t last = play_reach(name, kLongest).pass_length;
    const struct {
      int word;
      Reach reach;
    } cases[] = {
        {first - 1, Reach::slow},     {first, Reach::at_speed},
        {first + 1, Reach::at_speed}, {(first + last) / 2, Reach::at_speed},
        {last, Reach::at_speed},      {last + 1, Reach::fast},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.word);
      const ProfileReach r = play_reach(name, static_cast<uint16_t>(c.word));
      if (c.reach == Reach::at_speed) {
        EXPECT_GE(r.pass_length, c.word);
        if (r.pass_length * 100 > c.word * 101) {
          EXPECT_EQ(r.reach, Reach::slow);
          EXPECT_DOUBLE_EQ(r.speed, static_cast<double>(c.word) / r.pass_length);
        } else {
          EXPECT_EQ(r.reach, Reach::at_speed);
          EXPECT_EQ(r.speed, 1.0);
        }
      } else {
        EXPECT_EQ(r.reach, c.reach);
      }
    }
  }
}

// One unit past the shortest pass needs delay count 2, whose pass is a
// whole wait step longer: on every profile more than 1 % past so short a
// word, so it plays slow; the word a step's length below a long pass plays
// within 1 % of it, at its speed.
TEST(PlayReach, AnOvershootOfMoreThanOnePercentPlaysSlow) {
  for (const std::string& name : profile_names()) {
    SCOPED_TRACE(name);
    const uint16_t first = play_reach(name, kShortest).pass_length;
    const ProfileReach past = play_reach(name, static_cast<uint16_t>(first + 1));
    ASSERT_GT(past.pass_length * 100, (first + 1) * 101);
    EXPECT_EQ(past.reach, Reach::slow);
    EXPECT_LT(past.speed, 0.99);
    const uint16_t last = play_reach(name, kLongest).pass_length;
    const ProfileReach near_end = play_reach(name, last);
    EXPECT_EQ(near_end.reach, Reach::at_speed);
  }
}

// From delay count 1 to 255 each of a pass's eight waits grows by 254 rounds
// of the busy-wait: the span of the reach follows from the profile's costs,
// up to the two units of one counter reading at each end.
TEST(PlayReach, SpanMatchesTheProfilesWaitRound) {
  const double units_per_ps =
      static_cast<double>(tools::kUnitsNum) / static_cast<double>(tools::kUnitsDen) / 1e12;
  for (const std::string& name : profile_names()) {
    SCOPED_TRACE(name);
    const double expected =
        254.0 * 8.0 * static_cast<double>(pc::profile(name).wait_round()) * units_per_ps;
    const int span =
        play_reach(name, kLongest).pass_length - play_reach(name, kShortest).pass_length;
    EXPECT_NEAR(span, expected, 4.0);
  }
}

// Profiles come from slowest to fastest machine: a word fast on one is fast on
// every later one, a word slow on one is slow on every earlier one.
TEST(PlayReach, FasterMachinesNeverReachLongerWords) {
  for (const int word : {1, 100, 278, 300, 433, 866, 1732, 4773, 19'091, 65'380}) {
    SCOPED_TRACE(word);
    const auto reaches = play_reach(static_cast<uint16_t>(word));
    for (size_t i = 1; i < reaches.size(); ++i) {
      if (reaches[i - 1].reach == Reach::fast) {
        EXPECT_EQ(reaches[i].reach, Reach::fast);
      }
      if (reaches[i].reach == Reach::slow) {
        EXPECT_EQ(reaches[i - 1].reach, Reach::slow);
      }
      // A shorter pass on the faster machine: a higher speed out of reach.
      if (reaches[i].reach != Reach::at_speed) {
        EXPECT_GT(reaches[i].speed, reaches[i - 1].speed);
      }
    }
  }
}

TEST(ReachLine, GroupsProfilesByTheirReach) {
  const ProfileReach xt{"xt", Reach::slow, 0.716, 278};
  const ProfileReach at{"at", Reach::at_speed, 1.0, 1748};
  const ProfileReach i386{"386", Reach::fast, 1.1409, 1518};
  const ProfileReach i486{"486", Reach::fast, 5.2485, 330};
  const struct {
    std::vector<ProfileReach> reaches;
    const char* line;
  } cases[] = {
      {{at}, "word 1732 (11025 bits per second): at its speed on at"},
      {{at, i386, i486},
       "word 1732 (11025 bits per second): at its speed on at; fast on 386 (1.14x), 486 (5.25x)"},
      {{xt, at, i386},
       "word 1732 (11025 bits per second): at its speed on at; fast on 386 (1.14x); slow on xt "
       "(0.72x)"},
      {{i486, xt}, "word 1732 (11025 bits per second): fast on 486 (5.25x); slow on xt (0.72x)"},
      {{xt}, "word 1732 (11025 bits per second): slow on xt (0.72x)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::reach_line(1732, 11'025, c.reaches), c.line);
  }
}

}  // namespace
