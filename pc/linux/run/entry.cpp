// The process entry point of every program on the emulated PC.

#include "pc/linux/run/boot.h"
#include "pc/program/program.h"

int main(int argc, char* argv[]) {
  return pc::linux_host::run(argc, argv, {dos_main, program_help, program_sounds, program_output});
}
