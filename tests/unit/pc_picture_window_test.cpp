// The picture window: its size on the desktop and, where a display is
// there, the picture it shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/base/frame.h"
#include "pc/linux/picture/picture_window.h"
#include "picture_support.h"

namespace {

using pc::Frame;
using namespace pc::linux_host;
using picture_support::set_pixel;
using picture_support::solid_frame;

// The window, or null with the failure's one line in `error`.
std::unique_ptr<pc::linux_host::PictureWindow> open_window(const std::string& title,
                                                           std::string& error) {
  auto window = pc::linux_host::open_picture_window(title);
  error = window.error();
  return window ? window.take() : nullptr;
}

TEST(PictureWindowSize, KeepsTheMonitorsShapeAndScalesByWholeFactors) {
  struct Case {
    int width, height;
    double pixel_aspect;
    int desktop_w, desktop_h;
    WindowSize expected;
  };
  const Case cases[] = {
      {640, 350, 0.729, 1280, 1024, {640, 480}},
      {320, 200, 0.833, 1280, 1024, {960, 720}},
      {320, 200, 200.0 / 240, 1920, 1080, {1280, 960}},
      {640, 480, 1.0, 2560, 1440, {1280, 960}},
      {640, 480, 1.0, 800, 600, {640, 480}},
      // Larger than the desktop, or the desktop unknown: as it is.
      {640, 480, 1.0, 320, 200, {640, 480}},
      {320, 200, 0.833, 0, 0, {320, 240}},
      // Pixels wider than high widen the picture instead.
      {160, 200, 1.2, 1280, 1024, {768, 800}},
  };
  for (const Case& c : cases) {
    WindowSize got =
        window_size_for(solid_frame(c.width, c.height, c.pixel_aspect), c.desktop_w, c.desktop_h);
    EXPECT_EQ(got.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(got.height, c.expected.height) << c.width << "x" << c.height;
  }
}

// A picture of 8 x 5 blocks of different colours.
Frame block_frame(int width, int height, double pixel_aspect) {
  Frame f = solid_frame(width, height, pixel_aspect, 40);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int i = x * 8 / width, j = y * 5 / height;
      set_pixel(f, x, y, static_cast<uint8_t>(8 * j + i), static_cast<uint8_t>(30 * i + 10),
                static_cast<uint8_t>(50 * j + 5), static_cast<uint8_t>(200 - 20 * i));
    }
  return f;
}

TEST(PictureWindow, ShowsThePictureAspectCorrectWithCrispPixelsUntilAKey) {
  auto display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  struct Case {
    int width, height;
    double pixel_aspect;
  };
  const Case cases[] = {{640, 350, 350.0 / 480}, {320, 200, 200.0 / 240}, {640, 480, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::string error;
    auto window = open_window("PIXSHAU", error);
    ASSERT_TRUE(window) << error;
    Frame frame = block_frame(c.width, c.height, c.pixel_aspect);
    window->show(frame);
    Frame shown = window->read_back();
    ASSERT_GT(shown.width, 0);
    EXPECT_EQ(shown.width % c.width, 0) << shown.width << " is a whole multiple";
    EXPECT_EQ(shown.height * 4, shown.width * 3) << shown.width << "x" << shown.height;

    // Nearest neighbour: every pixel shown is one of the picture's colours.
    auto colour_of = [](const Frame& f, int x, int y) {
      const uint8_t* p = f.pixel(x, y);
      return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    std::vector<bool> used(1 << 24);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) used[colour_of(frame, x, y)] = true;
    int foreign = 0;
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) foreign += !used[colour_of(shown, x, y)];
    EXPECT_EQ(foreign, 0);
    // Each block's middle shows that block.
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 8; ++i) {
        int fx = (2 * i + 1) * c.width / 16, fy = (2 * j + 1) * c.height / 10;
        int wx = (2 * i + 1) * shown.width / 16, wy = (2 * j + 1) * shown.height / 10;
        EXPECT_EQ(colour_of(shown, wx, wy), colour_of(frame, fx, fy)) << "block " << i << "," << j;
      }

    window->post_key();
    window->finish();  // returns on the key
  }
}

}  // namespace
