// The module's entry: one run of one of the kit's programs on a machine set
// up from the run's environment, as a process is on Linux. Each run has an
// instance of its own, so the program's globals start as a new process's do;
// the page makes a fresh instance for every run and every child.

#include <emscripten/emscripten.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/base/ascii.h"
#include "pc/base/cp437.h"
#include "pc/base/frame_name.h"
#include "pc/machine/machine.h"
#include "pc/program/report.h"
#include "pc/services/run_hints.h"
#include "pc/services/settings.h"
#include "pc/web/page_imports.h"
#include "pc/web/web_console.h"
#include "pc/web/web_host.h"
#include "pc/web/web_picture.h"
#include "pc/web/web_sound.h"

// Each program's entry, compiled under a name of its own.
int spkplay_main(int argc, char* argv[]);
int velorin_main(int argc, char* argv[]);
int pixshau_main(int argc, char* argv[]);
extern const char spkplay_help[];
extern const char velorin_help[];
extern const char pixshau_help[];

namespace pc::web {
namespace {

struct Program {
  int (*main)(int, char*[]);
  const char* help;
};

// In the order of the page's program numbers: SPKPLAY (also QUORBO$),
// VELORIN, PIXSHAU.
constexpr Program programs[] = {
    {spkplay_main, spkplay_help},
    {velorin_main, velorin_help},
    {pixshau_main, pixshau_help},
};

constexpr int kit_failure_status = 2;

std::string program_name;

void kit_line(int kind, std::string_view line) {
  std::string text = program_name + ": " + std::string(line);
  quorbo_kit_line(kind, text.c_str());
}

void say_bytes(const char* text) {
  quorbo_output(1, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// What the run owns; it lives until the instance is dropped.
struct Run {
  std::unique_ptr<Machine> machine;
  std::unique_ptr<SoundSink> sound;
  std::unique_ptr<WebConsole> console;
  std::unique_ptr<WebPictureFile> picture;
  std::string keys;
  std::string trace;
};

Run& run() {
  static Run r;
  return r;
}

int exit_status(int code) {
  return quorbo_kit_failed() ? kit_failure_status : code;
}

[[noreturn]] void end_without_machine(int status) {
  quorbo_exit(status, nullptr, 0, 0, 1.0);
}

void open_live_on_first_use(Machine& m, bool required) {
  m.speaker.on_first_use([&m, required] {
    Run& r = run();
    Result<std::unique_ptr<SoundSink>> live = open_live_sound();
    if (!live) {
      if (required) {
        kit_line(2, "QUORBO_SOUND=live: no sound device (" + live.error() + ")");
        end_program(kit_failure_status);
      }
      kit_line(1, "no sound device, so nothing is heard");
      return;
    }
    r.sound = live.take();
    m.speaker.set_render_period(5 * ps_per_ms);
    m.speaker.set_sink(r.sound.get());
  });
}

bool wav_name(std::string_view name) {
  return ends_with_ignoring_case(name, ".wav");
}

// The sound as the settings or the page ask: a QUORBO_SOUND of the run's own
// environment decides over the page's choice.
void set_up_sound(Machine& m, bool sound_variable_set) {
  Run& r = run();
  m.speaker.set_render_period(50 * ps_per_ms);
  Settings::Output output = m.settings.sound;
  if (!sound_variable_set) {
    int mode = quorbo_sound_mode();
    output = mode == 0   ? Settings::Output::none
             : mode == 2 ? Settings::Output::file
                         : Settings::Output::automatic;
  }
  if (output == Settings::Output::file) {
    if (sound_variable_set && !wav_name(m.settings.sound_file)) {
      kit_line(2, "QUORBO_SOUND: cannot write sound file " + m.settings.sound_file +
                      ": the browser writes WAV files only (use .wav)");
      end_without_machine(kit_failure_status);
    }
    r.sound = make_captured_sound();
    m.speaker.set_sink(r.sound.get());
    // A sound file the run's own settings name: the page writes it into the
    // folder, and each child writes its own, numbered as on Linux.
    if (sound_variable_set) m.dos.number_for_children("QUORBO_SOUND", m.settings.sound_file);
  } else if (output != Settings::Output::none) {
    open_live_on_first_use(m, output == Settings::Output::live);
  }
}

// QUORBO_VIDEO=FILE.png: the picture the program leaves on the screen, and
// with a numbered name one at every key wait, written into the folder as on
// Linux; a screen the program never touched (the player under VELORIN)
// leaves no file.
void set_up_picture_file(Machine& m) {
  if (m.settings.video != Settings::Video::png) return;
  std::optional<FrameName> name = FrameName::parse(m.settings.video_file);
  if (!name) return;
  m.dos.number_for_children("QUORBO_VIDEO", m.settings.video_file);
  Run& r = run();
  r.picture = std::make_unique<WebPictureFile>(*name);
  uint64_t untouched = m.vga.text_version();
  auto write = [&m, untouched] {
    if (!m.vga.graphics_mode() && m.vga.text_version() == untouched) return;
    std::string failed = run().picture->write(m.vga.picture_rows());
    if (!failed.empty()) kit_line(2, failed);
  };
  if (r.picture->numbered()) m.dos.on_key_wait(write);
  m.at_termination(write);
}

void boot(const Settings& settings, bool sound_variable_set) {
  Run& r = run();
  r.machine = std::make_unique<Machine>(settings);
  Machine& m = *r.machine;

  // A trace file is the page's to write into the folder, each child's its
  // own; a device (/dev/stderr) is the run's trace as r.trace gives it.
  if (!settings.trace_file.empty() && !settings.trace_file.starts_with("/dev/"))
    m.dos.number_for_children("QUORBO_TRACE", settings.trace_file);
  if (!settings.trace_file.empty() || quorbo_trace_wanted()) {
    m.set_trace(std::make_unique<Trace>([](std::string_view lines) {
      quorbo_trace_lines(lines.data(), lines.size());
      return true;
    }));
  }
  set_up_sound(m, sound_variable_set);

  std::string* keys = nullptr;
  if (quorbo_keys_scripted()) {
    size_t size = quorbo_strings_size(2);
    r.keys.resize(size);
    if (size) quorbo_strings_copy(2, reinterpret_cast<uint8_t*>(r.keys.data()));
    keys = &r.keys;
  }
  r.console = std::make_unique<WebConsole>(m, keys, quorbo_console_on_screen() != 0);
  WebConsole* console = r.console.get();
  m.dos.set_standard_output(
      [console](int handle, std::span<const uint8_t> bytes) { console->write(handle, bytes); });
  m.dos.set_key_input(console);
  m.at_termination([console] { console->present(true); });

  set_report_sink([](std::string_view line) { kit_line(0, line); });
  set_hint_sink([](std::string_view line) { kit_line(3, line); });
  std::vector<std::string> path = page_strings(3);
  if (!path.empty()) m.dos.set_program_path(path[0]);

  set_up_picture_file(m);

  m.end_process = [&m](int code) {
    Frame f = m.vga.render();
    quorbo_exit(exit_status(code), rgba_pixels(f), f.width, f.height, f.pixel_aspect);
  };
  m.pacer.set_realtime(settings.pacing == Settings::Pacing::realtime);
}

}  // namespace
}  // namespace pc::web

// The screen once more while the program waits for a key, `waited_ms` into
// the wait, should its blinking have moved on (the program's stack stays as
// it is). The VGA gives the phase; the page only asks often enough.
extern "C" EMSCRIPTEN_KEEPALIVE void quorbo_redraw(double waited_ms) {
  pc::web::Run& r = pc::web::run();
  if (r.console && waited_ms > 0) r.console->redraw_waited(static_cast<uint64_t>(waited_ms * 1e6));
}

// The text screen as it stands, as UTF-8 lines (code page 437 as the text
// mode shows it), for the page's text of the screen: each row without its
// trailing blanks, the blank rows at the end left out; empty in a graphics
// mode or before the machine is up. Valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* quorbo_screen_text() {
  static std::string text;
  text.clear();
  pc::web::Run& r = pc::web::run();
  if (!r.machine) return text.c_str();
  const pc::Vga& vga = r.machine->vga;
  if (vga.geometry().layout != pc::Vga::Layout::text) return text.c_str();
  std::span<const pc::TextCell> cells = vga.text_cells();
  const int columns = vga.text_columns();
  const int rows = vga.text_rows();
  size_t kept = 0;  // the text up to the last row that is not blank
  for (int row = 0; row < rows; ++row) {
    int end = columns;
    auto blank = [](uint8_t c) { return c == ' ' || c == 0x00 || c == 0xFF; };
    while (end > 0 && blank(cells[static_cast<size_t>(row * columns + end - 1)].character)) --end;
    for (int column = 0; column < end; ++column)
      text += pc::cp437_to_utf8(cells[static_cast<size_t>(row * columns + column)].character);
    if (end > 0) kept = text.size();
    text += '\n';
  }
  text.resize(kept);
  return text.c_str();
}

// Runs program `index` with the run's arguments and environment; it ends
// through quorbo_exit, never by returning.
extern "C" EMSCRIPTEN_KEEPALIVE void quorbo_main(int index) {
  using namespace pc::web;
  if (index < 0 || index >= static_cast<int>(std::size(programs))) end_without_machine(127);
  const Program& program = programs[index];
  install_web_host();

  static std::vector<std::string> args = page_strings(0);
  if (args.empty()) args.emplace_back("quorbo");
  static std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  program_name = args[0].substr(args[0].find_last_of("/\\") + 1);

  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    say_bytes(program.help);
    say_bytes(
        "\nThe emulated PC is set up from QUORBO_* variables in the environment; see quorbo(7).\n");
    end_without_machine(0);
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::string line = program_name + " (Quorbo kit) " QUORBO_VERSION "\n";
    say_bytes(line.c_str());
    end_without_machine(0);
  }

  std::vector<std::string> env = page_strings(1);
  auto lookup = [&env](std::string_view name) -> std::optional<std::string> {
    for (const std::string& entry : env)
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
          entry[name.size()] == '=')
        return entry.substr(name.size() + 1);
    return std::nullopt;
  };
  // A mistyped setting would be ignored without a word; a child's
  // environment is its parent's, told of once.
  if (quorbo_top_level())
    for (const std::string& entry : env) {
      std::string line =
          pc::mistyped_setting_hint(std::string_view(entry).substr(0, entry.find('=')));
      if (!line.empty()) kit_line(3, line);
    }
  pc::Result<pc::Settings> s = pc::read_settings(lookup);
  if (!s) {
    kit_line(2, s.error());
    end_without_machine(kit_failure_status);
  }
  boot(*s, lookup("QUORBO_SOUND").has_value());
  pc::end_program(program.main(argc, argv.data()));
}
