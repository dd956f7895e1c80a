// Shared between the hand-over at start-up and the plugin.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hym::platform {

// The start's arguments as deep_link_handoff saw them (the command line when it never ran).
std::vector<std::string> start_arguments();

// Sends the list and waits for the running instance to take it.
bool send_to_running_instance(const std::filesystem::path& socket_path, const std::vector<std::string>& urls);

}  // namespace hym::platform
