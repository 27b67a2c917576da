#pragma once
// The picture in a window through SDL2: the mode's shape on a 4:3 monitor,
// enlarged by a whole factor to fit the desktop, kept open at the end until it
// is closed or a key is pressed in it.

#include <memory>
#include <string>
#include <string_view>

#include "pc/base/result.h"
#include "pc/linux/picture/picture_out.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace pc::linux_host {

class PictureWindow : public PictureOutput {
 public:
  // What the window shows, read back from the renderer: RGB at the window's
  // size in pixels. Empty before show().
  virtual Frame read_back() = 0;
  // Queues a key press as if typed in the window; finish() then returns.
  virtual void post_key() = 0;
};

// Starts SDL's video, quietly; the window itself opens at show(). A one-line
// failure when there is no display.
Result<std::unique_ptr<PictureWindow>> open_picture_window(const std::string& title);

// The window's size for a frame: the frame's shape on the monitor (its width
// kept, or its height when the pixels are wider than high) times the largest
// whole factor that fits 90% of the desktop, at least 1.
struct WindowSize {
  int width;
  int height;
};
WindowSize window_size_for(const Frame& frame, int desktop_width, int desktop_height);

// SDL's video started for a window a person sees, quietly: a video driver
// that draws nowhere (SDL falls back to one when DISPLAY names a server that
// is not there) is refused, since a program would wait for a key in a window
// nobody sees. The failure is one line, after `what` ("cannot open a window").
struct SdlLibrary;
Outcome start_shown_video(const SdlLibrary& sdl, std::string_view what);
// Its end: SDL's video stopped, and SDL itself once nothing else of it is in
// use, so that it releases what it holds (its D-Bus link).
void stop_shown_video(const SdlLibrary& sdl);
// Whether SDL's video driver `name` shows its windows on a screen.
bool video_driver_is_shown(std::string_view name);

// A window's SDL parts destroyed, the texture first, each left null.
void destroy_window(const SdlLibrary& sdl, SDL_Window*& window, SDL_Renderer*& renderer,
                    SDL_Texture*& texture);
// The same for a window that another client destroyed: its renderer and
// texture go (a GL one, where SDL_RENDER_DRIVER asks for it, left to the end
// of the process would take its driver's threads down with it), the window
// itself is not asked for again.
void drop_lost_window(const SdlLibrary& sdl, SDL_Window*& window, SDL_Renderer*& renderer,
                      SDL_Texture*& texture);

// Draws `texture`, holding `frame`'s pixels, into the renderer's back
// buffer: as large as its output allows with the monitor's shape kept,
// centred on black.
void draw_fitted(const SdlLibrary& sdl, SDL_Renderer* renderer, SDL_Texture* texture,
                 const Frame& frame);

}  // namespace pc::linux_host
