#pragma once
// The emulated PC's host in the browser. The run's folder is the module's
// in-memory file system, mounted as drive C: at `run_folder` and filled by the
// page before the program starts; child programs are the kit's own programs,
// built into the module and run on a fresh instance of it; the environment
// and the clock are the page's.

#include <string>
#include <vector>

#include "pc/services/host.h"

namespace pc::web {

// The folder that is the current folder and the root of drive C:.
inline constexpr const char* run_folder = "/c";

// The one browser host; install_web_host() makes it the emulated PC's.
Host& web_host();
void install_web_host();

// The page's strings of `kind` (see quorbo_strings_size).
std::vector<std::string> page_strings(int kind);

// The kit's programs that a command may name, letter case ignored: the
// canonical name, or empty.
std::string builtin_program(const std::string& name);

}  // namespace pc::web
