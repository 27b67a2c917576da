// The installer's runtime services on the emulated PC.

#include "installer/runtime.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/base/ascii.h"
#include "pc/program/bios.h"
#include "pc/program/cpu.h"
#include "pc/program/dos.h"
#include "pc/program/memory.h"

using pc::exec;
using pc::inportb;
using pc::Op;
using pc::outportb;

uint16_t TextAttr;
uint8_t IOCheck;
uint16_t FileError;
uint8_t ExitCode;
uint16_t DelayCount;

namespace {

// The window and the window writer's own cursor, 0-based screen positions.
uint8_t WindMinRow, WindMinCol, WindMaxRow, WindMaxCol;
uint8_t CursorRow, CursorCol;
uint8_t ScreenRows, ScreenCols;

// The additive generator: 55 words and two indices, 0 until the first call.
uint16_t RandomTable[55];
uint16_t RandomI, RandomJ;

volatile uint16_t TickCount;

// The place named in ERRORINF.$$$: the runtime's code segment as loaded and
// relative to the program's first segment.
constexpr uint16_t FirstSegment = 0x0A10;
constexpr uint16_t RuntimeSegment = 0x0B7C;

constexpr uint16_t CommandTailSize = 128;
constexpr uint8_t ErrorCommandTooLong = 75;
constexpr uint8_t ErrorCannotRun = 76;

void HardwareCursor() {
  pc::bios::set_cursor(0, CursorRow, CursorCol);
}

void LineFeed() {
  if (CursorRow == WindMaxRow)
    pc::bios::scroll_up(1, 0x07, WindMinRow, WindMinCol, WindMaxRow, WindMaxCol);
  else
    ++CursorRow;
  CursorCol = WindMinCol;
}

// mov cx,count / l: dec cx / jnz l: the delay's inner countdown.
void Countdown(uint32_t count) {
  if (count == 0) count = 65536;
  exec(Op::mov_reg);
  exec(Op::dec_reg, count);
  exec(Op::jcc_taken, count - 1);
  exec(Op::jcc_not_taken);
}

void CountTick() {
  TickCount = static_cast<uint16_t>(TickCount + 1);
}

// The count depends on emulated time alone, so it is found without waiting
// for the wall clock: the first screen comes that much sooner.
void CalibrateDelay() {
  pc::timing_only_begin();
  pc::disable();
  pc::InterruptHandler saved = pc::getvect(0x1C);
  TickCount = 0;
  pc::setvect(0x1C, CountTick);
  pc::enable();
  while (TickCount < 2) exec(Op::sub_reg), exec(Op::jcc_taken);  // cmp / jb
  uint16_t rounds = 0;
  for (;;) {
    Countdown(55);
    exec(Op::sub_reg);
    if (TickCount >= 3) break;
    exec(Op::inc_reg);
    rounds = static_cast<uint16_t>(rounds + 1);
  }
  DelayCount = rounds;
  pc::disable();
  pc::setvect(0x1C, saved);
  pc::enable();
  outportb(0x61, static_cast<uint8_t>(inportb(0x61) & 0xFC));
  pc::timing_only_end();
}

[[noreturn]] void RunError(uint8_t code, const char* text, uint16_t offset) {
  std::string line(text, strnlen(text, 80));
  line += "\r\n";
  pc::dos::write(1, line.data(), static_cast<uint16_t>(line.size()));

  char place[32];
  std::snprintf(place, sizeof place, "%04X/%04X:%04X %04X\r\n", RuntimeSegment,
                RuntimeSegment - FirstSegment, offset, code);
  std::string report = place;
  report += pc::dos::program_path() + "\r\n";
  report += '\x1A';
  int handle = pc::dos::create("ERRORINF.$$$");
  if (handle >= 0) {
    pc::dos::write(handle, report.data(), static_cast<uint16_t>(report.size()));
    pc::dos::close(handle);
  }
  static const char message[] = "Runtime Error - ERRORINF.$$$ Created\r\n";
  pc::dos::write(2, message, sizeof message - 1);
  pc::dos::terminate(code);
}

// A failing file operation: quiet with IOCheck off, a runtime error with it on.
void FileFailed(const char* what) {
  FileError = pc::dos::error();
  if (IOCheck) RunError(static_cast<uint8_t>(FileError), what, 0x0120);
}

// The name as DOS gets it: up to its NUL or size bytes, at most 64.
std::string FileName(uint16_t size, const char* name) {
  size_t limit = size ? size : 64;
  if (limit > 64) limit = 64;
  return std::string(name, strnlen(name, limit));
}

bool NamesComspec(const std::string& entry) {
  return pc::starts_with_ignoring_case(entry, "COMSPEC");
}

}  // namespace

void StartUp() {
  if (pc::dos::version() < 2) {
    WrStdText("Error MSDOS V1");
    Halt();
  }
  CalibrateDelay();
  pc::setvect(0x23, [] { pc::dos::terminate(pc::dos::control_c_exit_code); });
  pc::dos::set_break_checking(true);
  pc::dos::resize_program(0x0400);  // code, data and a 16 KiB stack

  pc::bios::ModeInfo mode = pc::bios::get_mode();
  ScreenCols = mode.columns;
  ScreenRows = static_cast<uint8_t>(pc::peekb({pc::bios::data_segment, pc::bios::rows_offset}) + 1);
  ResetWindow();
  uint8_t m = mode.mode & 0x7F;
  TextAttr = m == 7 ? 1 : 15;
  pc::bios::select_page(0);
  CursorRow = CursorCol = 0;
  IOCheck = 1;
  RandomI = RandomJ = 0;
}

void WrText(uint16_t size, const char* text) {
  uint8_t attribute = static_cast<uint8_t>((TextAttr & 0x0F) | (TextAttr & 0x10 ? 0x80 : 0));
  for (uint16_t i = 0; size == 0 || i < size; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == 0) break;
    HardwareCursor();
    if (c == 13) {
      CursorCol = WindMinCol;
    } else if (c == 10) {
      LineFeed();
    } else {
      pc::bios::write_char_attr(0, c, attribute, 1);
      if (CursorCol != WindMaxCol) {
        ++CursorCol;
      } else {
        // The character in the right column is written; the rest is dropped.
        LineFeed();
        break;
      }
    }
  }
  HardwareCursor();
}

void SetCursor(uint16_t row, uint16_t column) {
  CursorRow = static_cast<uint8_t>(WindMinRow + row - 1);
  CursorCol = static_cast<uint8_t>(WindMinCol + column - 1);
  HardwareCursor();
}

void ResetWindow() {
  WindMinRow = 0;
  WindMinCol = 0;
  WindMaxRow = static_cast<uint8_t>(ScreenRows - 1);
  WindMaxCol = static_cast<uint8_t>(ScreenCols - 1);
}

void WrNewLine() {
  static const char line_end[] = {13, 10};
  pc::dos::write(1, line_end, 2);
}

void WrStdText(uint16_t size, const char* text) {
  pc::dos::write(1, text, static_cast<uint16_t>(strnlen(text, size)));
}

void WrStdChar(char character) {
  if (character != 0) pc::dos::write(1, &character, 1);
}

uint8_t RdKeyCode() {
  uint8_t key = pc::dos::read_console(true);
  return key == 0xE0 ? 0 : key;
}

uint16_t RandomBelow(uint16_t n) {
  if (RandomI == 0 && RandomJ == 0) {
    uint32_t x = 12345;
    for (uint16_t& word : RandomTable) {
      x = x * 3141592621u + 17;
      word = static_cast<uint16_t>(x >> 16);
    }
    RandomI = 54;
    RandomJ = 23;
  } else {
    RandomI = RandomI == 0 ? 54 : static_cast<uint16_t>(RandomI - 1);
    RandomJ = RandomJ == 0 ? 54 : static_cast<uint16_t>(RandomJ - 1);
  }
  RandomTable[RandomI] = static_cast<uint16_t>(RandomTable[RandomI] + RandomTable[RandomJ]);
  return n == 0 ? RandomTable[RandomI] : static_cast<uint16_t>(RandomTable[RandomI] % n);
}

void Wait(uint16_t ms) {
  for (uint16_t i = 0; i < ms; ++i) {
    Countdown(DelayCount);
    exec(Op::dec_reg);
    exec(Op::jcc_taken);
  }
}

void ToneOn(uint16_t frequency) {
  if (frequency <= 18) return;
  uint16_t divisor = static_cast<uint16_t>(1193181 / frequency);
  uint8_t port_b = inportb(0x61);
  if ((port_b & 3) == 0) {
    outportb(0x61, static_cast<uint8_t>(port_b | 3));
    outportb(0x43, 0xB6);
  }
  outportb(0x42, static_cast<uint8_t>(divisor));
  outportb(0x42, static_cast<uint8_t>(divisor >> 8));
}

void ToneOff() {
  outportb(0x61, static_cast<uint8_t>(inportb(0x61) & 0xFC));
}

uint16_t RunCommand(uint16_t, const char* command) {
  // The interpreter: the value of COMSPEC, its name matched in any case.
  std::string interpreter;
  std::vector<uint8_t> env = pc::dos::environment_block();
  for (size_t at = 0; at < env.size() && env[at] != 0;) {
    std::string entry(reinterpret_cast<const char*>(&env[at]));
    at += entry.size() + 1;
    if (!NamesComspec(entry)) continue;
    if (entry.size() > 7 && entry[7] != '=' && entry[7] != ' ') continue;
    size_t start = entry.find_first_not_of(" =", 7);
    if (start == std::string::npos) break;
    size_t end = entry.find_first_of(" =", start);
    interpreter = entry.substr(start, std::min<size_t>(end, entry.size()) - start).substr(0, 80);
    break;
  }
  if (interpreter.empty()) interpreter = "\\COMMAND.COM";

  // The command tail: "/c ", the command, CR, with its count byte in front.
  std::string tail = "/c ";
  tail += command;
  if (tail.size() + 2 > CommandTailSize) RunError(ErrorCommandTooLong, command, 0x0388);

  pc::dos::ExecResult result = pc::dos::exec(interpreter, tail);
  if (!result.started) RunError(ErrorCannotRun, command, 0x03C1);
  return result.return_code;
}

void Halt() {
  pc::dos::terminate(ExitCode);
}

uint16_t Open(uint16_t size, const char* name) {
  FileError = 0;
  std::string dos_name = FileName(size, name);
  int handle = pc::dos::open(dos_name.c_str(), pc::dos::read_write);
  if (handle < 0) {
    FileFailed(dos_name.c_str());
    return 0xFFFF;
  }
  return static_cast<uint16_t>(handle);
}

uint16_t RdBin(uint16_t handle, void* buffer, uint16_t, uint16_t count) {
  FileError = 0;
  if (count == 0) return 0;
  int32_t n = pc::dos::read(static_cast<int16_t>(handle), buffer, count);
  if (n < 0) {
    FileFailed("RdBin");
    return 0xFFFF;
  }
  return static_cast<uint16_t>(n);
}

void WrBin(uint16_t handle, const void* buffer, uint16_t, uint16_t count) {
  FileError = 0;
  if (count == 0) return;
  int32_t n = pc::dos::write(static_cast<int16_t>(handle), buffer, count);
  if (n != count) FileFailed("WrBin");
}

void Seek(uint16_t handle, uint32_t position) {
  FileError = 0;
  if (pc::dos::lseek(static_cast<int16_t>(handle), static_cast<int32_t>(position), 0) < 0)
    FileFailed("Seek");
}

void Close(uint16_t handle) {
  FileError = 0;
  if (!pc::dos::close(static_cast<int16_t>(handle))) FileFailed("Close");
}
