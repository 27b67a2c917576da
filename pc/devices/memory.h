#pragma once
// The 1 MiB real-mode address space. Video memory (A000-BFFF) belongs to the
// video adapter, which claims it through set_video_memory.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "pc/base/far_ptr.h"
#include "pc/base/zeroed_bytes.h"

namespace pc {

class VideoMemory {
 public:
  virtual ~VideoMemory() = default;
  virtual uint8_t read(uint32_t linear) = 0;
  virtual void write(uint32_t linear, uint8_t value) = 0;

  // Writes the adapter lets the memory store without a call: linear
  // addresses from `begin` on, `size` of them, go to bytes[linear - begin]
  // and to the `copies` - 1 places `stride` bytes after each other beyond
  // it (1 to 4 copies: one to a plane), and `end`, the adapter's count of
  // the offsets that may have been written, grows past each one.
  struct DirectWrites {
    uint32_t begin = 0;
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    uint32_t* end = nullptr;
    uint32_t copies = 1;
    uint32_t stride = 0;
  };
  const DirectWrites& direct_writes() const { return direct_; }

 protected:
  mutable DirectWrites direct_;  // none until the adapter says
};

class Memory {
 public:
  static constexpr uint32_t size = 0x100000;
  static constexpr uint32_t video_begin = 0xA0000;
  static constexpr uint32_t video_end = 0xC0000;

  Memory();

  uint8_t read8(FarPtr p) const { return read_linear(p.linear()); }
  void write8(FarPtr p, uint8_t v) { write_linear(p.linear(), v); }
  uint16_t read16(FarPtr p) const { return static_cast<uint16_t>(read8(p) | (read8(p + 1) << 8)); }
  void write16(FarPtr p, uint16_t v) {
    write8(p, static_cast<uint8_t>(v));
    write8(p + 1, static_cast<uint8_t>(v >> 8));
  }

  uint8_t read_linear(uint32_t a) const {
    a &= size - 1;
    if (video_ && a >= video_begin && a < video_end) return video_->read(a);
    return bytes_[a];
  }
  void write_linear(uint32_t a, uint8_t v) {
    a &= size - 1;
    // The adapter's direct writes lie within video memory.
    const VideoMemory::DirectWrites& direct = *direct_;
    if (uint32_t offset = a - direct.begin; offset < direct.size) {
      // Read once: the stores below may alias anything.
      uint32_t* end = direct.end;
      uint8_t* to = direct.bytes + offset;
      uint32_t copies = direct.copies, stride = direct.stride;
      if (offset >= *end) *end = offset + 1;
      *to = v;
      if (copies > 1) [[unlikely]] {
        to[stride] = v;
        if (copies > 2) to[2 * stride] = v;
        if (copies > 3) to[3 * stride] = v;
      }
      return;
    }
    if (video_ && a >= video_begin && a < video_end) return video_->write(a, v);
    bytes_[a] = v;
  }

  void set_video_memory(VideoMemory* video) {
    video_ = video;
    direct_ = video ? &video->direct_writes() : &no_direct_writes;
  }

 private:
  ZeroedBytes bytes_;
  VideoMemory* video_ = nullptr;
  static constexpr VideoMemory::DirectWrites no_direct_writes{};
  const VideoMemory::DirectWrites* direct_ = &no_direct_writes;
};

}  // namespace pc
