#pragma once
// The installer's runtime: text output through a window writer and through
// standard output, key input, tones, a calibrated delay, random numbers, quiet
// file access, running a command through the command interpreter, start-up
// and termination. Texts are passed with their storage size (the NUL
// included, or the bare length of an array without one).

#include <cstddef>
#include <cstdint>

// The text colour (bits 0-3) and blink (bit 4) of the window writer.
extern uint16_t TextAttr;
// 1: a failing file operation ends the program with a runtime error;
// 0: it returns quietly and leaves its code in FileError.
extern uint8_t IOCheck;
extern uint16_t FileError;
extern uint8_t ExitCode;
// Inner busy-loop rounds per millisecond, measured at start-up.
extern uint16_t DelayCount;

// Runs once before the installer's body.
void StartUp();

void WrText(uint16_t size, const char* text);
void SetCursor(uint16_t row, uint16_t column);
void ResetWindow();
void WrNewLine();
void WrStdText(uint16_t size, const char* text);
void WrStdChar(char character);
uint8_t RdKeyCode();
uint16_t RandomBelow(uint16_t n);
void Wait(uint16_t ms);
void ToneOn(uint16_t frequency);
void ToneOff();
uint16_t RunCommand(uint16_t size, const char* command);
[[noreturn]] void Halt();

uint16_t Open(uint16_t size, const char* name);
uint16_t RdBin(uint16_t handle, void* buffer, uint16_t buffer_size, uint16_t count);
void WrBin(uint16_t handle, const void* buffer, uint16_t buffer_size, uint16_t count);
void Seek(uint16_t handle, uint32_t position);
void Close(uint16_t handle);

// The same calls on a text array, passed with its storage size.
template <size_t N>
void WrText(const char (&text)[N]) {
  WrText(static_cast<uint16_t>(N), text);
}
template <size_t N>
void WrStdText(const char (&text)[N]) {
  WrStdText(static_cast<uint16_t>(N), text);
}
template <size_t N>
uint16_t RunCommand(const char (&command)[N]) {
  return RunCommand(static_cast<uint16_t>(N), command);
}
template <size_t N>
uint16_t Open(const char (&name)[N]) {
  return Open(static_cast<uint16_t>(N), name);
}
