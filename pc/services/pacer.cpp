#include "pc/services/pacer.h"

namespace pc {

Pacer::Pacer(Clock& clock, Host& host) : clock_(clock), host_(host) {
  clock_.add_listener(this);
}

Pacer::~Pacer() {
  clock_.remove_listener(this);
}

void Pacer::set_realtime(bool on) {
  realtime_ = on;
  wall_start_ = host_.wall_ns();
  virtual_start_ = clock_.now();
  clock_.reschedule(this, on ? clock_.now() + period : never);
}

void Pacer::release() {
  held_ = false;
  wall_start_ = host_.wall_ns();
  virtual_start_ = clock_.now();
}

void Pacer::waited_since(uint64_t since_ns, Wait wait) {
  if (!realtime_ && wait == Wait::for_the_host) return;
  uint64_t now = host_.wall_ns();
  if (now > since_ns) clock_.advance((now - since_ns) * ps_per_ns);
}

void Pacer::on_due(Picos now) {
  if (!realtime_) return;
  if (held_) {
    clock_.reschedule(this, now + period);
    return;
  }
  Picos virtual_elapsed = now - virtual_start_;
  Picos wall_elapsed = (host_.wall_ns() - wall_start_) * ps_per_ns;
  if (virtual_elapsed > wall_elapsed + lead) {
    host_.sleep_ns((virtual_elapsed - wall_elapsed) / ps_per_ns);
  } else if (wall_elapsed > virtual_elapsed + 10 * lead) {
    // Far behind (the host was busy): don't race to catch up.
    wall_start_ = host_.wall_ns();
    virtual_start_ = now;
  }
  clock_.reschedule(this, now + period);
}

}  // namespace pc
