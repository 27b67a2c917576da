#pragma once
// Output files that appear whole or not at all: written as PATH.partial and
// renamed onto PATH once complete.

#include <string>

namespace pc::host {

// Creates PATH.partial for writing: its descriptor, or -1 with `why` set
// (a folder of that name, a folder that does not exist, no permission).
int open_partial(const std::string& path, std::string& why);

}  // namespace pc::host
