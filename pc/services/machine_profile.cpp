#include "pc/services/machine_profile.h"

#include <cstdlib>

namespace pc {
namespace {

// The instruction clocks are the data books' (Intel's 8086/8088, 80286, 386
// and i486 instruction timing tables) for the forms named beside Op, taken
// without the next instruction's bytes (the 286's and 386's "+m"), wait
// states or cache misses: mov r, r 2/2/2/1; mov r8, es:[si] 8 + EA 5 + the
// segment override 2 on the 8088, 5/4/1 after it; rol r8, 1 2/2/3/3; and
// al, imm8 4/3/2/1; a conditional jump taken 16, 7+m, 7+m, 3 (with m = 1),
// not taken 4/3/3/1; jmp short 15, 7+m, 7+m, 3; dec r8 3/2/2/1; inc r16
// 2/2/2/1; nop 3/3/3/1; sub r16, r16 3/2/2/1. call_far stands for a far call
// and its return: the 286's 13 + 15; the 8088's 64 is the kit's estimate of
// its call far (36) and ret far; the 386's and 486's are the kit's own
// figures, shorter than the tables' call far (17+m, 18) and ret far (18+m,
// 13), kept because the player's timing on those machines is set with them.
//
// A clock is the processor's (4.77, 12, 33 and 66 MHz). A port access is
// the in or out with its ISA bus cycle, which the bus rather than the
// processor times on the faster machines (8 MHz with the chipset's
// recovery); an interrupt's entry is int, the BIOS's dispatch and iret. Those
// three are the kit's estimates.
constexpr MachineProfile xt{"xt",
                            "8088, 4.77 MHz",
                            209'517,
                            {.mov_reg = 2,
                             .mov_mem = 15,
                             .rotate = 2,
                             .logic_imm = 4,
                             .jcc_taken = 16,
                             .jcc_not_taken = 4,
                             .jmp_short = 15,
                             .dec_reg = 3,
                             .inc_reg = 2,
                             .nop = 3,
                             .sub_reg = 3,
                             .call_far = 64},
                            2'100'000,
                            60'000'000};
constexpr MachineProfile at{"at",
                            "80286, 12 MHz",
                            83'333,
                            {.mov_reg = 2,
                             .mov_mem = 5,
                             .rotate = 2,
                             .logic_imm = 3,
                             .jcc_taken = 8,
                             .jcc_not_taken = 3,
                             .jmp_short = 8,
                             .dec_reg = 2,
                             .inc_reg = 2,
                             .nop = 3,
                             .sub_reg = 2,
                             .call_far = 28},
                            750'000,
                            12'000'000};
constexpr MachineProfile i386{"386",
                              "386DX, 33 MHz",
                              30'303,
                              {.mov_reg = 2,
                               .mov_mem = 4,
                               .rotate = 3,
                               .logic_imm = 2,
                               .jcc_taken = 8,
                               .jcc_not_taken = 3,
                               .jmp_short = 8,
                               .dec_reg = 2,
                               .inc_reg = 2,
                               .nop = 3,
                               .sub_reg = 2,
                               .call_far = 30},
                              1'000'000,
                              6'000'000};
constexpr MachineProfile i486{"486",
                              "486DX2, 66 MHz",
                              15'152,
                              {.mov_reg = 1,
                               .mov_mem = 1,
                               .rotate = 3,
                               .logic_imm = 1,
                               .jcc_taken = 3,
                               .jcc_not_taken = 1,
                               .jmp_short = 3,
                               .dec_reg = 1,
                               .inc_reg = 1,
                               .nop = 1,
                               .sub_reg = 1,
                               .call_far = 10},
                              1'000'000,
                              4'000'000};

constexpr std::array<const MachineProfile*, 4> all{&xt, &at, &i386, &i486};

}  // namespace

std::span<const MachineProfile* const> machine_profiles() {
  return all;
}

const MachineProfile& profile(std::string_view name) {
  for (auto* p : all)
    if (p->name == name) return *p;
  std::abort();
}

std::optional<std::string_view> valid_profile_name(std::string_view name) {
  for (auto* p : all)
    if (p->name == name) return p->name;
  return std::nullopt;
}

std::string profile_names() {
  std::string names;
  for (auto* p : all) names += (names.empty() ? "" : ", ") + std::string(p->name);
  return names;
}

}  // namespace pc
