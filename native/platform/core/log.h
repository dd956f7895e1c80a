// Minimal leveled logging to the error stream. HYM_LOG=debug shows debug lines.
#pragma once

#include <string>

namespace hym::platform {
bool debug_enabled();
void log_debug(const std::string& line);
void log_warn(const std::string& line);
}  // namespace hym::platform
