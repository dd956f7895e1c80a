// The file commands act only on paths below the application's data folders.
#pragma once

#include <string>

#include "commands/commands.h"

namespace hym::commands {

inline constexpr const char* kOutsideDataFolders = "the path is outside the application's data folders";
inline constexpr const char* kInToolFolder = "the path is in the tools' folder, which only the tool installers write";

// True when the path, resolved against the current folder with links followed as far as it
// exists, lies strictly below one of env.allowed_roots.
bool is_allowed_path(const CommandEnv& env, const std::string& path);

// True when the path, resolved the same way, is $APPLOCALDATA/bin or lies below it: the page
// must not place a program where the shell scope would run it.
bool is_in_tool_folder(const CommandEnv& env, const std::string& path);

}  // namespace hym::commands
