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
#include "pc/machine/kit_run.h"
#include "pc/machine/machine.h"
#include "pc/posix/output_file.h"
#include "pc/posix/run_outputs.h"
#include "pc/posix/temporary_files.h"
#include "pc/posix/wav_file.h"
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
extern const bool spkplay_sounds;
extern const bool velorin_sounds;
extern const bool pixshau_sounds;
extern const char spkplay_output[];
extern const char velorin_output[];
extern const char pixshau_output[];

namespace pc::web {
namespace {

// Each program of kit_programs by its number.
const KitProgram programs[] = {
    {spkplay_main, spkplay_help, spkplay_sounds, spkplay_output},
    {velorin_main, velorin_help, velorin_sounds, velorin_output},
    {pixshau_main, pixshau_help, pixshau_sounds, pixshau_output},
};

bool wav_name(std::string_view name) {
  return ends_with_ignoring_case(name, ".wav");
}

// The page's environment for the run.
std::optional<std::string> lookup(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& entry : env)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

// The instance ends without its destructors: an output file not put in
// place by then is removed, as on Linux the process's end removes it.
void drop_unfinished_outputs() {
  posix::remove_temporary_files();
}

// A failure of an output written at the end, said as the run's own.
void fail_line(std::string_view line);

class WebRun : public RunDevices {
 public:
  void start(std::string_view program) override {
    program_name_ = std::string(program);
    env_ = page_strings(1);
  }
  Outcome print(std::string_view text) override {
    quorbo_output(1, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return ok();
  }
  std::string_view version() override { return QUORBO_VERSION; }
  bool top_level() override { return quorbo_top_level() != 0; }
  std::vector<std::string> environment() override { return env_; }
  std::optional<std::string> variable(std::string_view name) override { return lookup(env_, name); }

  void say(std::string_view line) override { kit_line(1, line); }
  void fail(std::string_view line) override { kit_line(2, line); }
  void hint(std::string_view line) override { kit_line(3, line); }
  void report(std::string_view line) override { kit_line(0, line); }
  bool failed() override { return quorbo_kit_failed() != 0; }
  void play(const PlayReport& play) override {
    std::string file(play.file), machine(play.machine);
    quorbo_play_report(file.c_str(), machine.c_str(), play.word, play.delay, play.pass_units,
                       static_cast<int>(play.speed), play.times);
  }

  // The sound as the settings or the page ask: a QUORBO_SOUND of the run's
  // own environment decides over the page's choice, which keeps a captured
  // sound without a file name.
  void adjust(Settings& s, const Environment& given) override {
    if (given("QUORBO_SOUND")) return;
    int mode = quorbo_sound_mode();
    s.sound = mode == 0   ? Settings::Output::none
              : mode == 2 ? Settings::Output::file
                          : Settings::Output::automatic;
    s.sound_file.clear();
  }
  // A trace file is the page's to write into the folder, each child's its
  // own; a device (/dev/stderr) is the run's trace as the page gives it.
  Outcome check_outputs(const Settings& settings) override {
    return posix::refuse_outputs_on_one_file(settings);
  }
  // A trace file goes into the folder through the kit's writer, as on
  // Linux; a device (/dev/stderr) is the run's trace as the page gives it.
  Result<bool> open_trace(Machine& m, const std::string& file) override {
    bool device = file.starts_with("/dev/");
    if (!file.empty() && !device) {
      PC_TRY(trace_file_, posix::OutputFile::open(file),
             "QUORBO_TRACE: cannot write trace file " + file + ": ");
      // An empty trace is a result too: no port was touched.
      m.at_termination([this] {
        if (Outcome done = trace_file_->commit(); !done)
          kit_line(2, "cannot write trace file " + trace_file_->path() + ": " + done.error());
      });
    }
    m.set_trace(std::make_unique<Trace>([this](std::string_view lines) {
      quorbo_trace_lines(lines.data(), lines.size());
      return !trace_file_ || trace_file_->write(lines.data(), lines.size()).ok();
    }));
    return device;
  }
  bool trace_wanted() override { return quorbo_trace_wanted() != 0; }
  Result<std::unique_ptr<SoundSink>> open_sound_file(const std::string& file) override {
    if (!file.empty() && !wav_name(file))
      return failure("cannot write sound file " + file +
                     ": the browser writes WAV files only (use .wav)");
    // The page keeps the samples; a file the settings name goes into the
    // folder through the kit's writer, as on Linux.
    if (file.empty()) return make_captured_sound();
    PC_TRY(std::unique_ptr<posix::OutputFile> out, posix::OutputFile::open(file),
           "cannot write sound file " + file + ": ");
    return make_captured_sound(posix::make_wav_file(std::move(out), fail_line));
  }
  Result<std::unique_ptr<SoundSink>> open_live_sound() override { return web::open_live_sound(); }
  // The page knows why: no sound device, an insecure page, no worklets.
  void no_sound_device() override {
    kit_line(1, "no sound (" + page_strings(4).at(0) + "), so nothing is heard");
  }

  Result<RunConsole*> open_console(Machine& m) override {
    const std::string* keys = nullptr;
    if (quorbo_keys_scripted()) {
      size_t size = quorbo_strings_size(2);
      keys_.resize(size);
      if (size) quorbo_strings_copy(2, reinterpret_cast<uint8_t*>(keys_.data()));
      keys = &keys_;
    }
    console_ = std::make_unique<WebConsole>(m, keys, quorbo_console_on_screen() != 0);
    return console_.get();
  }
  // QUORBO_VIDEO=FILE.png: the picture the program leaves on the screen, and
  // with a numbered name one at every key wait, written into the folder as
  // on Linux; a screen the program never touched (the player under VELORIN)
  // leaves no file.
  Outcome open_screen(Machine& m) override {
    if (m.settings.video != Settings::Video::png) return ok();
    std::optional<FrameName> name = FrameName::parse(m.settings.video_file);
    if (!name) return ok();
    picture_ = std::make_unique<WebPictureFile>(*name);
    PC_CHECK(picture_->open_first(), "QUORBO_VIDEO: ");
    uint64_t untouched = m.vga.text_version();
    auto write = [this, &m, untouched] {
      if (!m.vga.graphics_mode() && m.vga.text_version() == untouched) return;
      std::string failed = picture_->write(m.vga.picture_rows());
      if (!failed.empty()) kit_line(2, failed);
    };
    if (picture_->numbered()) m.dos.on_key_wait(write);
    m.at_termination(write);
    return ok();
  }
  // The page shows what the run reported, whatever QUORBO_VERBOSE says.
  bool reports(const Settings&) override { return true; }
  void booted(Machine& m, const KitProgram&) override {
    std::vector<std::string> path = page_strings(3);
    if (!path.empty()) m.dos.set_program_path(path[0]);
  }
  [[noreturn]] void end(Machine& m, int status) override {
    drop_unfinished_outputs();
    Frame f = m.vga.render();
    quorbo_exit(status, rgba_pixels(f), f.width, f.height, f.pixel_aspect);
  }

  WebConsole* console() { return console_.get(); }

  KitRun kit;

 private:
  void kit_line(int kind, std::string_view line) {
    std::string text = program_name_ + ": " + std::string(line);
    quorbo_kit_line(kind, text.c_str());
  }

  std::string program_name_;
  std::vector<std::string> env_;
  std::string keys_;
  std::unique_ptr<WebConsole> console_;
  std::unique_ptr<WebPictureFile> picture_;
  std::unique_ptr<posix::OutputFile> trace_file_;  // outlives the machine's trace
};

// What the run owns; it lives until the instance is dropped.
WebRun& run() {
  static WebRun r;
  return r;
}

void fail_line(std::string_view line) {
  run().fail(line);
}

[[noreturn]] void end_without_machine(int status) {
  drop_unfinished_outputs();
  quorbo_exit(status, nullptr, 0, 0, 1.0);
}

}  // namespace
}  // namespace pc::web

// The screen once more while the program waits for a key, `waited_ms` into
// the wait, should its blinking have moved on (the program's stack stays as
// it is). The VGA gives the phase; the page only asks often enough.
extern "C" EMSCRIPTEN_KEEPALIVE void quorbo_redraw(double waited_ms) {
  pc::web::WebRun& r = pc::web::run();
  if (r.console() && waited_ms > 0)
    r.console()->redraw_waited(static_cast<uint64_t>(waited_ms * 1e6));
}

// The text screen as it stands, as UTF-8 lines (code page 437 as the text
// mode shows it), for the page's text of the screen: each row without its
// trailing blanks, the blank rows at the end left out; empty in a graphics
// mode or before the machine is up. Valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* quorbo_screen_text() {
  static std::string text;
  text.clear();
  pc::web::WebRun& r = pc::web::run();
  if (!r.kit.machine) return text.c_str();
  const pc::Vga& vga = r.kit.machine->vga;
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

// Runs the kit's program `name` (a name of kit_programs) with the run's
// arguments and environment; it ends through quorbo_exit, never by
// returning.
extern "C" EMSCRIPTEN_KEEPALIVE void quorbo_main(const char* name) {
  using namespace pc::web;
  const pc::KitProgramName* program = pc::find_kit_program(name ? name : "");
  if (!program) end_without_machine(127);
  install_web_host();

  static std::vector<std::string> args = page_strings(0);
  if (args.empty()) args.emplace_back("quorbo");
  static std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  end_without_machine(pc::run_kit_program(run(), run().kit, programs[program->number],
                                          static_cast<int>(args.size()), argv.data()));
}
