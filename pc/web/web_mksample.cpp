// mksample's coding for the page: mono samples at the bit rate (decoded and
// resampled by the browser's own audio decoder) become a sample file, and
// the player's engine tells on which profiles its word plays at its speed.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "pc/web/web_host.h"
#include "tools/mksample_usage.h"
#include "tools/play_reach.h"
#include "tools/sample_encoder.h"

namespace {

std::vector<uint8_t> made;
std::string line;

}  // namespace

// The file for `count` samples at `rate` bits a second, or 0 when the rate
// has no timing word; its bytes and mksample's line are then taken with
// quorbo_sample_bytes() and quorbo_sample_line().
extern "C" EMSCRIPTEN_KEEPALIVE size_t quorbo_make_sample(const float* samples, size_t count,
                                                          int rate) {
  std::optional<uint16_t> word = tools::timing_word(rate);
  if (!word) return 0;
  pc::web::install_web_host();
  made = {static_cast<uint8_t>(*word), static_cast<uint8_t>(*word >> 8)};
  std::vector<uint8_t> bits = tools::encode_bits(std::span<const float>(samples, count), rate);
  made.insert(made.end(), bits.begin(), bits.end());
  std::vector<tools::ProfileReach> reaches = tools::play_reach(*word);
  line = "mksample: " + tools::reach_line(*word, rate, reaches);
  return made.size();
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* quorbo_sample_bytes() {
  return made.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* quorbo_sample_line() {
  return line.c_str();
}

// mksample's usage text, its version line and the range of bit rates it
// takes, for the page's mksample command line.
extern "C" EMSCRIPTEN_KEEPALIVE const char* quorbo_mksample_usage() {
  return tools::kMksampleUsage;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* quorbo_mksample_version() {
  return "mksample (Quorbo kit) " QUORBO_VERSION "\n";
}

extern "C" EMSCRIPTEN_KEEPALIVE int quorbo_mksample_lowest_rate() {
  return static_cast<int>(tools::kLowestRate);
}

extern "C" EMSCRIPTEN_KEEPALIVE int quorbo_mksample_top_rate() {
  return static_cast<int>(tools::kTopRate);
}
