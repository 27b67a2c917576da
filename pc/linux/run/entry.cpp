// The process entry point of every program on the emulated PC.

#include "pc/linux/run/boot.h"
#include "pc/linux/run/out_of_memory.h"
#include "pc/program/program.h"

int main(int argc, char* argv[]) {
  // The kit's lines name the program as it was started, without its folder.
  const char* name = argc > 0 && argv[0] ? argv[0] : "quorbo";
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  pc::linux_host::say_out_of_memory_at_terminate(name);
  return pc::linux_host::run(argc, argv, {dos_main, program_help, program_sounds, program_output});
}
