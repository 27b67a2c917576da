// The run sequence that both hosts share, on a host of test devices: what
// it answers at once, what it refuses before the program runs, what it tells
// the host in which order, and the status the process ends with.

#include "pc/machine/kit_run.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pc/program/dos.h"
#include "pc/program/report.h"
#include "pc/services/command_line.h"
#include "pc/services/run_hints.h"

namespace pc {
namespace {

struct Ended {
  int status;
};

// Every call of the sequence, in order, as a line.
std::vector<std::string> calls;

void note(std::string line) {
  calls.push_back(std::move(line));
}

class TestConsole : public RunConsole {
 public:
  void write(int handle, std::span<const uint8_t> bytes) override {
    note("console " + std::to_string(handle) + " " + std::string(bytes.begin(), bytes.end()));
  }
  void finish() override { note("console finish"); }
  int read_key() override { return end_of_input; }
  bool key_available() override { return true; }
};

class TestDevices : public RunDevices {
 public:
  std::map<std::string, std::string> env;
  bool top = true;
  bool printable = true;
  std::optional<std::string> trace_refusal, sound_refusal;
  bool kit_failed = false;

  void start(std::string_view program) override { note("start " + std::string(program)); }
  Outcome print(std::string_view text) override {
    note("print " + std::string(text));
    if (!printable) return failure("No space left on device");
    return ok();
  }
  std::string_view version() override { return "9.9"; }
  bool top_level() override { return top; }
  std::vector<std::string> environment() override {
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    return entries;
  }
  std::optional<std::string> variable(std::string_view name) override {
    auto found = env.find(std::string(name));
    if (found == env.end()) return std::nullopt;
    return found->second;
  }
  void say(std::string_view line) override { note("say " + std::string(line)); }
  void fail(std::string_view line) override {
    kit_failed = true;
    note("fail " + std::string(line));
  }
  void hint(std::string_view line) override { note("hint " + std::string(line)); }
  void report(std::string_view line) override { note("report " + std::string(line)); }
  bool failed() override { return kit_failed; }
  void play(const PlayReport& p) override {
    note("play " + std::string(p.file) + " on " + std::string(p.machine) + " word " +
         std::to_string(p.word) + " delay " + std::to_string(p.delay) + " speed " +
         std::to_string(static_cast<int>(p.speed)));
  }
  Result<bool> open_trace(Machine&, const std::string& file) override {
    if (trace_refusal) return failure(*trace_refusal);
    note("trace " + file);
    return false;
  }
  Result<std::unique_ptr<SoundSink>> open_sound_file(const std::string& file) override {
    if (sound_refusal) return failure(*sound_refusal);
    note("sound file " + file);
    return std::unique_ptr<SoundSink>();
  }
  Result<std::unique_ptr<SoundSink>> open_live_sound() override { return failure("none here"); }
  void no_sound_device() override { note("no sound device"); }
  Result<RunConsole*> open_console(Machine&) override {
    note("console");
    return &console;
  }
  Outcome open_screen(Machine&) override {
    note("screen");
    return ok();
  }
  void final_lines(Machine&) override { note("final lines"); }
  void booted(Machine&, const KitProgram&) override { note("booted"); }
  void boot_failed() override { note("boot failed"); }
  [[noreturn]] void end(Machine&, int status) override { throw Ended{status}; }

  TestConsole console;
};

// The programs the cases run.
int returns_seven(int, char*[]) {
  note("program");
  return 7;
}
int writes_its_arguments(int argc, char* argv[]) {
  std::string line;
  for (int i = 0; i < argc; ++i) line += std::string(i ? " " : "") + argv[i];
  dos::write(1, line.data(), static_cast<uint16_t>(line.size()));
  return 0;
}
int writes_its_machine(int argc, char* argv[]) {
  std::string line(machine().profile.name);
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  dos::write(1, line.data(), static_cast<uint16_t>(line.size()));
  return 0;
}
int reports_a_play(int, char*[]) {
  report_play("TT#1.$DT   ", 1732, 12, 1700);
  hint("a hint of the program's");
  return 0;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int (*program)(int, char*[]);
  int status;
  std::vector<std::string> calls;  // in this order
  bool top = true;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class KitRunCase : public ::testing::TestWithParam<Case> {};

TEST_P(KitRunCase, CallsTheHostInOrderAndEndsWithItsStatus) {
  const Case& c = GetParam();
  calls.clear();
  TestDevices devices;
  devices.env = c.env;
  devices.top = c.top;
  std::vector<std::string> args = c.args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = -1;
  {
    KitRun run;
    try {
      status = run_kit_program(devices, run, {c.program, "usage: test\n", false, "QUORBO_SOUND"},
                               static_cast<int>(args.size()), argv.data());
      note("returned");
    } catch (const Ended& e) {
      status = e.status;
      note("ended");
    }
  }
  set_report_sink({});
  set_play_report_sink({});
  set_hint_sink({});
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(calls, c.calls);
}

const std::string footer = help_footer();

INSTANTIATE_TEST_SUITE_P(
    Runs, KitRunCase,
    ::testing::Values(
        Case{"help",
             {"/usr/bin/spkplay", "--help"},
             {},
             returns_seven,
             0,
             {"print usage: test\n" + options_help("QUORBO_SOUND") + footer, "returned"}},
        Case{"help_after_options",
             {"spkplay", "--verbose", "-h", "x"},
             {},
             returns_seven,
             0,
             {"print usage: test\n" + options_help("QUORBO_SOUND") + footer, "returned"}},
        Case{"options_before_the_arguments_beat_the_variables",
             {"spkplay", "--machine=386", "-o", "o.wav", "x", "--machine=xt"},
             {{"QUORBO_MACHINE", "xt"}, {"QUORBO_SOUND", "none"}},
             writes_its_machine,
             0,
             {"start spkplay", "sound file o.wav", "console", "screen", "booted",
              "console 1 386 x --machine=xt", "console finish", "final lines", "ended"}},
        Case{"an_option_given_twice_the_last",
             {"spkplay", "--machine", "xt", "--machine=486"},
             {},
             writes_its_machine,
             0,
             {"start spkplay", "console", "screen", "booted", "console 1 486", "console finish",
              "final lines", "ended"}},
        Case{"a_name_after_the_end_of_the_options",
             {"spkplay", "--", "-x", "--help"},
             {},
             writes_its_arguments,
             0,
             {"start spkplay", "console", "screen", "booted", "console 1 spkplay -x --help",
              "console finish", "final lines", "ended"}},
        Case{"unknown_option",
             {"spkplay", "-x"},
             {},
             writes_its_arguments,
             2,
             {"start spkplay",
              "fail unknown option -x (try --help; -- before a name that begins with -)",
              "returned"}},
        Case{"bad_option_value_named_as_given",
             {"spkplay", "--clock=slow"},
             {{"QUORBO_CLOCK", "fast"}},
             writes_its_arguments,
             2,
             {"start spkplay", "fail --clock=slow: not a valid value (use realtime or fast)",
              "returned"}},
        Case{"version",
             {"/usr/bin/spkplay", "--version"},
             {},
             returns_seven,
             0,
             {"print spkplay (Quorbo kit) 9.9\n", "returned"}},
        Case{"help_among_other_arguments_is_the_programs",
             {"spkplay", "x", "--help"},
             {},
             writes_its_arguments,
             0,
             {"start spkplay", "console", "screen", "booted", "console 1 spkplay x --help",
              "console finish", "final lines", "ended"}},
        Case{"program_status",
             {"C:\\VELORIN.EXE"},
             {{"QUORBO_CLOCK", "fast"}},
             returns_seven,
             7,
             {"start VELORIN.EXE", "console", "screen", "booted", "program", "console finish",
              "final lines", "ended"}},
        Case{"bad_setting_before_anything_opens",
             {"spkplay"},
             {{"QUORBO_MACHINE", "at2"}},
             returns_seven,
             2,
             {"start spkplay",
              "fail QUORBO_MACHINE=at2: not a valid value (use xt, at, 386 or 486)", "returned"}},
        Case{"outputs_in_order",
             {"spkplay"},
             {{"QUORBO_TRACE", "t.txt"}, {"QUORBO_SOUND", "o.wav"}},
             returns_seven,
             7,
             {"start spkplay", "trace t.txt", "sound file o.wav", "console", "screen", "booted",
              "program", "console finish", "final lines", "ended"}},
        Case{
            "mistyped_setting_at_the_top",
            {"spkplay"},
            {{"QUORBO_MACHIN", "486"}},
            returns_seven,
            7,
            {"start spkplay", "console", "screen", "hint " + mistyped_setting_hint("QUORBO_MACHIN"),
             "booted", "program", "console finish", "final lines", "ended"}},
        Case{"mistyped_setting_in_a_child",
             {"spkplay"},
             {{"QUORBO_MACHIN", "486"}},
             returns_seven,
             7,
             {"start spkplay", "console", "screen", "booted", "program", "console finish",
              "final lines", "ended"},
             false},
        Case{"mistyped_before_a_bad_setting",
             {"spkplay"},
             {{"QUORBO_MACHIN", "486"}, {"QUORBO_VERBOSE", "2"}},
             returns_seven,
             2,
             {"start spkplay", "hint " + mistyped_setting_hint("QUORBO_MACHIN"),
              "fail QUORBO_VERBOSE=2: not a valid value (use 0 or 1)", "returned"}},
        Case{"report_only_when_verbose",
             {"spkplay"},
             {},
             reports_a_play,
             0,
             {"start spkplay", "console", "screen", "booted", "hint a hint of the program's",
              "console finish", "final lines", "ended"}},
        Case{"report_lines_and_facts",
             {"spkplay"},
             {{"QUORBO_VERBOSE", "1"}, {"QUORBO_MACHINE", "386"}},
             reports_a_play,
             0,
             {"start spkplay", "console", "screen", "booted",
              "report play TT#1.$DT on 386: word 1732, delay count 12, pass 1700 units: at the "
              "speed the word asks",
              "play TT#1.$DT on 386 word 1732 delay 12 speed 0", "hint a hint of the program's",
              "console finish", "final lines", "ended"}}),
    [](const ::testing::TestParamInfo<Case>& run) { return std::string(run.param.name); });

// A refused output: its setting named, the host told, the program never run.
TEST(KitRun, ARefusedOutputEndsTheRunBeforeTheProgram) {
  struct Refusal {
    const char* variable;
    const char* value;
    bool trace;
    const char* line;
  };
  for (const Refusal& r : {
           Refusal{"QUORBO_TRACE", "no/t.txt", true, "fail no such folder"},
           Refusal{"QUORBO_SOUND", "no/o.wav", false, "fail QUORBO_SOUND: no such folder"},
       }) {
    calls.clear();
    TestDevices devices;
    devices.env = {{r.variable, r.value}};
    (r.trace ? devices.trace_refusal : devices.sound_refusal) = "no such folder";
    std::string name = "spkplay";
    char* argv[] = {name.data(), nullptr};
    KitRun run;
    EXPECT_EQ(run_kit_program(devices, run, {returns_seven, "", false, ""}, 1, argv),
              kit_failure_status);
    EXPECT_EQ(calls, (std::vector<std::string>{"start spkplay", r.line, "boot failed"}))
        << r.variable;
  }
}

// A kit failure met while the program ran decides the status over the
// program's own.
TEST(KitRun, AKitFailureDuringTheRunEndsItWithTheKitsStatus) {
  for (bool failed : {false, true}) {
    calls.clear();
    TestDevices devices;
    devices.kit_failed = failed;
    std::string name = "spkplay";
    char* argv[] = {name.data(), nullptr};
    KitRun run;
    int status = -1;
    try {
      run_kit_program(devices, run, {returns_seven, "", false, ""}, 1, argv);
    } catch (const Ended& e) {
      status = e.status;
    }
    EXPECT_EQ(status, failed ? kit_failure_status : 7);
  }
}

// Help into an output that cannot take it: said, and the kit's status.
TEST(KitRun, HelpThatCannotBeWrittenIsSaid) {
  calls.clear();
  TestDevices devices;
  devices.printable = false;
  std::string name = "spkplay", help = "--help";
  char* argv[] = {name.data(), help.data(), nullptr};
  KitRun run;
  EXPECT_EQ(run_kit_program(devices, run, {returns_seven, "usage\n", false, ""}, 2, argv),
            kit_failure_status);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "print usage\n" + options_help("") + help_footer(), "start spkplay",
                       "fail cannot write standard output: No space left on device"}));
}

// The options alone: what each gives, where the program's arguments begin,
// and the one line for a bad one.
TEST(CommandLine, OptionsAndTheirErrors) {
  struct Line {
    std::vector<std::string> args;
    const char* output;
    std::string settings;  // "VARIABLE=value ..." or the error
    size_t first_argument;
  };
  const Line lines[] = {
      {{"p", "--verbose", "--verbose=0", "x"}, "", "QUORBO_VERBOSE=1 QUORBO_VERBOSE=0", 3},
      {{"p", "--trace", "-", "-"}, "", "QUORBO_TRACE=-", 3},
      {{"p", "-", "--machine=xt"}, "", "", 1},
      {{"p", "-o", "pic.png"}, "QUORBO_VIDEO", "QUORBO_VIDEO=pic.png", 3},
      {{"p", "-o", "pic.gif"},
       "QUORBO_VIDEO",
       "-o pic.gif: not a valid value (use auto, window, terminal, none or a .png file (a %d in "
       "its name numbers the frames), or - for standard output)",
       0},
      {{"p", "-o", "x.wav"}, "", "-o: the program writes no output of its own (try --help)", 0},
      {{"p", "--sound"},
       "",
       "--sound needs a value (use auto, live, none or a sound file such as out.wav, or - for "
       "standard output)",
       0},
      {{"p", "--machine=AT"}, "", "--machine=AT: not a valid value (use xt, at, 386 or 486)", 0},
      {{"p", "--QUORBO_MACHINE=at"},
       "",
       "unknown option --QUORBO_MACHINE (try --help; -- before a name that begins with -)",
       0},
  };
  for (const Line& l : lines) {
    std::vector<std::string> args = l.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Result<CommandLine> line = read_command_line(argv, l.output);
    std::string got;
    if (line) {
      for (const auto& [variable, value] : line->settings)
        got += (got.empty() ? "" : " ") + variable + "=" + value;
      EXPECT_EQ(line->first_argument, l.first_argument) << l.args[1];
    } else {
      got = line.error();
    }
    EXPECT_EQ(got, l.settings) << l.args[1];
  }
}

TEST(KitRun, TheProgramsByNameLetterCaseAside) {
  struct Name {
    const char* name;
    int number;  // -1: none
  };
  for (const Name& n :
       {Name{"spkplay", 0}, Name{"QUORBO$", 0}, Name{"quorbo$", 0}, Name{"Velorin", 1},
        Name{"PIXSHAU", 2}, Name{"mksample", -1}, Name{"SPKPLAY.EXE", -1}, Name{"", -1}}) {
    const KitProgramName* found = find_kit_program(n.name);
    EXPECT_EQ(found ? found->number : -1, n.number) << n.name;
  }
}

}  // namespace
}  // namespace pc
