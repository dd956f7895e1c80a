// The application bootstrap.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hym::host {

// "<package name>@<version>", computed once per process.
const std::string& release_name();

// What the host runs when its loop ends and before a restart replaces the program: the end
// of the shell plugin's children and of what they started.
std::vector<std::function<void()>> program_exit_steps();

// Starts crash reporting, assembles the host, builds the context on its own thread and runs
// the event loop. Never returns: the loop ends the process.
[[noreturn]] void run(int argc, char** argv);

}  // namespace hym::host
