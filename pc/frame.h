#pragma once
// A rendered picture of the screen: the palette index of each pixel at the
// video mode's resolution, the palette (a VGA frame never has more than 256
// colours), and the shape of its pixels on a 4:3 monitor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pc {

using Rgb8 = std::array<uint8_t, 3>;  // red, green, blue

// The indices and colours of a frame, and where its pixels are.
struct FramePicture {
  int width = 0;
  int height = 0;
  // Width over height of one pixel as the monitor shows it: 640 x 350 on a
  // 4:3 screen has pixels 1.37 times as high as wide, i.e. 0.729.
  double pixel_aspect = 1.0;
  std::vector<uint8_t> index;       // width * height palette indices, rows top to bottom
  std::array<Rgb8, 256> palette{};  // the colour of each index
  int colours = 0;                  // the palette entries in use: every index is below it

  size_t offset(int x, int y) const { return static_cast<size_t>(y) * width + x; }
  const Rgb8& colour(int x, int y) const { return palette[index[offset(x, y)]]; }
  // The pixel's red, green and blue.
  const uint8_t* pixel(int x, int y) const { return colour(x, y).data(); }
};

// The frame as 8-bit RGB, 3 bytes a pixel, rows top to bottom, for outputs
// that take RGB (a window's texture, the terminal). It is expanded from the
// indices and palette when its bytes are first read, so that outputs of
// indices (PNG) never pay for it; read it once the frame is drawn. Like the
// rest of a Frame it is not for threads to read at the same time.
class RgbPixels {
 public:
  RgbPixels(const RgbPixels&) = delete;
  RgbPixels& operator=(const RgbPixels&) = delete;

  const uint8_t* data() const {
    if (!filled_) expand();
    return bytes_.data();
  }
  size_t size() const { return picture_->index.size() * 3; }
  bool empty() const { return picture_->index.empty(); }
  uint8_t operator[](size_t i) const { return data()[i]; }
  uint8_t back() const { return data()[size() - 1]; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }

 private:
  friend struct Frame;
  explicit RgbPixels(const FramePicture* picture) : picture_(picture) {}

  void expand() const {
    bytes_.resize(size());
    uint8_t* out = bytes_.data();
    for (uint8_t i : picture_->index) {
      const Rgb8& c = picture_->palette[i];
      *out++ = c[0];
      *out++ = c[1];
      *out++ = c[2];
    }
    filled_ = true;
  }
  void forget() {
    bytes_ = {};
    filled_ = false;
  }

  const FramePicture* picture_;
  mutable std::vector<uint8_t> bytes_;
  mutable bool filled_ = false;
};

struct Frame : FramePicture {
  RgbPixels rgb{this};

  Frame() = default;
  // A copy or a moved frame expands its own RGB when it is read.
  Frame(const Frame& other) : FramePicture(other) {}
  Frame(Frame&& other) noexcept : FramePicture(std::move(other)) { other.rgb.forget(); }
  Frame& operator=(const Frame& other) {
    FramePicture::operator=(other);
    rgb.forget();
    return *this;
  }
  Frame& operator=(Frame&& other) noexcept {
    FramePicture::operator=(std::move(other));
    rgb.forget();
    other.rgb.forget();
    return *this;
  }
};

}  // namespace pc
