#include "pc/run_hints.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "pc/settings.h"

namespace pc {
namespace {

struct State {
  HintSink sink;
  int patched = 0;
};

State& state() {
  static State s;
  return s;
}

// A DOS name as the user knows it: the blanks and NULs that pad a field dropped.
std::string_view shown(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name.substr(0, 200);
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Edits between a and b (insert, delete, replace, swap of neighbours),
// letter case aside.
size_t edits(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = upper(a[i - 1]) == upper(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && upper(a[i - 1]) == upper(b[j - 2]) &&
          upper(a[i - 2]) == upper(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

// QUORBO_ names that are not settings: the kit's own (handed from a parent to
// its children) and the build's and tests'.
constexpr std::array not_settings = {
    std::string_view{"QUORBO_KIT_CHANNEL"}, std::string_view{"QUORBO_NO_SOUND_DEVICE"},
    std::string_view{"QUORBO_BIN"},         std::string_view{"QUORBO_SOURCE"},
    std::string_view{"QUORBO_BUILD"},
};

}  // namespace

void set_hint_sink(HintSink sink) {
  state().sink = std::move(sink);
}

void hint(std::string_view line) {
  if (state().sink) state().sink(line);
}

std::string missing_file_hint(std::string_view file, int patched) {
  std::string line = "the file " + std::string(shown(file)) +
                     " is missing here or cannot be opened for reading and writing, so the "
                     "installer stopped; ";
  if (patched <= 0) return line + "no sample file was patched";
  return line + std::to_string(patched) + " sample file" + (patched == 1 ? " was" : "s were") +
         " patched before it, it and the files after it were not";
}

void note_file_patched() {
  ++state().patched;
}

void note_missing_file(std::string_view field) {
  hint(missing_file_hint(field, state().patched));
}

int files_patched() {
  return state().patched;
}

void reset_run_hints() {
  state().patched = 0;
}

std::string_view mistyped_setting(std::string_view name) {
  constexpr std::string_view prefix = "QUORBO_";
  if (name.substr(0, prefix.size()) != prefix) return {};
  for (std::string_view own : not_settings)
    if (name == own) return {};
  std::string_view nearest;
  size_t best = 3;
  for (const SettingVariable& v : setting_table()) {
    if (name == v.name) return {};
    size_t d = edits(name.substr(prefix.size()), v.name.substr(prefix.size()));
    if (d < best) {
      best = d;
      nearest = v.name;
    }
  }
  return nearest;
}

std::string mistyped_setting_hint(std::string_view name) {
  std::string_view setting = mistyped_setting(name);
  if (setting.empty()) return {};
  return std::string(shown(name)) + " is no setting and is ignored: did you mean " +
         std::string(setting) + "? (see quorbo(7))";
}

}  // namespace pc
