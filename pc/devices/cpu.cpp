#include "pc/devices/cpu.h"

#include "pc/devices/pit.h"

namespace pc {

Cpu::Cpu(Clock& clock, const MachineProfile& profile) : clock_(clock), profile_(&profile) {
  served_ = Pit::ticks_at(clock_.now());
  clock_.add_listener(this);
  schedule();
}

Cpu::~Cpu() {
  clock_.remove_listener(this);
}

void Cpu::cli() {
  interrupt_flag_ = false;
  clock_.reschedule(this, never);
}

void Cpu::sti() {
  interrupt_flag_ = true;
  // The controller kept at most one request while the flag was clear.
  uint64_t now_ticks = Pit::ticks_at(clock_.now());
  if (now_ticks > served_) {
    served_ = now_ticks - 1;
    serve_tick();
  }
  schedule();
}

void Cpu::schedule() {
  clock_.reschedule(this, interrupt_flag_ ? Pit::tick_time(served_ + 1) : never);
}

void Cpu::interrupt(uint8_t n) {
  bool flag = interrupt_flag_;
  interrupt_flag_ = false;
  clock_.advance(profile_->interrupt_entry);
  if (vectors_[n] && *vectors_[n]) (*vectors_[n])();
  interrupt_flag_ = flag;
}

void Cpu::serve_tick() {
  ++served_;
  interrupt(0x08);
}

void Cpu::on_due(Picos) {
  if (!interrupt_flag_) return;
  while (interrupt_flag_ && Pit::tick_time(served_ + 1) <= clock_.now()) serve_tick();
  schedule();
}

}  // namespace pc
