#include "pc/services/run_hints.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "pc/base/ascii.h"
#include "pc/base/shown_name.h"
#include "pc/services/host.h"
#include "pc/services/settings.h"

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
std::string shown(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return shown_name(name.substr(0, 200));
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
      size_t cost = ascii_upper(a[i - 1]) == ascii_upper(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && ascii_upper(a[i - 1]) == ascii_upper(b[j - 2]) &&
          ascii_upper(a[i - 2]) == ascii_upper(b[j - 1]))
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

bool cut_at_dollar(std::string_view name) {
  std::string_view base = name.substr(name.find_last_of("/\\") + 1);
  return base.size() > 1 && base.back() == '.' && base.find('.') == base.size() - 1;
}

std::string cut_name_hint(std::string_view name, std::string_view intended) {
  std::string base(shown(name));
  std::string meant = intended.empty() ? base + "$DT" : std::string(intended);
  std::string line = intended.empty() ? "the name " + base + " ends in a dot: if you meant " +
                                            base + "$DT or " + base + "$MS, the shell"
                                      : base + " is not there but " + meant + " is: the shell";
  return line + " took $" + meant.substr(meant.rfind('$') + 1) +
         " for a variable; quote the name: '" + meant + "'";
}

void note_sample_unopened(std::string_view name) {
  if (!cut_at_dollar(name)) return;
  for (std::string_view extension : {"$DT", "$MS"}) {
    std::string meant = std::string(name) + std::string(extension);
    if (active_host().resolve_dos_name(meant, false)) return hint(cut_name_hint(name, meant));
  }
}

std::string no_picture_hint() {
  return "no picture named, so nothing is shown: pixshau PICTURE shows a PCX picture (see "
         "pixshau(1))";
}

std::string unopened_picture_hint(std::string_view argument, std::string_view name, Unopened why) {
  std::string line = "cannot open " + shown_name(name) + ": ";
  switch (why) {
    case Unopened::missing:
      line += "no such file";
      if (argument != name) line += " (\".PCX\" is added to a name without a dot)";
      return line;
    case Unopened::folder:
      return line + "it is a folder";
    case Unopened::unreadable:
      return line + "it is not a file that can be read";
  }
  return line;
}

std::string not_a_picture_hint(std::string_view name, std::span<const uint8_t> head) {
  auto starts = [head](std::initializer_list<uint8_t> mark) {
    return head.size() >= mark.size() && std::equal(mark.begin(), mark.end(), head.begin());
  };
  std::string kind = starts({0xFF, 0xD8, 0xFF})      ? "a JPEG picture"
                     : starts({0x89, 'P', 'N', 'G'}) ? "a PNG picture"
                     : starts({'G', 'I', 'F', '8'})  ? "a GIF picture"
                     : starts({'B', 'M'})            ? "a BMP picture"
                     : starts({'R', 'I', 'F', 'F'})  ? "a RIFF file (WebP or WAV)"
                     : starts({'I', 'I', '*', 0}) || starts({'M', 'M', 0, '*'}) ? "a TIFF picture"
                     : head.empty()                                             ? "empty"
                                                                                : "";
  std::string line = shown_name(name) + " is no PCX picture";
  if (!kind.empty()) return line + " (it is " + kind + "); PIXSHAU shows PCX pictures only";
  char first[8];
  std::snprintf(first, sizeof first, "%02X", unsigned{head[0]});
  return line + " (its first byte is " + first + "h, not a PCX file's 0Ah)";
}

std::string picture_format_hint(std::string_view name, int bits, int planes, uint8_t mode) {
  std::string what;
  if (mode == 0x13) {
    if (planes > 1)
      what = std::to_string(bits * planes) + " bits a pixel (" + std::to_string(planes) +
             " planes of " + std::to_string(bits) + " bits)";
    else if (bits != 8)
      what = std::to_string(bits) + " bits a pixel";
  } else if (bits != 1 && bits > 0) {
    what = "packed pixels of " + std::to_string(bits) + " bits";
  } else if (planes > 4) {
    what = std::to_string(planes) + " planes, more than the mode's 4";
  }
  if (what.empty()) return {};
  char shown_mode[8];
  std::snprintf(shown_mode, sizeof shown_mode, "%02Xh", unsigned{mode});
  return shown_name(name) + " has " + what + ": it is shown in mode " + shown_mode +
         " as the original PIXSHAU shows such a picture, not as it was meant to look";
}

std::string picture_width_hint(std::string_view name, int width, int columns) {
  if (width <= 0 || width % 8 == 0 || width > columns) return {};
  int lost = width % 8;
  return std::string(name) + " is " + std::to_string(width) + (width == 1 ? " pixel" : " pixels") +
         " wide, no multiple of 8: its last " + std::to_string(lost) + " column" +
         (lost == 1 ? " is" : "s are") +
         " not shown, as the original PIXSHAU shows such a picture (it draws whole bytes of 8 "
         "pixels)";
}

void note_picture_width(std::string_view name, int width, int columns) {
  std::string line = picture_width_hint(name, width, columns);
  if (!line.empty()) hint(line);
}

void note_no_picture_named() {
  hint(no_picture_hint());
}

void note_picture_unopened(std::string_view argument, std::string_view name) {
  Host& host = active_host();
  DosResult<std::string> path = host.resolve_dos_name(name, false);
  Unopened why = Unopened::missing;
  if (path) {
    // A folder has an entry "." of its own; a file has none.
    why = host.resolve_dos_name(std::string(name) + "\\.", false) ? Unopened::folder
                                                                  : Unopened::unreadable;
  }
  hint(unopened_picture_hint(argument, name, why));
}

void note_not_a_picture(std::string_view name, std::span<const uint8_t> head) {
  hint(not_a_picture_hint(name, head));
}

void note_picture_format(std::string_view name, int bits, int planes, uint8_t mode) {
  std::string line = picture_format_hint(name, bits, planes, mode);
  if (!line.empty()) hint(line);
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
