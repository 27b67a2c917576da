#include "pc/linux/console/text_console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/base/cp437.h"
#include "pc/bios/console_screen.h"
#include "pc/linux/process/child_process.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/linux/run/wall_clock.h"
#include "pc/linux/sound/sound_probe.h"
#include "pc/linux/terminal/terminal_keys.h"
#include "pc/linux/terminal/terminal_lines.h"
#include "pc/linux/terminal/terminal_screen.h"
#include "pc/linux/terminal/terminal_write.h"

namespace pc::linux_host {
namespace {

// Console bytes for a terminal, as the screen shows them: the bytes the
// BIOS teletype acts on (bell, backspace, line feed, carriage return) and
// the tab the console driver expands stay; every other control byte is its
// code page 437 glyph, so that none of them starts a sequence the terminal
// acts on.
std::string as_terminal_shows(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (uint8_t byte : bytes) {
    bool acted_on = byte == '\a' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\r';
    if ((byte < 0x20 && !acted_on) || byte == 0x7F)
      text += cp437_to_utf8(byte);
    else
      text += static_cast<char>(byte);
  }
  return text;
}

}  // namespace

TextConsole::TextConsole(Machine& machine) : machine_(machine), stdout_terminal_(isatty(1)) {
  if (stdout_terminal_) {
    screen_fd_ = 1;
  } else {
    screen_fd_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    own_screen_fd_ = screen_fd_ >= 0;
  }
  // The kit's own lines wait while this terminal may show the screen.
  if (screen_fd_ >= 0) hold_kit_messages_for(screen_fd_);
  own_version_ = machine_.vga.text_version();
  machine_.clock.add_listener(this);
  machine_.clock.reschedule(this, machine_.clock.now() + refresh_period);
}

TextConsole::~TextConsole() {
  if (keys_ && keys_->is_terminal()) watch_while_child_runs(-1, nullptr);
  machine_.clock.remove_listener(this);
  if (own_screen_fd_) ::close(screen_fd_);
}

TerminalKeys& TextConsole::keys() {
  if (!keys_) {
    keys_ = std::make_unique<TerminalKeys>(0);
    // A play must not hold up the terminal's suspend and quit keys.
    if (keys_->is_terminal()) watch_while_child_runs(0, [this] { keys_->take_signal_keys(); });
  }
  return *keys_;
}

// A program that writes to the screen itself (a cursor set, a character
// written through the BIOS) has taken the screen: from now on it is mirrored.
void TextConsole::activate_if_used() {
  if (mirroring() || screen_fd_ < 0 || machine_.vga.text_version() == own_version_) return;
  if (machine_.vga.graphics_mode()) return;  // pictures have outputs of their own
  if (in_window()) return;                   // the window shows the screen
  install_signal_handlers();
  // A terminal that says it has them gets the DAC's own colours.
  const char* colorterm = std::getenv("COLORTERM");
  true_colours_ = colorterm && (std::string_view(colorterm) == "truecolor" ||
                                std::string_view(colorterm) == "24bit");
  bool plain_lines = takes_no_escape_sequences(std::getenv("TERM"));
  // No sound device, known before a sounding program's screen takes the
  // terminal, and no rows below the screen to say so while it plays: said
  // now, while it can still be read.
  std::optional<std::pair<int, int>> size = terminal_size();
  bool room_below = !plain_lines && size && size->second > machine_.vga.text_rows();
  if (machine_.settings.sound == Settings::Output::automatic && sound_device_answer() == false &&
      !room_below && say_no_sound_device_now())
    scroll_said_lines_up();
  if (plain_lines)
    lines_ = std::make_unique<TerminalLines>(screen_fd_);
  else
    screen_ = std::make_unique<TerminalScreen>(screen_fd_);
  if (screen_) {
    small_noted_ = note_small_terminal();
    // Else the notice is shown on the rows below the screen while it runs.
    TerminalScreen* screen = screen_.get();
    set_notice_display([screen](std::string_view line) { screen->show_below(std::string(line)); });
  }
  if (isatty(0)) keys();  // raw mode now, so typed keys don't echo over the screen
  if (machine_.settings.pacing == Settings::Pacing::automatic) machine_.pacer.set_realtime(true);
}

void TextConsole::refresh(bool key_wait) {
  activate_if_used();
  // Continued after a stop, the keys are raw again before anything is drawn.
  if (keys_) keys_->take_terminal_back();
  if (machine_.vga.graphics_mode()) return;
  const Vga& vga = machine_.vga;
  if (screen_) {
    if (take_resize()) screen_->resized();
    TerminalScreen::Colours colours = vga.attribute_colours();
    screen_->show(vga.text_cells(), vga.text_columns(), vga.text_rows(), vga.cursor(),
                  true_colours_ ? &colours : nullptr, vga.blink_enabled());
  } else if (lines_ && key_wait) {
    lines_->show(vga.text_cells(), vga.text_columns(), vga.text_rows());
  }
}

void TextConsole::write_out(int handle, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The program goes on as DOS would; the loss is said at the end.
      if (handle == 1 && output_lost_ == 0) output_lost_ = n < 0 ? errno : ENOSPC;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void TextConsole::write(int handle, std::span<const uint8_t> bytes) {
  if (handle == 1 && !stdout_terminal_) {
    write_out(1, bytes);
    return;
  }
  activate_if_used();
  bool mirrored = mirroring();
  console_to_screen(machine_.video_bios, machine_.memory, bytes);
  own_version_ = machine_.vga.text_version();
  if (mirrored) {
    refresh();
  } else if (!in_window()) {
    if (handle == 1 || isatty(handle)) {
      std::string text = as_terminal_shows(bytes);
      write_out(handle, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } else {
      write_out(handle, bytes);
    }
  }
}

int TextConsole::read_key() {
  refresh(true);
  uint64_t since = wall_ns();
  // While waiting, a terminal that changes its size, or is given back after
  // a stop, is drawn anew.
  while (!keys().key_available()) {
    sleep_ns(20'000'000);
    if (mirroring()) refresh(true);
  }
  int key = keys().read_key();
  machine_.pacer.waited_since(
      since, keys().is_terminal() ? Pacer::Wait::for_a_person : Pacer::Wait::for_the_host);
  return key == TerminalKeys::end_of_input ? KeyInput::end_of_input : key;
}

// Only a program that reads keys, or mirrors the screen, has its keys looked
// at: a break check must not take a plain command's standard input.
bool TextConsole::key_available() {
  return keys_ && keys_->key_available();
}

void TextConsole::on_due(Picos now) {
  // The terminal's suspend and quit keys act while the program busy-waits
  // or sounds a tone too, not only at its next DOS call.
  if (keys_ && keys_->is_terminal()) keys_->take_signal_keys();
  refresh();
  machine_.clock.reschedule(this, now + refresh_period);
}

std::optional<std::pair<int, int>> TextConsole::terminal_size() const {
  winsize size{};
  if (ioctl(screen_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return std::nullopt;
  return std::pair<int, int>{size.ws_col, size.ws_row};
}

// Lines said on the terminal just before the screen takes it are scrolled up
// out of its way: they stay in the terminal's history rather than being
// drawn over.
void TextConsole::scroll_said_lines_up() {
  std::optional<std::pair<int, int>> size = terminal_size();
  struct stat err, screen;
  if (size && isatty(2) && fstat(2, &err) == 0 && fstat(screen_fd_, &screen) == 0 &&
      err.st_rdev == screen.st_rdev) {
    write_to_terminal(screen_fd_, std::string(static_cast<size_t>(size->second), '\n'));
  }
}

bool TextConsole::note_small_terminal() {
  std::optional<std::pair<int, int>> size = terminal_size();
  if (!size) return false;
  int columns = machine_.vga.text_columns(), rows = machine_.vga.text_rows();
  if (size->first >= columns && size->second >= rows) return false;
  kit_say_now("the terminal is " + std::to_string(size->first) + " x " +
              std::to_string(size->second) + ", smaller than the screen's " +
              std::to_string(columns) + " x " + std::to_string(rows) +
              ": it shows the part of the screen that holds the cursor");
  scroll_said_lines_up();
  return true;
}

bool TextConsole::cursor_mid_line() const {
  return screen_ && !finished_ && machine_.vga.cursor().column != 0;
}

void TextConsole::finish() {
  if (mirroring()) refresh(true);
  set_notice_display({});
  if (screen_) {
    screen_->finish(machine_.ending_code == Dos::control_c_exit_code);
    // Said once the terminal is restored: the kit's lines wait until then.
    auto clipped = screen_->clipping();
    if (clipped && !small_noted_) {
      kit_say("the terminal is " + std::to_string(clipped->terminal_columns) + " x " +
              std::to_string(clipped->terminal_rows) + "; the screen needs " +
              std::to_string(clipped->columns) + " x " + std::to_string(clipped->rows) +
              ", so only the part holding the cursor was shown");
    }
  }
  finished_ = true;
  keys_.reset();
  if (output_lost_ != 0) {
    kit_say(std::string("cannot write standard output: ") + std::strerror(output_lost_) +
            "; what the program wrote to it is lost");
    output_lost_ = 0;
  }
}

}  // namespace pc::linux_host
