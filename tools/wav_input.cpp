#include "tools/wav_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tools {
namespace {

using pc::failure;
using pc::Result;

uint32_t little32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t little16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Reads from `fd` until `head` holds `size` bytes or the input ends: true
// when it holds them, false at the end; -1 and errno on a failing read.
int fill(int fd, std::string& head, size_t size) {
  char buffer[4096];
  while (head.size() < size) {
    size_t want = std::min(sizeof buffer, size - head.size());
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    head.append(buffer, static_cast<size_t>(n));
  }
  return 1;
}

enum class Coding { unsigned8, signed16, signed24, signed32, float32, float64 };

class WavInput final : public SoundInput {
 public:
  WavInput(int fd, int rate, int channels, Coding coding, size_t bytes_per_sample,
           uint64_t data_left, std::string pending)
      : fd_(fd),
        rate_(rate),
        channels_(channels),
        coding_(coding),
        sample_bytes_(bytes_per_sample),
        left_(data_left),
        pending_(std::move(pending)) {}

  int samplerate() const override { return rate_; }
  int channels() const override { return channels_; }

  Result<size_t> read_frames(float* out, size_t frames) override {
    const size_t frame_bytes = sample_bytes_ * static_cast<size_t>(channels_);
    uint64_t whole = left_ / frame_bytes;
    if (frames > whole) frames = static_cast<size_t>(whole);
    const size_t want = frames * frame_bytes;
    bytes_.resize(want);
    size_t got = std::min(pending_.size() - pending_at_, want);
    std::memcpy(bytes_.data(), pending_.data() + pending_at_, got);
    pending_at_ += got;
    while (got < want) {
      ssize_t n = ::read(fd_, bytes_.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failure(std::string(std::strerror(errno)));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    frames = got / frame_bytes;
    left_ = got < want ? 0 : left_ - got;
    convert(bytes_.data(), frames * static_cast<size_t>(channels_), out);
    return frames;
  }

 private:
  void convert(const uint8_t* in, size_t samples, float* out) const {
    switch (coding_) {
      case Coding::unsigned8:
        for (size_t i = 0; i < samples; ++i)
          out[i] = static_cast<float>(static_cast<int>(in[i]) - 128) * (1.0F / 0x80);
        break;
      case Coding::signed16:
        for (size_t i = 0; i < samples; ++i, in += 2)
          out[i] = static_cast<float>(static_cast<int16_t>(in[0] | in[1] << 8)) * (1.0F / 0x8000);
        break;
      case Coding::signed24:
        for (size_t i = 0; i < samples; ++i, in += 3) {
          auto value = static_cast<int32_t>(static_cast<uint32_t>(in[0]) << 8 |
                                            static_cast<uint32_t>(in[1]) << 16 |
                                            static_cast<uint32_t>(in[2]) << 24);
          out[i] = static_cast<float>(value) * (1.0F / 2147483648.0F);
        }
        break;
      case Coding::signed32:
        for (size_t i = 0; i < samples; ++i, in += 4) {
          uint32_t bits = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                          static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
          out[i] = static_cast<float>(static_cast<int32_t>(bits)) * (1.0F / 2147483648.0F);
        }
        break;
      case Coding::float32:
        for (size_t i = 0; i < samples; ++i, in += 4) {
          uint32_t bits = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                          static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
          std::memcpy(&out[i], &bits, 4);
        }
        break;
      case Coding::float64:
        for (size_t i = 0; i < samples; ++i, in += 8) {
          uint64_t bits = 0;
          for (int k = 7; k >= 0; --k) bits = bits << 8 | in[k];
          double value;
          std::memcpy(&value, &bits, 8);
          out[i] = static_cast<float>(value);
        }
        break;
    }
  }

  int fd_;
  int rate_;
  int channels_;
  Coding coding_;
  size_t sample_bytes_;
  uint64_t left_;        // bytes of the data chunk not yet read
  std::string pending_;  // bytes of the data read with the header
  size_t pending_at_ = 0;
  UnsetVector<uint8_t> bytes_;
};

}  // namespace

Result<std::unique_ptr<SoundInput>> open_wav(int fd, std::string& head) {
  using Reader = std::unique_ptr<SoundInput>;
  auto need = [&](size_t size) -> int { return fill(fd, head, size); };
  int filled = need(12);
  if (filled < 0) return failure(std::string(std::strerror(errno)));
  if (filled == 0 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0)
    return Reader();
  // The chunks up to the data: the format must come before it. A header
  // longer than this is left to libsndfile.
  constexpr size_t kLongestHeader = 1 << 16;
  size_t at = 12;
  bool have_format = false;
  int channels = 0, rate = 0;
  Coding coding{};
  size_t sample_bytes = 0;
  for (;;) {
    filled = need(at + 8);
    if (filled < 0) return failure(std::string(std::strerror(errno)));
    if (filled == 0) return Reader();
    const std::string id = head.substr(at, 4);
    const uint32_t size = little32(head, at + 4);
    at += 8;
    if (id == "data") {
      if (!have_format || size == 0) return Reader();
      std::string pending = head.substr(at);
      uint64_t left = size == 0xFFFFFFFF ? UINT64_MAX : size;
      return Reader(std::make_unique<WavInput>(fd, rate, channels, coding, sample_bytes, left,
                                               std::move(pending)));
    }
    if (size > kLongestHeader || at + size > kLongestHeader) return Reader();
    const size_t padded = size + (size & 1);
    filled = need(at + padded);
    if (filled < 0) return failure(std::string(std::strerror(errno)));
    if (filled == 0) return Reader();
    if (id == "fmt ") {
      if (have_format || size < 16) return Reader();
      uint16_t tag = little16(head, at);
      channels = little16(head, at + 2);
      rate = static_cast<int>(little32(head, at + 4));
      const uint16_t block = little16(head, at + 12);
      const uint16_t bits = little16(head, at + 14);
      if (tag == 0xFFFE) {  // extensible: the coding is in the subformat
        if (size < 40 || little16(head, at + 16) < 22) return Reader();
        static constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (std::memcmp(head.data() + at + 26, kGuidTail, 14) != 0) return Reader();
        tag = little16(head, at + 24);
      }
      if (channels < 1 || channels > 1024 || rate < 1 || rate > 0x7FFFFFFF) return Reader();
      if (block == 0 || block % channels != 0) return Reader();
      sample_bytes = block / static_cast<size_t>(channels);
      if (bits != sample_bytes * 8) return Reader();
      if (tag == 1 && sample_bytes == 1)
        coding = Coding::unsigned8;
      else if (tag == 1 && sample_bytes == 2)
        coding = Coding::signed16;
      else if (tag == 1 && sample_bytes == 3)
        coding = Coding::signed24;
      else if (tag == 1 && sample_bytes == 4)
        coding = Coding::signed32;
      else if (tag == 3 && sample_bytes == 4)
        coding = Coding::float32;
      else if (tag == 3 && sample_bytes == 8)
        coding = Coding::float64;
      else
        return Reader();
      have_format = true;
    }
    at += padded;
  }
}

}  // namespace tools
