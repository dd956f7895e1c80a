// The crash signal handlers of the main process. On a crash the handler (async-signal-safe,
// no allocation) asks the reporter on the socket for a dump, waits until it is written, and
// lets the signal take its default action.
#pragma once

#include <string>

namespace hym::crash {

// Empty on success, else the reason. One installation at a time.
// They may be installed while the reporter is still starting: until mark_reporter_reached(),
// a crash waits a little for its socket to listen.
std::string install_crash_handlers(const std::string& socket_path);
void mark_reporter_reached();
void remove_crash_handlers();

}  // namespace hym::crash
