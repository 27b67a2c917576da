#include "pc/linux/libraries/soxr_library.h"

#include <dlfcn.h>

#include "pc/linux/libraries/library_loader.h"

namespace pc::linux_host {

const SoxrLibrary* soxr_library() {
  static const SoxrLibrary* const loaded = []() -> const SoxrLibrary* {
    static SoxrLibrary table;
    void* library = open_library("libsoxr.so.0");
    if (!library) return nullptr;
    bool found = find_function(library, "soxr_create", table.create);
    found = find_function(library, "soxr_process", table.process) && found;
    found = find_function(library, "soxr_delete", table.free) && found;
    found = find_function(library, "soxr_io_spec", table.io_spec) && found;
    found = find_function(library, "soxr_quality_spec", table.quality_spec) && found;
    if (found) return &table;
    dlclose(library);
    return nullptr;
  }();
  return loaded;
}

}  // namespace pc::linux_host
