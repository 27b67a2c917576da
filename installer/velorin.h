#pragma once
// The installer's state and steps that its tests reach.

#include <cstdint>

// The net number of speed steps, 130 for none; - counts down, + up.
extern int16_t StepCounter;
// The timing word in memory, as its two bytes in file order.
extern uint8_t TimingWord[2];
extern uint16_t FileHandle;
extern char SampleNameTable[61][12];

// One `-` step: the word grows by 50, by 51 when the low byte carries.
void SlowerStep();
// One `+` step: the word shrinks by 50, by 51 when the low byte borrows.
void FasterStep();
// The net steps of StepCounter applied to TimingWord, all in one direction.
void ApplySteps(int16_t step_counter);
// Reports the missing file with a tone and three German lines, and ends the
// program with exit code 0.
[[noreturn]] void AbortMissingFile(const char name[12]);
