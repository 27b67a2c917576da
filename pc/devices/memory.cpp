#include "pc/devices/memory.h"

#include <new>

namespace pc {

Memory::Memory() : bytes_(zeroed_bytes(size)) {
  // The kit's one kind of throw: a constructor has no Result to give, and a
  // machine without its memory cannot be, so the failure goes up as the
  // standard bad_alloc, which the host's run turns into one line and status 2.
  if (!bytes_) throw std::bad_alloc();
}

}  // namespace pc
