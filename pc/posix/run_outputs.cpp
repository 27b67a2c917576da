#include "pc/posix/run_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "pc/base/child_file_name.h"
#include "pc/base/frame_name.h"
#include "pc/posix/output_place.h"

namespace pc::posix {
namespace {

// An output's file as the file system knows it.
struct Identity {
  const RunOutput* output;
  dev_t folder_device;
  ino_t folder_inode;
  std::string name;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<Identity> identity_of(const RunOutput& output) {
  Result<OutputPlace> place = find_output_place(output.path);
  if (!place || place->by_the_kernel) return std::nullopt;
  struct stat folder, file;
  if (fstat(place->folder.get(), &folder) != 0) return std::nullopt;
  Identity id{&output, folder.st_dev, folder.st_ino, place->name};
  if (fstatat(place->folder.get(), place->name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(file.st_mode)) return std::nullopt;
    id.exists = true;
    id.device = file.st_dev;
    id.inode = file.st_ino;
  }
  return id;
}

std::string ordinal(unsigned n) {
  static const char* const words[] = {"first", "second", "third", "fourth", "fifth"};
  if (n >= 1 && n <= 5) return words[n - 1];
  unsigned last = n % 10, tens = n % 100 / 10;
  const char* suffix = tens == 1   ? "th"
                       : last == 1 ? "st"
                       : last == 2 ? "nd"
                       : last == 3 ? "rd"
                                   : "th";
  return std::to_string(n) + suffix;
}

std::string shown(const RunOutput& o) {
  return o.setting + "=" + o.path;
}

// Why `a` and `b` cannot both be written, or nothing.
std::optional<std::string> clash(const Identity& a, const Identity& b) {
  bool same_folder = a.folder_device == b.folder_device && a.folder_inode == b.folder_inode;
  if ((same_folder && a.name == b.name) ||
      (a.exists && b.exists && a.device == b.device && a.inode == b.inode))
    return shown(*b.output) + " is the same file as " + shown(*a.output);
  if (!same_folder) return std::nullopt;
  // A picture name that numbers its frames names each of them.
  for (auto [pictures, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    if (pictures->output->setting != "QUORBO_VIDEO") continue;
    std::optional<FrameName> frames = FrameName::parse(pictures->name);
    if (frames && frames->numbered() && frames->names(other->name))
      return shown(*other->output) + " is one of the pictures of " + shown(*pictures->output);
  }
  if (std::optional<unsigned> n = child_number_of(b.name, a.name))
    return shown(*b.output) + " is the file that " + shown(*a.output) + " gives the " +
           ordinal(*n) + " program the run starts";
  if (std::optional<unsigned> n = child_number_of(a.name, b.name))
    return shown(*a.output) + " is the file that " + shown(*b.output) + " gives the " +
           ordinal(*n) + " program the run starts";
  return std::nullopt;
}

}  // namespace

Outcome refuse_outputs_on_one_file(const std::vector<RunOutput>& outputs) {
  // One output shares its file with no other: its path is walked only when
  // it is opened.
  if (outputs.size() < 2) return ok();
  std::vector<Identity> ids;
  for (const RunOutput& output : outputs)
    if (std::optional<Identity> id = identity_of(output)) ids.push_back(std::move(*id));
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j)
      if (std::optional<std::string> why = clash(ids[i], ids[j]))
        return failure(*why + ", and two outputs cannot share a file");
  return ok();
}

Outcome refuse_outputs_on_one_file(const Settings& settings) {
  std::vector<RunOutput> outputs;
  auto add = [&outputs](const char* setting, const std::string& path) {
    if (!path.empty() && path != standard_output_name) outputs.push_back({setting, path});
  };
  if (settings.sound == Settings::Output::file) add("QUORBO_SOUND", settings.sound_file);
  add("QUORBO_TRACE", settings.trace_file);
  if (settings.video == Settings::Video::png) add("QUORBO_VIDEO", settings.video_file);
  return refuse_outputs_on_one_file(outputs);
}

}  // namespace pc::posix
