#include "pc/machine/kit_run.h"

#include "pc/base/ascii.h"
#include "pc/program/report.h"
#include "pc/services/command_line.h"
#include "pc/services/run_hints.h"

namespace pc {
namespace {

// The sound device opens when a program first moves the speaker, so one that
// never sounds neither waits for the device nor is paced by it, nor hears of
// its absence.
void open_live_on_first_use(RunDevices& devices, KitRun& run) {
  Machine& m = *run.machine;
  m.speaker.on_first_use([&devices, &run, &m] {
    bool required = m.settings.sound == Settings::Output::live;
    Result<std::unique_ptr<SoundSink>> live = devices.open_live_sound();
    if (!live) {
      if (required) {
        devices.fail("QUORBO_SOUND=live: no sound device (" + live.error() + ")");
        end_program(kit_failure_status);
      }
      devices.no_sound_device();
      return;
    }
    run.sound = live.take();
    m.speaker.set_render_period(5 * ps_per_ms);
    m.speaker.set_sink(run.sound.get());
    if (m.settings.pacing == Settings::Pacing::automatic) m.pacer.set_realtime(true);
  });
}

// The trace: the host's sink for it; a named file that is not the whole
// run's is written anew by each child, numbered beside it.
Outcome open_trace(RunDevices& devices, Machine& m) {
  const std::string& file = m.settings.trace_file;
  if (file.empty() && !devices.trace_wanted()) return ok();
  PC_TRY(bool whole_run, devices.open_trace(m, file));
  if (!file.empty() && !whole_run) m.dos.number_for_children("QUORBO_TRACE", file);
  return ok();
}

// Each child writes its own output, numbered beside the parent's. Standard
// output carries the parent's alone: there the children write none, rather
// than their data mixing into the parent's.
void number_for_children(Machine& m, const char* variable, const std::string& file) {
  if (file == standard_output_name)
    m.dos.set_for_children(variable, "none");
  else
    m.dos.number_for_children(variable, file);
}

Outcome open_sound(RunDevices& devices, KitRun& run) {
  Machine& m = *run.machine;
  m.speaker.set_render_period(50 * ps_per_ms);
  if (m.settings.sound == Settings::Output::file) {
    PC_TRY(run.sound, devices.open_sound_file(m.settings.sound_file), "QUORBO_SOUND: ");
    m.speaker.set_sink(run.sound.get());
    if (!m.settings.sound_file.empty())
      number_for_children(m, "QUORBO_SOUND", m.settings.sound_file);
  } else if (m.settings.sound != Settings::Output::none) {
    open_live_on_first_use(devices, run);
  }
  return ok();
}

Outcome open_screen(RunDevices& devices, Machine& m) {
  if (m.settings.video == Settings::Video::png)
    number_for_children(m, "QUORBO_VIDEO", m.settings.video_file);
  PC_TRY(RunConsole * console, devices.open_console(m));
  m.dos.set_standard_output(
      [console](int handle, std::span<const uint8_t> bytes) { console->write(handle, bytes); });
  m.dos.set_key_input(console);
  m.at_termination([console] { console->finish(); });
  PC_CHECK(devices.open_screen(m));
  // The kit's held lines come last, once the screen is left as it ends.
  m.at_termination([&devices, &m] { devices.final_lines(m); });
  return ok();
}

// The machine as the settings ask, in the order its outputs are committed
// at the end: the trace, the sound, the console and the screen's outputs.
Outcome boot(RunDevices& devices, KitRun& run, Settings settings, const CommandLine& options,
             const Environment& given) {
  PC_CHECK(devices.check_outputs(settings));
  devices.adjust(settings, given);
  run.machine = std::make_unique<Machine>(settings);
  Machine& m = *run.machine;
  // What the options set, the programs it starts inherit; their own files
  // are numbered below, beside the parent's.
  for (const auto& [variable, value] : options.settings) m.dos.set_for_children(variable, value);
  PC_CHECK(open_trace(devices, m));
  PC_CHECK(open_sound(devices, run));
  PC_CHECK(open_screen(devices, m));
  if (devices.reports(m.settings)) {
    set_report_sink([&devices](std::string_view line) { devices.report(line); });
    set_play_report_sink([&devices](const PlayReport& play) { devices.play(play); });
  }
  set_hint_sink([&devices](std::string_view line) { devices.hint(line); });
  m.end_process = [&devices, &m](int code) {
    devices.end(m, devices.failed() ? kit_failure_status : code);
  };
  m.pacer.set_realtime(m.settings.pacing == Settings::Pacing::realtime);
  return ok();
}

// A mistyped setting would be ignored without a word; a child's environment
// is its parent's, told of once.
std::vector<std::string> mistyped_settings(RunDevices& devices) {
  std::vector<std::string> lines;
  if (!devices.top_level()) return lines;
  for (const std::string& entry : devices.environment()) {
    std::string line = mistyped_setting_hint(std::string_view(entry).substr(0, entry.find('=')));
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

const KitProgramName* find_kit_program(std::string_view name) {
  for (const KitProgramName& program : kit_programs)
    if (equal_ignoring_case(name, program.name)) return &program;
  return nullptr;
}

std::string help_footer() {
  return "\nThe emulated PC is set up from QUORBO_* variables in the environment; see quorbo(7).\n";
}

int run_kit_program(RunDevices& devices, KitRun& run, const KitProgram& program, int argc,
                    char* argv[]) {
  std::string name = argc > 0 ? argv[0] : "quorbo";
  name = name.substr(name.find_last_of("/\\") + 1);
  std::span<char* const> args(argv, static_cast<size_t>(argc > 0 ? argc : 0));
  Result<CommandLine> line = read_command_line(args, program.output);
  auto answer = [&devices, &name](const std::string& text) {
    Outcome printed = devices.print(text);
    if (printed) return 0;
    devices.start(name);
    devices.fail("cannot write standard output: " + printed.error());
    return kit_failure_status;
  };
  if (line && line->help)
    return answer(program.help + options_help(program.output) + help_footer());
  if (line && line->version)
    return answer(name + " (Quorbo kit) " + std::string(devices.version()) + "\n");
  devices.start(name);
  if (!line) {
    devices.fail(line.error());
    return kit_failure_status;
  }
  // Said with the kit's other lines, after the boot: held while the screen
  // has the terminal, so none is drawn over.
  std::vector<std::string> mistyped = mistyped_settings(devices);
  auto say_mistyped = [&devices, &mistyped] {
    for (const std::string& hint_line : mistyped) devices.hint(hint_line);
  };
  // An option decides over its variable.
  Environment given = [&devices, &line](std::string_view variable) {
    std::optional<std::string> value = line->setting(variable);
    return value ? value : devices.variable(variable);
  };
  Result<Settings> settings = read_settings(given);
  if (!settings) {
    say_mistyped();
    devices.fail(settings.error());
    return kit_failure_status;
  }
  if (Outcome booted = boot(devices, run, *settings, *line, given); !booted) {
    say_mistyped();
    devices.fail(booted.error());
    devices.boot_failed();
    return kit_failure_status;
  }
  say_mistyped();
  devices.booted(*run.machine, program);
  // The program sees its own arguments only.
  run.args.assign(1, argc > 0 ? std::string(argv[0]) : std::string("quorbo"));
  for (size_t i = line->first_argument; i < args.size(); ++i) run.args.emplace_back(args[i]);
  run.argv.clear();
  for (std::string& arg : run.args) run.argv.push_back(arg.data());
  run.argv.push_back(nullptr);
  end_program(program.main(static_cast<int>(run.args.size()), run.argv.data()));
}

}  // namespace pc
