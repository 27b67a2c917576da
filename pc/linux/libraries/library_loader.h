#pragma once
// Host libraries opened at run time: a program that never sounds or shows a
// window does not pay for loading SDL and what it pulls in. Each library's
// functions sit in a table of pointers typed from the library's own header,
// filled on first use; the table is null when the library or any of its
// functions is missing, and callers then behave as for a missing device.

#include <dlfcn.h>

namespace pc::linux_host {

// Looks up `name` in `library` into `function`; false when it is not there.
template <class Function>
bool find_function(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Opens `file` and fills its table with `find_all(library, table)`, which
// says whether it found every function; the table, or null. A library whose
// functions are all found stays open for good; one that lacks any is closed
// again. Each library's accessor calls it once and keeps what it gives.
template <class Table, class FindAll>
const Table* load_library(const char* file, FindAll find_all) {
  static Table table;
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  if (find_all(library, table)) return &table;
  dlclose(library);
  return nullptr;
}

}  // namespace pc::linux_host
