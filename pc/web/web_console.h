#pragma once
// The DOS console in the browser. Handle 1's bytes are collected as a
// redirected standard output receives them and, when the page shows the run
// as a terminal would, also written through the BIOS teletype onto the
// emulated screen; handle 2's go to both. Keys are the run's scripted bytes
// (a pipe's, whose end ends the program as Ctrl-C does) or the page's
// keyboard. While the clock is paced, the screen is handed to the page as
// often as it draws.

#include <cstdint>
#include <span>
#include <string>

#include "pc/machine/kit_run.h"
#include "pc/machine/machine.h"
#include "pc/services/clock.h"
#include "pc/services/key_input.h"

namespace pc::web {

// The frame as RGBA, 4 bytes a pixel (alpha 255), rows top to bottom, as the
// page's canvas takes it: expanded here rather than by the page's script. The
// buffer is reused by the next call.
const uint8_t* rgba_pixels(const Frame& frame);

class WebConsole : public RunConsole, public ClockListener {
 public:
  static constexpr Picos refresh_period = 10 * ps_per_ms;

  // `keys`: the scripted key bytes, or nullptr for the page's keyboard.
  WebConsole(Machine& machine, const std::string* keys, bool on_screen);
  ~WebConsole() override;

  void write(int handle, std::span<const uint8_t> bytes) override;
  int read_key() override;
  bool key_available() override;
  void on_due(Picos now) override;
  // The screen as it stands, to the page: `now` at a key wait and at the
  // end, else as often as the page draws. Blinking characters and the cursor
  // are in their phase at the moment's virtual time.
  void present(bool now);
  // The screen's last state, at the end of the run.
  void finish() override { present(true); }
  void redraw(Vga::Phase phase);
  // While the program waits for a key: the screen again when its phase at
  // `waited_ns` into the wait is not the one last shown.
  void redraw_waited(uint64_t waited_ns);

 private:
  Machine& machine_;
  bool scripted_;
  std::string keys_;
  size_t next_key_ = 0;
  // A pipe's keys are looked at only once the program reads one, as the
  // Linux console opens its input only then.
  bool reading_ = false;
  bool on_screen_;
  Vga::Phase shown_phase_;
};

}  // namespace pc::web
