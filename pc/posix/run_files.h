#pragma once
// The files of the run: every file that the run's DOS opened or created.
// No output of the run may replace one (an output named like the sample
// being played must not destroy the sample). Files are known by device and
// inode, so that any name of the file is caught; a file since removed is no
// longer one, as its inode number may now belong to another.

#include <functional>
#include <optional>
#include <string>

struct stat;

namespace pc::posix {

// Notes the regular file open on `fd` under `name` (the name given in
// messages). Anything but a regular file, and a file already noted, is
// left out.
void note_run_file(int fd, const std::string& name);
// Notes the regular file at `path`, such as a program the run started or a
// file a child reports. False when there is no regular file there.
bool note_run_file(const std::string& path);

// Names noted inside `folder` are kept relative to it, as the user gave them
// (the browser's run folder, which is the current folder and the page's
// whole world).
void name_run_files_within(std::string folder);

// The name of the run's file that `st` (from stat) is, if it is one.
std::optional<std::string> run_file_named(const struct stat& st);
// Calls `listener` with the name of each file noted from now on (a program
// started by another tells its parent, for the whole run to know them).
void on_run_file_noted(std::function<void(const std::string& name)> listener);

}  // namespace pc::posix
