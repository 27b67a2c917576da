#include "pc/settings.h"

#include <cstdlib>

#include "pc/machine_profile.h"

namespace pc {
namespace {

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

std::string bad(std::string_view name, std::string_view value, std::string_view allowed) {
  return std::string(name) + "=" + std::string(value) + ": not a valid value (use " +
         std::string(allowed) + ")";
}

}  // namespace

std::optional<std::string> process_environment(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

SettingsResult read_settings(const Environment& env) {
  SettingsResult r;
  Settings& s = r.settings;

  if (auto v = env("QUORBO_MACHINE")) {
    if (!valid_profile_name(*v)) {
      r.error = bad("QUORBO_MACHINE", *v, profile_names);
      return r;
    }
    s.machine = *v;
  }
  if (auto v = env("QUORBO_CLOCK")) {
    if (*v == "realtime")
      s.pacing = Settings::Pacing::realtime;
    else if (*v == "fast")
      s.pacing = Settings::Pacing::fast;
    else {
      r.error = bad("QUORBO_CLOCK", *v, "realtime or fast");
      return r;
    }
  }
  if (auto v = env("QUORBO_SOUND")) {
    if (*v == "auto")
      s.sound = Settings::Output::automatic;
    else if (*v == "live")
      s.sound = Settings::Output::live;
    else if (*v == "none")
      s.sound = Settings::Output::none;
    else if (!v->empty() && v->back() != '/' && v->find('.') != std::string::npos) {
      s.sound = Settings::Output::file;
      s.sound_file = *v;
    } else {
      r.error = bad("QUORBO_SOUND", *v, "auto, live, none or a sound file such as out.wav");
      return r;
    }
  }
  if (auto v = env("QUORBO_VIDEO")) {
    if (*v == "auto")
      s.video = Settings::Video::automatic;
    else if (*v == "window")
      s.video = Settings::Video::window;
    else if (*v == "terminal")
      s.video = Settings::Video::terminal;
    else if (*v == "none")
      s.video = Settings::Video::none;
    else if (ends_with_ci(*v, ".png") && v->size() > 4) {
      s.video = Settings::Video::png;
      s.video_file = *v;
    } else {
      r.error = bad("QUORBO_VIDEO", *v, "auto, window, terminal, none or a .png file");
      return r;
    }
  }
  if (auto v = env("QUORBO_TRACE")) {
    if (v->empty()) {
      r.error = bad("QUORBO_TRACE", *v, "a file path");
      return r;
    }
    s.trace_file = *v;
  }
  return r;
}

}  // namespace pc
