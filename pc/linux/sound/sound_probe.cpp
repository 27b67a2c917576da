#include "pc/linux/sound/sound_probe.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <thread>
#include <vector>

#include "pc/linux/libraries/sdl_library.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/linux/sound/sound_live.h"

namespace pc::linux_host {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The first entry of `folder` whose name starts with `prefix` and, when
// given, ends with `suffix`.
std::optional<std::string> entry_like(const std::string& folder, std::string_view prefix,
                                      std::string_view suffix = {}) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name.starts_with(prefix) && name.ends_with(suffix)) {
      found = folder + "/" + std::string(name);
      break;
    }
  }
  closedir(dir);
  return found;
}

// A PulseAudio client configuration that names a server of its own
// (possibly on another machine).
bool names_pulse_server(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (!in) return false;
  bool named = false;
  char line[512];
  while (!named && std::fgets(line, sizeof line, in)) {
    std::string_view text = line;
    size_t start = text.find_first_not_of(" \t");
    named = start != std::string_view::npos && text.substr(start).starts_with("default-server");
  }
  std::fclose(in);
  return named;
}

}  // namespace

std::optional<std::string> sound_device_trace(const SoundPlaces& places) {
  auto variable = [&places](const char* name) -> std::string {
    const char* v = places.variable(name);
    return v ? v : "";
  };
  // A choice of the user's (a driver, a device, a server anywhere) is left
  // to SDL and the sound system to judge.
  for (const char* name :
       {"SDL_AUDIODRIVER", "AUDIODEV", "PULSE_SERVER", "PIPEWIRE_REMOTE", "JACK_DEFAULT_SERVER",
        "AUDIODEVICE", "AUDIOSERVER", "ESPEAKER", "ALSA_CONFIG_PATH"})
    if (!variable(name).empty()) return name;

  const std::string& root = places.root;
  // Sound cards: ALSA's playback devices, OSS's.
  if (std::optional<std::string> pcm = entry_like(root + "/dev/snd", "pcm", "p")) return pcm;
  for (const char* device : {"/dev/dsp", "/dev/audio"})
    if (exists(root + device)) return root + device;

  // Sound servers, by their sockets: the session's, then system-wide ones.
  std::string home = variable("HOME");
  std::string runtime = variable("XDG_RUNTIME_DIR");
  std::vector<std::string> sockets;
  if (!variable("PULSE_RUNTIME_PATH").empty())
    sockets.push_back(variable("PULSE_RUNTIME_PATH") + "/native");
  if (!variable("PIPEWIRE_RUNTIME_DIR").empty())
    sockets.push_back(variable("PIPEWIRE_RUNTIME_DIR") + "/pipewire-0");
  if (!runtime.empty()) {
    sockets.push_back(runtime + "/pulse/native");
    sockets.push_back(runtime + "/pipewire-0");
  }
  // Without a session folder PulseAudio keeps its socket in /tmp/pulse-*,
  // linked from ~/.config/pulse/*-runtime; older JACK and sndio servers keep
  // theirs in a folder of the user's in /tmp. (/tmp itself is not listed: it
  // can hold thousands of names.)
  std::string uid = std::to_string(getuid());
  for (std::string path : {std::string("/run/pulse/native"), std::string("/var/run/pulse/native"),
                           std::string("/run/pipewire/pipewire-0"), std::string("/tmp/.sockets"),
                           std::string("/tmp/sndio"), "/tmp/jack-" + uid, "/tmp/aucat-" + uid})
    sockets.push_back(root + path);
  for (const std::string& socket : sockets)
    if (exists(socket)) return socket;
  if (!home.empty())
    if (std::optional<std::string> link = entry_like(home + "/.config/pulse", "", "-runtime"))
      if (exists(*link + "/native")) return *link + "/native";
  // JACK's sockets in shared memory.
  if (std::optional<std::string> jack = entry_like(root + "/dev/shm", "jack")) return jack;

  // A server PulseAudio would start on demand, or one its settings name.
  if (exists(root + "/usr/bin/pulseaudio")) return root + "/usr/bin/pulseaudio";
  std::vector<std::string> pulse_settings = {root + "/etc/pulse/client.conf"};
  if (!home.empty()) {
    pulse_settings.push_back(home + "/.config/pulse/client.conf");
    pulse_settings.push_back(home + "/.pulse/client.conf");
  }
  for (const std::string& path : pulse_settings)
    if (names_pulse_server(path)) return path;
  // ALSA devices of the user's or the system's own making.
  std::vector<std::string> alsa_settings = {root + "/etc/asound.conf"};
  if (!home.empty()) alsa_settings.push_back(home + "/.asoundrc");
  for (const std::string& path : alsa_settings)
    if (exists(path)) return path;
  return std::nullopt;
}

namespace {

struct Probe {
  bool started = false;
  // Known at the start when there is no trace of a device (or a parent
  // found none); else once the first sound has opened or missed it.
  std::optional<bool> answer;
  std::thread loader;

  // The loader only maps libraries, which prints nothing and touches no
  // device; it is waited for before the process ends.
  ~Probe() {
    if (loader.joinable()) loader.join();
  }
};

Probe& probe() {
  static Probe p;
  return p;
}

const char no_trace_cause[] = "no sound card, sound server or audio setting found";
const char parent_cause[] = "an earlier program of this run found none";

void find_traces(Probe& p) {
  if (p.started) return;
  p.started = true;
  if (sound_device_absent()) {
    p.answer = false;
    return;
  }
  if (!sound_device_trace({[](const char* name) { return std::getenv(name); }, ""})) {
    p.answer = false;
    return;
  }
  // Mapping SDL and the libraries it pulls in is most of the cost; another
  // caller of sdl_library() meanwhile waits for this one rather than load twice.
  p.loader = std::thread([] { sdl_library(); });
}

}  // namespace

void start_sound_probe() {
  find_traces(probe());
}

std::optional<bool> sound_device_answer() {
  return probe().answer;
}

Result<std::unique_ptr<SoundSink>> take_live_sound() {
  Probe& p = probe();
  find_traces(p);
  if (p.answer == false)
    return failure(std::string(sound_device_absent() ? parent_cause : no_trace_cause));
  if (p.loader.joinable()) p.loader.join();
  Result<std::unique_ptr<SoundSink>> sound = open_live_sound();
  p.answer = sound.ok();
  return sound;
}

}  // namespace pc::linux_host
