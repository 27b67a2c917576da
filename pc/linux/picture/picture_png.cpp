#include "pc/linux/picture/picture_png.h"

#include <memory>
#include <string>
#include <utility>

#include "pc/formats/png.h"
#include "pc/linux/output/standard_output.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/posix/output_file.h"
#include "pc/services/settings.h"

namespace pc::linux_host {
namespace {

using posix::OutputFile;

class PngPicture : public PictureOutput {
 public:
  PngPicture(std::string path, std::unique_ptr<OutputFile> out)
      : path_(std::move(path)), out_(std::move(out)) {}

  // Never shown: nothing stays behind, an old file stays as it was.
  ~PngPicture() override = default;

  // A frame without all its pixels is an empty picture.
  void show(const Frame& frame) override {
    const Frame empty;
    show_rows(RowsOfFrame(frame_is_complete(frame) ? frame : empty));
  }

  void show_rows(const FrameRows& frame) override {
    // Shown before: write the new picture the same way; standard output
    // carries one picture only.
    if (!out_ && path_ == standard_output_name) return;
    if (!out_) {
      Result<std::unique_ptr<OutputFile>> opened = OutputFile::open(path_);
      if (!opened) return report(opened.error());
      out_ = opened.take();
    }
    std::unique_ptr<OutputFile> out = std::move(out_);
    if (frame.width <= 0 || frame.height <= 0) return report("the picture is empty");
    formats::PngFile png = formats::encode_png(frame);
    if (!png.bytes) return report("out of memory for the compressor");
    Outcome written = out->write(png.bytes.get(), png.size);
    if (written) written = out->commit();
    if (!written) report(written.error());
  }

  void finish() override { out_.reset(); }

 private:
  void report(const std::string& why) const {
    kit_fail((path_ == standard_output_name
                  ? std::string("cannot write the picture to standard output")
                  : "cannot write picture file " + path_) +
             ": " + why);
  }

  std::string path_;
  std::unique_ptr<OutputFile> out_;  // the file until the picture is written
};

}  // namespace

Result<std::unique_ptr<PictureOutput>> open_picture_png(const std::string& path) {
  if (path == standard_output_name) {
    PC_TRY(std::unique_ptr<OutputFile> out, take_standard_output(), "cannot write the picture: ");
    return std::unique_ptr<PictureOutput>(std::make_unique<PngPicture>(path, std::move(out)));
  }
  // Most runs that name a picture file show one, but a program that ends
  // before it draws (its usage line) makes no file for it.
  PC_TRY(std::unique_ptr<OutputFile> file,
         OutputFile::open(path, OutputFile::Options::made_when_needed()),
         "cannot write picture file " + path + ": ");
  return std::unique_ptr<PictureOutput>(std::make_unique<PngPicture>(path, std::move(file)));
}

}  // namespace pc::linux_host
