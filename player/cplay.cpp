// CPLAY: one-bit sample playback through the speaker.
//
// The engine's timing comes from its own instructions, so each of them is
// charged on the machine's profile. The calibration pass and the playing loop
// run the same byte body (`play_byte`), in two modes that differ only in the
// logic operation of a 0 bit; the pass adds the timer latches at its two ends
// and four NOPs where the loop steps its pointer and count.

#include "player/cplay.h"

#include "pc/program/cpu.h"
#include "pc/program/memory.h"

using pc::cost;
using pc::exec;
using pc::FarPtr;
using pc::inportb;
using pc::Op;
using pc::outportb;

uint8_t delay;
unsigned passes;
uint16_t pass_length;

namespace {

enum class Mode { calibrate, play };

// The instructions around each bit's port write, summed once per delay count
// on the machine's profile: before the write, rol ah,1 / jnc zero / and
// al,0FCh / jmp short put for a 1, or rol ah,1 / jnc zero (taken) / or al,2
// for a 0; after it, the wait loop mov cl,dl / w: dec cl / jnz w (0 meaning
// 256 rounds) and the bit loop's dec bh / jnz next.
struct BitCosts {
  pc::Picos one, zero;
  pc::Picos wait_next, wait_last;
};

BitCosts bit_costs(uint8_t count) {
  pc::Picos rounds = count ? count : 256;
  pc::Picos wait = cost(Op::mov_reg) + rounds * cost(Op::dec_reg) +
                   (rounds - 1) * cost(Op::jcc_taken) + cost(Op::jcc_not_taken) + cost(Op::dec_reg);
  return {cost(Op::rotate) + cost(Op::jcc_not_taken) + cost(Op::logic_imm) + cost(Op::jmp_short),
          cost(Op::rotate) + cost(Op::jcc_taken) + cost(Op::logic_imm), wait + cost(Op::jcc_taken),
          wait + cost(Op::jcc_not_taken)};
}

// Eight bits, bit 7 first. A 1 clears bits 0 and 1; a 0 sets bit 1 when
// playing and clears both when calibrating, so the pass stays silent.
template <Mode mode>
inline uint8_t play_bits(uint8_t data, uint8_t value, const BitCosts& costs) {
  for (int bit = 0; bit < 8; ++bit) {
    bool one = data & 0x80;
    data = static_cast<uint8_t>(data << 1 | data >> 7);
    if (one) {
      pc::spend(costs.one);
      value &= 0xFC;
    } else {
      pc::spend(costs.zero);
      value = mode == Mode::play ? value | 0x02 : value & 0xFC;
    }
    outportb(0x61, value);
    pc::spend(bit < 7 ? costs.wait_next : costs.wait_last);
  }
  return value;
}

// The body of one byte: in al,61h / (the byte) / eight bits / in al,60h.
template <Mode mode>
inline uint8_t play_byte(uint8_t data, const BitCosts& costs) {
  uint8_t value = inportb(0x61);
  exec(mode == Mode::play ? Op::mov_mem : Op::mov_reg);  // mov ah,es:[si] | mov ah,bl
  value = play_bits<mode>(data, value, costs);
  inportb(0x60);
  return value;
}

// mov al,0 / out 43h,al / in al,40h / mov bl,al / in al,40h / mov bh,al
inline uint16_t read_counter0() {
  exec(Op::mov_reg);
  outportb(0x43, 0x00);
  uint8_t low = inportb(0x40);
  exec(Op::mov_reg);
  uint8_t high = inportb(0x40);
  exec(Op::mov_reg);
  return static_cast<uint16_t>(low | high << 8);
}

// Counts up from 1 to the first delay count whose pass lasts at least the
// timing word; 0 (256 rounds) when none up to 255 does.
uint8_t calibrate(uint16_t timing) {
  uint8_t count = 1;
  passes = 0;
  for (;;) {
    pc::disable();
    ++passes;
    uint16_t start = read_counter0();
    play_byte<Mode::calibrate>(static_cast<uint8_t>(start), bit_costs(count));
    exec(Op::nop, 4);
    uint16_t end = read_counter0();
    exec(Op::sub_reg, 2);  // sub / cmp
    auto elapsed = static_cast<uint16_t>(start - end);
    pass_length = elapsed;
    if (elapsed >= timing) {
      exec(Op::jcc_taken);
      return count;
    }
    exec(Op::jcc_not_taken);
    exec(Op::inc_reg);
    ++count;
    if (count == 0) return 0;
    exec(Op::jcc_taken);
  }
}

}  // namespace

FarPtr PLAY(FarPtr image, FarPtr first, uint16_t count_low, uint8_t count_high) {
  exec(Op::call_far);
  uint16_t timing = pc::peekw(image);
  delay = calibrate(timing);

  pc::disable();
  const BitCosts costs = bit_costs(delay);
  FarPtr position = first;
  uint16_t low = count_low;
  uint8_t high = count_high;
  for (;;) {
    play_byte<Mode::play>(pc::peekb(position), costs);
    inportb(0x61);
    // inc si / jnz same / mov dx,es / add dx,1000h / mov es,dx
    exec(Op::inc_reg);
    position = position.next();
    if (position.offset == 0) {
      exec(Op::jcc_not_taken);
      exec(Op::mov_reg, 3);
    } else {
      exec(Op::jcc_taken);
    }
    // dec di / jnz byte / or high / jz done / dec high
    exec(Op::dec_reg);
    --low;
    if (low != 0) {
      exec(Op::jcc_taken);
      continue;
    }
    exec(Op::jcc_not_taken);
    exec(Op::logic_imm);
    if (high == 0) break;
    exec(Op::jcc_not_taken);
    exec(Op::dec_reg);
    --high;
    exec(Op::jmp_short);
  }
  pc::enable();
  return position;
}
