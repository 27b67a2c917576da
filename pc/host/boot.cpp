#include "pc/host/boot.h"

#include <cstdio>
#include <string>

#include <unistd.h>

#include "pc/host/sound_file.h"
#include "pc/host/sound_live.h"
#include "pc/host/terminal_restore.h"

namespace pc::host {

void boot(const Settings& settings, Boot& b) {
  b.machine = std::make_unique<Machine>(settings);
  Machine& m = *b.machine;

  if (!settings.trace_file.empty()) {
    auto trace = std::make_unique<Trace>();
    if (!trace->open(settings.trace_file)) {
      b.error = "cannot write trace file " + settings.trace_file;
      return;
    }
    m.set_trace(std::move(trace));
  }

  m.speaker.set_render_period(50 * ps_per_ms);
  if (settings.sound == Settings::Output::file) {
    b.sound = open_sound_file(settings.sound_file, b.error);
    if (!b.sound) return;
    m.speaker.set_sink(b.sound.get());
  } else if (settings.sound != Settings::Output::none) {
    // The sound device opens when a program first moves the speaker, so one
    // that never sounds neither waits for the device nor is paced by it.
    m.speaker.on_first_use([&b, &m] {
      b.sound = open_live_sound();
      if (!b.sound) return;
      m.speaker.set_render_period(5 * ps_per_ms);
      m.speaker.set_sink(b.sound.get());
      if (m.settings.pacing == Settings::Pacing::automatic) m.pacer.set_realtime(true);
    });
  }

  if (settings.sound == Settings::Output::file)
    m.dos.number_for_children("QUORBO_SOUND", settings.sound_file);
  if (!settings.trace_file.empty()) m.dos.number_for_children("QUORBO_TRACE", settings.trace_file);
  if (settings.video == Settings::Video::png)
    m.dos.number_for_children("QUORBO_VIDEO", settings.video_file);

  b.console = std::make_unique<TextConsole>(m);
  TextConsole* console = b.console.get();
  m.dos.set_standard_output(
      [console](int handle, std::span<const uint8_t> bytes) { console->write(handle, bytes); });
  m.dos.set_key_input(console);
  m.at_termination([console] { console->finish(); });

  // A picture output asked for by name is opened now, so that a bad one is
  // reported before the program runs; the automatic choice is made only if
  // the program leaves a picture on the screen.
  if (settings.video != Settings::Video::automatic && settings.video != Settings::Video::none) {
    b.picture = open_picture_output(settings, b.error);
    if (!b.picture) return;
  }
  m.at_termination([&b, &m] {
    if (!m.vga.graphics_mode()) return;
    if (!b.picture && m.settings.video == Settings::Video::automatic) {
      std::string ignored;
      b.picture = open_picture_output(m.settings, ignored);
    }
    if (!b.picture) return;
    b.picture->show(m.vga.render());
    b.picture->finish();
  });
  m.at_termination([] { restore_terminal_now(); });

  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) m.dos.set_program_path(std::string(self, static_cast<size_t>(n)));

  m.pacer.set_realtime(settings.pacing == Settings::Pacing::realtime);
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
  boot(s.settings, b);
  if (!b.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), b.error.c_str());
    return 2;
  }
  terminate(program(argc, argv));
}

}  // namespace pc::host
