#pragma once
// The verbose report (QUORBO_VERBOSE=1): one line per event a user cares
// about, on what the emulated PC did. The programs state their events; the
// host decides where the lines go (the run's standard error, never the
// programs' own output).

#include <cstdint>
#include <functional>
#include <string_view>

namespace pc {

using ReportSink = std::function<void(std::string_view line)>;
// Lines go to `sink` from now on; an empty one turns the report off.
void set_report_sink(ReportSink sink);
bool reporting();

// A play: the sample file, its timing word, the delay count the calibration
// chose (0 for 256 rounds: no count up to 255 reached the word) and the
// length of its last calibration pass in the word's units.
void report_play(std::string_view file, uint16_t word, uint8_t delay, uint16_t pass_units);

// The same play as facts, for a host that shows them other than as a line.
struct PlayReport {
  enum class Speed { as_asked, fast, slow };
  std::string_view file;  // its padding dropped
  std::string_view machine;
  uint16_t word;
  uint8_t delay;  // 0 for 256 rounds
  uint16_t pass_units;
  Speed speed;
  double times;  // how many times the speed the word asks, 1 when as asked
};
using PlayReportSink = std::function<void(const PlayReport& play)>;
// Plays go to `sink` from now on, beside their lines; an empty one stops.
void set_play_report_sink(PlayReportSink sink);

// How such a play's speed stands to its word: at it, fast (no delay count
// up to 255 reaches the word), or slow (even delay count 1's pass is
// longer, or the first pass that reaches the word overshoots it by more than
// 1 %); `speed` is the multiple of the word's speed it plays at (word /
// pass), 1 at it. The report and mksample's reach line judge by it.
struct PlaySpeed {
  enum class Kind { at_word, fast, slow_shortest, slow_overshoot };
  Kind kind;
  double speed;
};
PlaySpeed judge_play(uint16_t word, uint8_t delay, uint16_t pass_units);

// Where a picture's colours came from.
enum class PaletteSource { header, end_of_file, mode_default };
// A picture: its header's size, planes, bits a pixel and version, the mode
// chosen and its palette.
void report_picture(std::string_view file, int width, int height, int planes, int bits, int version,
                    uint8_t mode, PaletteSource palette);

// A sample file's timing word patched, and the installer's whole patch: the
// net steps (positive: faster) and how many files took them.
void report_patched_file(std::string_view file, uint16_t old_word, uint16_t new_word);
void report_patch(int net_steps, int files);

}  // namespace pc
