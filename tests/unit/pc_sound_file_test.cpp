// Sound files: format by extension, header contents, nothing half-written,
// one-line errors. And the live device: absent or working, never noisy.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "pc/linux/libraries/sndfile_library.h"
#include "pc/linux/sound/sound_file.h"
#include "pc/linux/sound/sound_live.h"
#include "pc/linux/sound/sound_probe.h"
#include "test_support.h"

using namespace pc;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// The sink, or null with the failure's one line in `error`.
std::unique_ptr<SoundSink> open_sink(const std::string& path, std::string& error) {
  auto sink = linux_host::open_sound_file(path);
  error = sink.error();
  return sink ? sink.take() : nullptr;
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

// A 440 Hz tone at a quarter of full scale.
std::vector<int16_t> tone(size_t count) {
  std::vector<int16_t> s(count);
  for (size_t i = 0; i < count; ++i)
    s[i] = static_cast<int16_t>(
        std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000)));
  return s;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

std::unique_ptr<SoundSink> open_ok(const std::string& path) {
  std::string error;
  auto sink = open_sink(path, error);
  EXPECT_TRUE(sink) << error;
  EXPECT_EQ(error, "");
  return sink;
}

}  // namespace

TEST(SoundFile, WavHasTheRateLayoutAndSamples) {
  ScratchDir dir;
  std::string path = dir.file("out.wav");
  std::vector<int16_t> samples = tone(3000);
  auto sink = open_ok(path);
  ASSERT_TRUE(sink);
  sink->write(std::span(samples).first(1000));
  sink->write(std::span(samples).subspan(1000));
  EXPECT_FALSE(std::filesystem::exists(path));  // not before it is complete
  sink->finish();
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.wav"});

  std::vector<uint8_t> b = read_file(path);
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  // Walk the chunks for fmt and data.
  bool fmt = false, data = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    uint32_t size = le32(b, at + 4);
    size_t body = at + 8;
    ASSERT_LE(body + size, b.size()) << id;
    if (id == "fmt ") {
      fmt = true;
      EXPECT_EQ(le16(b, body), 1);           // PCM
      EXPECT_EQ(le16(b, body + 2), 1);       // mono
      EXPECT_EQ(le32(b, body + 4), 48000u);  // rate
      EXPECT_EQ(le32(b, body + 8), 96000u);  // bytes per second
      EXPECT_EQ(le16(b, body + 12), 2);      // bytes per frame
      EXPECT_EQ(le16(b, body + 14), 16);     // bits
    } else if (id == "data") {
      data = true;
      ASSERT_EQ(size, samples.size() * 2);
      for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(le16(b, body + 2 * i)), samples[i]) << i;
    }
    at = body + size + (size & 1);
  }
  EXPECT_TRUE(fmt);
  EXPECT_TRUE(data);
}

// The kit writes WAV files itself, byte for byte as libsndfile writes them:
// an empty sound, one sample, and lengths in several writes.
TEST(SoundFile, WavIsLibsndfilesByteForByte) {
  const linux_host::SndfileLibrary* sf = linux_host::sndfile_library();
  ASSERT_TRUE(sf);
  for (size_t count : {size_t{0}, size_t{1}, size_t{4097}, size_t{48000}}) {
    ScratchDir dir;
    std::vector<int16_t> samples = tone(count);
    auto sink = open_ok(dir.file("kit.wav"));
    ASSERT_TRUE(sink);
    for (size_t at = 0; at < count; at += 1000)
      sink->write(std::span(samples).subspan(at, std::min<size_t>(1000, count - at)));
    sink->finish();

    std::string theirs = dir.file("libsndfile.wav");
    FILE* out = std::fopen(theirs.c_str(), "w+b");
    ASSERT_TRUE(out);
    SF_VIRTUAL_IO io = {[](void* f) -> sf_count_t {
                          long at = std::ftell(static_cast<FILE*>(f));
                          std::fseek(static_cast<FILE*>(f), 0, SEEK_END);
                          long end = std::ftell(static_cast<FILE*>(f));
                          std::fseek(static_cast<FILE*>(f), at, SEEK_SET);
                          return end;
                        },
                        [](sf_count_t offset, int whence, void* f) -> sf_count_t {
                          return std::fseek(static_cast<FILE*>(f), offset, whence) == 0
                                     ? std::ftell(static_cast<FILE*>(f))
                                     : -1;
                        },
                        [](void* data, sf_count_t n, void* f) -> sf_count_t {
                          return static_cast<sf_count_t>(
                              std::fread(data, 1, static_cast<size_t>(n), static_cast<FILE*>(f)));
                        },
                        [](const void* data, sf_count_t n, void* f) -> sf_count_t {
                          return static_cast<sf_count_t>(
                              std::fwrite(data, 1, static_cast<size_t>(n), static_cast<FILE*>(f)));
                        },
                        [](void* f) -> sf_count_t { return std::ftell(static_cast<FILE*>(f)); }};
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf->open_virtual(&io, SFM_WRITE, &info, out);
    ASSERT_TRUE(file);
    if (count) {
      ASSERT_EQ(sf->write_short(file, samples.data(), static_cast<sf_count_t>(count)),
                static_cast<sf_count_t>(count));
    }
    sf->close(file);
    std::fclose(out);
    EXPECT_EQ(read_file(dir.file("kit.wav")), read_file(theirs)) << count << " samples";
  }
}

TEST(SoundFile, ExtensionChoosesTheFormat) {
  struct Case {
    const char* name;
    const char* magic;
    size_t magic_at;
  };
  for (Case c : {Case{"a.flac", "fLaC", 0}, Case{"a.ogg", "OggS", 0}, Case{"a.aiff", "AIFF", 8},
                 Case{"a.aif", "AIFF", 8}, Case{"a.au", ".snd", 0}, Case{"A.WAV", "WAVE", 8}}) {
    ScratchDir dir;
    std::string path = dir.file(c.name);
    auto sink = open_ok(path);
    ASSERT_TRUE(sink) << c.name;
    std::vector<int16_t> samples = tone(24000);
    sink->write(samples);
    sink->finish();
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{c.name});
    std::vector<uint8_t> b = read_file(path);
    ASSERT_GT(b.size(), 1000u) << c.name;
    std::string magic(c.magic);
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(c.magic_at),
                          b.begin() + static_cast<long>(c.magic_at + magic.size())),
              magic)
        << c.name;
  }
}

TEST(SoundFile, AFinishedFileReplacesAnOldOneOnlyAtTheEnd) {
  ScratchDir dir;
  std::string path = dir.file("out.wav");
  write_file(path, {'o', 'l', 'd'});
  auto sink = open_ok(path);
  ASSERT_TRUE(sink);
  sink->write(tone(500));
  EXPECT_EQ(read_file(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  sink->finish();
  EXPECT_EQ(read_file(path).size(), 44u + 1000u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.wav"});
}

TEST(SoundFile, AnUnfinishedFileLeavesNothing) {
  ScratchDir dir;
  {
    auto sink = open_ok(dir.file("out.flac"));
    ASSERT_TRUE(sink);
    sink->write(tone(5000));
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(SoundFile, UnknownExtensionIsAnError) {
  ScratchDir dir;
  for (std::string name : {"out.xyz", "out", "sounds.wav/out", "out.wav.txt"}) {
    std::string path = dir.file(name), error;
    EXPECT_FALSE(open_sink(path, error)) << name;
    EXPECT_EQ(error, "unknown sound file type: " + path + " (use .wav, .flac, .ogg, .aiff or .au)");
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(SoundFile, UncreatableFileIsAnError) {
  ScratchDir dir;
  write_file(dir.file("plain"), {1});
  std::filesystem::create_directory(dir.file("taken.wav"));
  std::filesystem::create_directory(dir.file("locked"));
  chmod(dir.file("locked").c_str(), 0555);
  bool locked_works = access(dir.file("locked").c_str(), W_OK) != 0;  // not when root

  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {dir.file("missing/out.wav"), "the folder " + dir.file("missing") + " does not exist"},
      {dir.file("plain/out.wav"), dir.file("plain") + " is not a folder"},
      {dir.file("taken.wav"), "is a folder, not a file"},
  };
  if (locked_works) cases.push_back({dir.file("locked/out.wav"), "Permission denied"});
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(open_sink(c.path, error)) << c.path;
    EXPECT_EQ(error, "cannot write sound file " + c.path + ": " + c.reason);
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"locked", "plain", "taken.wav"}));
  EXPECT_TRUE(names_in(dir.file("locked")).empty());
  EXPECT_TRUE(names_in(dir.file("taken.wav")).empty());
  chmod(dir.file("locked").c_str(), 0755);
}

// With the dummy driver a device opens and plays; with the others it may not
// exist. Either way nothing is printed.
TEST(LiveSound, OpensOrIsAbsentQuietly) {
  for (const char* driver : {"dummy", "alsa", "no-such-driver"}) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    testing::internal::CaptureStderr();
    auto live = linux_host::open_live_sound();
    bool opened = live.ok();
    std::unique_ptr<SoundSink> sink = opened ? live.take() : nullptr;
    if (sink) {
      sink->write(std::vector<int16_t>(2400, 0));
      sink->finish();
      sink.reset();
    }
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "") << driver;
    EXPECT_TRUE(opened || std::string(driver) != "dummy");
  }
  unsetenv("SDL_AUDIODRIVER");
}

// Asked for a PulseAudio server without a session folder (XDG_RUNTIME_DIR
// unset, as under su or in a container) and under a HOME of its own, the
// sound opens or is absent leaving nothing in the temporary folder and no
// link to one in HOME. Run in a process of its own: SDL's audio, once
// started, stays as the first driver left it.
TEST(LiveSound, LeavesNoPulseAudioFolderBehind) {
  if (access("/usr/bin/pulseaudio", X_OK) == 0)
    GTEST_SKIP() << "a PulseAudio that may be started keeps its own folder in /tmp";
  ScratchDir dir;
  const std::string home = dir.file("home"), tmp = dir.file("tmp");
  mkdir(home.c_str(), 0700);
  mkdir(tmp.c_str(), 0700);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    for (const char* name : {"XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_SERVER"})
      unsetenv(name);
    auto live = linux_host::open_live_sound();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(names_in(tmp), std::set<std::string>{});
  std::set<std::string> links;
  if (std::filesystem::is_directory(home + "/.config/pulse"))
    for (const std::string& name : names_in(home + "/.config/pulse"))
      if (name.ends_with("-runtime")) links.insert(name);
  EXPECT_EQ(links, std::set<std::string>{});
}

// Before SDL is loaded the sound system is asked directly: any trace of a
// card, a server or a setting leaves the answer to SDL; only where there is
// none at all is there no device without asking it.
TEST(SoundProbe, TracesOfADevice) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> variables;  // "@" is the scratch folder
    std::vector<std::string> files;                              // under the scratch folder
    std::optional<std::string> trace;                            // "@" is the scratch folder
  };
  const std::vector<Case> cases = {
      {"nothing at all", {}, {"dev/null", "etc/pulse/client.conf", "tmp/pulse-x/cookie"}, {}},
      {"an empty driver choice", {{"SDL_AUDIODRIVER", ""}}, {}, {}},
      {"an ALSA card with only a capture device", {}, {"dev/snd/pcmC0D0c", "dev/snd/timer"}, {}},
      {"a driver chosen", {{"SDL_AUDIODRIVER", "dummy"}}, {}, "SDL_AUDIODRIVER"},
      {"a PulseAudio server named", {{"PULSE_SERVER", "tcp:elsewhere"}}, {}, "PULSE_SERVER"},
      {"an ALSA playback device", {}, {"dev/snd/pcmC0D0p"}, "@/dev/snd/pcmC0D0p"},
      {"OSS", {}, {"dev/dsp"}, "@/dev/dsp"},
      {"PulseAudio in the session",
       {{"XDG_RUNTIME_DIR", "@/run/user/7"}},
       {"run/user/7/pulse/native"},
       "@/run/user/7/pulse/native"},
      {"PipeWire in the session",
       {{"XDG_RUNTIME_DIR", "@/run/user/7"}},
       {"run/user/7/pipewire-0"},
       "@/run/user/7/pipewire-0"},
      {"a session folder without a server",
       {{"XDG_RUNTIME_DIR", "@/run/user/7"}},
       {"run/user/7/bus"},
       {}},
      {"system-wide PulseAudio", {}, {"run/pulse/native"}, "@/run/pulse/native"},
      {"PulseAudio without a session folder",
       {{"HOME", "@/home/u"}},
       {"home/u/.config/pulse/0123-runtime/native"},
       "@/home/u/.config/pulse/0123-runtime/native"},
      {"a PulseAudio folder without its server",
       {{"HOME", "@/home/u"}},
       {"home/u/.config/pulse/0123-runtime/pid"},
       {}},
      {"JACK", {}, {"dev/shm/jack_default_0_0"}, "@/dev/shm/jack_default_0_0"},
      {"PulseAudio that would start itself", {}, {"usr/bin/pulseaudio"}, "@/usr/bin/pulseaudio"},
      {"ALSA devices of the system's making", {}, {"etc/asound.conf"}, "@/etc/asound.conf"},
      {"ALSA devices of the user's making",
       {{"HOME", "@/home/u"}},
       {"home/u/.asoundrc"},
       "@/home/u/.asoundrc"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    auto here = [&dir](std::string text) {
      if (!text.empty() && text[0] == '@') text = dir.path() + text.substr(1);
      return text;
    };
    for (const std::string& file : c.files) {
      std::filesystem::create_directories(std::filesystem::path(dir.file(file)).parent_path());
      write_file(dir.file(file), {});
    }
    std::vector<std::pair<std::string, std::string>> variables;
    for (const auto& [name, value] : c.variables) variables.emplace_back(name, here(value));
    linux_host::SoundPlaces places{[&variables](const char* name) -> const char* {
                                     for (const auto& [n, v] : variables)
                                       if (n == name) return v.c_str();
                                     return nullptr;
                                   },
                                   dir.path()};
    std::optional<std::string> expected;
    if (c.trace) expected = here(*c.trace);
    EXPECT_EQ(linux_host::sound_device_trace(places), expected) << c.what;
  }
  // A PulseAudio setting that names a server counts; the commented default does not.
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("etc/pulse"));
  linux_host::SoundPlaces places{[](const char*) -> const char* { return nullptr; }, dir.path()};
  std::string conf = "; default-server =\n";
  write_file(dir.file("etc/pulse/client.conf"), std::vector<uint8_t>(conf.begin(), conf.end()));
  EXPECT_EQ(linux_host::sound_device_trace(places), std::nullopt);
  conf += "  default-server = tcp:elsewhere\n";
  write_file(dir.file("etc/pulse/client.conf"), std::vector<uint8_t>(conf.begin(), conf.end()));
  EXPECT_EQ(linux_host::sound_device_trace(places), dir.file("etc/pulse/client.conf"));
}
