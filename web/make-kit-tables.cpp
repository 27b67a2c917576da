// Writes the kit's own tables for the page, so that the page never keeps a
// copy of them: `js` the module quorbo-kit.js (the programs a run may name
// and the machine profiles), `machines` the machine menu's options for
// index.html. Built and run on the build machine by web/build.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pc/machine/kit_run.h"
#include "pc/services/machine_profile.h"

namespace {

// A JavaScript string or HTML text: the tables' names hold neither quotes
// nor markup, which is checked.
std::string quoted(std::string_view text) {
  for (char c : text)
    if (c == '\'' || c == '\\' || c == '<' || c == '&' || c == '"') {
      std::fprintf(stderr, "make-kit-tables: a name the page cannot take: %.*s\n",
                   static_cast<int>(text.size()), text.data());
      std::exit(1);
    }
  return std::string(text);
}

void write_js() {
  std::puts("// Made by web/build from the kit's own tables: the programs a run may name");
  std::puts("// and the machine profiles, in their order.");
  std::fputs("export const PROGRAMS = [", stdout);
  for (size_t i = 0; i < pc::kit_programs.size(); ++i)
    std::printf("%s'%s'", i ? ", " : "", quoted(pc::kit_programs[i].name).c_str());
  std::puts("];");
  std::puts("export const MACHINES = [");
  for (const pc::MachineProfile* p : pc::machine_profiles())
    std::printf("  { name: '%s', description: '%s' },\n", quoted(p->name).c_str(),
                quoted(p->description).c_str());
  std::puts("];");
}

// The default profile is the one a Machine is built on without settings.
void write_machine_options() {
  const std::string fallback = pc::Settings{}.machine;
  for (const pc::MachineProfile* p : pc::machine_profiles())
    std::printf("          <option value=\"%s\"%s>%s: %s</option>\n", quoted(p->name).c_str(),
                p->name == fallback ? " selected" : "", quoted(p->name).c_str(),
                quoted(p->description).c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string_view what = argc == 2 ? argv[1] : "";
  if (what == "js") {
    write_js();
  } else if (what == "machines") {
    write_machine_options();
  } else {
    std::fputs("usage: make-kit-tables js|machines\n", stderr);
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
