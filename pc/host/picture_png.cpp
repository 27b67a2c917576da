#include "pc/host/picture_png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "pc/host/partial_file.h"

namespace pc::host {
namespace {

// What went wrong inside libpng: its message, or the errno of a failed write.
struct PngFailure {
  int err = 0;
  char message[200] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, file) != length) {
    static_cast<PngFailure*>(png_get_error_ptr(png))->err = errno ? errno : EIO;
    png_error(png, "write error");
  }
}

void on_flush(png_structp png) {
  std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png)));
}

// Writes the frame as a whole PNG stream to `file`. Only plain data lives in
// this frame, so libpng's longjmp on an error skips no destructor.
bool write_png(std::FILE* file, const Frame& frame, PngFailure& failure) {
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
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // The pixels' shape on the monitor, for viewers that honour it.
  if (frame.pixel_aspect > 0 && std::fabs(frame.pixel_aspect - 1.0) > 1e-6) {
    constexpr double unit = 10000;
    png_set_pHYs(png, info, static_cast<png_uint_32>(unit),
                 static_cast<png_uint_32>(std::lround(unit * frame.pixel_aspect)),
                 PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y)
    png_write_row(png, const_cast<png_bytep>(frame.pixel(0, y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

class PngPicture : public PictureOutput {
 public:
  PngPicture(std::string path, std::string partial, int fd)
      : path_(std::move(path)), partial_(std::move(partial)), fd_(fd) {}

  // Never shown: nothing stays behind.
  ~PngPicture() override { discard(); }

  void show(const Frame& frame) override {
    if (fd_ < 0) {  // shown before: write the new picture the same way
      fd_ = open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd_ < 0) return report(std::strerror(errno));
    }
    if (!frame_is_complete(frame)) {
      discard();
      return report("the picture is empty");
    }
    std::FILE* file = fdopen(fd_, "wb");
    if (!file) {
      int err = errno;
      discard();
      return report(std::strerror(err));
    }
    fd_ = -1;  // the stream owns it now
    std::vector<char> buffer(1 << 16);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    PngFailure failure;
    bool ok = write_png(file, frame, failure);
    auto failed = [&] {
      failure.err = errno;
      return false;
    };
    if (ok && std::fflush(file) != 0) ok = failed();
    if (std::fclose(file) != 0 && ok) ok = failed();
    if (ok && std::rename(partial_.c_str(), path_.c_str()) != 0) ok = failed();
    if (!ok) {
      unlink(partial_.c_str());
      report(failure.err ? std::strerror(failure.err) : failure.message);
    }
  }

  void finish() override { discard(); }

 private:
  void discard() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    unlink(partial_.c_str());
  }

  void report(const char* why) const {
    std::fprintf(stderr, "cannot write picture file %s: %s\n", path_.c_str(), why);
  }

  std::string path_;
  std::string partial_;
  int fd_;  // the temporary file until the picture is written
};

}  // namespace

std::unique_ptr<PictureOutput> open_picture_png(const std::string& path, std::string& error) {
  auto fail = [&](const char* why) {
    error = "cannot write picture file " + path + ": " + why;
    return nullptr;
  };
  std::string why;
  int fd = open_partial(path, why);
  if (fd < 0) return fail(why.c_str());
  return std::make_unique<PngPicture>(path, path + ".partial", fd);
}

}  // namespace pc::host
