#pragma once
// One emulated PC: its devices, BIOS and DOS, set up from the settings. A
// process runs one machine; `machine()` is the one the program runs on.

#include <functional>
#include <memory>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/bios/video_bios.h"
#include "pc/devices/cpu.h"
#include "pc/devices/keyboard_port.h"
#include "pc/devices/memory.h"
#include "pc/devices/pit.h"
#include "pc/devices/port_b.h"
#include "pc/devices/port_bus.h"
#include "pc/devices/speaker.h"
#include "pc/devices/vga.h"
#include "pc/dos/dos.h"
#include "pc/dos/dos_memory.h"
#include "pc/services/clock.h"
#include "pc/services/machine_profile.h"
#include "pc/services/pacer.h"
#include "pc/services/settings.h"
#include "pc/services/trace.h"

namespace pc {

class Machine {
 public:
  // The first paragraph free for programs' memory blocks, above DOS, the
  // command interpreter and the program itself: 56 KiB for all three, which
  // leaves 584 KiB of the 640 free, about what DOS 3.3 to 5 without upper
  // memory leave a small program. The kit's figure; no table gives it.
  static constexpr uint16_t first_free_segment = 0x0E00;

  explicit Machine(const Settings& settings = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const Settings settings;
  const MachineProfile& profile;
  Clock clock;
  Memory memory;
  DosMemory dos_memory;
  Cpu cpu;
  PortBus ports;
  Pit pit;
  Speaker speaker;
  PortB port_b;
  KeyboardPort keyboard;
  Vga vga;
  VideoBios video_bios;
  Bios bios;
  Pacer pacer;
  Dos dos;

  // A trace of every port access from now on; null stops tracing.
  void set_trace(std::unique_ptr<Trace> trace);
  Trace* trace() { return trace_.get(); }

  // Work for the termination path, run in the order added, after the sound
  // has played out and before the process ends.
  void at_termination(std::function<void()> step) { termination_steps_.push_back(std::move(step)); }
  // How the process finally ends; tests replace it.
  std::function<void(int code)> end_process;
  // The code the program ends with, known to the termination path; -1
  // before it ends.
  int ending_code = -1;
  // Finishes the host side in order: sound, trace, the registered steps.
  void shut_down();

 private:
  std::unique_ptr<Trace> trace_;
  std::vector<std::function<void()>> termination_steps_;
  bool shut_down_ = false;
  Machine* previous_;
};

// The machine the program runs on: the most recently built one still alive.
inline Machine* current_machine = nullptr;
inline Machine& machine() {
  return *current_machine;
}

}  // namespace pc
