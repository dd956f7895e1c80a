// Deep links: addresses of the app's schemes opened by the system reach the
// running instance as the event "deep-link://new-url" with the list of addresses. A second
// start with such an address hands it over on a local socket and ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hym::platform {

// Called first thing at start-up, before the application context exists: when an argument is
// an address of one of the schemes and the running instance of that identifier listens, hands
// the addresses over and answers true (the caller then exits 0). Otherwise answers false; the
// start's arguments are kept for the plugin either way.
bool deep_link_handoff(int argc, char** argv, const std::string& identifier, const std::vector<std::string>& schemes);

// The socket of the running instance: in $XDG_RUNTIME_DIR, else the temporary folder.
std::filesystem::path deep_link_socket_path(const std::string& identifier);

// The arguments that are addresses of one of the schemes (compared without regard to case).
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// The desktop entry that registers the scheme handler, in $XDG_DATA_HOME/applications.
std::filesystem::path deep_link_desktop_entry_path(const std::string& identifier);

}  // namespace hym::platform
