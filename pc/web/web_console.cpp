#include "pc/web/web_console.h"

#include <vector>

#include "pc/bios/console_screen.h"
#include "pc/web/page_imports.h"

namespace pc::web {

const uint8_t* rgba_pixels(const Frame& frame) {
  static std::vector<uint8_t> bytes;
  bytes.resize(frame.index.size() * 4);
  uint8_t* out = bytes.data();
  for (uint8_t i : frame.index) {
    const Rgb8& c = frame.palette[i];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
    out[3] = 255;
    out += 4;
  }
  return bytes.data();
}

WebConsole::WebConsole(Machine& machine, const std::string* keys, bool on_screen)
    : machine_(machine), scripted_(keys != nullptr), on_screen_(on_screen) {
  if (keys) keys_ = *keys;
  machine_.clock.add_listener(this);
  machine_.clock.reschedule(this, machine_.clock.now() + refresh_period);
}

WebConsole::~WebConsole() {
  machine_.clock.remove_listener(this);
}

void WebConsole::write(int handle, std::span<const uint8_t> bytes) {
  quorbo_output(handle, bytes.data(), bytes.size());
  if (handle == 1 && !on_screen_) return;
  console_to_screen(machine_.video_bios, machine_.memory, bytes);
}

int WebConsole::read_key() {
  present(true);
  if (scripted_) {
    reading_ = true;
    if (next_key_ >= keys_.size()) return end_of_input;
    return static_cast<uint8_t>(keys_[next_key_++]);
  }
  uint64_t since = active_host().wall_ns();
  int key = quorbo_read_key();
  machine_.pacer.waited_since(since, Pacer::Wait::for_a_person);
  return key < 0 ? end_of_input : key;
}

// A pipe has a key, or its end, at once; the keyboard only when one was
// pressed.
bool WebConsole::key_available() {
  if (scripted_) return reading_;
  return quorbo_key_available() != 0;
}

void WebConsole::present(bool now) {
  if (!quorbo_frame_wanted(now)) return;
  redraw(machine_.vga.phase_at(machine_.clock.now()));
}

void WebConsole::redraw(Vga::Phase phase) {
  Frame f = machine_.vga.render(phase);
  quorbo_present(rgba_pixels(f), f.width, f.height, f.pixel_aspect);
  shown_phase_ = phase;
}

void WebConsole::redraw_waited(uint64_t waited_ns) {
  Vga::Phase phase = machine_.vga.phase_at(machine_.clock.now() + waited_ns * ps_per_ns);
  if (phase != shown_phase_) redraw(phase);
}

// Drawn only while paced: unpaced, the page could not show it before the run
// ends anyway.
void WebConsole::on_due(Picos now) {
  if (machine_.pacer.realtime()) present(false);
  machine_.clock.reschedule(this, now + refresh_period);
}

}  // namespace pc::web
