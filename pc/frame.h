#pragma once
// A rendered picture of the screen: 8-bit RGB at the video mode's resolution,
// and the shape of its pixels on a 4:3 monitor.

#include <cstdint>
#include <vector>

namespace pc {

struct Frame {
  int width = 0;
  int height = 0;
  // Width over height of one pixel as the monitor shows it: 640 x 350 on a
  // 4:3 screen has pixels 1.37 times as high as wide, i.e. 0.729.
  double pixel_aspect = 1.0;
  std::vector<uint8_t> rgb;  // width * height * 3, rows top to bottom

  uint8_t* pixel(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* pixel(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * width + x) * 3];
  }
};

}  // namespace pc
