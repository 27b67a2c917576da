// The site's app icons, made on the build machine by the kit's PNG encoder:
// a monitor showing a speaker's waves, on a square of the page's background
// that is safe for a round mask. Usage: make_icons SITE_DIR (writes
// icon-192.png and icon-512.png there).

#include <cmath>
#include <cstdio>
#include <string>

#include "pc/base/frame.h"
#include "pc/formats/png.h"

namespace {

enum Colour : uint8_t { background, frame_colour, screen, wave };

// The colour at (x, y), both from 0 to 1 across the icon.
Colour icon(double x, double y) {
  auto inside = [x, y](double l, double t, double r, double b) {
    return x >= l && x <= r && y >= t && y <= b;
  };
  if (inside(0.44, 0.72, 0.56, 0.8) || inside(0.34, 0.8, 0.66, 0.84)) return frame_colour;
  if (!inside(0.18, 0.22, 0.82, 0.72)) return background;
  if (!inside(0.22, 0.26, 0.78, 0.68)) return frame_colour;
  const double dx = x - 0.34, dy = y - 0.47;
  const double r = std::hypot(dx, dy);
  const double angle = std::fabs(std::atan2(dy, dx));
  if (dx > 0 && angle < 0.8)
    for (double ring : {0.1, 0.2, 0.3})
      if (std::fabs(r - ring) < 0.022) return wave;
  if (inside(0.28, 0.42, 0.34, 0.52)) return wave;
  return screen;
}

bool write_icon(const std::string& path, int size) {
  pc::Frame f;
  f.width = size;
  f.height = size;
  f.colours = 4;
  f.palette[background] = {0x10, 0x14, 0x18};
  f.palette[frame_colour] = {0x4F, 0xB3, 0xFF};
  f.palette[screen] = {0, 0, 0};
  f.palette[wave] = {0x55, 0x55, 0xFF};
  f.index.resize(static_cast<size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      f.index[f.offset(x, y)] = icon(static_cast<double>(x) / size, static_cast<double>(y) / size);
  pc::formats::PngFile png = pc::formats::encode_png(pc::RowsOfFrame(f));
  std::FILE* out = png.bytes ? std::fopen(path.c_str(), "wb") : nullptr;
  if (!out) return false;
  const bool written = std::fwrite(png.bytes.get(), 1, png.size, out) == png.size;
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: make_icons SITE_DIR\n", stderr);
    return 2;
  }
  for (int size : {192, 512}) {
    const std::string path = std::string(argv[1]) + "/icon-" + std::to_string(size) + ".png";
    if (!write_icon(path, size)) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
