#pragma once
// The picture written to a PNG file: a palette PNG of the colours in use, at
// 1, 2, 4 or 8 bits, exactly the frame's pixels. The file appears complete or
// not at all: it is written under a temporary name next to it and renamed.

#include <memory>
#include <string>

#include "pc/base/result.h"
#include "pc/linux/picture/picture_out.h"

namespace pc::linux_host {

// Creates the temporary file at once, so a bad path is reported before the
// program runs: a one-line failure then. A failure while writing is
// reported on stderr and leaves no file.
Result<std::unique_ptr<PictureOutput>> open_picture_png(const std::string& path);

}  // namespace pc::linux_host
