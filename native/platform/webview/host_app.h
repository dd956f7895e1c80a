// The desktop host: GTK window and event loop, the WebKit web view, the app scheme that
// serves the embedded assets, the IPC and the asset protocol.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/app_context.h"
#include "platform/core/app_handle.h"
#include "platform/core/plugin.h"
#include "platform/webview/router.h"

namespace hym::platform {

struct HostBuilder {
  InvokeHandler invoke_handler;
  std::vector<std::shared_ptr<Plugin>> plugins;
  std::vector<std::function<void(const std::shared_ptr<AppHandle>&)>> setup_steps;
};

struct HostOptions {
  bool automation = false;  // accept a WebDriver session and create the window for it
};

class HostApp;

// Builds the application (window, web view, servers) from the builder and the context.
// Throws std::runtime_error with the host's error when that fails.
std::shared_ptr<HostApp> build_host(HostBuilder builder, AppContext context, HostOptions options);
// Runs the event loop; ends the process with the loop's exit code.
[[noreturn]] void run_host(const std::shared_ptr<HostApp>& app);

// The host's own page script (the IPC bridge), with its run-time configuration filled in.
std::string ipc_bridge_script(const std::string& config_json);

}  // namespace hym::platform

namespace hym::platform {
// The GtkWindow* and WebKitWebView* of the main window (null before it exists); main thread only.
void* native_main_window(AppHandle& app);
void* native_main_view(AppHandle& app);
// The window and webview plugins (queries and focus of the main window).
std::vector<std::shared_ptr<Plugin>> make_window_plugins();
}  // namespace hym::platform
