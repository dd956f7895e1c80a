// The application bootstrap.
#pragma once

#include <string>

namespace hym::host {

// "<package name>@<version>", computed once per process.
const std::string& release_name();

// Starts crash reporting, assembles the host, builds the context on its own thread and runs
// the event loop. Never returns: the loop ends the process.
[[noreturn]] void run(int argc, char** argv);

}  // namespace hym::host
