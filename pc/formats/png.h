#pragma once
// A picture as a PNG file: a palette PNG of the colours in use, at 1, 2, 4 or
// 8 bits a pixel, exactly the frame's pixels, with the pixels' shape when
// they are not square. Both hosts write their pictures with it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/base/frame.h"

namespace pc::formats {

struct PngFile {
  std::unique_ptr<uint8_t[]> bytes;  // null when memory ran out
  size_t size = 0;
};

// The whole file of a frame of a positive size.
PngFile encode_png(const FrameRows& frame);

}  // namespace pc::formats
