#include "pc/linux/libraries/sdl_library.h"

#include "pc/linux/libraries/library_loader.h"

namespace pc::linux_host {

const SdlLibrary* sdl_library() {
  static const SdlLibrary* const loaded =
      load_library<SdlLibrary>("libSDL2-2.0.so.0", [](void* library, SdlLibrary& table) {
        bool found = true;
#define PC_HOST_SDL_FIND(name) found = find_function(library, "SDL_" #name, table.name) && found;
        PC_HOST_SDL_FUNCTIONS(PC_HOST_SDL_FIND)
#undef PC_HOST_SDL_FIND
        return found;
      });
  return loaded;
}

}  // namespace pc::linux_host
