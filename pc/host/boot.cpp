#include "pc/host/boot.h"

#include <cstdio>
#include <string>

#include "pc/host/sound_file.h"
#include "pc/host/sound_live.h"

namespace pc::host {

Boot boot(const Settings& settings) {
  Boot b;
  b.machine = std::make_unique<Machine>(settings);
  Machine& m = *b.machine;

  if (!settings.trace_file.empty()) {
    auto trace = std::make_unique<Trace>();
    if (!trace->open(settings.trace_file)) {
      b.error = "cannot write trace file " + settings.trace_file;
      return b;
    }
    m.set_trace(std::move(trace));
  }

  bool live = false;
  switch (settings.sound) {
    case Settings::Output::file:
      b.sound = open_sound_file(settings.sound_file, b.error);
      if (!b.sound) return b;
      break;
    case Settings::Output::live:
    case Settings::Output::automatic:
      b.sound = open_live_sound();
      live = b.sound != nullptr;
      break;
    case Settings::Output::none:
      break;
  }
  if (!live) m.speaker.set_render_period(50 * ps_per_ms);
  m.speaker.set_sink(b.sound.get());

  bool realtime = settings.pacing == Settings::Pacing::realtime ||
                  (settings.pacing == Settings::Pacing::automatic && live);
  m.pacer.set_realtime(realtime);
  return b;
}

int run(int argc, char* argv[], int (*program)(int, char*[])) {
  std::string name = argc > 0 ? argv[0] : "quorbo";
  name = name.substr(name.find_last_of('/') + 1);
  SettingsResult s = read_settings(process_environment);
  if (!s.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), s.error.c_str());
    return 2;
  }
  static Boot b;  // lives until the process ends, past the termination path
  b = boot(s.settings);
  if (!b.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), b.error.c_str());
    return 2;
  }
  terminate(program(argc, argv));
}

}  // namespace pc::host
