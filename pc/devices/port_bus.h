#pragma once
// The I/O port bus. Devices claim ports; every access costs one ISA bus cycle
// of the active profile and is traced when a trace is set. The ISA bus decodes
// ten address bits, so ports repeat every 1 KiB.

#include <array>
#include <cstdint>
#include <vector>

#include "pc/services/clock.h"
#include "pc/services/machine_profile.h"
#include "pc/services/trace.h"

namespace pc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
};

class PortBus {
 public:
  PortBus(Clock& clock, const MachineProfile& profile) : clock_(clock), profile_(&profile) {}

  void map(uint16_t port, PortDevice* device) {
    size_t slot = 0;  // none
    if (device) {
      while (++slot < devices_.size() && devices_[slot] != device) {
      }
      if (slot == devices_.size()) devices_.push_back(device);
    }
    slot_[port & mask] = static_cast<uint16_t>(slot);
  }
  void set_trace(Trace* trace) { trace_ = trace; }

  // The access completes at the end of its bus cycle, and that is when the
  // device sees it.
  uint8_t in(uint16_t port) {
    clock_.advance(profile_->port_access);
    PortDevice* d = devices_[slot_[port & mask]];
    uint8_t v = d ? d->in(port) : 0xFF;
    if (trace_) trace_->port(clock_.now(), false, port, v);
    return v;
  }
  void out(uint16_t port, uint8_t value) {
    clock_.advance(profile_->port_access);
    if (trace_) trace_->port(clock_.now(), true, port, value);
    if (PortDevice* d = devices_[slot_[port & mask]]) d->out(port, value);
  }

 private:
  static constexpr uint16_t mask = 0x3FF;
  Clock& clock_;
  const MachineProfile* profile_;
  Trace* trace_ = nullptr;
  // Each port's device as a small number: the table stays one page.
  std::array<uint16_t, mask + 1> slot_{};
  std::vector<PortDevice*> devices_{nullptr};  // slot 0 is none
};

}  // namespace pc
