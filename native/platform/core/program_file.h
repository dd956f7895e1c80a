// Where the running program lives on disk: the file an update replaces and a relaunch starts.
#pragma once

#include <filesystem>

namespace hym::platform {

// $APPIMAGE when the program runs from an AppImage, else the path of the executable. The path
// stays the same after the file has been replaced (the kernel then reports it as deleted).
std::filesystem::path program_file();

}  // namespace hym::platform
