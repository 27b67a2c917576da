// The one-bit sample coding of mksample: the timing word for a rate, the bit
// order and sign rule, the padding of the last byte, and the DC removal.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "tools/sample_encoder.h"

using tools::BitEncoder;
using tools::encode_bits;
using tools::timing_word;

namespace {

constexpr float P = 0.5F;   // a positive sample: 0 bit
constexpr float N = -0.5F;  // a negative sample: 1 bit

// Words worked out by hand from 8 * 2 * 14,318,180 / (12 * rate), rounded.
TEST(TimingWord, MatchesTheClockForEachRate) {
  const struct {
    int64_t rate;
    std::optional<uint16_t> word;
  } cases[] = {
      {11'025, 1732},       // 1731.60
      {8'000, 2386},        // 2386.36
      {22'050, 866},        // 865.80
      {44'100, 433},        // 432.90
      {5'000, 3818},        // 3818.18
      {292, 65'380},        // 65379.84, the lowest rate that fits
      {291, std::nullopt},  // 65604.52
      {10, std::nullopt},
      {38'181'813, 1},  // 0.50000001
      {38'181'814, std::nullopt},
      {0, std::nullopt},
      {-11'025, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timing_word(c.rate), c.word) << "rate " << c.rate;
  }
  EXPECT_EQ(tools::kLowestRate, 292);
  EXPECT_EQ(tools::kHighestRate, 38'181'813);
}

// Without the filter, so each sample's sign shows directly.
TEST(EncodeBits, PacksFirstSampleIntoBit7AndCodesPositiveAsZero) {
  const struct {
    std::vector<float> samples;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {{P, N, N, N, N, N, N, N}, {0x7F}},
      {{N, N, N, N, N, N, N, P}, {0xFE}},
      {{P, P, N, N, P, N, P, N}, {0x35}},
      {{0.0F, -0.0F, 1e-30F, -1e-30F, 1.0F, -1.0F, 0.0F, 0.0F}, {0xD7}},
      {{P, N, N, N, N, N, N, N, N, P, P, P, P, P, P, P}, {0x7F, 0x80}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_bits(c.samples, 11'025, 0.0), c.bytes);
  }
}

TEST(EncodeBits, FillsTheLastByteWithOnes) {
  const struct {
    std::vector<float> samples;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {{P}, {0x7F}},
      {{P, P, P}, {0x1F}},
      {{N, P, N, P, N, P, N}, {0xAB}},
      {{P, P, P, P, P, P, P, P, P, P}, {0x00, 0x3F}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_bits(c.samples, 11'025, 0.0), c.bytes);
  }
}

// Pushing in pieces gives the same bytes as all at once, with the filter on.
TEST(BitEncoder, GivesTheSameBytesWhateverTheChunks) {
  std::vector<float> signal(1001);
  for (size_t i = 0; i < signal.size(); ++i) {
    signal[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) + 0.2);
  }
  const std::vector<uint8_t> whole = encode_bits(signal, 11'025);
  ASSERT_EQ(whole.size(), 126u);

  for (const size_t chunk : {1u, 3u, 8u, 250u}) {
    BitEncoder encoder(11'025);
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < signal.size(); at += chunk) {
      encoder.push(std::span<const float>(signal).subspan(at, std::min(chunk, signal.size() - at)),
                   bytes);
    }
    EXPECT_EQ(encoder.samples(), signal.size());
    encoder.finish(bytes);
    EXPECT_EQ(bytes, whole) << "chunk " << chunk;
  }
}

// 0 -> 1 transitions of the bits, i.e. the speaker clearing after a raise.
int count_rises(const std::vector<uint8_t>& bytes) {
  int rises = 0;
  int last = 1;
  for (const uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const int value = byte >> bit & 1;
      rises += last == 0 && value == 1;
      last = value;
    }
  }
  return rises;
}

// A faint 200 Hz tone riding on a large offset, a second at 11025 Hz (whole
// bytes, so no padding follows).
std::vector<float> offset_tone() {
  std::vector<float> signal(11'024);
  for (size_t i = 0; i < signal.size(); ++i) {
    const double t = static_cast<double>(i) / 11'025.0;
    signal[i] = static_cast<float>(0.6 + 0.05 * std::sin(2 * std::numbers::pi * 200 * t));
  }
  return signal;
}

TEST(BitEncoder, RemovesAnOffsetSoTheToneStillCrossesZero) {
  const std::vector<float> signal = offset_tone();
  // Unfiltered, the offset keeps every sample positive: a silent file.
  const std::vector<uint8_t> raw = encode_bits(signal, 11'025, 0.0);
  EXPECT_EQ(count_rises(raw), 0);
  // Filtered, each cycle of the tone gives one rise.
  const std::vector<uint8_t> filtered = encode_bits(signal, 11'025);
  EXPECT_NEAR(count_rises(filtered), 200, 3);
}

TEST(BitEncoder, KeepsTheSpeakerClearedForSilenceAndSteadyOffsets) {
  for (const float level : {0.0F, 0.4F, -0.4F}) {
    const std::vector<float> steady(100, level);
    EXPECT_EQ(encode_bits(steady, 11'025), std::vector<uint8_t>(13, 0xFF)) << "level " << level;
  }
}

TEST(BitEncoder, FinishStartsAfresh) {
  BitEncoder encoder(11'025);
  std::vector<uint8_t> first;
  const std::vector<float> rising{0.0F, 0.0F, 0.0F, 1.0F, 1.0F};
  encoder.push(rising, first);
  encoder.finish(first);
  EXPECT_EQ(encoder.samples(), 0u);
  std::vector<uint8_t> second;
  encoder.push(rising, second);
  encoder.finish(second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, std::vector<uint8_t>{0xE7});  // 1 1 1 0 0, then three 1s of padding
}

}  // namespace
