#include "pc/linux/picture/picture_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pc/base/ascii.h"
#include "pc/base/round.h"
#include "pc/linux/libraries/quiet_stderr.h"
#include "pc/linux/libraries/sdl_library.h"
#include "pc/linux/libraries/x_errors.h"

namespace pc::linux_host {
namespace {

// The monitor's shape of the frame in whole pixels: the window at factor 1.
WindowSize base_size(const Frame& frame) {
  PictureShape shape = monitor_shape(frame);
  return {std::max(1, static_cast<int>(round_to_long(shape.width))),
          std::max(1, static_cast<int>(round_to_long(shape.height)))};
}

class SdlWindow : public PictureWindow {
 public:
  SdlWindow(const SdlLibrary& sdl, std::string title) : sdl_(sdl), title_(std::move(title)) {}

  ~SdlWindow() override {
    // A window lost to another client is left as it is: destroying it, or
    // SDL's leaving X (which puts Xlib's own handler back), would meet its
    // errors once more, and the process ends now anyway.
    if (x_window_lost()) {
      drop_lost_window(sdl_, window_, renderer_, texture_);
      return;
    }
    close_window();
    stop_shown_video(sdl_);
  }

  void show(const Frame& frame) override {
    if (!frame_is_complete(frame)) return;
    if (!window_ && !open_window(frame)) return;
    if (!texture_ || frame.width != texture_width_ || frame.height != texture_height_) {
      if (texture_) sdl_.DestroyTexture(texture_);
      texture_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC,
                                    frame.width, frame.height);
      if (!texture_) {
        fail("cannot show the picture");
        return;
      }
      texture_width_ = frame.width;
      texture_height_ = frame.height;
    }
    sdl_.UpdateTexture(texture_, nullptr, frame.rgb.data(), frame.width * 3);
    shape_.width = frame.width;
    shape_.height = frame.height;
    shape_.pixel_aspect = frame.pixel_aspect;
    draw();
    sdl_.RenderPresent(renderer_);
    sdl_.PumpEvents();
  }

  void finish() override {
    if (!window_) return;
    // A window destroyed from outside sends no close: its failed requests
    // tell, and end the wait as a close does.
    SDL_Event event;
    while (!x_window_lost()) {
      if (!sdl_.WaitEventTimeout(&event, 100)) continue;
      if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN) break;
      if (event.type != SDL_WINDOWEVENT) continue;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) break;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_RESTORED) {
        // A window destroyed from outside is drawn no more: its drawable
        // is gone with it.
        if (x_window_lost()) break;
        draw();
        sdl_.RenderPresent(renderer_);
      }
    }
    if (x_window_lost())
      drop_lost_window(sdl_, window_, renderer_, texture_);
    else
      close_window();
  }

  Frame read_back() override {
    Frame shown;
    if (!texture_) return shown;
    draw();
    int width = 0, height = 0;
    if (sdl_.GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0)
      return shown;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    if (sdl_.RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) !=
        0)
      return Frame{};
    sdl_.RenderPresent(renderer_);
    // The window's pixels as a frame of their own: more colours than a
    // palette holds (only a smoothing scaler would make them) give none.
    shown.width = width;
    shown.height = height;
    shown.index.resize(static_cast<size_t>(width) * height);
    std::unordered_map<uint32_t, uint8_t> seen;
    for (size_t i = 0; i < shown.index.size(); ++i) {
      const uint8_t* p = &rgb[i * 3];
      uint32_t key = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      auto found = seen.find(key);
      if (found == seen.end()) {
        if (seen.size() == shown.palette.size()) return Frame{};
        auto next = static_cast<uint8_t>(seen.size());
        found = seen.emplace(key, next).first;
        shown.palette[next] = {p[0], p[1], p[2]};
      }
      shown.index[i] = found->second;
    }
    shown.colours = static_cast<int>(seen.size());
    return shown;
  }

  void post_key() override {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = window_ ? sdl_.GetWindowID(window_) : 0;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_SCANCODE_SPACE;
    event.key.keysym.sym = SDLK_SPACE;
    sdl_.PushEvent(&event);
  }

 private:
  bool open_window(const Frame& frame) {
    SDL_DisplayMode desktop{};
    if (sdl_.GetDesktopDisplayMode(0, &desktop) != 0) desktop.w = desktop.h = 0;
    WindowSize size = window_size_for(frame, desktop.w, desktop.h);
    sdl_.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour: crisp pixels
    window_ = sdl_.CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                size.width, size.height, SDL_WINDOW_RESIZABLE);
    if (!window_) return fail("cannot open the picture window");
    renderer_ = sdl_.CreateRenderer(window_, -1, 0);
    if (!renderer_) return fail("cannot open the picture window");
    return true;
  }

  // The picture in the renderer's back buffer, as large as the window allows
  // with the monitor's shape kept, on black.
  void draw() { draw_fitted(sdl_, renderer_, texture_, shape_); }

  bool fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, sdl_.GetError());
    close_window();
    return false;
  }

  void close_window() { destroy_window(sdl_, window_, renderer_, texture_); }

  const SdlLibrary& sdl_;
  std::string title_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0;
  int texture_height_ = 0;
  Frame shape_;  // the shown frame's size and pixel aspect
};

}  // namespace

void destroy_window(const SdlLibrary& sdl, SDL_Window*& window, SDL_Renderer*& renderer,
                    SDL_Texture*& texture) {
  if (texture) sdl.DestroyTexture(texture);
  if (renderer) sdl.DestroyRenderer(renderer);
  if (window) sdl.DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
}

void drop_lost_window(const SdlLibrary& sdl, SDL_Window*& window, SDL_Renderer*& renderer,
                      SDL_Texture*& texture) {
  if (texture) sdl.DestroyTexture(texture);
  if (renderer) sdl.DestroyRenderer(renderer);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
}

void draw_fitted(const SdlLibrary& sdl, SDL_Renderer* renderer, SDL_Texture* texture,
                 const Frame& frame) {
  int out_w = 0, out_h = 0;
  sdl.GetRendererOutputSize(renderer, &out_w, &out_h);
  WindowSize shape = base_size(frame);
  double scale =
      std::min(static_cast<double>(out_w) / shape.width, static_cast<double>(out_h) / shape.height);
  SDL_Rect dest;
  dest.w = std::max(1, static_cast<int>(round_to_long(shape.width * scale)));
  dest.h = std::max(1, static_cast<int>(round_to_long(shape.height * scale)));
  dest.x = (out_w - dest.w) / 2;
  dest.y = (out_h - dest.h) / 2;
  sdl.SetRenderDrawColor(renderer, 0, 0, 0, 255);
  sdl.RenderClear(renderer);
  sdl.RenderCopy(renderer, texture, nullptr, &dest);
}

WindowSize window_size_for(const Frame& frame, int desktop_width, int desktop_height) {
  WindowSize base = base_size(frame);
  int factor = std::min(desktop_width * 9 / 10 / base.width, desktop_height * 9 / 10 / base.height);
  factor = std::max(1, factor);
  return {base.width * factor, base.height * factor};
}

bool video_driver_is_shown(std::string_view name) {
  // SDL's drivers on Linux that put windows on a screen; its others
  // ("offscreen", "dummy", "evdev") draw into memory only.
  for (std::string_view shown :
       {"x11", "wayland", "kmsdrm", "kmsdrm_legacy", "directfb", "rpi", "vivante"}) {
    if (equal_ignoring_case(name, shown)) return true;
  }
  return false;
}

Outcome start_shown_video(const SdlLibrary& sdl, std::string_view what) {
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (const char* x = std::getenv("DISPLAY"); x && *x) keep_lost_windows_quiet();
  QuietStderr quiet;
  if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0)
    return failure(std::string(what) + ": " + sdl.GetError());
  const char* driver = sdl.GetCurrentVideoDriver();
  std::string name = driver ? driver : "";
  if (equal_ignoring_case(name, "x11")) {
    // On X, SDL's own software renderer shown through the server's shared
    // memory rather than a GL texture: a screen this small needs no GPU, no
    // GL driver is loaded (a tenth of the memory, no rasteriser threads that
    // can write into a drawable another client destroyed), and the window
    // opens sooner. SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION in
    // the environment still choose.
    sdl.SetHint(SDL_HINT_RENDER_DRIVER, "software");
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (video_driver_is_shown(name)) return ok();
  stop_shown_video(sdl);
  std::string display;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(variable); value && *value)
      display += std::string(display.empty() ? "" : ", ") + variable + "=" + value;
  if (display.empty())
    return failure(std::string(what) + ": no display (DISPLAY and WAYLAND_DISPLAY are unset)");
  return failure(std::string(what) + ": no display answers at " + display +
                 " (SDL offers only its \"" + name + "\" video driver, which shows nothing)");
}

void stop_shown_video(const SdlLibrary& sdl) {
  sdl.QuitSubSystem(SDL_INIT_VIDEO);
  if (sdl.WasInit(SDL_INIT_EVERYTHING) == 0) sdl.Quit();
}

Result<std::unique_ptr<PictureWindow>> open_picture_window(const std::string& title) {
  const SdlLibrary* sdl = sdl_library();
  if (!sdl) return failure("cannot open a picture window: libSDL2 is not installed");
  PC_CHECK(start_shown_video(*sdl, "cannot open a picture window"));
  return std::unique_ptr<PictureWindow>(std::make_unique<SdlWindow>(*sdl, title));
}

}  // namespace pc::linux_host
