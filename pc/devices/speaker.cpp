#include "pc/devices/speaker.h"

#include <utility>

namespace pc {

Speaker::Speaker(Clock& clock, Pit& pit) : clock_(clock), pit_(pit) {
  pit_.set_observer(this);
  clock_.add_listener(this);
}

Speaker::~Speaker() {
  pit_.set_observer(nullptr);
  clock_.remove_listener(this);
}

void Speaker::set_sink(SoundSink* sink) {
  sink_ = sink;
  renderer_ = sink ? std::make_unique<SoundRenderer>(*sink, clock_.now()) : nullptr;
  if (renderer_ && level_) renderer_->input(clock_.now(), true);
  cursor_ = clock_.now();
  clock_.reschedule(this, sink ? cursor_ + render_period_ : never);
}

void Speaker::set_data(bool bit1) {
  used();
  Picos now = clock_.now();
  sync(now);
  data_ = bit1;
  update(now);
}

void Speaker::emit(Picos t, bool level) {
  if (level == level_) return;
  level_ = level;
  if (renderer_) renderer_->input(t, level);
}

// Counter 2's square wave reaches the cone only while bit 1 is set.
void Speaker::sync(Picos now) {
  if (data_ && pit_.gate2()) {
    for (Picos t = pit_.next_out2_change(cursor_); t <= now; t = pit_.next_out2_change(t))
      emit(t, pit_.out2(t));
  }
  if (now > cursor_) cursor_ = now;
}

void Speaker::update(Picos now) {
  emit(now, data_ && pit_.out2(now));
}

void Speaker::on_due(Picos now) {
  sync(now);
  if (!renderer_) return;
  renderer_->render_until(now);
  clock_.reschedule(this, now + render_period_);
}

void Speaker::finish() {
  Picos now = clock_.now();
  sync(now);
  if (renderer_ && used_) renderer_->finish(now);
  if (renderer_ && !used_) sink_->abandon();
  renderer_.reset();
  clock_.reschedule(this, never);
}

}  // namespace pc
