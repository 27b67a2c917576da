// mksample's own WAV reader: the samples libsndfile gives for the same file,
// bit for bit, for every coding it takes; every other file left to
// libsndfile with the bytes it read kept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pc/linux/libraries/sndfile_library.h"
#include "test_support.h"
#include "tools/wav_input.h"

namespace {

using testing_support::ScratchDir;

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put_id(std::vector<uint8_t>& b, const char* id) {
  b.insert(b.end(), id, id + 4);
}

// The samples of `frames` frames of `channels`, each `width` bytes, as
// varied as the coding allows (its extremes, zero, odd values).
std::vector<uint8_t> sample_bytes(int width, bool is_float, int channels, int frames) {
  std::vector<uint8_t> out;
  for (int i = 0; i < frames * channels; ++i) {
    double x = std::sin(i * 0.37) * (i % 7 == 0 ? 1.0 : 0.8);
    if (is_float && width == 4) {
      float f = i % 11 == 0 ? 1.5F : static_cast<float>(x);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      put32(out, bits);
    } else if (is_float) {
      double d = i % 13 == 0 ? -2.25 : x * 0.999999;
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      put32(out, static_cast<uint32_t>(bits));
      put32(out, static_cast<uint32_t>(bits >> 32));
    } else {
      int64_t top = (int64_t{1} << (8 * width - 1)) - 1;
      int64_t v = i % 9 == 0    ? -top - 1
                  : i % 10 == 0 ? top
                                : static_cast<int64_t>(x * static_cast<double>(top));
      if (width == 1) v += 128;
      for (int k = 0; k < width; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
  }
  return out;
}

struct Layout {
  uint16_t tag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
  uint16_t sub = 1;  // the extensible's coding
  int channels = 1;
  int rate = 22050;
  int width = 2;  // bytes a sample
  int bits = 0;   // bits a sample; 0: all of `width`
  bool is_float = false;
  int frames = 3000;
  bool list_before = false;   // an odd-sized LIST chunk before the data
  bool trailing = false;      // a chunk after the data
  int64_t claimed_extra = 0;  // the data chunk claims this many bytes more
  bool data_first = false;    // the data chunk before the format
};

std::vector<uint8_t> wav(const Layout& l) {
  std::vector<uint8_t> samples = sample_bytes(l.width, l.is_float, l.channels, l.frames);
  std::vector<uint8_t> fmt;
  put16(fmt, l.tag);
  put16(fmt, static_cast<uint32_t>(l.channels));
  put32(fmt, static_cast<uint32_t>(l.rate));
  put32(fmt, static_cast<uint32_t>(l.rate * l.channels * l.width));
  put16(fmt, static_cast<uint32_t>(l.channels * l.width));
  put16(fmt, static_cast<uint32_t>(l.bits ? l.bits : 8 * l.width));
  if (l.tag == 0xFFFE) {
    put16(fmt, 22);
    put16(fmt, static_cast<uint32_t>(8 * l.width));
    put32(fmt, 0);
    static const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    put16(fmt, l.sub);
    fmt.insert(fmt.end(), tail, tail + 14);
  }
  std::vector<uint8_t> body;
  put_id(body, "WAVE");
  auto chunk = [&body](const char* id, const std::vector<uint8_t>& data, int64_t claimed) {
    put_id(body, id);
    put32(body, static_cast<uint32_t>(claimed));
    body.insert(body.end(), data.begin(), data.end());
    if (data.size() & 1) body.push_back(0);
  };
  auto data = [&] {
    chunk("data", samples, static_cast<int64_t>(samples.size()) + l.claimed_extra);
  };
  if (l.data_first) data();
  chunk("fmt ", fmt, static_cast<int64_t>(fmt.size()));
  if (l.list_before) chunk("LIST", std::vector<uint8_t>(9, 'x'), 9);
  if (!l.data_first) data();
  if (l.trailing) chunk("JUNK", std::vector<uint8_t>(40, 0x7F), 40);
  std::vector<uint8_t> file;
  put_id(file, "RIFF");
  put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// All frames as libsndfile reads them.
std::vector<float> libsndfile_samples(const std::string& path, int& channels) {
  const pc::linux_host::SndfileLibrary* sf = pc::linux_host::sndfile_library();
  EXPECT_NE(sf, nullptr) << "libsndfile is installed";
  if (!sf) return {};
  SF_INFO info{};
  SNDFILE* file = sf->open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf->strerror(nullptr);
  if (!file) return {};
  channels = info.channels;
  std::vector<float> out;
  std::vector<float> piece(1000 * static_cast<size_t>(info.channels));
  for (;;) {
    sf_count_t got = sf->readf_float(file, piece.data(), 1000);
    if (got <= 0) break;
    out.insert(out.end(), piece.begin(), piece.begin() + got * info.channels);
  }
  sf->close(file);
  return out;
}

// All frames as the kit's reader gives them, in pieces of odd sizes.
std::vector<float> kit_samples(tools::SoundInput& in) {
  std::vector<float> out;
  std::vector<float> piece(777 * static_cast<size_t>(in.channels()));
  for (;;) {
    pc::Result<size_t> got = in.read_frames(piece.data(), 777);
    EXPECT_TRUE(got);
    if (!got || *got == 0) break;
    out.insert(
        out.end(), piece.begin(),
        piece.begin() + static_cast<std::ptrdiff_t>(*got * static_cast<size_t>(in.channels())));
  }
  return out;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 4) == 0);
}

TEST(WavInput, GivesLibsndfilesSamplesForEachCodingItReads) {
  struct Case {
    const char* what;
    Layout layout;
  };
  const Case cases[] = {
      {"8-bit mono", {.width = 1}},
      {"16-bit stereo", {.channels = 2}},
      {"24-bit mono", {.width = 3}},
      {"32-bit five channels", {.channels = 5, .width = 4}},
      {"float stereo, samples above 1", {.tag = 3, .channels = 2, .width = 4, .is_float = true}},
      {"double mono", {.tag = 3, .width = 8, .is_float = true}},
      {"extensible 16-bit", {.tag = 0xFFFE, .sub = 1, .channels = 2}},
      {"extensible float", {.tag = 0xFFFE, .sub = 3, .width = 4, .is_float = true}},
      {"an odd chunk before the data", {.width = 3, .frames = 1001, .list_before = true}},
      {"a chunk after the data", {.channels = 2, .trailing = true}},
      {"a data chunk claiming more than the file",
       {.channels = 2, .frames = 2999, .claimed_extra = 1 << 20}},
      {"a partial last frame", {.channels = 2, .width = 3, .claimed_extra = -4}},
      {"a rate of 1 Hz", {.rate = 1, .frames = 10}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("in.wav");
    testing_support::write_file(path, wav(c.layout));
    int channels = 0;
    std::vector<float> expected = libsndfile_samples(path, channels);
    ASSERT_FALSE(expected.empty());
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string head;
    pc::Result<std::unique_ptr<tools::SoundInput>> in = tools::open_wav(fd, head);
    ASSERT_TRUE(in);
    ASSERT_TRUE(*in) << "the kit reads it";
    EXPECT_EQ((*in)->channels(), channels);
    EXPECT_EQ((*in)->samplerate(), c.layout.rate);
    EXPECT_TRUE(same_bits(kit_samples(**in), expected));
    ::close(fd);
  }
}

TEST(WavInput, LeavesEveryOtherFileToLibsndfileWithTheBytesItRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> rf64 = wav({});
  std::memcpy(rf64.data(), "RF64", 4);
  const std::vector<uint8_t> whole = wav({});
  std::vector<uint8_t> aiff = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'};
  const Case cases[] = {
      {"ADPCM", wav({.tag = 2})},
      {"mu-law", wav({.tag = 7, .width = 1})},
      {"12 bits in 16", wav({.bits = 12})},
      {"the data before the format", wav({.data_first = true})},
      {"an extensible of another coding", wav({.tag = 0xFFFE, .sub = 2})},
      {"RF64", rf64},
      {"AIFF", aiff},
      {"a header cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + 30)},
      {"nothing", {}},
      {"a data chunk of no length", wav({.frames = 0})},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("in.wav");
    testing_support::write_file(path, c.bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string head = "";
    pc::Result<std::unique_ptr<tools::SoundInput>> in = tools::open_wav(fd, head);
    ASSERT_TRUE(in);
    EXPECT_FALSE(*in);
    // What it read is the file's beginning, so that another reader of a
    // pipe can be given it.
    EXPECT_LE(head.size(), c.bytes.size());
    EXPECT_EQ(head, std::string(c.bytes.begin(),
                                c.bytes.begin() + static_cast<std::ptrdiff_t>(head.size())));
    ::close(fd);
  }
}

// From a pipe, whose header claims a length it cannot know (sox writes one
// near 2 GiB), every sample up to the end of the stream.
TEST(WavInput, ReadsAPipeToItsEnd) {
  std::vector<uint8_t> file = wav({.channels = 2, .frames = 40000, .claimed_extra = 0x7FF00000});
  ScratchDir dir;
  testing_support::write_file(dir.file("in.wav"), file);
  int channels = 0;
  std::vector<float> expected = libsndfile_samples(dir.file("in.wav"), channels);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    size_t at = 0;
    while (at < file.size()) {
      ssize_t n = ::write(ends[1], file.data() + at, std::min<size_t>(1000, file.size() - at));
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  ::close(ends[1]);
  std::string head;
  pc::Result<std::unique_ptr<tools::SoundInput>> in = tools::open_wav(ends[0], head);
  ASSERT_TRUE(in && *in);
  EXPECT_TRUE(same_bits(kit_samples(**in), expected));
  ::close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace
