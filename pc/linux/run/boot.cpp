#include "pc/linux/run/boot.h"

#include <signal.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "pc/base/frame_name.h"
#include "pc/base/zeroed_bytes.h"
#include "pc/linux/console/text_console.h"
#include "pc/linux/console/text_window.h"
#include "pc/linux/picture/picture_out.h"
#include "pc/linux/process/child_process.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/linux/run/linux_host.h"
#include "pc/linux/run/standard_descriptors.h"
#include "pc/linux/sound/sound_file.h"
#include "pc/linux/sound/sound_probe.h"
#include "pc/linux/terminal/terminal_restore.h"
#include "pc/posix/output_file.h"
#include "pc/posix/run_files.h"
#include "pc/posix/run_outputs.h"
#include "pc/posix/temporary_files.h"
#include "pc/services/run_hints.h"

namespace pc::linux_host {

namespace {

// The path without its "." steps and doubled slashes ("/a/./b" and "/a//b"
// are "/a/b"): the same file. ".." steps stay, since a link before one
// would make dropping it name another file.
std::string without_dot_steps(std::string_view path) {
  std::string plain;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    if (!step.empty() && step != ".") (plain += '/') += step;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return plain;
}

}  // namespace

// The first look into /proc costs a process as much as the rest of its
// boot: only for a program started through a descriptor.
std::string running_program_path() {
  auto started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  std::string_view name = started ? started : "";
  bool through_descriptor = name.starts_with("/dev/fd/") || name.starts_with("/proc/");
  if (!name.empty() && !through_descriptor) {
    if (name[0] == '/') return without_dot_steps(name);
    if (char* here = getcwd(nullptr, 0)) {
      std::string path = std::string(here) + "/" + std::string(name);
      std::free(here);
      return without_dot_steps(path);
    }
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

namespace {

class LinuxRun : public RunDevices {
 public:
  void start(std::string_view program) override {
    install_linux_host();
    start_kit_messages(std::string(program));
  }
  // A standard output that cannot take the text (a full disk, a closed
  // pipe) is said.
  Outcome print(std::string_view text) override {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
      return ok();
    return failure(std::strerror(errno ? errno : EIO));
  }
  std::string_view version() override { return QUORBO_VERSION; }
  bool top_level() override { return kit_top_level(); }
  std::vector<std::string> environment() override { return linux_host().environment(); }
  std::optional<std::string> variable(std::string_view name) override {
    return process_environment(name);
  }

  void say(std::string_view line) override { kit_say(line); }
  void fail(std::string_view line) override { kit_fail(line); }
  void hint(std::string_view line) override { kit_say(line); }
  void report(std::string_view line) override { kit_say(line); }
  bool failed() override { return kit_failed(); }

  // A file replaced at the end, or a device or FIFO written straight
  // (QUORBO_TRACE=/dev/stderr), which then is the whole run's, children's
  // too.
  Outcome check_outputs(const Settings& settings) override {
    return posix::refuse_outputs_on_one_file(settings);
  }

  Result<bool> open_trace(Machine& m, const std::string& file) override {
    PC_TRY(trace_file_, posix::OutputFile::open(file, posix::OutputFile::Options::stream()),
           "QUORBO_TRACE: cannot write trace file " + file + ": ");
    posix::OutputFile* out = trace_file_.get();
    m.set_trace(std::make_unique<Trace>(
        [out](std::string_view lines) { return out->write(lines.data(), lines.size()).ok(); }));
    // An empty trace is a result too: no port was touched.
    m.at_termination([out] {
      if (Outcome done = out->commit(); !done)
        kit_fail("cannot write trace file " + out->path() + ": " + done.error());
    });
    if (!out->is_stream()) return false;
    pass_to_children("QUORBO_TRACE", out->descriptor());
    // The child's lines follow what this process has buffered.
    before_each_child([&m, out] {
      if (m.trace()) m.trace()->flush();
      (void)out->flush();
    });
    return true;
  }

  Result<std::unique_ptr<SoundSink>> open_sound_file(const std::string& file) override {
    return linux_host::open_sound_file(file);
  }
  // The device is probed once for the whole run: a parent that found none
  // tells its children. The probe may have begun at the start
  // (sound_probe.h); its answer acts here.
  Result<std::unique_ptr<SoundSink>> open_live_sound() override { return take_live_sound(); }
  void no_sound_device() override { note_no_sound_device(); }

  Result<RunConsole*> open_console(Machine& m) override {
    console_ = std::make_unique<TextConsole>(m);
    return console_.get();
  }
  Outcome open_screen(Machine& m) override {
    PC_CHECK(open_text_window(m));
    PC_CHECK(open_picture(m));
    return ok();
  }
  void final_lines(Machine&) override {
    // Held lines come out once the terminal is itself again.
    restore_terminal_now();
    release_kit_messages(console_->cursor_mid_line());
  }

  void booted(Machine& m, const KitProgram& program) override {
    std::string program_path = running_program_path();
    if (!program_path.empty()) {
      m.dos.set_program_path(program_path);
      // The program itself is one of the run's files.
      posix::note_run_file(program_path);
    }
    Settings::Output sound = m.settings.sound;
    if (program.sounds && (sound == Settings::Output::automatic || sound == Settings::Output::live))
      start_sound_probe();
  }
  // The console may already hold the kit's lines for its terminal: the
  // program never runs, so they are said now.
  void boot_failed() override { release_kit_messages(false); }
  // The machine's memory goes with the process (zeroed_bytes.h).
  [[noreturn]] void end(Machine&, int status) override {
    leave_zeroed_bytes_to_exit();
    std::exit(status);
  }

 private:
  // In a window the text screen is shown live, once the program writes to it.
  Outcome open_text_window(Machine& m) {
    if (m.settings.video != Settings::Video::window) return ok();
    PC_TRY(text_window_, TextWindow::open(m, window_title()), "QUORBO_VIDEO: ");
    m.at_termination([this, &m] {
      if (!m.vga.graphics_mode()) text_window_->finish();
    });
    return ok();
  }

  // A picture output asked for by name is opened now, so that a bad one is
  // reported before the program runs; the automatic choice is made only if
  // the program leaves a picture on the screen. A program that never
  // touched the screen (the player under VELORIN) leaves no picture. Text
  // mode goes to a PNG file when one is named; in the terminal the mirror
  // shows it.
  Outcome open_picture(Machine& m) {
    const Settings& settings = m.settings;
    // A started program's picture file is its parent's, numbered: opened
    // only once the program has a picture to write (the player never has),
    // so that a file in the way fails only a program that would write it.
    picture_later_ = !kit_top_level() && settings.video == Settings::Video::png;
    if (settings.video != Settings::Video::automatic && settings.video != Settings::Video::none &&
        !picture_later_) {
      PC_TRY(picture_, open_picture_output(settings), "QUORBO_VIDEO: ");
    }
    uint64_t untouched = m.vga.text_version();
    auto touched = [&m, untouched] {
      return m.vga.graphics_mode() || m.vga.text_version() != untouched;
    };
    bool text_pictures = settings.video == Settings::Video::png;
    if (text_pictures && FrameName::parse(settings.video_file)->numbered()) {
      m.dos.on_key_wait([this, &m, touched] {
        if (touched() && picture_now(m)) picture_->show_rows(m.vga.picture_rows());
      });
    }
    m.at_termination([this, &m, touched, text_pictures] {
      if (!touched() || (!m.vga.graphics_mode() && !text_pictures)) return;
      show_last_picture(m);
    });
    return ok();
  }

  // The picture output, opened now if it was left for the first picture;
  // false when there is none.
  bool picture_now(Machine& m) {
    if (!picture_ && picture_later_) {
      picture_later_ = false;
      Result<std::unique_ptr<PictureOutput>> picture = open_picture_output(m.settings);
      if (picture)
        picture_ = picture.take();
      else
        kit_fail("QUORBO_VIDEO: " + picture.error());
    }
    return picture_ != nullptr;
  }

  void show_last_picture(Machine& m) {
    picture_now(m);
    if (!picture_ && m.settings.video == Settings::Video::automatic) {
      if (Result<std::unique_ptr<PictureOutput>> picture = open_picture_output(m.settings))
        picture_ = picture.take();
      // Neither a window nor a terminal: said, as the missing sound device is.
      if (!picture_)
        kit_say(
            "no window or terminal to show the picture in, so it is not shown; "
            "QUORBO_VIDEO=out.png writes it into a file instead");
    }
    if (!picture_) return;
    picture_->show_rows(m.vga.picture_rows());
    picture_->finish();
  }

  // Declared in the order they are to be destroyed in, last first: the
  // trace's file outlives the machine's trace, the machine the devices
  // that draw it.
  std::unique_ptr<posix::OutputFile> trace_file_;

 public:
  KitRun kit;

 private:
  std::unique_ptr<TextConsole> console_;
  std::unique_ptr<PictureOutput> picture_;
  bool picture_later_ = false;               // a started program's picture file, not opened yet
  std::unique_ptr<TextWindow> text_window_;  // QUORBO_VIDEO=window: the text screen
};

int run_steps(int argc, char* argv[], const KitProgram& program) {
  // Before anything is opened: no file of the run may become standard output.
  hold_standard_descriptors();
  // The host is made first so that it is destroyed last, at exit: the
  // machine's DOS closes its files through it.
  linux_host();
  static LinuxRun devices;  // lives until the process ends, past the termination path
  return run_kit_program(devices, devices.kit, program, argc, argv);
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

int run(int argc, char* argv[], const KitProgram& program) {
  try {
    return run_steps(argc, argv, program);
  } catch (const std::bad_alloc&) {
    end_out_of_memory();
  }
}

}  // namespace pc::linux_host
