// The services in the form the programs call them, on the current machine.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <string>

#include "pc/machine/machine.h"
#include "pc/program/bios.h"
#include "pc/program/cpu.h"
#include "pc/program/dos.h"
#include "pc/program/memory.h"
#include "pc/program/patching.h"
#include "pc/services/host.h"
#include "pc/services/run_hints.h"

namespace pc {
namespace dos {

int open(const char* name, Access access) {
  return machine().dos.open(name, access);
}
int create(const char* name) {
  return machine().dos.create(name);
}
int32_t read(int handle, void* buffer, uint16_t count) {
  return machine().dos.read(handle, std::span<uint8_t>(static_cast<uint8_t*>(buffer), count));
}
int32_t read_far(int handle, FarPtr buffer, uint16_t count) {
  return machine().dos.read(handle, buffer, count);
}
int32_t write(int handle, const void* buffer, uint16_t count) {
  return machine().dos.write(handle,
                             std::span<const uint8_t>(static_cast<const uint8_t*>(buffer), count));
}
int64_t lseek(int handle, int32_t offset, int whence) {
  return machine().dos.seek(handle, offset, whence);
}
int64_t filelength(int handle) {
  Dos& d = machine().dos;
  int64_t here = d.seek(handle, 0, 1);
  if (here < 0) return -1;
  int64_t end = d.seek(handle, 0, 2);
  d.seek(handle, static_cast<int32_t>(here), 0);
  // DOS file lengths are 32 bits.
  return end > 0xFFFFFFFF ? 0xFFFFFFFF : end;
}
bool close(int handle) {
  return machine().dos.close(handle);
}
uint16_t error() {
  return machine().dos.error();
}

FarPtr farmalloc(uint32_t bytes) {
  if (bytes == 0) return null_far;
  auto segment =
      machine().dos.memory().allocate(static_cast<uint32_t>((uint64_t{bytes} + 15) / 16));
  return segment ? FarPtr{*segment, 0} : null_far;
}

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  for (size_t done = 0; done < text.size();) {
    auto chunk = static_cast<uint16_t>(std::min<size_t>(text.size() - done, 0xFFFF));
    machine().dos.write(
        1, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()) + done, chunk));
    done += chunk;
  }
  return n;
}

void exit(int code) {
  terminate(code);
}

uint8_t read_console(bool check_break) {
  return machine().dos.read_console(check_break);
}
void set_break_checking(bool on) {
  machine().dos.set_break_checking(on);
}
bool resize_program(uint16_t paragraphs) {
  return machine().dos.resize_program(paragraphs);
}
uint8_t version() {
  return Dos::version_major;
}
ExecResult exec(std::string_view program, std::string_view tail) {
  Dos::ExecResult r = machine().dos.exec(program, tail);
  return {r.started, r.return_code};
}
std::vector<uint8_t> environment_block() {
  return machine().dos.environment_block();
}
const std::string& program_path() {
  return machine().dos.program_path();
}
void terminate(int code) {
  pc::end_program(code);
}

}  // namespace dos

void begin_patching() {
  if (active_host().lock_current_folder()) return;
  // Waiting would hang behind the screen, for good when the other one is
  // stopped; ending leaves every file as the other one leaves it, and a
  // run after it applies this change on top, as a second run always does.
  hint(
      "another VELORIN is patching the sample files of this folder, so this one patched none "
      "of them and ends with status 2; run it again once that one has ended");
  pc::end_program(2);
}

uint8_t inportb(uint16_t port) {
  return machine().ports.in(port);
}
void outportb(uint16_t port, uint8_t value) {
  machine().ports.out(port, value);
}
void disable() {
  machine().cpu.cli();
}
void enable() {
  machine().cpu.sti();
}
InterruptHandler getvect(uint8_t number) {
  return machine().cpu.vector(number);
}
void setvect(uint8_t number, InterruptHandler handler) {
  machine().cpu.set_vector(number, std::move(handler));
}
void exec(Op op) {
  machine().cpu.exec(op);
}
void exec(Op op, uint64_t times) {
  machine().cpu.exec(op, times);
}
Picos cost(Op op) {
  return machine().cpu.profile().cost(op);
}
void spend(Picos time) {
  machine().clock.advance(time);
}
void timing_only_begin() {
  machine().pacer.hold();
}
void timing_only_end() {
  machine().pacer.release();
}

uint8_t peekb(FarPtr p) {
  return machine().memory.read8(p);
}
uint16_t peekw(FarPtr p) {
  return static_cast<uint16_t>(machine().memory.read8(p) | machine().memory.read8(p.next()) << 8);
}
void pokeb(FarPtr p, uint8_t value) {
  machine().memory.write8(p, value);
}

namespace bios {

void set_mode(uint8_t mode) {
  machine().video_bios.set_mode(mode);
}
void set_cursor(uint8_t page, uint8_t row, uint8_t column) {
  machine().video_bios.set_cursor(page, row, column);
}
void select_page(uint8_t page) {
  machine().video_bios.select_page(page);
}
void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right) {
  machine().video_bios.scroll_up(lines, attribute, top, left, bottom, right);
}
void write_char_attr(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count) {
  machine().video_bios.write_char_attr(page, character, attribute, count);
}
ModeInfo get_mode() {
  VideoBios::ModeInfo m = machine().video_bios.get_mode();
  return {m.mode, m.columns, m.page};
}
void set_palette_registers(const uint8_t table[17]) {
  machine().video_bios.set_palette_registers(table);
}
void set_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) {
  machine().video_bios.set_dac_block(first, count, rgb);
}

}  // namespace bios
}  // namespace pc
