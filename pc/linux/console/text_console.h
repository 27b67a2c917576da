#pragma once
// The DOS console on the host: what the programs write to handles 1 and 2
// goes through the BIOS teletype onto the emulated text screen, and once a
// program uses the screen itself, that screen is mirrored onto the terminal.
// Before that, console output also goes straight to the terminal, so a plain
// command-line program prints as any other. Keys come from the terminal in
// raw mode, or from standard input's bytes when it is not a terminal.
//
// Standard output that is not a terminal receives handle 1's bytes as DOS
// redirection does; the screen is then drawn on the controlling terminal.
// When standard output cannot be written (a full disk, an I/O error), the
// program goes on as it would and the kit says so in one line at the end; a
// closed pipe ends the run by SIGPIPE, as it does any program.
// A terminal that takes no escape sequences (TERM unset or "dumb") gets the
// screen's changed rows as plain lines whenever the program waits for a key,
// and at the end.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "pc/machine/kit_run.h"
#include "pc/machine/machine.h"
#include "pc/services/clock.h"
#include "pc/services/key_input.h"

namespace pc::linux_host {

class TerminalKeys;
class TerminalLines;
class TerminalScreen;

class TextConsole : public RunConsole, public ClockListener {
 public:
  static constexpr Picos refresh_period = 10 * ps_per_ms;

  explicit TextConsole(Machine& machine);
  ~TextConsole() override;

  void write(int handle, std::span<const uint8_t> bytes) override;
  int read_key() override;
  bool key_available() override;
  void on_due(Picos now) override;
  // The last state of the screen shown and the keyboard given back; the
  // terminal's cursor left at the start of a line.
  void finish() override;
  bool mirroring() const { return screen_ != nullptr || lines_ != nullptr; }
  // Whether the mirrored screen has the terminal's cursor inside a line;
  // never after finish().
  bool cursor_mid_line() const;

 private:
  void activate_if_used();
  // QUORBO_VIDEO=window: the text screen is the window's, not the terminal's.
  bool in_window() const { return machine_.settings.video == Settings::Video::window; }
  // Brings the terminal up to date: the full screen always, plain lines only
  // when the program waits for a key or ends.
  void refresh(bool key_wait = false);
  TerminalKeys& keys();
  // Writes to the host's descriptor `handle`; a failure on standard output
  // is kept for one line at the end.
  void write_out(int handle, std::span<const uint8_t> bytes);
  // A terminal smaller than the screen is told of before the screen takes
  // it; true when told.
  bool note_small_terminal();
  std::optional<std::pair<int, int>> terminal_size() const;  // columns, rows
  void scroll_said_lines_up();

  Machine& machine_;
  bool stdout_terminal_;
  int screen_fd_ = -1;
  bool own_screen_fd_ = false;
  std::unique_ptr<TerminalScreen> screen_;  // a terminal that takes escape sequences
  std::unique_ptr<TerminalLines> lines_;    // one that does not
  std::unique_ptr<TerminalKeys> keys_;
  bool finished_ = false;
  uint64_t own_version_ = 0;   // the text screen's version after our own writes
  bool true_colours_ = false;  // COLORTERM=truecolor or 24bit
  int output_lost_ = 0;        // why standard output could not be written
  bool small_noted_ = false;   // the small terminal told of at the start
};

}  // namespace pc::linux_host
