#pragma once
// One-bit sample coding: the timing word for a bit rate, and the packing of
// mono samples at that rate into bytes, eight samples a byte, first in bit 7.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tools {

// Units of the timing word per second, as the fraction kUnitsNum / kUnitsDen:
// counter 0 falls by 2 per input clock of 14,318,180 / 12 Hz.
inline constexpr int64_t kUnitsNum = 2 * 14'318'180;
inline constexpr int64_t kUnitsDen = 12;
inline constexpr int64_t kBitsPerByte = 8;

inline constexpr int64_t kDefaultRate = 11'025;
inline constexpr double kDefaultHighpassHz = 100.0;

// The lowest and highest bit rates whose timing word lies in 1..65535. The
// word is round(8 * kUnitsNum / (kUnitsDen * rate)), halves rounded up.
inline constexpr int64_t kLowestRate =
    2 * kBitsPerByte * kUnitsNum / (kUnitsDen * (2 * 65'535 + 1)) + 1;
inline constexpr int64_t kHighestRate = 2 * kBitsPerByte * kUnitsNum / kUnitsDen;

// The least time one sample byte takes to play at `rate` bits per second, in
// units, rounded to nearest; nothing when it does not fit in 1..65535.
std::optional<uint16_t> timing_word(int64_t rate);

// Turns samples at the bit rate into packed bytes. A one-pole high-pass first
// takes out the DC offset: the sign of a signal that sits off zero keeps the
// speaker still through the quiet parts and skews every crossing. Then a
// sample above zero becomes a 0 bit (speaker raised), any other a 1 bit.
class BitEncoder {
 public:
  // `highpass_hz` <= 0 leaves the samples unfiltered.
  explicit BitEncoder(double rate, double highpass_hz = kDefaultHighpassHz);

  // Appends the bytes that `samples` complete to `out`.
  void push(std::span<const float> samples, std::vector<uint8_t>& out);
  // Appends the last partial byte, if any, filled up with 1 bits (speaker
  // cleared), and starts over.
  void finish(std::vector<uint8_t>& out);

  uint64_t samples() const { return samples_; }

 private:
  bool filtered_;
  double gain_ = 1.0;  // RC / (RC + 1/rate)
  bool primed_ = false;
  double last_in_ = 0.0;
  double last_out_ = 0.0;
  uint8_t byte_ = 0;
  int bits_ = 0;
  uint64_t samples_ = 0;
};

// The whole of a short signal at once: its packed bytes, without the word.
std::vector<uint8_t> encode_bits(std::span<const float> samples, double rate,
                                 double highpass_hz = kDefaultHighpassHz);

}  // namespace tools
