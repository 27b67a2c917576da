#include "pc/memory.h"

namespace pc {

Memory::Memory() : bytes_(size, 0) {}

}  // namespace pc
