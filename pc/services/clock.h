#pragma once
// Virtual time. Everything the programs do advances it by what it costs on the
// active machine profile; devices that act at given times (the timer tick, the
// sound renderer, the pacer) are listeners with a due time.

#include <cstdint>
#include <limits>
#include <vector>

#include "pc/services/machine_profile.h"

namespace pc {

inline constexpr Picos never = std::numeric_limits<Picos>::max();
inline constexpr Picos ps_per_ns = 1000;
inline constexpr Picos ps_per_us = 1'000'000;
inline constexpr Picos ps_per_ms = 1'000'000'000;
inline constexpr Picos ps_per_s = 1'000'000'000'000;

class ClockListener {
 public:
  virtual ~ClockListener() = default;
  // Called once virtual time has reached the listener's due time.
  virtual void on_due(Picos now) = 0;
  Picos due = never;
};

class Clock {
 public:
  Picos now() const { return now_; }

  void advance(Picos d) {
    now_ += d;
    if (now_ >= deadline_) run_due();
  }

  void add_listener(ClockListener* l);
  void remove_listener(ClockListener* l);
  // A listener changed its due time.
  void reschedule(ClockListener* l, Picos due);

 private:
  void run_due();
  void recompute();

  Picos now_ = 0;
  Picos deadline_ = never;
  bool running_ = false;
  std::vector<ClockListener*> listeners_;
};

}  // namespace pc
