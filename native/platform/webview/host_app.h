// Building and running the application on the web view's toolkit, which is loaded here from
// the module that the program carries (toolkit.h). Nothing in this header names the toolkit.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/app_context.h"
#include "platform/core/plugin.h"
#include "platform/host/host.h"

namespace hym::platform {

// Builds the application (window, web view, servers) from the builder and the context.
// Throws std::runtime_error with the host's error when that fails.
std::shared_ptr<Host> build_host(HostBuilder builder, AppContext context, HostOptions options);
// Runs the event loop; ends the process with the loop's exit code.
[[noreturn]] void run_host(const std::shared_ptr<Host>& app);
// The window and webview plugins (queries and focus of the main window).
std::vector<std::shared_ptr<Plugin>> make_window_plugins();

}  // namespace hym::platform
