#include "pc/linux/libraries/soxr_library.h"

#include "pc/linux/libraries/library_loader.h"

namespace pc::linux_host {

const SoxrLibrary* soxr_library() {
  static const SoxrLibrary* const loaded =
      load_library<SoxrLibrary>("libsoxr.so.0", [](void* library, SoxrLibrary& table) {
        bool found = find_function(library, "soxr_create", table.create);
        found = find_function(library, "soxr_process", table.process) && found;
        found = find_function(library, "soxr_delete", table.free) && found;
        found = find_function(library, "soxr_io_spec", table.io_spec) && found;
        found = find_function(library, "soxr_quality_spec", table.quality_spec) && found;
        return found;
      });
  return loaded;
}

}  // namespace pc::linux_host
