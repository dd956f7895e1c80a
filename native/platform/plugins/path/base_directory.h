// The named base folders ("AppLocalData", "Download", ...) that path and file commands take.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/paths.h"

namespace hym::platform {

std::optional<std::filesystem::path> base_directory(const std::string& name, const AppPaths& paths);

// Path text normalised the POSIX way: "." and ".." resolved lexically, repeated "/" folded,
// a trailing "/" kept; "" becomes ".".
std::string normalize_path_text(const std::string& path);

}  // namespace hym::platform
