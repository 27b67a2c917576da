#include "pc/linux/run/boot.h"

#include <signal.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "pc/base/frame_name.h"
#include "pc/linux/process/child_process.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/linux/run/linux_host.h"
#include "pc/linux/run/standard_descriptors.h"
#include "pc/linux/sound/sound_file.h"
#include "pc/linux/sound/sound_probe.h"
#include "pc/linux/terminal/terminal_restore.h"
#include "pc/posix/run_files.h"
#include "pc/posix/run_outputs.h"
#include "pc/posix/temporary_files.h"
#include "pc/program/report.h"
#include "pc/services/run_hints.h"

namespace pc::linux_host {
namespace {

// The trace: a file replaced at the end, or a device or FIFO written straight
// (QUORBO_TRACE=/dev/stderr), which then is the whole run's, children's too.
Outcome open_trace(const Settings& settings, Boot& b) {
  Machine& m = *b.machine;
  PC_TRY(b.trace_file,
         posix::OutputFile::open(settings.trace_file, posix::OutputFile::Options::stream()),
         "QUORBO_TRACE: cannot write trace file " + settings.trace_file + ": ");
  posix::OutputFile* out = b.trace_file.get();
  m.set_trace(std::make_unique<Trace>(
      [out](std::string_view lines) { return out->write(lines.data(), lines.size()).ok(); }));
  // An empty trace is a result too: no port was touched.
  m.at_termination([out] {
    if (Outcome done = out->commit(); !done)
      kit_fail("cannot write trace file " + out->path() + ": " + done.error());
  });
  if (out->is_stream()) {
    pass_to_children("QUORBO_TRACE", out->descriptor());
    // The child's lines follow what this process has buffered.
    before_each_child([&m, out] {
      if (m.trace()) m.trace()->flush();
      (void)out->flush();
    });
  } else {
    m.dos.number_for_children("QUORBO_TRACE", settings.trace_file);
  }
  return ok();
}

// Each child writes its own output, numbered beside the parent's. Standard
// output carries the parent's alone: there the children write none, rather
// than their data mixing into the parent's.
void number_outputs_for_children(const char* variable, const std::string& file, Machine& m) {
  if (file == standard_output_name)
    set_for_children(variable, "none");
  else
    m.dos.number_for_children(variable, file);
}

// The sound device opens when a program first moves the speaker, so one that
// never sounds neither waits for the device nor is paced by it, nor hears of
// its absence. It is probed once for the whole run: a parent that found none
// tells its children. The probe may have begun at the start (sound_probe.h);
// its answer acts here.
void open_live_on_first_use(Boot& b) {
  Machine& m = *b.machine;
  m.speaker.on_first_use([&b, &m] {
    bool required = m.settings.sound == Settings::Output::live;
    Result<std::unique_ptr<SoundSink>> live = take_live_sound();
    if (!live) {
      if (required) {
        kit_fail("QUORBO_SOUND=live: no sound device (" + live.error() + ")");
        end_program(kit_failure_status);
      }
      note_no_sound_device();
      return;
    }
    b.sound = live.take();
    m.speaker.set_render_period(5 * ps_per_ms);
    m.speaker.set_sink(b.sound.get());
    if (m.settings.pacing == Settings::Pacing::automatic) m.pacer.set_realtime(true);
  });
}

}  // namespace

// The running program's file by the name it was started under (a shell
// gives the one it found in PATH), made absolute; /proc's link for one
// started through a descriptor. The first look into /proc costs a process
// as much as the rest of its boot.
std::string running_program_path() {
  auto started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  std::string_view name = started ? started : "";
  bool through_descriptor = name.starts_with("/dev/fd/") || name.starts_with("/proc/");
  if (!name.empty() && !through_descriptor) {
    if (name[0] == '/') return std::string(name);
    if (char* here = getcwd(nullptr, 0)) {
      std::string path = std::string(here) + "/" + std::string(name);
      std::free(here);
      return path;
    }
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

Outcome boot(const Settings& settings, Boot& b) {
  PC_CHECK(posix::refuse_outputs_on_one_file(settings));
  b.machine = std::make_unique<Machine>(settings);
  Machine& m = *b.machine;

  if (!settings.trace_file.empty()) PC_CHECK(open_trace(settings, b));

  m.speaker.set_render_period(50 * ps_per_ms);
  if (settings.sound == Settings::Output::file) {
    PC_TRY(b.sound, open_sound_file(settings.sound_file), "QUORBO_SOUND: ");
    m.speaker.set_sink(b.sound.get());
    number_outputs_for_children("QUORBO_SOUND", settings.sound_file, m);
  } else if (settings.sound != Settings::Output::none) {
    open_live_on_first_use(b);
  }

  if (settings.video == Settings::Video::png)
    number_outputs_for_children("QUORBO_VIDEO", settings.video_file, m);

  b.console = std::make_unique<TextConsole>(m);
  TextConsole* console = b.console.get();
  m.dos.set_standard_output(
      [console](int handle, std::span<const uint8_t> bytes) { console->write(handle, bytes); });
  m.dos.set_key_input(console);
  m.at_termination([console] { console->finish(); });

  // In a window the text screen is shown live, once the program writes to it.
  if (settings.video == Settings::Video::window) {
    PC_TRY(b.text_window, TextWindow::open(m, window_title()), "QUORBO_VIDEO: ");
    m.at_termination([&b, &m] {
      if (!m.vga.graphics_mode()) b.text_window->finish();
    });
  }

  // A picture output asked for by name is opened now, so that a bad one is
  // reported before the program runs; the automatic choice is made only if
  // the program leaves a picture on the screen.
  if (settings.video != Settings::Video::automatic && settings.video != Settings::Video::none) {
    PC_TRY(b.picture, open_picture_output(settings), "QUORBO_VIDEO: ");
  }
  // A program that never touched the screen (the player under VELORIN)
  // leaves no picture. Text mode goes to a PNG file when one is named; in the
  // terminal the mirror shows it.
  uint64_t untouched = m.vga.text_version();
  auto touched = [&m, untouched] {
    return m.vga.graphics_mode() || m.vga.text_version() != untouched;
  };
  bool text_pictures = settings.video == Settings::Video::png;
  if (text_pictures && FrameName::parse(settings.video_file)->numbered()) {
    m.dos.on_key_wait([&b, &m, touched] {
      if (b.picture && touched()) b.picture->show_rows(m.vga.picture_rows());
    });
  }
  m.at_termination([&b, &m, touched, text_pictures] {
    if (!touched() || (!m.vga.graphics_mode() && !text_pictures)) return;
    if (!b.picture && m.settings.video == Settings::Video::automatic) {
      if (Result<std::unique_ptr<PictureOutput>> picture = open_picture_output(m.settings))
        b.picture = picture.take();
      // Neither a window nor a terminal: said, as the missing sound device is.
      if (!b.picture)
        kit_say(
            "no window or terminal to show the picture in, so it is not shown; "
            "QUORBO_VIDEO=out.png writes it into a file instead");
    }
    if (!b.picture) return;
    b.picture->show_rows(m.vga.picture_rows());
    b.picture->finish();
  });
  // Held lines come out once the terminal is itself again.
  m.at_termination([console] {
    restore_terminal_now();
    release_kit_messages(console->cursor_mid_line());
  });
  m.end_process = [](int code) { std::exit(kit_exit_status(code)); };
  if (settings.verbose) set_report_sink([](std::string_view line) { kit_say(line); });
  set_hint_sink([](std::string_view line) { kit_say(line); });

  std::string program_path = running_program_path();
  if (!program_path.empty()) {
    m.dos.set_program_path(program_path);
    // The program itself is one of the run's files.
    posix::note_run_file(program_path);
  }

  m.pacer.set_realtime(settings.pacing == Settings::Pacing::realtime);
  return ok();
}

namespace {

// The text of --help or --version; a standard output that cannot take it
// (a full disk, a closed pipe) is one line and status 2.
int print_text(const std::string& name, const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  int err = errno ? errno : EIO;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", name.c_str(), std::strerror(err));
  return kit_failure_status;
}

int run_steps(int argc, char* argv[], int (*program)(int, char*[]), const char* help, bool sounds) {
  // Before anything is opened: no file of the run may become standard output.
  hold_standard_descriptors();
  std::string name = argc > 0 ? argv[0] : "quorbo";
  name = name.substr(name.find_last_of('/') + 1);
  if (argc == 2 && std::string_view(argv[1]) == "--help")
    return print_text(name, std::string(help) +
                                "\nThe emulated PC is set up from QUORBO_* variables in the "
                                "environment; see quorbo(7).\n");
  if (argc == 2 && std::string_view(argv[1]) == "--version")
    return print_text(name, name + " (Quorbo kit) " + QUORBO_VERSION + "\n");
  install_linux_host();
  start_kit_messages(name);
  // Signals end the run cleanly: their handlers come with the first thing
  // they must undo (the terminal changed, a player started, a temporary file
  // named, the kit's lines held). Before that, and for a file of no name,
  // the default way out leaves nothing behind.
  // A mistyped setting would be ignored without a word; a child's
  // environment is its parent's, told of once. Said with the kit's other
  // lines: held while the screen has the terminal, so none is drawn over.
  std::vector<std::string> mistyped;
  if (kit_top_level())
    for (char** e = environment(); e && *e; ++e) {
      std::string_view entry(*e);
      std::string line = mistyped_setting_hint(entry.substr(0, entry.find('=')));
      if (!line.empty()) mistyped.push_back(std::move(line));
    }
  auto say_mistyped = [&mistyped] {
    for (const std::string& line : mistyped) kit_say(line);
  };
  Result<Settings> s = read_settings(process_environment);
  if (!s) {
    say_mistyped();
    kit_fail(s.error());
    return kit_failure_status;
  }
  static Boot b;  // lives until the process ends, past the termination path
  if (Outcome booted = boot(*s, b); !booted) {
    say_mistyped();
    kit_fail(booted.error());
    // The console may already hold the kit's lines for its terminal: the
    // program never runs, so they are said now.
    release_kit_messages(false);
    return kit_failure_status;
  }
  say_mistyped();
  Settings::Output sound = s->sound;
  if (sounds && (sound == Settings::Output::automatic || sound == Settings::Output::live))
    start_sound_probe();
  end_program(program(argc, argv));
}

// Memory ran out (the emulated PC's own memory is taken at its start): the
// run ends as a fatal signal ends it, its unfinished files removed, its
// child ended and the terminal restored, but with one line and status 2.
[[noreturn]] void end_out_of_memory() {
  end_child_on_signal(SIGTERM);
  posix::remove_temporary_files();
  restore_terminal_now();
  release_kit_messages(false);
  kit_fail("out of memory");
  std::_Exit(kit_failure_status);
}

}  // namespace

int run(int argc, char* argv[], int (*program)(int, char*[]), const char* help, bool sounds) {
  try {
    return run_steps(argc, argv, program, help, sounds);
  } catch (const std::bad_alloc&) {
    end_out_of_memory();
  }
}

}  // namespace pc::linux_host
