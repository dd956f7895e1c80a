// Inside the web view's module: the toolkit's main window and web view for the window plugins.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/app_handle.h"
#include "platform/core/plugin.h"

namespace hym::platform {

// The GtkWindow* and WebKitWebView* of the main window (null before it exists); main thread only.
void* native_main_window(AppHandle& app);
void* native_main_view(AppHandle& app);
std::vector<std::shared_ptr<Plugin>> gtk_window_plugins();

}  // namespace hym::platform
