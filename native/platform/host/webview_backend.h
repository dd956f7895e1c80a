// What the generic host needs of a web view and its event loop. One implementation per
// platform (native/platform/webview: GTK 3 + WebKitGTK); nothing here names a toolkit.
#pragma once

#include <functional>
#include <string>

namespace hym::platform {

class Host;

class WebViewBackend {
 public:
  virtual ~WebViewBackend() = default;

  // Runs fn on the UI thread: right here when called on it, else as soon as the loop wakes.
  virtual void invoke_on_main(std::function<void()> fn) = 0;
  // Runs fn on the UI thread from the loop, never before returning to it.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // Sets up the web context with the host's app scheme and transports (before plugin set-up).
  virtual void prepare(Host& host) = 0;
  // Opens the main window with its page, or waits for an automation session to ask for it.
  virtual void open(Host& host) = 0;
  // Evaluates a script in the main window's page; UI thread; nothing without a page.
  virtual void evaluate_script(const std::string& script) = 0;
  // Runs the event loop until quit(); answers the exit code. UI thread.
  virtual int run_loop() = 0;
  virtual void quit(int code) = 0;

  // The toolkit's main window and web view, for window plugins (null before they exist).
  virtual void* native_window() = 0;
  virtual void* native_view() = 0;
};

}  // namespace hym::platform
