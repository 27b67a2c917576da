#include "pc/web/web_picture.h"

#include "pc/formats/png.h"

namespace pc::web {

Outcome WebPictureFile::open_first() {
  const std::string path = name_.file(next_);
  PC_TRY(first_, posix::OutputFile::open(path), "cannot write picture file " + path + ": ");
  return ok();
}

std::string WebPictureFile::write(const FrameRows& rows) {
  const std::string path = name_.file(next_++);
  const std::string failed = "cannot write picture file " + path + ": ";
  std::unique_ptr<posix::OutputFile> out = std::move(first_);
  if (!out) {
    Result<std::unique_ptr<posix::OutputFile>> opened = posix::OutputFile::open(path);
    if (!opened) return failed + opened.error();
    out = opened.take();
  }
  if (rows.width <= 0 || rows.height <= 0) return failed + "the picture is empty";
  formats::PngFile png = formats::encode_png(rows);
  if (!png.bytes) return failed + "out of memory for the compressor";
  Outcome written = out->write(png.bytes.get(), png.size);
  if (written) written = out->commit();
  return written ? std::string() : failed + written.error();
}

}  // namespace pc::web
