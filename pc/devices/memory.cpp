#include "pc/devices/memory.h"

#include <new>

namespace pc {

Memory::Memory() : bytes_(static_cast<uint8_t*>(std::calloc(size, 1))) {
  if (!bytes_) throw std::bad_alloc();
}

}  // namespace pc
