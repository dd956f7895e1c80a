// The shell plugin: runs the capability's named programs (spawn with line events, execute to
// completion, kill of a spawned child) and hands addresses to the system's default handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/capability/program_scope.h"
#include "platform/core/plugin.h"

namespace hym::platform {

// The program that a scoped name stands for, or nullopt when the scope has no such name.
using ShellProgramLookup = std::function<std::optional<ShellProgram>(const Invocation&, const std::string&)>;

std::optional<ShellProgram> capability_shell_program(const Invocation& inv, const std::string& name);

struct ShellOptions {
  bool open = false;   // the configuration's "open"
  std::string opener;  // program that opens addresses
  ShellProgramLookup lookup = capability_shell_program;
};

// The system's handler of addresses.
std::string default_opener();

// The options of the configuration's "shell" entry, with the system's opener.
ShellOptions shell_options(const Json& config);

std::shared_ptr<Plugin> make_shell_plugin(ShellOptions options);

}  // namespace hym::platform
