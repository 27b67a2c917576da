#pragma once
// X errors of a window that another client destroyed (a window closed from
// outside, by a window manager's kill or `xdotool windowclose`). SDL's next
// request on it fails with BadWindow, and Xlib's default handler would print
// the error and end the process with status 1. With this handler such an
// error only marks the window lost, so that its wait ends as if it had been
// closed; any other X error goes to the handler before it.

namespace pc::linux_host {

// Installs the handler in libX11 (nothing where there is none), before SDL's
// video starts.
void keep_lost_windows_quiet();

// Whether an X request failed because its window is gone.
bool x_window_lost();

}  // namespace pc::linux_host
