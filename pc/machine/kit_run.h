#pragma once
// One run of a program of the kit, from its command line to its exit status,
// the same in every host: `--help` and `--version`, the settings and the
// hints about them, the trace, the sound output, the console and the screen's
// outputs, the program itself, and the way out through the machine's
// termination path. A host supplies only its devices (RunDevices).

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/base/result.h"
#include "pc/machine/machine.h"
#include "pc/program/report.h"
#include "pc/services/key_input.h"
#include "pc/services/settings.h"
#include "pc/services/sound_sink.h"

namespace pc {

// The exit status of a run whose own settings or outputs failed, beside the
// programs' own statuses.
inline constexpr int kit_failure_status = 2;

// The kit's programs that a command may name (QUORBO$ is SPKPLAY under the
// name VELORIN starts it by), each with its number in a host that holds all
// of them.
struct KitProgramName {
  std::string_view name;
  int number;
};
inline constexpr std::array<KitProgramName, 4> kit_programs = {{
    {"SPKPLAY", 0},
    {"QUORBO$", 0},
    {"VELORIN", 1},
    {"PIXSHAU", 2},
}};
// The entry of kit_programs that `name` is, letter case ignored; null for
// none.
const KitProgramName* find_kit_program(std::string_view name);

// A program as a host starts it.
struct KitProgram {
  int (*main)(int argc, char* argv[]);
  const char* help;    // its --help text, ending in a newline
  bool sounds;         // the sound device is looked for while it starts
  const char* output;  // the variable that -o sets, "" for none
};

// The console of a run: DOS's standard handles and its keys.
class RunConsole : public KeyInput {
 public:
  virtual void write(int handle, std::span<const uint8_t> bytes) = 0;
  // The screen's last state shown, at the end of the run.
  virtual void finish() = 0;
};

// What a host gives a run.
class RunDevices {
 public:
  virtual ~RunDevices() = default;

  // The host's services taken up, once the run is more than --help or
  // --version; the kit's lines are prefixed with `program`.
  virtual void start(std::string_view program) = 0;
  // Standard output, for --help and --version; why it failed.
  virtual Outcome print(std::string_view text) = 0;
  virtual std::string_view version() = 0;
  // Whether this run is the first, not a child that a program started.
  virtual bool top_level() = 0;
  // The run's environment as "NAME=value" strings, and one variable of it.
  virtual std::vector<std::string> environment() = 0;
  virtual std::optional<std::string> variable(std::string_view name) = 0;

  // The kit's own lines: a notice, a failure (the run's status becomes
  // kit_failure_status), a hint, a line of the verbose report.
  virtual void say(std::string_view line) = 0;
  virtual void fail(std::string_view line) = 0;
  virtual void hint(std::string_view line) = 0;
  virtual void report(std::string_view line) = 0;
  virtual bool failed() = 0;
  // A play of the report as facts, beside its line.
  virtual void play(const PlayReport&) {}

  // The outputs the settings name, refused before any is opened when they
  // cannot all be written (two on one file).
  virtual Outcome check_outputs(const Settings&) { return ok(); }
  // Choices the host makes where the settings leave one; `given` tells what
  // the environment and the options set.
  virtual void adjust(Settings&, const Environment& /*given*/) {}
  // A trace for `file` (empty: one the host wants of its own) set on the
  // machine: true when the file is written straight and is the whole run's,
  // children's too, false when each child should write its own.
  virtual Result<bool> open_trace(Machine& m, const std::string& file) = 0;
  virtual bool trace_wanted() { return false; }
  // Sound into `file` (empty: kept by the host), or the live device.
  virtual Result<std::unique_ptr<SoundSink>> open_sound_file(const std::string& file) = 0;
  virtual Result<std::unique_ptr<SoundSink>> open_live_sound() = 0;
  // No sound device for a program that sounds: said once for the run.
  virtual void no_sound_device() = 0;
  // The console; then what the screen goes to as the settings ask (a
  // window, a picture output), a failure naming its setting.
  virtual Result<RunConsole*> open_console(Machine& m) = 0;
  virtual Outcome open_screen(Machine&) { return ok(); }
  // The last step of the termination path: the host's held lines said.
  virtual void final_lines(Machine&) {}
  // Whether the verbose report is given.
  virtual bool reports(const Settings& s) { return s.verbose; }
  // The machine is ready and the program starts; the machine could not be
  // set up.
  virtual void booted(Machine&, const KitProgram&) {}
  virtual void boot_failed() {}
  // The end of the process with `status`, after the termination path.
  [[noreturn]] virtual void end(Machine& m, int status) = 0;
};

// What a run keeps until its process ends, past the termination path; the
// host holds it where the devices it gave stay alive as long.
struct KitRun {
  std::unique_ptr<Machine> machine;
  std::unique_ptr<SoundSink> sound;
  std::vector<std::string> args;
  std::vector<char*> argv;
};

// The lines that `--help` ends with, after the program's own.
std::string help_footer();

// The run: returns the exit status when the program never started (help,
// version, a bad setting, an output that cannot be opened); else it ends
// through the machine's termination path and never returns.
int run_kit_program(RunDevices& devices, KitRun& run, const KitProgram& program, int argc,
                    char* argv[]);

}  // namespace pc
