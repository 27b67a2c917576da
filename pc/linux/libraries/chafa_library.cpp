#include "pc/linux/libraries/chafa_library.h"

#include <dlfcn.h>

#include "pc/linux/libraries/library_loader.h"

namespace pc::linux_host {

const ChafaLibrary* chafa_library() {
  static const ChafaLibrary* const loaded = []() -> const ChafaLibrary* {
    static ChafaLibrary table;
    void* library = open_library("libchafa.so.0");
    if (!library) return nullptr;
    // GLib's functions are found through libchafa, which depends on it.
    bool found = true;
#define PC_HOST_CHAFA_FIND(name) \
  found = find_function(library, "chafa_" #name, table.name) && found;
    PC_HOST_CHAFA_FUNCTIONS(PC_HOST_CHAFA_FIND)
#undef PC_HOST_CHAFA_FIND
#define PC_HOST_GLIB_FIND(name) found = find_function(library, "g_" #name, table.name) && found;
    PC_HOST_GLIB_FUNCTIONS(PC_HOST_GLIB_FIND)
#undef PC_HOST_GLIB_FIND
    if (found) return &table;
    dlclose(library);
    return nullptr;
  }();
  return loaded;
}

}  // namespace pc::linux_host
