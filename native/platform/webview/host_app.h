// The GTK 3 + WebKitGTK backend of the generic host: the window and event loop, the web view,
// the app scheme and the script-message transport. The only code that knows GTK.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/app_context.h"
#include "platform/core/app_handle.h"
#include "platform/core/plugin.h"
#include "platform/host/host.h"

namespace hym::platform {

// Builds the application (window, web view, servers) from the builder and the context.
// Throws std::runtime_error with the host's error when that fails.
std::shared_ptr<Host> build_host(HostBuilder builder, AppContext context, HostOptions options);
// Runs the event loop; ends the process with the loop's exit code.
[[noreturn]] void run_host(const std::shared_ptr<Host>& app);

// The GtkWindow* and WebKitWebView* of the main window (null before it exists); main thread only.
void* native_main_window(AppHandle& app);
void* native_main_view(AppHandle& app);
// The window and webview plugins (queries and focus of the main window).
std::vector<std::shared_ptr<Plugin>> make_window_plugins();

}  // namespace hym::platform
