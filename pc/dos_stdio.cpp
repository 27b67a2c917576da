#include "pc/program/stdio.h"

#include "pc/host/host_files.h"
#include "pc/host/host_stream.h"
#include "pc/machine.h"

namespace pc::dos {

std::FILE* fopen(const char* name, const char* mode) {
  machine().cpu.exec(Op::call_far, 4);  // the runtime's open through int 21h
  host::DosError error = host::dos_ok;
  bool creates = mode[0] == 'w' || mode[0] == 'a';
  auto path = host::resolve_dos_name(name, creates, error);
  return path ? host::open_stream(*path, mode) : nullptr;
}

}  // namespace pc::dos
