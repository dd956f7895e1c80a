// The order in which the web view's processes register GIO's socket address types.
//
// WebKit's network process makes its HTTP session on its main thread while a GIO worker thread
// of its own connects to the system bus. Both register the socket address types on first use,
// and the GLib of Debian 12 deadlocks when they do it at once: the main thread holds the class
// lock and waits for the type's one-time setup, which the worker runs and which waits for the
// class lock. WebKit ends the stuck process after 6 s and starts another, so the first page
// waits, and an automation session ends with it. A GIO module that those processes load on
// their main thread at their first GIO lookup registers the types before any worker exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hym::platform {

// Writes the carried module into a private folder made for this run, inside `parent` (the
// user's runtime folder, else the temporary one), removes the folders of earlier runs that have
// ended, and names the folder first in GIO_EXTRA_MODULES, for the processes started after it.
// Answers the folder, or nullopt with a warning in the log when it could not be written: the
// program runs without it.
std::optional<std::filesystem::path> install_gio_type_order(const std::filesystem::path& parent);

// The user's runtime folder ($XDG_RUNTIME_DIR), else the temporary folder.
std::filesystem::path gio_type_order_parent();

// The carried module's bytes.
std::string_view gio_types_module_bytes();

}  // namespace hym::platform
