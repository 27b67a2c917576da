#include "pc/linux/libraries/sndfile_library.h"

#include "pc/linux/libraries/library_loader.h"

namespace pc::linux_host {

const SndfileLibrary* sndfile_library() {
  static const SndfileLibrary* const loaded =
      load_library<SndfileLibrary>("libsndfile.so.1", [](void* library, SndfileLibrary& table) {
        bool found = true;
#define PC_HOST_SNDFILE_FIND(name) found = find_function(library, "sf_" #name, table.name) && found;
        PC_HOST_SNDFILE_FUNCTIONS(PC_HOST_SNDFILE_FIND)
#undef PC_HOST_SNDFILE_FIND
        return found;
      });
  return loaded;
}

}  // namespace pc::linux_host
