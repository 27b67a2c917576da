#include "pc/services/clock.h"

#include <algorithm>

namespace pc {

void Clock::add_listener(ClockListener* l) {
  listeners_.push_back(l);
  recompute();
}

void Clock::remove_listener(ClockListener* l) {
  std::erase(listeners_, l);
  recompute();
}

void Clock::reschedule(ClockListener* l, Picos due) {
  l->due = due;
  if (!running_) recompute();
}

void Clock::recompute() {
  deadline_ = never;
  for (auto* l : listeners_) deadline_ = std::min(deadline_, l->due);
}

void Clock::run_due() {
  if (running_) return;  // a listener's own work advanced the clock
  running_ = true;
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < listeners_.size(); ++i) {
      ClockListener* l = listeners_[i];
      if (l->due <= now_) {
        l->due = never;
        l->on_due(now_);
        again = true;
      }
    }
  }
  running_ = false;
  recompute();
}

}  // namespace pc
