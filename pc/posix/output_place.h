#pragma once
// Where an output's new content goes: the folder its path leads to, held
// open from the check to the commit, and the file's name in that folder.
//
// The path is walked one name at a time, as open() would walk it, each
// folder opened relative to the one before, so that what is checked is
// what is written into: a folder swapped for a link after the walk is not
// followed. A link to a file is written through (the link stays, its target
// gets the content), and a link that the kernel's protected_symlinks rule
// forbids is refused: one in a sticky world-writable folder whose owner is
// neither the folder's owner nor us. Following links by hand would otherwise
// go around that rule, whether the system enables it or not.

#include <string>

#include "pc/base/result.h"
#include "pc/posix/descriptor.h"

namespace pc::posix {

struct OutputPlace {
  Descriptor folder;           // the folder the file is in (or goes into)
  std::string name;            // its name there, never a link
  std::string shown;           // the file's path for messages: as given, or its link's target
  std::string folder_path;     // the folder's absolute path, without links
  bool by_the_kernel = false;  // a descriptor's link to a pipe or socket (/dev/stdout)
};

// The place `path` leads to, or why no file may be written there: "the
// folder X does not exist", "X is not a folder", "is a link to nothing", a
// link that is not followed.
Result<OutputPlace> find_output_place(const std::string& path);

// Whether `path` still leads to `place`: its own refusal when the walk now
// meets one, "its folder X was moved or replaced" when it leads elsewhere.
Outcome still_leads_to(const std::string& path, const OutputPlace& place);

// The folder part of a path as messages show it ("." for a bare name).
std::string folder_of(const std::string& path);

}  // namespace pc::posix
