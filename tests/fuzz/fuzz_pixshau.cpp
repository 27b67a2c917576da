// libFuzzer target: PIXSHAU's path from a name and a PCX file to the frame.
// The first input byte chooses the name the program is given, the rest is
// the file, written to a scratch folder as PIC.PCX. The program runs
// in-process on a machine set back to text mode first; then the screen is
// rendered as a picture output would. The sanitizers catch any read or write
// outside a buffer; libFuzzer's timeout catches a header that makes the
// decoder run on and on. Each run also checks what the name and the file's
// first byte decide: whether the file is found, the exit status, whether a
// graphics mode was set, and the verbose report's one line for a picture.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pc/linux/run/linux_host.h"
#include "pc/machine/machine.h"
#include "pc/program/program.h"
#include "pc/program/report.h"
#include "scratch_folder.h"
#include "viewer/pixshau.h"

namespace {

// The longest name the program takes: its 768-byte buffer holds it with
// ".PCX" and the closing NUL.
constexpr size_t longest_name = 763;

// The name byte:
//   bits 0-2  the name: 0 "PIC", 1 "PIC.PCX", 2 "PIC.", 3 none (an empty
//             argument), 4 "." (the folder itself), 5 ".PCX" (a name that
//             is all extension), 6 "PIC" after a run of separators,
//             7 "PIC.PCX" before a run of blanks; 6 and 7 are made 762 to
//             765 characters long, around the longest name
//   bits 3-4  the letters' case: as written, lower, "Pic.Pcx", "pIC.pCX"
//   bit 5     two trailing blanks, which DOS drops; one more character in
//             forms 6 and 7
//   bit 6     DOS's separators and a drive letter: C:\tmp\...\ for /tmp/.../
//   bit 7     a way through the subfolder and back, SUB\..\ before the name,
//             whose dots keep ".PCX" off; two more characters in forms 6
//             and 7
// The scratch folder's own path keeps its case, so that no name finds
// another folder beside it, and no ".." goes above it.
struct Name {
  std::string argument;
  bool given = true;   // false: the empty argument, which shows nothing
  bool found = false;  // the program opens PIC.PCX under it
};

std::string in_case(std::string s, int mode) {
  bool first = true;  // of a run of letters
  for (char& c : s) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter) {
      first = true;
      continue;
    }
    bool upper = mode == 0 || (mode == 2 && first) || (mode == 3 && !first);
    c = upper ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
    first = false;
  }
  return s;
}

Name derive_name(uint8_t selector) {
  static const char* const names[] = {"PIC", "PIC.PCX", "PIC.", "", ".", ".PCX", "PIC", "PIC.PCX"};
  int form = selector & 7;
  if (form == 3) return {"", false, false};
  bool blanks = selector & 0x20, dos = selector & 0x40, detour = selector & 0x80;
  bool padded = form >= 6;
  char separator = dos ? '\\' : '/';

  std::string argument = fuzz::scratch_folder();
  if (dos) {
    std::replace(argument.begin(), argument.end(), '/', '\\');
    argument.insert(0, "C:");
  }
  argument += separator;
  std::string name;
  if (detour && !padded) name = std::string("SUB") + separator + ".." + separator;
  name = in_case(name + names[form], (selector >> 3) & 3);
  if (blanks && !padded) name += "  ";
  if (padded) {
    size_t length = 762 + (blanks ? 1 : 0) + (detour ? 2 : 0);
    size_t pad =
        length > argument.size() + name.size() ? length - argument.size() - name.size() : 0;
    if (form == 6)
      argument.append(pad, separator);
    else
      name.append(pad, ' ');
  }
  argument += name;

  // ".PCX" is added only to a name with no dot anywhere, also in its folders.
  bool extended = argument.find('.') == std::string::npos;
  bool found =
      form == 1 || form == 7 || ((form == 0 || form == 6) && extended && !name.ends_with(' '));
  return {argument, true, found && argument.size() <= longest_name};
}

// The verbose report's lines of the current run.
std::vector<std::string> report;

const std::string& picture_path() {
  static const std::string path = [] {
    const std::string& folder = fuzz::scratch_folder();
    std::filesystem::create_directory(folder + "/sub");
    return folder + "/PIC.PCX";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t selector = size ? data[0] : 0;
  const uint8_t* content = size ? data + 1 : data;
  size_t content_size = size ? size - 1 : 0;
  fuzz::write_file(picture_path(), content, content_size);
  Name name = derive_name(selector);

  // One machine for all inputs: building one costs more than most runs.
  static pc::Machine& machine = []() -> pc::Machine& {
    pc::linux_host::install_linux_host();
    pc::set_report_sink([](std::string_view line) { report.emplace_back(line); });
    static pc::Machine m;
    return m;
  }();
  machine.video_bios.set_mode(3);
  report.clear();
  std::string program = "pixshau";
  char* argv[] = {program.data(), name.argument.data(), nullptr};
  int status = dos_main(2, argv);
  // DOS closes what an early exit leaves open.
  if (pcxfile) std::fclose(pcxfile);
  pcxfile = nullptr;

  // A file that is found and starts with the PCX marker is shown in one of
  // the graphics modes; anything else leaves the text mode alone.
  bool shown = name.found && content_size > 0 && content[0] == 10;
  if (status != (shown || !name.given ? 0 : 1)) std::abort();
  uint8_t mode = machine.video_bios.get_mode().mode & 0x7F;
  bool graphics = mode == 0x0D || mode == 0x0E || mode == 0x10 || mode == 0x12 || mode == 0x13;
  if (shown ? !graphics : mode != 3) std::abort();
  char mode_text[] = "mode 00h";
  std::snprintf(mode_text, sizeof mode_text, "mode %02Xh", unsigned{mode});
  if (report.size() != (shown ? 1u : 0u)) std::abort();
  if (shown &&
      (!report[0].starts_with("picture ") || report[0].find(mode_text) == std::string::npos))
    std::abort();

  pc::Frame frame = machine.vga.render();
  if (frame.rgb.size() != static_cast<size_t>(frame.width) * frame.height * 3) std::abort();
  if (!frame.rgb.empty()) {
    volatile uint8_t last = frame.rgb.back();
    (void)last;
  }
  return 0;
}
