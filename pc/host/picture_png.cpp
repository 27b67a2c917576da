#include "pc/host/picture_png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "pc/host/kit_messages.h"
#include "pc/host/output_file.h"

namespace pc::host {
namespace {

// What went wrong inside libpng.
struct PngFailure {
  char message[200] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<OutputFile*>(png_get_io_ptr(png));
  if (!file->write(data, length)) png_error(png, "write error");
}

void on_flush(png_structp) {}

// The frame as indices into a palette of at most 256 colours, which a VGA
// frame always fits: a third of the data to compress, and the same pixels
// when decoded. False when the frame has more colours.
bool index_colours(const Frame& frame, std::vector<png_color>& palette,
                   std::vector<uint8_t>& indices) {
  constexpr uint32_t slots = 1024;  // open addressing, never more than a quarter full
  uint32_t keys[slots];
  uint8_t values[slots];
  std::fill(std::begin(keys), std::end(keys), UINT32_MAX);
  palette.clear();
  indices.resize(static_cast<size_t>(frame.width) * frame.height);
  const uint8_t* rgb = frame.rgb.data();
  uint32_t last_key = UINT32_MAX;
  uint8_t last_index = 0;
  for (size_t i = 0; i < indices.size(); ++i, rgb += 3) {
    uint32_t key = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    if (key != last_key) {
      uint32_t slot = (key * 2654435761u) >> 22;
      while (keys[slot] != key && keys[slot] != UINT32_MAX) slot = (slot + 1) & (slots - 1);
      if (keys[slot] == UINT32_MAX) {
        if (palette.size() == 256) return false;
        keys[slot] = key;
        values[slot] = static_cast<uint8_t>(palette.size());
        palette.push_back({rgb[0], rgb[1], rgb[2]});
      }
      last_key = key;
      last_index = values[slot];
    }
    indices[i] = last_index;
  }
  return true;
}

// Writes the frame as a whole PNG stream to `file`, through the palette and
// indices when `indexed`. Only plain data lives in this frame, so libpng's
// longjmp on an error skips no destructor.
bool write_png(OutputFile* file, const Frame& frame, bool indexed,
               const std::vector<png_color>& palette, const std::vector<uint8_t>& indices,
               PngFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
  if (!png) {
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (failure.message[0] == 0) std::snprintf(failure.message, sizeof failure.message, "libpng");
    return false;
  }
  png_set_write_fn(png, file, on_write, on_flush);
  // Dithered or flat areas of few colours: the row filters gain nothing on
  // them (measured), and zlib's fastest level costs a tenth more bytes than
  // level 3 at two thirds of the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (indexed) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // The pixels' shape on the monitor, for viewers that honour it.
  if (frame.pixel_aspect > 0 && std::fabs(frame.pixel_aspect - 1.0) > 1e-6) {
    constexpr double unit = 10000;
    png_set_pHYs(png, info, static_cast<png_uint_32>(unit),
                 static_cast<png_uint_32>(std::lround(unit * frame.pixel_aspect)),
                 PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* row =
        indexed ? indices.data() + static_cast<size_t>(y) * frame.width : frame.pixel(0, y);
    png_write_row(png, const_cast<png_bytep>(row));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

class PngPicture : public PictureOutput {
 public:
  explicit PngPicture(std::unique_ptr<OutputFile> out) : path_(out->path()), out_(std::move(out)) {}

  // Never shown: nothing stays behind, an old file stays as it was.
  ~PngPicture() override = default;

  void show(const Frame& frame) override {
    if (!out_) {  // shown before: write the new picture the same way
      OutputFile::Opened opened = OutputFile::open(path_);
      if (!opened.file) return report(opened.error);
      out_ = std::move(opened.file);
    }
    std::unique_ptr<OutputFile> out = std::move(out_);
    if (!frame_is_complete(frame)) return report("the picture is empty");
    PngFailure failure;
    std::vector<png_color> palette;
    std::vector<uint8_t> indices;
    bool indexed = index_colours(frame, palette, indices);
    bool ok = write_png(out.get(), frame, indexed, palette, indices, failure);
    if (out->failed() || (ok && !out->commit())) return report(out->error());
    if (!ok) report(failure.message);
  }

  void finish() override { out_.reset(); }

 private:
  void report(const std::string& why) const {
    kit_fail("cannot write picture file " + path_ + ": " + why);
  }

  std::string path_;
  std::unique_ptr<OutputFile> out_;  // the file until the picture is written
};

}  // namespace

std::unique_ptr<PictureOutput> open_picture_png(const std::string& path, std::string& error) {
  OutputFile::Opened opened = OutputFile::open(path);
  if (!opened.file) {
    error = "cannot write picture file " + path + ": " + opened.error;
    return nullptr;
  }
  return std::make_unique<PngPicture>(std::move(opened.file));
}

}  // namespace pc::host
