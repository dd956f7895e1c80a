// The entry of the web view's module (GTK 3 + WebKitGTK). The program carries the module inside
// its own file and loads it only when it opens its window (host_app.h), so a process that never
// does, such as the crash reporter's second copy, never maps the toolkit's libraries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/plugin.h"
#include "platform/host/webview_backend.h"

namespace hym::platform {

struct WebViewToolkit {
  // Connects to the display; empty on success, else the reason.
  std::string (*init)();
  std::unique_ptr<WebViewBackend> (*make_backend)();
  // The window and webview plugins (queries and focus of the main window).
  std::vector<std::shared_ptr<Plugin>> (*window_plugins)();
};

}  // namespace hym::platform

// The one symbol the module exports.
extern "C" const hym::platform::WebViewToolkit* hym_webview_toolkit();
