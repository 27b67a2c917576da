#include "pc/web/web_picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/formats/png.h"

namespace pc::web {

std::string WebPictureFile::write(const FrameRows& rows) {
  const std::string path = name_.file(next_++);
  const std::string failed = "cannot write picture file " + path + ": ";
  if (rows.width <= 0 || rows.height <= 0) return failed + "the picture is empty";
  formats::PngFile png = formats::encode_png(rows);
  if (!png.bytes) return failed + "out of memory for the compressor";
  const std::string temporary = path + ".partial";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return failed + std::strerror(errno);
  bool written = std::fwrite(png.bytes.get(), 1, png.size, out) == png.size;
  int error = errno;
  written = std::fclose(out) == 0 && written;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return "";
  error = errno ? errno : error;
  std::remove(temporary.c_str());
  return failed + std::strerror(error);
}

}  // namespace pc::web
