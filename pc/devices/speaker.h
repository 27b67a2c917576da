#pragma once
// The PC speaker: its input is port B bit 1 AND counter 2's output. It records
// every change of that input at its exact virtual time and hands it to the
// sound renderer, which it drives every few milliseconds of virtual time.

#include <functional>
#include <memory>
#include <utility>

#include "pc/devices/pit.h"
#include "pc/services/clock.h"
#include "pc/services/sound_renderer.h"
#include "pc/services/sound_sink.h"

namespace pc {

class Speaker : public ClockListener, public Counter2Observer {
 public:
  Speaker(Clock& clock, Pit& pit);
  ~Speaker() override;

  // Sound goes to `sink` from now on; null plays into nothing.
  void set_sink(SoundSink* sink);
  // Called once, the first time a program moves the speaker or its timer: a
  // live device need not be opened for a program that never sounds.
  void on_first_use(std::function<void()> f) { first_use_ = std::move(f); }
  // How often the renderer delivers sound: often for a live device, which
  // must not wait, seldom for a file.
  void set_render_period(Picos period) { render_period_ = period; }
  void set_data(bool bit1);
  bool input() const { return level_; }
  // Brings the speaker up to now; call before anything else reads counter 2.
  void sync_now() { sync(clock_.now()); }
  // Plays out everything up to now and finishes the sink; abandons it when
  // the speaker was never used.
  void finish();

  void counter2_changing() override {
    used();
    sync(clock_.now());
  }
  void counter2_changed() override { update(clock_.now()); }
  void on_due(Picos now) override;

 private:
  void used() {
    if (used_) return;
    used_ = true;
    if (first_use_) std::exchange(first_use_, nullptr)();
  }
  void sync(Picos now);
  void update(Picos now);
  void emit(Picos t, bool level);

  Clock& clock_;
  Pit& pit_;
  bool data_ = false;
  bool level_ = false;
  Picos cursor_ = 0;
  Picos render_period_ = 5 * ps_per_ms;
  std::function<void()> first_use_;
  bool used_ = false;
  SoundSink* sink_ = nullptr;
  std::unique_ptr<SoundRenderer> renderer_;
};

}  // namespace pc
