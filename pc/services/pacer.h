#pragma once
// Pacing of virtual time against the wall clock. In `realtime` the clock never
// runs ahead of the wall clock by more than a few tens of milliseconds: the
// pacer sleeps when it is ahead. In `fast` virtual time runs unpaced. While a
// program blocks on the host (a key), virtual time follows the wall clock
// (see waited_since).

#include <cstdint>

#include "pc/services/clock.h"
#include "pc/services/host.h"

namespace pc {

class Pacer : public ClockListener {
 public:
  static constexpr Picos period = 2 * ps_per_ms;
  static constexpr Picos lead = 20 * ps_per_ms;

  Pacer(Clock& clock, Host& host);
  ~Pacer() override;

  void set_realtime(bool on);
  bool realtime() const { return realtime_; }
  // Work whose result depends on emulated time alone (a delay calibrated
  // against timer ticks) runs unpaced between hold() and release(); the
  // wall-clock reference starts anew after it, so no sleep makes up for it.
  void hold() { held_ = true; }
  void release();
  // The program waited on the host from wall time `since_ns` until now: for
  // a key, or for a child program to end. Paced, virtual time moves on by as
  // much. Unpaced, only a wait for a person's key (a terminal's, a window's,
  // the page's keyboard) moves it: keys that are all there beforehand (a
  // pipe, a script) and the children a program runs then take no wall-clock
  // time into account, so that such a run gives the same files every time.
  enum class Wait { for_a_person, for_the_host };
  void waited_since(uint64_t since_ns, Wait wait);

  void on_due(Picos now) override;

 private:
  Clock& clock_;
  Host& host_;
  bool realtime_ = false;
  bool held_ = false;
  uint64_t wall_start_ = 0;  // wall time that matches virtual `virtual_start_`
  Picos virtual_start_ = 0;
};

}  // namespace pc
