#pragma once
// Machine profiles: what the instructions that the programs execute cost on
// each class of PC. The cycle counts follow the processors' instruction timing
// tables; port accesses are dominated by the ISA bus and are given as times.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/base/instructions.h"

namespace pc {

struct MachineProfile {
  std::string_view name;
  std::string_view description;
  Picos cycle;  // one processor clock
  std::array<uint16_t, static_cast<size_t>(Op::count)> cycles;
  Picos port_access;      // one in or out
  Picos interrupt_entry;  // int/iret and the PIC

  Picos cost(Op op) const { return cycle * cycles[static_cast<size_t>(op)]; }
  // One round of `dec r8` and a taken `jnz`: the unit of every busy-wait.
  Picos wait_round() const { return cost(Op::dec_reg) + cost(Op::jcc_taken); }
};

const MachineProfile& profile(std::string_view name);  // name must be valid
std::optional<std::string_view> valid_profile_name(std::string_view name);
inline constexpr std::string_view profile_names = "xt, at, 386, 486";

}  // namespace pc
