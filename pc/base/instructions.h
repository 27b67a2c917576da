#pragma once
// Virtual time and the classes of instructions whose cost the programs
// charge to it.

#include <cstdint>

namespace pc {

using Picos = uint64_t;  // virtual time, picoseconds

// The instruction classes whose cost the programs charge.
enum class Op : uint8_t {
  mov_reg,        // mov r8/r16, r8/r16 or imm
  mov_mem,        // mov r8, es:[si]
  rotate,         // rol r8, 1
  logic_imm,      // and/or al, imm8
  jcc_taken,      // conditional jump, taken
  jcc_not_taken,  // conditional jump, not taken
  jmp_short,      // jmp short
  dec_reg,        // dec r8/r16
  inc_reg,        // inc r16
  nop,
  sub_reg,   // sub/cmp r16, r16
  call_far,  // call far and its ret
  count
};

}  // namespace pc
