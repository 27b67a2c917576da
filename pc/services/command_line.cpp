#include "pc/services/command_line.h"

namespace pc {
namespace {

const SettingVariable* variable_of_option(std::string_view option) {
  for (const SettingVariable& variable : setting_table())
    if (variable.option() == option) return &variable;
  return nullptr;
}

const SettingVariable* variable_named(std::string_view name) {
  for (const SettingVariable& variable : setting_table())
    if (variable.name == name) return &variable;
  return nullptr;
}

// "--machine=z80: not a valid value (use xt, at, 386 or 486)".
Outcome check_value(const SettingVariable& variable, std::string_view given,
                    std::string_view value) {
  if (variable.accepts(value)) return ok();
  return failure(std::string(given) + ": not a valid value (use " + variable.allowed() + ")");
}

}  // namespace

std::optional<std::string> CommandLine::setting(std::string_view variable) const {
  std::optional<std::string> value;
  for (const auto& [name, given] : settings)
    if (name == variable) value = given;
  return value;
}

Result<CommandLine> read_command_line(std::span<char* const> args, std::string_view own_output) {
  CommandLine line;
  size_t i = 1;
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // A lone "-" is an argument, as standard input or output is elsewhere.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      continue;
    }
    if (arg == "--version") {
      line.version = true;
      continue;
    }
    if (arg == "-o") {
      const SettingVariable* variable = variable_named(own_output);
      if (!variable) return failure("-o: the program writes no output of its own (try --help)");
      if (i + 1 >= args.size()) return failure("-o needs a file name (try --help)");
      std::string_view value = args[++i];
      PC_CHECK(check_value(*variable, "-o " + std::string(value), value));
      line.settings.emplace_back(variable->name, value);
      continue;
    }
    if (!arg.starts_with("--"))
      return failure("unknown option " + std::string(arg) +
                     " (try --help; -- before a name that begins with -)");
    std::string_view option = arg.substr(2);
    std::optional<std::string_view> value;
    if (size_t equals = option.find('='); equals != std::string_view::npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
    }
    const SettingVariable* variable = variable_of_option(option);
    if (!variable)
      return failure("unknown option --" + std::string(option) +
                     " (try --help; -- before a name that begins with -)");
    if (!value) {
      if (variable->is_switch()) {
        value = "1";
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return failure("--" + std::string(option) + " needs a value (use " + variable->allowed() +
                       ")");
      }
    }
    PC_CHECK(
        check_value(*variable, "--" + std::string(option) + "=" + std::string(*value), *value));
    line.settings.emplace_back(variable->name, *value);
  }
  line.first_argument = i;
  return line;
}

std::string options_help(std::string_view own_output) {
  std::string text =
      "\nOptions, before the program's own arguments (-- ends them). Each sets its\n"
      "variable for this run and the programs it starts (see quorbo(7)):\n";
  auto add = [&text](const std::string& option, std::string_view meaning) {
    text += "  " + option + "\n      " + std::string(meaning) + "\n";
  };
  for (const SettingVariable& variable : setting_table()) {
    std::string words;
    for (const SettingWord& w : variable.words)
      words += (words.empty() ? "" : "|") + std::string(w.word);
    if (!variable.file.empty()) words += words.empty() ? "FILE" : "|FILE";
    std::string option = "--" + variable.option() + (variable.is_switch() ? "[=" : "=") + words +
                         (variable.is_switch() ? "]" : "");
    add(option + "  (" + std::string(variable.name) + ")", variable.meaning);
  }
  if (const SettingVariable* variable = variable_named(own_output))
    add("-o FILE", "the program's own output: --" + variable->option() + "=FILE");
  add("--help, -h", "this help");
  add("--version", "the program's name and the kit's version");
  return text;
}

}  // namespace pc
