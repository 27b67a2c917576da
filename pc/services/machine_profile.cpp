#include "pc/services/machine_profile.h"

namespace pc {
namespace {

//                      mov mem rol logic jcc+ jcc- jmp dec inc nop sub call
constexpr MachineProfile xt{"xt",      "8088, 4.77 MHz",
                            209'517,   {2, 15, 2, 4, 16, 4, 15, 3, 2, 3, 3, 64},
                            2'100'000, 60'000'000};
constexpr MachineProfile at{"at",    "80286, 12 MHz", 83'333, {2, 5, 2, 3, 8, 3, 8, 2, 2, 3, 2, 28},
                            750'000, 12'000'000};
constexpr MachineProfile i386{
    "386", "386DX, 33 MHz", 30'303, {2, 4, 3, 2, 8, 3, 8, 2, 2, 3, 2, 30}, 1'000'000, 6'000'000};
constexpr MachineProfile i486{
    "486", "486DX2, 66 MHz", 15'152, {1, 1, 3, 1, 3, 1, 3, 1, 1, 1, 1, 10}, 1'000'000, 4'000'000};

constexpr std::array<const MachineProfile*, 4> all{&xt, &at, &i386, &i486};

}  // namespace

const MachineProfile& profile(std::string_view name) {
  for (auto* p : all)
    if (p->name == name) return *p;
  return at;
}

std::optional<std::string_view> valid_profile_name(std::string_view name) {
  for (auto* p : all)
    if (p->name == name) return p->name;
  return std::nullopt;
}

}  // namespace pc
