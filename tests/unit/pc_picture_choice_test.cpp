// The choice of picture output from the settings and what the process has:
// a display, a terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/linux/picture/picture_out.h"
#include "pc/linux/picture/picture_window.h"
#include "pc/services/settings.h"

namespace {

using pc::Settings;
using namespace pc::linux_host;

// The outputs in the shape the cases read best: the object, or null with the
// failure's one line in `error`.
std::unique_ptr<pc::linux_host::PictureOutput> open_output(const pc::Settings& s,
                                                           std::string& error) {
  auto out = pc::linux_host::open_picture_output(s);
  error = out.error();
  return out ? out.take() : nullptr;
}

// Sets or unsets (null) process environment variables, restoring them after.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Whether this process has a terminal that the terminal output would draw on.
bool have_terminal() {
  if (isatty(STDOUT_FILENO)) return true;
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool tty = isatty(fd);
  close(fd);
  return tty;
}

TEST(PictureChoice, NoneGivesNothing) {
  Settings s;
  s.video = Settings::Video::none;
  std::string error;
  EXPECT_FALSE(open_output(s, error));
  EXPECT_EQ(error, "");
}

TEST(PictureChoice, AutoWithoutDisplayFallsToTheTerminalOrNothing) {
  ScopedEnv env{
      {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QUORBO_TERMINAL_GRAPHICS", nullptr}};
  Settings s;  // auto
  std::string error;
  auto out = open_output(s, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(out != nullptr, have_terminal());
}

TEST(PictureChoice, WindowWithoutDisplayIsAnError) {
  ScopedEnv env{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", "x11"}};
  Settings s;
  s.video = Settings::Video::window;
  std::string error;
  EXPECT_FALSE(open_output(s, error));
  EXPECT_NE(error.find("cannot open a picture window"), std::string::npos) << error;
}

TEST(PictureChoice, TerminalWithoutTerminalIsAnError) {
  if (have_terminal()) GTEST_SKIP() << "this process has a terminal";
  Settings s;
  s.video = Settings::Video::terminal;
  std::string error;
  EXPECT_FALSE(open_output(s, error));
  EXPECT_NE(error.find("no terminal"), std::string::npos) << error;
}

TEST(PictureChoice, BadTerminalGraphicsIsAnError) {
  ScopedEnv env{{"QUORBO_TERMINAL_GRAPHICS", "iterm"}};
  Settings s;
  s.video = Settings::Video::terminal;
  std::string error;
  EXPECT_FALSE(open_output(s, error));
  EXPECT_EQ(error,
            "QUORBO_TERMINAL_GRAPHICS=iterm: not a valid value (use sixel, kitty or symbols)");
}

// Only a driver that puts windows on a screen is taken: SDL's off-screen
// ones would leave a program waiting for a key in a window nobody sees.
TEST(PictureChoice, OnlyVideoDriversThatShowAWindow) {
  struct Case {
    const char* driver;
    bool shown;
  };
  for (const Case& c :
       {Case{"x11", true}, Case{"wayland", true}, Case{"KMSDRM", true}, Case{"offscreen", false},
        Case{"dummy", false}, Case{"evdev", false}, Case{"", false}, Case{"x1", false}})
    EXPECT_EQ(video_driver_is_shown(c.driver), c.shown) << c.driver;
}

}  // namespace
