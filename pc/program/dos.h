#pragma once
// DOS (int 21h) as the programs call it: file handles, memory blocks, the
// console, load-and-run, the environment and termination.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/base/far_ptr.h"

namespace pc::dos {

enum Access : uint8_t { read_only = 0, write_only = 1, read_write = 2 };

int open(const char* name, Access access);
int create(const char* name);
int32_t read(int handle, void* buffer, uint16_t count);
int32_t read_far(int handle, FarPtr buffer, uint16_t count);
int32_t write(int handle, const void* buffer, uint16_t count);
int64_t lseek(int handle, int32_t offset, int whence);
int64_t filelength(int handle);
bool close(int handle);
uint16_t error();

// A block of conventional memory of at least `bytes`, or null.
FarPtr farmalloc(uint32_t bytes);
uint8_t peekb(FarPtr p);
void pokeb(FarPtr p, uint8_t value);

// Formatted output to the standard output handle.
[[gnu::format(printf, 1, 2)]] int printf(const char* format, ...);
[[noreturn]] void exit(int code);

// Console input without echo: 08h (checking for Ctrl-C) or 07h. The end of
// piped keys ends the program as Ctrl-C does.
uint8_t read_console(bool check_break);
// Extended break checking (33h): with it on, every call checks for Ctrl-C.
void set_break_checking(bool on);
// Resize the program's memory block (4Ah), keeping `paragraphs`.
bool resize_program(uint16_t paragraphs);
// Version (30h): the major number.
uint8_t version();
// The exit status of a program ended by Ctrl-C.
inline constexpr int control_c_exit_code = 130;

// Load and run (4Bh): `program` with the command tail, as a child; its
// return code when it started.
struct ExecResult {
  bool started = false;
  uint8_t return_code = 0;
};
ExecResult exec(std::string_view program, std::string_view tail);

// The environment block ("NAME=value" strings, each ended by a NUL, and one
// more NUL) and the program's full path, as they stand in its memory.
std::vector<uint8_t> environment_block();
const std::string& program_path();

// Terminate with a return code (4Ch), through DOS's one way out.
[[noreturn]] void terminate(int code);

}  // namespace pc::dos
