// PIXSHAU from file to screen: a 640 x 480 16-colour picture (four planes,
// mode 12h) and a 320 x 200 256-colour one (mode 13h), run-length encoded as
// a PCX writer would, shown by the program in-process; the frame render that
// every picture output starts from; and the PNG file written from the shown
// picture. Reports pictures per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/linux/picture/picture_png.h"
#include "pc/machine/machine.h"
#include "pc/program/program.h"
#include "viewer/pixshau.h"

namespace {

using Bytes = std::vector<uint8_t>;

// PCX run-length coding of one plane line: runs of up to 63, and any byte of
// 0xC0 or more as a run of one.
void encode(const Bytes& line, Bytes& out) {
  for (size_t i = 0; i < line.size();) {
    size_t n = 1;
    while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
    if (n > 1 || line[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | n));
    out.push_back(line[i]);
    i += n;
  }
}

// A picture with areas, edges and gradients: bands that wave across it.
int pattern(int x, int y, int colours) {
  int v = (x / 9 + y / 7 + ((x * y) >> 11)) % colours;
  return (x / 40 + y / 30) % 3 == 0 ? colours - 1 - v : v;
}

std::string write_picture(int width, int height, int bitsperpixel, int planes) {
  PcxHeader head{};
  head.manufacturer = 10;
  head.version = 5;
  head.encoding = 1;
  head.bitsperpixel = static_cast<uint8_t>(bitsperpixel);
  head.xmax = static_cast<int16_t>(width - 1);
  head.ymax = static_cast<int16_t>(height - 1);
  head.planes = static_cast<int8_t>(planes);
  head.bytesperline = static_cast<int16_t>(width * bitsperpixel / 8);
  for (int i = 0; i < 48; ++i) head.colormap[i] = static_cast<uint8_t>(i * 37);
  Bytes file(128, 0);
  std::memcpy(file.data(), &head, sizeof head);
  Bytes line(static_cast<size_t>(head.bytesperline));
  for (int y = 0; y < height; ++y) {
    for (int p = 0; p < planes; ++p) {
      for (size_t i = 0; i < line.size(); ++i) {
        if (bitsperpixel == 8) {
          line[i] = static_cast<uint8_t>(pattern(static_cast<int>(i), y, 256));
          continue;
        }
        uint8_t bits = 0;
        for (int b = 0; b < 8; ++b)
          bits = static_cast<uint8_t>(bits << 1 |
                                      (pattern(static_cast<int>(i) * 8 + b, y, 16) >> p & 1));
        line[i] = bits;
      }
      encode(line, file);
    }
  }
  if (bitsperpixel == 8) {
    file.push_back(12);
    for (int i = 0; i < 768; ++i) file.push_back(static_cast<uint8_t>(i * 5));
  }
  std::string path =
      (std::filesystem::temp_directory_path() / ("quorbo-bench-" + std::to_string(width) + ".pcx"))
          .string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  return path;
}

pc::Settings fast_pacing() {
  pc::Settings settings;
  settings.pacing = pc::Settings::Pacing::fast;
  return settings;
}

// PIXSHAU run on the machine there is, as `pixshau PATH` would: whether it
// showed the picture.
bool run_pixshau(std::string path) {
  std::string program = "pixshau";
  std::vector<char*> argv{program.data(), path.data()};
  return dos_main(2, argv.data()) == 0;
}

void show(benchmark::State& state, int width, int height, int bitsperpixel, int planes) {
  std::string path = write_picture(width, height, bitsperpixel, planes);
  pc::Machine m(fast_pacing());
  for (auto _ : state) {
    if (!run_pixshau(path)) {
      state.SkipWithError("the picture was not shown");
      break;
    }
    benchmark::DoNotOptimize(m.vga.plane_byte(0, 0));
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(path);
}

void ShowPicture640x480x16(benchmark::State& state) {
  show(state, 640, 480, 1, 4);
}
void ShowPicture320x200x256(benchmark::State& state) {
  show(state, 320, 200, 8, 1);
}

// What QUORBO_VIDEO=FILE.png does once the program has shown the picture:
// the frame rendered and written as a PNG file. Reports its size in bytes.
void write_png(benchmark::State& state, int width, int height, int bitsperpixel, int planes) {
  std::string path = write_picture(width, height, bitsperpixel, planes);
  pc::Machine m(fast_pacing());
  if (!run_pixshau(path)) state.SkipWithError("the picture was not shown");
  std::filesystem::remove(path);
  std::string png = (std::filesystem::temp_directory_path() / "quorbo-bench.png").string();
  for (auto _ : state) {
    pc::Frame f = m.vga.render();
    auto out = pc::linux_host::open_picture_png(png);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      break;
    }
    (*out)->show(f);
    (*out)->finish();
  }
  state.SetItemsProcessed(state.iterations());
  std::error_code ignored;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(png, ignored));
  std::filesystem::remove(png, ignored);
}

void WritePng640x480x16(benchmark::State& state) {
  write_png(state, 640, 480, 1, 4);
}
void WritePng320x200x256(benchmark::State& state) {
  write_png(state, 320, 200, 8, 1);
}

void RenderFrame(benchmark::State& state) {
  pc::Machine m;
  m.video_bios.set_mode(static_cast<uint8_t>(state.range(0)));
  for (int a = 0; a < 0x10000; ++a)
    m.memory.write8({0xA000, static_cast<uint16_t>(a)}, static_cast<uint8_t>(a * 7));
  for (auto _ : state) {
    pc::Frame f = m.vga.render();
    benchmark::DoNotOptimize(f.index.data());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(ShowPicture640x480x16)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowPicture320x200x256)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePng640x480x16)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePng320x200x256)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderFrame)->Arg(0x12)->Arg(0x13)->Unit(benchmark::kMillisecond);
