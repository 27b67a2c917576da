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
  // Set before SDL opens its displays: SDL keeps the handler it finds as the
  // one to call from its own, and puts it back when its video ends, just
  // before it closes its connections, whose last errors (an event sent to a
  // window already gone) would otherwise reach Xlib's default handler. The
  // library stays loaded, as SDL's own copy of it.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (!x11) return;
  auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
  if (set) {
    before = set(on_x_error);
    installed = true;
  }
}

bool x_window_lost() {
  return lost;
}

}  // namespace pc::linux_host
