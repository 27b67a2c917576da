#pragma once
// Standard output taken for the kit's own data: a sound or a picture written
// to "-" (--sound=-, --video=-).

#include <memory>

#include "pc/base/result.h"
#include "pc/posix/output_file.h"

namespace pc::linux_host {

// The data's output on what standard output was. Refused when standard
// output is a terminal, where binary data would be drawn as garbage (as
// gzip refuses), and when another output took it already. Once taken, the
// program's own standard output goes where its standard error goes, so that
// none of its text lands in the data.
Result<std::unique_ptr<posix::OutputFile>> take_standard_output();

}  // namespace pc::linux_host
