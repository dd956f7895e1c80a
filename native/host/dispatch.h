// Dispatch of the six application commands.
#pragma once

#include <string>
#include <vector>

#include "platform/core/ipc.h"

namespace hym::host {

// Takes the invocation when its name is one of the six commands: starts the command as its
// own task and returns true at once. Any other name: false (the host answers "not found").
bool invoke_handler(platform::Invocation& inv);

// The names of the six commands, every one of which the page may call.
std::vector<std::string> command_names();

}  // namespace hym::host
