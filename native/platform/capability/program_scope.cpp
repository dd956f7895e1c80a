#include "platform/capability/program_scope.h"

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
    return ShellProgram{entry.name, command, entry.any_args};
  }
  return std::nullopt;
}

}  // namespace hym::platform
