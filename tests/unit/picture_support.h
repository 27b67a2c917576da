#pragma once
// Frames for the picture outputs' tests: built pixel by pixel, colour by
// colour.

#include <cstddef>
#include <cstdint>

#include "pc/base/frame.h"

namespace picture_support {

// A frame of one colour, black, with room for `colours` in its palette.
inline pc::Frame solid_frame(int width, int height, double pixel_aspect, int colours = 256) {
  pc::Frame f;
  f.width = width;
  f.height = height;
  f.pixel_aspect = pixel_aspect;
  f.index.assign(static_cast<size_t>(width) * height, 0);
  f.colours = colours;
  return f;
}

// The pixel in the colour, which becomes the palette entry `index`.
inline void set_pixel(pc::Frame& f, int x, int y, uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  f.palette[index] = {r, g, b};
  f.index[f.offset(x, y)] = index;
}

}  // namespace picture_support
