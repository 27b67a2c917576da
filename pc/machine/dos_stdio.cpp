#include "pc/program/stdio.h"

#include "pc/machine/machine.h"
#include "pc/services/host.h"

namespace pc::dos {

std::FILE* fopen(const char* name, const char* mode) {
  machine().cpu.exec(Op::call_far, 4);  // the runtime's open through int 21h
  bool creates = mode[0] == 'w' || mode[0] == 'a';
  auto path = active_host().resolve_dos_name(name, creates);
  if (!path) return nullptr;
  // The program sees the C library's null for any refusal, as it did on DOS.
  DosResult<std::FILE*> file = active_host().open_stream(*path, mode);
  return file ? *file : nullptr;
}

}  // namespace pc::dos
