#pragma once
// A rendered picture of the screen: the palette index of each pixel at the
// video mode's resolution, the palette (a VGA frame never has more than 256
// colours), and the shape of its pixels on a 4:3 monitor.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pc {

using Rgb8 = std::array<uint8_t, 3>;  // red, green, blue

// A picture's size, the shape of its pixels and its colours.
struct FrameFormat {
  int width = 0;
  int height = 0;
  // Width over height of one pixel as the monitor shows it: 640 x 350 on a
  // 4:3 screen has pixels 1.37 times as high as wide, i.e. 0.729.
  double pixel_aspect = 1.0;
  std::array<Rgb8, 256> palette{};  // the colour of each index
  int colours = 0;                  // the palette entries in use: every index is below it
};

// The indices and colours of a frame, and where its pixels are.
struct FramePicture : FrameFormat {
  std::vector<uint8_t> index;  // width * height palette indices, rows top to bottom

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

// A picture read a row at a time, each row made when it is read: an output
// that goes through the rows once or twice (a PNG file) never holds all the
// pixels of a large screen at once.
class FrameRows : public FrameFormat {
 public:
  explicit FrameRows(const FrameFormat& format) : FrameFormat(format) {}
  FrameRows(const FrameRows&) = default;
  FrameRows(FrameRows&&) = default;  // a text screen's drawn rows move, not copy
  FrameRows& operator=(const FrameRows&) = default;
  FrameRows& operator=(FrameRows&&) = default;
  virtual ~FrameRows() = default;

  // Row y's `width` palette indices, row 0 at the top: where they are kept,
  // or made in `scratch`, which has room for `width`.
  virtual const uint8_t* row(int y, uint8_t* scratch) const = 0;

  // All the rows at once.
  Frame frame() const {
    Frame f;
    static_cast<FrameFormat&>(f) = *this;
    f.index.resize(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0));
    for (int y = 0; y < height; ++y) {
      uint8_t* to = f.index.data() + f.offset(0, y);
      const uint8_t* from = row(y, to);
      if (from != to) std::copy_n(from, width, to);
    }
    return f;
  }
};

// A frame's own rows.
class RowsOfFrame final : public FrameRows {
 public:
  explicit RowsOfFrame(const Frame& frame) : FrameRows(frame), frame_(frame) {}
  const uint8_t* row(int y, uint8_t*) const override {
    return frame_.index.data() + frame_.offset(0, y);
  }

 private:
  const Frame& frame_;
};

}  // namespace pc
