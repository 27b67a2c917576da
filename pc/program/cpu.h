#pragma once
// The processor as a program uses it: port instructions, the interrupt flag,
// the interrupt vectors, and the time its own instructions take.

#include <cstdint>
#include <functional>

#include "pc/base/instructions.h"

namespace pc {

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

// cli and sti.
void disable();
void enable();

// The interrupt vector table: handlers a program hooks (the timer's user
// vector 1Ch, Ctrl-C's 23h).
using InterruptHandler = std::function<void()>;
InterruptHandler getvect(uint8_t number);
void setvect(uint8_t number, InterruptHandler handler);

// The program's own instructions, charged to the virtual clock on the
// machine's profile: one of a class, `times` of it, or a sum the program
// worked out from cost() for a stretch of code it runs often.
void exec(Op op);
void exec(Op op, uint64_t times);
Picos cost(Op op);
void spend(Picos time);

// Code whose result depends on emulated time alone (a delay calibrated
// against timer ticks) runs without waiting for the wall clock between these.
void timing_only_begin();
void timing_only_end();

}  // namespace pc
