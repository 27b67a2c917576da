#include "tools/sample_encoder.h"

#include <numbers>

namespace tools {

std::optional<uint16_t> timing_word(int64_t rate) {
  if (rate < kLowestRate || rate > kHighestRate) return std::nullopt;
  // round(n / d) = floor((2n + d) / 2d); every term stays far below 2^63.
  const int64_t n = kBitsPerByte * kUnitsNum;
  const int64_t d = kUnitsDen * rate;
  return static_cast<uint16_t>((2 * n + d) / (2 * d));
}

BitEncoder::BitEncoder(double rate, double highpass_hz) : filtered_(highpass_hz > 0.0) {
  if (filtered_) {
    const double rc = 1.0 / (2.0 * std::numbers::pi * highpass_hz);
    gain_ = rc / (rc + 1.0 / rate);
  }
}

void BitEncoder::push(std::span<const float> samples, std::vector<uint8_t>& out) {
  for (const float sample : samples) {
    double value = sample;
    if (filtered_) {
      // Start from the first sample so that an offset present from the start
      // does not come out as a step.
      if (!primed_) {
        last_in_ = value;
        primed_ = true;
      }
      last_out_ = gain_ * (last_out_ + value - last_in_);
      last_in_ = value;
      value = last_out_;
    }
    byte_ = static_cast<uint8_t>(byte_ << 1 | (value > 0.0 ? 0 : 1));
    if (++bits_ == 8) {
      out.push_back(byte_);
      byte_ = 0;
      bits_ = 0;
    }
  }
  samples_ += samples.size();
}

void BitEncoder::finish(std::vector<uint8_t>& out) {
  if (bits_ > 0) {
    const int missing = 8 - bits_;
    out.push_back(static_cast<uint8_t>(byte_ << missing | ((1 << missing) - 1)));
  }
  byte_ = 0;
  bits_ = 0;
  primed_ = false;
  last_in_ = 0.0;
  last_out_ = 0.0;
  samples_ = 0;
}

std::vector<uint8_t> encode_bits(std::span<const float> samples, double rate, double highpass_hz) {
  BitEncoder encoder(rate, highpass_hz);
  std::vector<uint8_t> out;
  out.reserve(samples.size() / 8 + 1);
  encoder.push(samples, out);
  encoder.finish(out);
  return out;
}

}  // namespace tools
