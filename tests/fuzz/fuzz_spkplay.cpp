// libFuzzer target: SPKPLAY's path from a sample file to the speaker port.
// Each input is written to a scratch folder as SAMPLE.$DT and played by the
// program in-process on a fresh machine: all conventional memory free, the
// clock at its start, unpaced, and no sound sink, so a run costs only the
// engine's port accesses. Taps on the timer's and port B's ports note what
// the engine reads and writes; after the run the target checks what must
// hold for every file, and aborts when something does not:
//  - an empty file is refused (the memory block would have no size) with
//    one line and status 1; any other file plays with status 0, silently;
//  - the file lies whole in the memory block;
//  - calibration took `delay` passes (255 when it ran out of reach), each
//    with two latches and four reads, stopped at the first pass that lasted
//    the timing word, and gives the last pass's length; the verbose report
//    has one line for the play;
//  - calibration is silent, and then each byte after the timing word goes
//    out once, eight writes to port B, bit 7 first, a 1 as the speaker off
//    and a 0 as on, the gate closed, port B's other bits as read;
//  - no timer tick is served from the first latch to the end but the one
//    the interrupt controller held, interrupts are enabled again, and the
//    speaker is left at the last bit.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/linux/run/linux_host.h"
#include "pc/machine/machine.h"
#include "pc/program/program.h"
#include "pc/program/report.h"
#include "player/cplay.h"
#include "scratch_folder.h"

// SPKPLAY's module globals.
extern pc::FarPtr samsp;
extern pc::FarPtr samplay;
extern uint32_t fsize;

namespace {

// How the program ends through DOS's terminate here: unwinding to the target.
struct Ended {
  int code;
};

// Passes one port's accesses on to the device that has it and keeps them.
class Tap : public pc::PortDevice {
 public:
  void attach(pc::PortBus& bus, uint16_t port, pc::PortDevice* device) {
    device_ = device;
    ins.clear();
    outs.clear();
    bus.map(port, this);
  }
  uint8_t in(uint16_t port) override {
    uint8_t v = device_->in(port);
    ins.push_back(v);
    return v;
  }
  void out(uint16_t port, uint8_t value) override {
    outs.push_back(value);
    device_->out(port, value);
  }

  std::vector<uint8_t> ins, outs;

 private:
  pc::PortDevice* device_ = nullptr;
};

// The timer's control port, which also notes the BIOS tick count at the
// first latch.
class LatchTap : public Tap {
 public:
  void out(uint16_t port, uint8_t value) override {
    if (outs.empty()) ticks_at_first = pc::machine().bios.ticks();
    Tap::out(port, value);
  }
  uint32_t ticks_at_first = 0;
};

// The verbose report's lines of the current run.
std::vector<std::string> report;

void check(bool holds) {
  if (!holds) std::abort();
}

// The calibration: passes timed on counter 0 until one takes the sample's
// timing word, each read as two latches of the count.
void check_passes(const uint8_t* data, const Tap& counter0, const LatchTap& control) {
  const auto timing = static_cast<uint16_t>(data[0] | data[1] << 8);
  check(passes == (delay ? delay : 255u));
  check(control.outs.size() == 2 * passes && counter0.ins.size() == 4 * passes);
  for (unsigned p = 0; p < passes; ++p) {
    const uint8_t* r = &counter0.ins[4 * p];
    auto elapsed = static_cast<uint16_t>((r[0] | r[1] << 8) - (r[2] | r[3] << 8));
    bool last_reached = p + 1 == passes && delay != 0;
    check(last_reached ? elapsed >= timing : elapsed < timing);
    if (p + 1 == passes) check(pass_length == elapsed);
  }
  check(report.size() == 1 && report[0].starts_with("play ") &&
        report[0].find("word " + std::to_string(timing) + ",") != std::string::npos);
}

// Port B: one read a pass, two a played byte (at its start and after it);
// one read of the keyboard port after each pass and each byte. The speaker
// is silent during the passes, and each byte's bits go out highest first.
void check_port_b(const uint8_t* data, size_t played, const Tap& port_b, const Tap& keyboard) {
  check(keyboard.ins.size() == passes + played);
  check(port_b.ins.size() == passes + 2 * played);
  check(port_b.outs.size() == 8 * (passes + played));
  for (unsigned p = 0; p < passes; ++p) {
    for (int bit = 0; bit < 8; ++bit) {
      uint8_t w = port_b.outs[8 * p + bit];
      check((w & 0x03) == 0 && (w & 0xFC) == (port_b.ins[p] & 0xFC));
    }
  }
  for (size_t b = 0; b < played; ++b) {
    uint8_t read = port_b.ins[passes + 2 * b];
    for (int bit = 0; bit < 8; ++bit) {
      uint8_t w = port_b.outs[8 * (passes + b) + bit];
      bool one = (data[2 + b] >> (7 - bit)) & 1;
      check((w & 0x01) == 0 && ((w >> 1) & 1) == !one && (w & 0xFC) == (read & 0xFC));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratch_folder() + "/SAMPLE.$DT";
  fuzz::write_file(path, data, size);
  static const bool host_installed = [] {
    pc::linux_host::install_linux_host();
    pc::set_report_sink([](std::string_view line) { report.emplace_back(line); });
    return true;
  }();
  (void)host_installed;
  report.clear();

  // A fresh machine for each input: a long play moves its clock on by up to
  // an hour, and the program leaves its memory block allocated.
  pc::Machine machine;
  machine.end_process = [](int code) { throw Ended{code}; };
  std::string output;
  machine.dos.set_standard_output([&output](int, std::span<const uint8_t> bytes) {
    output.append(bytes.begin(), bytes.end());
  });
  static Tap counter0, port_b, keyboard;
  static LatchTap control;
  counter0.attach(machine.ports, 0x40, &machine.pit);
  control.attach(machine.ports, 0x43, &machine.pit);
  port_b.attach(machine.ports, 0x61, &machine.port_b);
  keyboard.attach(machine.ports, 0x60, &machine.keyboard);

  std::string program = "spkplay", name = path;
  char* argv[] = {program.data(), name.data(), nullptr};
  int status;
  try {
    status = dos_main(2, argv);
  } catch (const Ended& e) {
    status = e.code;
  }

  if (size == 0) {
    check(status == 1 && report.empty());
    check(output == "unable to allocate memory for sample file " + path + "\n");
    return 0;
  }
  check(status == 0);
  check(output.empty());
  check(fsize == size);
  check(samplay.linear() == samsp.linear() + 2);
  for (size_t i = 0; i < size; ++i)
    check(machine.memory.read_linear(samsp.linear() + static_cast<uint32_t>(i)) == data[i]);

  if (size <= 2) {
    // Nothing to play: the engine is not called.
    check(port_b.outs.empty() && port_b.ins.empty() && keyboard.ins.empty());
    check(counter0.ins.empty() && control.outs.empty());
    check(!machine.speaker.input());
    check(report.empty());
    return 0;
  }

  check_passes(data, counter0, control);
  check_port_b(data, size - 2, port_b, keyboard);
  check(machine.cpu.interrupts_enabled());
  check(machine.bios.ticks() - control.ticks_at_first <= 1);
  uint8_t last = port_b.outs.back();
  check(machine.port_b.written() == (last & 0x0F));
  check(machine.speaker.input() == ((last & 0x02) != 0));
  return 0;
}
