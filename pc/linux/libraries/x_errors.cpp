#include "pc/linux/libraries/x_errors.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>

namespace pc::linux_host {
namespace {

using Handler = int (*)(Display*, XErrorEvent*);
using SetHandler = Handler (*)(Handler);

std::atomic<bool> lost{false};
Handler before = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    lost = true;
    return 0;
  }
  return before ? before(display, error) : 0;
}

}  // namespace

void keep_lost_windows_quiet() {
  static bool installed = false;
  if (installed) return;
  // Only the library already loaded: SDL's own.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
  if (set) {
    before = set(on_x_error);
    installed = true;
  }
  dlclose(x11);
}

bool x_window_lost() {
  return lost;
}

}  // namespace pc::linux_host
