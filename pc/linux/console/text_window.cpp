#include "pc/linux/console/text_window.h"

#include <deque>
#include <utility>

#include "pc/base/cp437.h"
#include "pc/linux/libraries/sdl_library.h"
#include "pc/linux/libraries/x_errors.h"
#include "pc/linux/picture/picture_window.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/linux/run/wall_clock.h"

namespace pc::linux_host {
namespace {

constexpr uint64_t redraw_ns = 1'000'000'000 / 60;  // the window's own rate, at most
constexpr Picos look_period = 5 * ps_per_ms;        // how often virtual time checks in

struct ScanKey {
  int keycode;
  uint8_t scan_code;
};
// The extended keys: SDL's key, the PC's scan code.
constexpr ScanKey extended_keys[] = {
    {SDLK_UP, 0x48},     {SDLK_DOWN, 0x50},   {SDLK_LEFT, 0x4B},   {SDLK_RIGHT, 0x4D},
    {SDLK_HOME, 0x47},   {SDLK_END, 0x4F},    {SDLK_PAGEUP, 0x49}, {SDLK_PAGEDOWN, 0x51},
    {SDLK_INSERT, 0x52}, {SDLK_DELETE, 0x53}, {SDLK_F1, 0x3B},     {SDLK_F2, 0x3C},
    {SDLK_F3, 0x3D},     {SDLK_F4, 0x3E},     {SDLK_F5, 0x3F},     {SDLK_F6, 0x40},
    {SDLK_F7, 0x41},     {SDLK_F8, 0x42},     {SDLK_F9, 0x43},     {SDLK_F10, 0x44},
    {SDLK_F11, 0x85},    {SDLK_F12, 0x86},
};

class SdlTextWindow : public TextWindow, public ClockListener {
 public:
  SdlTextWindow(Machine& m, const SdlLibrary& sdl, std::string title)
      : machine_(m), sdl_(sdl), title_(std::move(title)), untouched_(m.vga.text_version()) {
    machine_.clock.add_listener(this);
    machine_.clock.reschedule(this, machine_.clock.now() + look_period);
  }

  ~SdlTextWindow() override {
    machine_.clock.remove_listener(this);
    // A window lost to another client is left as it is (see x_errors.h).
    if (x_window_lost()) {
      drop_lost_window(sdl_, window_, renderer_, texture_);
      return;
    }
    close_window();
    stop_shown_video(sdl_);
  }

  bool shown() const override { return window_ != nullptr; }

  void on_due(Picos now) override {
    look(0);
    machine_.clock.reschedule(this, now + look_period);
  }

  int read_key() override {
    uint64_t since = wall_ns();
    while (keys_.empty()) {
      if (closed_) return end_of_input;
      look(wall_ns() - since);
      sdl_.Delay(5);
    }
    machine_.pacer.waited_since(since, Pacer::Wait::for_a_person);
    int key = keys_.front();
    keys_.pop_front();
    return key;
  }

  bool key_available() override {
    look(0);
    return !keys_.empty() || closed_;
  }

  void finish() override {
    if (!window_) return;
    // A key typed that the program did not read ends it as well.
    take_events();
    bool done = closed_ || !keys_.empty() || machine_.dos.key_read_ahead();
    uint64_t since = wall_ns();
    draw(0, true);
    while (!done && !x_window_lost()) {
      SDL_Event event;
      // Events as they come; between them the screen blinks on.
      if (sdl_.WaitEventTimeout(&event, 20)) {
        done = event.type == SDL_QUIT || event.type == SDL_KEYDOWN ||
               (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
        continue;
      }
      draw(wall_ns() - since, false);
    }
    if (x_window_lost())
      drop_lost_window(sdl_, window_, renderer_, texture_);
    else
      close_window();
  }

 private:
  // Opens the window once the program has written to the text screen,
  // takes the window's events, and redraws when due. `waited_ns` is wall
  // time spent waiting for a key, which the screen's blinking goes on
  // through.
  void look(uint64_t waited_ns) {
    if (!window_) {
      if (machine_.vga.graphics_mode() || machine_.vga.text_version() == untouched_) return;
      if (!open_window()) return;
      machine_.dos.set_key_input(this);
      if (machine_.settings.pacing == Settings::Pacing::automatic)
        machine_.pacer.set_realtime(true);
    }
    take_events();
    draw(waited_ns, false);
  }

  void take_events() {
    SDL_Event event;
    while (sdl_.PollEvent(&event)) {
      if (event.type == SDL_QUIT ||
          (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        // As Ctrl-C: a program that checks for it ends at once.
        keys_.push_back(3);
        closed_ = true;
      } else if (event.type == SDL_TEXTINPUT) {
        text_input(event.text.text);
      } else if (event.type == SDL_KEYDOWN) {
        bool ctrl = event.key.keysym.mod & KMOD_CTRL;
        KeyBytes k = key_bytes_for(event.key.keysym.sym, ctrl);
        for (int i = 0; i < k.count; ++i) keys_.push_back(k.bytes[i]);
      } else if (event.type == SDL_WINDOWEVENT) {
        last_draw_ = 0;  // exposed or resized: draw now
      }
    }
    // Destroyed by another client: closed, as by its close button.
    if (!closed_ && x_window_lost()) {
      keys_.push_back(3);
      closed_ = true;
    }
  }

  // Typed text as code page 437 bytes; what the code page lacks is dropped.
  void text_input(const char* utf8) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
      char32_t u = *p++;
      int more = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
      if (more) u &= 0x3F >> more;
      while (more-- > 0 && (*p & 0xC0) == 0x80) u = u << 6 | (*p++ & 0x3F);
      if (u < 0x80) {
        keys_.push_back(static_cast<int>(u));
      } else if (auto byte = unicode_to_cp437(u)) {
        keys_.push_back(*byte);
      }
    }
  }

  bool open_window() {
    Frame frame = machine_.vga.render();
    SDL_DisplayMode desktop{};
    if (sdl_.GetDesktopDisplayMode(0, &desktop) != 0) desktop.w = desktop.h = 0;
    WindowSize size = window_size_for(frame, desktop.w, desktop.h);
    sdl_.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    window_ = sdl_.CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                size.width, size.height, SDL_WINDOW_RESIZABLE);
    if (window_) renderer_ = sdl_.CreateRenderer(window_, -1, 0);
    if (renderer_)
      texture_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                    frame.width, frame.height);
    if (!texture_) {
      kit_fail(std::string("QUORBO_VIDEO=window: cannot open the window: ") + sdl_.GetError());
      close_window();
      failed_ = true;
      return false;
    }
    texture_width_ = frame.width;
    texture_height_ = frame.height;
    return true;
  }

  void draw(uint64_t waited_ns, bool force) {
    // A window destroyed from outside is drawn no more: its GL drawable is
    // gone with it.
    if (!window_ || x_window_lost()) return;
    uint64_t now = wall_ns();
    if (!force && last_draw_ && now - last_draw_ < redraw_ns) return;
    last_draw_ = now;
    Vga::Phase phase = machine_.vga.phase_at(machine_.clock.now() + waited_ns * ps_per_ns);
    Frame frame = machine_.vga.render(phase);
    if (frame.width != texture_width_ || frame.height != texture_height_) return;
    sdl_.UpdateTexture(texture_, nullptr, frame.rgb.data(), frame.width * 3);
    draw_fitted(sdl_, renderer_, texture_, frame);
    sdl_.RenderPresent(renderer_);
  }

  void close_window() { destroy_window(sdl_, window_, renderer_, texture_); }

  Machine& machine_;
  const SdlLibrary& sdl_;
  std::string title_;
  uint64_t untouched_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0;
  int texture_height_ = 0;
  uint64_t last_draw_ = 0;
  std::deque<int> keys_;
  bool closed_ = false;
  bool failed_ = false;
};

}  // namespace

KeyBytes key_bytes_for(int keycode, bool ctrl) {
  KeyBytes k;
  if (ctrl && keycode >= SDLK_a && keycode <= SDLK_z) {
    k.count = 1;
    k.bytes[0] = static_cast<uint8_t>(keycode - SDLK_a + 1);
    return k;
  }
  switch (keycode) {
    case SDLK_ESCAPE:
      k.bytes[0] = 27;
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      k.bytes[0] = 13;
      break;
    case SDLK_BACKSPACE:
      k.bytes[0] = 8;
      break;
    case SDLK_TAB:
      k.bytes[0] = 9;
      break;
    default:
      for (const ScanKey& e : extended_keys) {
        if (e.keycode != keycode) continue;
        k.count = 2;
        k.bytes[1] = e.scan_code;
        return k;
      }
      return k;  // printable keys come as text
  }
  k.count = 1;
  return k;
}

Result<std::unique_ptr<TextWindow>> TextWindow::open(Machine& machine, std::string title) {
  const SdlLibrary* sdl = sdl_library();
  if (!sdl) return failure("cannot open a window: libSDL2 is not installed");
  PC_CHECK(start_shown_video(*sdl, "cannot open a window"));
  return std::unique_ptr<TextWindow>(
      std::make_unique<SdlTextWindow>(machine, *sdl, std::move(title)));
}

}  // namespace pc::linux_host
