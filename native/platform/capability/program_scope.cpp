#include "platform/capability/program_scope.h"

#include <algorithm>

#include "platform/capability/path_scope.h"

namespace hym::platform {

std::optional<ShellProgram> ProgramScope::find(const std::string& name, const AppPaths& paths) const {
  for (const ProgramEntry& entry : entries_) {
    if (entry.name != name) continue;
    const auto slash = entry.command.find('/');
    const std::optional<std::filesystem::path> folder = app_folder(entry.command.substr(0, slash), paths);
    if (!folder) return std::nullopt;
    std::filesystem::path command = *folder;
    if (slash != std::string::npos) command /= entry.command.substr(slash + 1);
    return ShellProgram{entry.name, command, entry.any_args, entry.options};
  }
  return std::nullopt;
}

std::optional<std::string> refused_argument(const ShellProgram& program, const std::vector<std::string>& args) {
  if (program.options.empty()) return std::nullopt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return std::nullopt;
    if (arg.size() < 2 || arg[0] != '-') continue;  // an operand
    // Exact names only: "--opt=value", glued short values and abbreviations are refused, so
    // no spelling reaches an option that is not on the list.
    const auto option = std::find_if(program.options.begin(), program.options.end(),
                                     [&](const ProgramOption& o) { return o.name == arg; });
    if (option == program.options.end()) return arg;
    if (option->takes_value) {
      if (i + 1 == args.size()) return arg;
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace hym::platform
