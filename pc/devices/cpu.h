#pragma once
// The processor as the programs see it: the instructions they execute cost
// time on the active profile, the interrupt flag gates hardware interrupts,
// and the interrupt vector table holds their handlers.
//
// The timer tick (IRQ 0) is raised every 65,536 PIT input clocks. While the
// flag is set each tick runs the int 08h handler. While it is clear the
// interrupt controller holds one request, which runs as soon as the flag is
// set again; the ticks in between are lost, as on the real machine.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "pc/services/clock.h"
#include "pc/services/machine_profile.h"

namespace pc {

using InterruptHandler = std::function<void()>;

class Cpu : public ClockListener {
 public:
  Cpu(Clock& clock, const MachineProfile& profile);
  ~Cpu() override;

  const MachineProfile& profile() const { return *profile_; }

  void exec(Op op) { clock_.advance(profile_->cost(op)); }
  void exec(Op op, uint64_t times) { clock_.advance(profile_->cost(op) * times); }

  void cli();
  void sti();
  bool interrupts_enabled() const { return interrupt_flag_; }

  const InterruptHandler& vector(uint8_t n) const {
    static const InterruptHandler none;
    return vectors_[n] ? *vectors_[n] : none;
  }
  void set_vector(uint8_t n, InterruptHandler handler) {
    if (vectors_[n])
      *vectors_[n] = std::move(handler);
    else
      vectors_[n] = std::make_unique<InterruptHandler>(std::move(handler));
  }
  // A software interrupt (int n): the handler runs with interrupts masked.
  void interrupt(uint8_t n);

  void on_due(Picos now) override;

 private:
  void schedule();
  void serve_tick();

  Clock& clock_;
  const MachineProfile* profile_;
  bool interrupt_flag_ = true;
  uint64_t served_ = 0;  // index of the last tick acknowledged by the controller
  // Only the few vectors set hold a handler: the machine stays a few pages.
  std::array<std::unique_ptr<InterruptHandler>, 256> vectors_;
};

}  // namespace pc
