#include "pc/linux/libraries/sndfile_library.h"

#include <dlfcn.h>

#include "pc/linux/libraries/library_loader.h"

namespace pc::linux_host {

const SndfileLibrary* sndfile_library() {
  static const SndfileLibrary* const loaded = []() -> const SndfileLibrary* {
    static SndfileLibrary table;
    void* library = open_library("libsndfile.so.1");
    if (!library) return nullptr;
    bool found = true;
#define PC_HOST_SNDFILE_FIND(name) found = find_function(library, "sf_" #name, table.name) && found;
    PC_HOST_SNDFILE_FUNCTIONS(PC_HOST_SNDFILE_FIND)
#undef PC_HOST_SNDFILE_FIND
    if (found) return &table;
    dlclose(library);
    return nullptr;
  }();
  return loaded;
}

}  // namespace pc::linux_host
