#pragma once
// The output files of the programs that a run starts: each writes its own,
// numbered beside the parent's, so that none overwrites another's. "out.wav"
// becomes "out.3.wav" for the third program started, "trace" "trace.3".

#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The file that program `n` (from 1) started by the run writes for `file`.
std::string child_file_name(std::string_view file, unsigned n);

// The program `n` for which child_file_name(file, n) is `name`, if any.
std::optional<unsigned> child_number_of(std::string_view name, std::string_view file);

}  // namespace pc
