#pragma once
// Host files as buffered C streams, with DOS's rules for what may be opened.

#include <cstdio>
#include <string>

namespace pc::host {

// Opens `host_path` with std::fopen's `mode`, refusing what DOS would: a
// folder or device, a file whose owner read bit is clear, and for writing or
// updating an existing file whose owner write bit is clear. Null when refused
// or when the host cannot open it.
std::FILE* open_stream(const std::string& host_path, const char* mode);

}  // namespace pc::host
