#pragma once
// Machine profiles: what the instructions that the programs execute cost on
// each class of PC. The cycle counts follow the processors' instruction timing
// tables; port accesses are dominated by the ISA bus and are given as times.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/base/instructions.h"

namespace pc {

// The processor clocks of each instruction class, for the operand forms
// named in pc/base/instructions.h.
struct InstructionClocks {
  uint16_t mov_reg, mov_mem, rotate, logic_imm, jcc_taken, jcc_not_taken, jmp_short, dec_reg,
      inc_reg, nop, sub_reg, call_far;

  uint16_t of(Op op) const {
    switch (op) {
      case Op::mov_reg:
        return mov_reg;
      case Op::mov_mem:
        return mov_mem;
      case Op::rotate:
        return rotate;
      case Op::logic_imm:
        return logic_imm;
      case Op::jcc_taken:
        return jcc_taken;
      case Op::jcc_not_taken:
        return jcc_not_taken;
      case Op::jmp_short:
        return jmp_short;
      case Op::dec_reg:
        return dec_reg;
      case Op::inc_reg:
        return inc_reg;
      case Op::nop:
        return nop;
      case Op::sub_reg:
        return sub_reg;
      case Op::call_far:
        return call_far;
      case Op::count:
        break;
    }
    return 0;
  }
};

struct MachineProfile {
  std::string_view name;
  std::string_view description;
  Picos cycle;  // one processor clock
  InstructionClocks clocks;
  Picos port_access;      // one in or out
  Picos interrupt_entry;  // int/iret and the PIC

  Picos cost(Op op) const { return cycle * clocks.of(op); }
  // One round of `dec r8` and a taken `jnz`: the unit of every busy-wait.
  Picos wait_round() const { return cost(Op::dec_reg) + cost(Op::jcc_taken); }
};

// Every profile, in order from the slowest; the one table of their names.
std::span<const MachineProfile* const> machine_profiles();
// The profile of a name of that table; any other name is a fault of the
// caller (the settings refuse it with a message), which ends the process.
const MachineProfile& profile(std::string_view name);
std::optional<std::string_view> valid_profile_name(std::string_view name);
// "xt, at, 386, 486".
std::string profile_names();

}  // namespace pc
