#pragma once
// What the installer states before it changes a folder's sample set: one
// installer at a time patches a folder, so that two at once never each move
// a file one step where two were asked for.

namespace pc {

// Before the first sample file is patched: the current folder is this
// program's until it ends. When another program is patching it already,
// this one says so in a line and ends with status 2, its files untouched.
void begin_patching();

}  // namespace pc
