#include "pc/machine/machine.h"

#include <cstdlib>

namespace pc {
Machine::Machine(const Settings& s)
    : settings(s),
      profile(pc::profile(s.machine)),
      dos_memory(first_free_segment),
      cpu(clock, profile),
      ports(clock, profile),
      pit(clock),
      speaker(clock, pit),
      port_b(clock, pit, speaker),
      vga(clock),
      video_bios(clock, cpu, memory, vga),
      bios(cpu, memory),
      pacer(clock, active_host()),
      dos(cpu, memory, dos_memory, pacer, active_host()),
      previous_(current_machine) {
  pit.attach(ports);
  port_b.attach(ports);
  keyboard.attach(ports);
  vga.attach(ports);
  memory.set_video_memory(&vga);
  end_process = [](int code) { std::exit(code); };
  current_machine = this;
}

Machine::~Machine() {
  ports.set_trace(nullptr);
  video_bios.set_trace(nullptr);
  current_machine = previous_;
}

void Machine::set_trace(std::unique_ptr<Trace> t) {
  trace_ = std::move(t);
  ports.set_trace(trace_.get());
  video_bios.set_trace(trace_.get());
}

void Machine::shut_down() {
  if (shut_down_) return;
  shut_down_ = true;
  speaker.finish();
  if (trace_) trace_->flush();
  for (auto& step : termination_steps_) step();
}

void end_program(int code) {
  Machine& m = machine();
  m.ending_code = code;
  m.shut_down();
  m.end_process(code);
  std::_Exit(code);  // end_process must not return; make sure
}

}  // namespace pc
