#include "pc/program/report.h"

#include <cstdio>
#include <string>
#include <utility>

#include "pc/machine/machine.h"

namespace pc {
namespace {

ReportSink& sink() {
  static ReportSink s;
  return s;
}

PlayReportSink& play_sink() {
  static PlayReportSink s;
  return s;
}

template <typename... Args>
void say(const char* format, Args... args) {
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  sink()(line);
}

// A DOS name as the user knows it: blanks that pad a name field dropped.
std::string shown(std::string_view file) {
  while (!file.empty() && (file.back() == ' ' || file.back() == '\0')) file.remove_suffix(1);
  return std::string(file.substr(0, 200));
}

// The profile the play's timing is measured on.
const char* machine_name() {
  static std::string name;
  name = current_machine ? std::string(current_machine->profile.name) : "?";
  return name.c_str();
}

}  // namespace

void set_report_sink(ReportSink s) {
  sink() = std::move(s);
}

void set_play_report_sink(PlayReportSink s) {
  play_sink() = std::move(s);
}

bool reporting() {
  return static_cast<bool>(sink());
}

PlaySpeed judge_play(uint16_t word, uint8_t delay, uint16_t pass_units) {
  double ratio = pass_units ? static_cast<double>(word) / pass_units : 0;
  // Even the longest counted pass falls short: every byte plays that much
  // sooner than the word asks.
  if (delay == 0) return {PlaySpeed::Kind::fast, ratio};
  if (delay == 1 && pass_units > word) return {PlaySpeed::Kind::slow_shortest, ratio};
  // The chosen count's pass is the first to reach the word; on a slow
  // machine one count more is a big step, and it may overshoot the word.
  if (uint32_t{pass_units} * 100 > uint32_t{word} * 101)
    return {PlaySpeed::Kind::slow_overshoot, ratio};
  return {PlaySpeed::Kind::at_word, 1.0};
}

void report_play(std::string_view file, uint16_t word, uint8_t delay, uint16_t pass_units) {
  if (!reporting()) return;
  std::string name = shown(file);
  PlaySpeed speed = judge_play(word, delay, pass_units);
  PlayReport play{name, machine_name(), word, delay, pass_units, PlayReport::Speed::as_asked, 1};
  play.times = speed.speed;
  switch (speed.kind) {
    case PlaySpeed::Kind::fast:
      play.speed = PlayReport::Speed::fast;
      say("play %s on %s: word %u, out of the delay loop's reach (delay count 255: %u units): "
          "fast, %.2f times the speed the word asks",
          name.c_str(), machine_name(), unsigned{word}, unsigned{pass_units}, speed.speed);
      break;
    case PlaySpeed::Kind::slow_shortest:
      play.speed = PlayReport::Speed::slow;
      say("play %s on %s: word %u, below the shortest pass (delay count 1: %u units): slow, "
          "%.2f times the speed the word asks",
          name.c_str(), machine_name(), unsigned{word}, unsigned{pass_units}, speed.speed);
      break;
    case PlaySpeed::Kind::slow_overshoot:
      play.speed = PlayReport::Speed::slow;
      say("play %s on %s: word %u, delay count %u, pass %u units, the first to reach the word: "
          "slow, %.2f times the speed the word asks",
          name.c_str(), machine_name(), unsigned{word}, unsigned{delay}, unsigned{pass_units},
          speed.speed);
      break;
    case PlaySpeed::Kind::at_word:
      say("play %s on %s: word %u, delay count %u, pass %u units: at the speed the word asks",
          name.c_str(), machine_name(), unsigned{word}, unsigned{delay}, unsigned{pass_units});
      break;
  }
  if (play_sink()) play_sink()(play);
}

void report_picture(std::string_view file, int width, int height, int planes, int bits, int version,
                    uint8_t mode, PaletteSource palette) {
  if (!reporting()) return;
  const char* source = palette == PaletteSource::header        ? "from the header"
                       : palette == PaletteSource::end_of_file ? "from the end of the file"
                                                               : "the mode's own";
  const char* size = mode == 0x13   ? "320 x 200 x 256"
                     : mode == 0x12 ? "640 x 480 x 16"
                     : mode == 0x10 ? "640 x 350 x 16"
                     : mode == 0x0E ? "640 x 200 x 16"
                                    : "320 x 200 x 16";
  say("picture %s: %d x %d, %d x %d bits, version %d: mode %02Xh (%s), palette %s",
      shown(file).c_str(), width, height, planes, bits, version, unsigned{mode}, size, source);
}

void report_patched_file(std::string_view file, uint16_t old_word, uint16_t new_word) {
  if (!reporting()) return;
  say("patch %s: word %u -> %u", shown(file).c_str(), unsigned{old_word}, unsigned{new_word});
}

void report_patch(int net_steps, int files) {
  if (!reporting()) return;
  if (net_steps == 0) return say("%s", "patch: no net change, no file patched");
  say("patch: %d step%s %s applied to %d file%s", net_steps < 0 ? -net_steps : net_steps,
      net_steps == 1 || net_steps == -1 ? "" : "s", net_steps > 0 ? "faster" : "slower", files,
      files == 1 ? "" : "s");
}

}  // namespace pc
