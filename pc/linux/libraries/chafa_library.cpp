#include "pc/linux/libraries/chafa_library.h"

#include "pc/linux/libraries/library_loader.h"

namespace pc::linux_host {

const ChafaLibrary* chafa_library() {
  static const ChafaLibrary* const loaded =
      load_library<ChafaLibrary>("libchafa.so.0", [](void* library, ChafaLibrary& table) {
        // GLib's functions are found through libchafa, which depends on it.
        bool found = true;
#define PC_HOST_CHAFA_FIND(name) \
  found = find_function(library, "chafa_" #name, table.name) && found;
        PC_HOST_CHAFA_FUNCTIONS(PC_HOST_CHAFA_FIND)
#undef PC_HOST_CHAFA_FIND
#define PC_HOST_GLIB_FIND(name) found = find_function(library, "g_" #name, table.name) && found;
        PC_HOST_GLIB_FUNCTIONS(PC_HOST_GLIB_FIND)
#undef PC_HOST_GLIB_FIND
        return found;
      });
  return loaded;
}

}  // namespace pc::linux_host
