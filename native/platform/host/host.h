// The generic host: the application handle that plugins and commands see, the ordered outbox
// to the page, the responders of both transports, the checks of the caller's origin and the
// binary transport's token, and the app scheme's pages with their policy and style nonce.
// It knows no toolkit: a WebViewBackend supplies the window, the web view and the loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/app_context.h"
#include "platform/core/app_handle.h"
#include "platform/core/plugin.h"
#include "platform/host/asset_server.h"
#include "platform/host/outbox.h"
#include "platform/host/router.h"
#include "platform/host/binary_call.h"
#include "platform/host/webview_backend.h"

namespace hym::platform {

// The app scheme serves the embedded pages; only its own pages may call anything.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

// Whether an address is one of the app scheme's pages.
bool from_app_page(const std::string& url);

struct HostBuilder {
  InvokeHandler invoke_handler;
  std::vector<std::shared_ptr<Plugin>> plugins;
  std::vector<std::function<void(const std::shared_ptr<AppHandle>&)>> setup_steps;
  // On the UI thread, once the loop has ended and before restart replaces the program: what
  // must not outlive the program ends here.
  std::vector<std::function<void()>> exit_steps;
};

struct HostOptions {
  bool automation = false;       // accept a WebDriver session and create the window for it
  bool developer_tools = false;  // the web view's inspector can be opened (test builds)
  // Scripts that run at every page's start after the host's own (test builds only: a test's
  // clock for the page's boot limits).
  std::vector<std::string> test_page_scripts;
};

// The backend's handle on the answer of one call of the JSON transport.
class ScriptReply {
 public:
  virtual ~ScriptReply() = default;  // any thread
  // The answer {ok, v} as JSON text; called once, on the UI thread.
  virtual void send(const std::string& answer_json) = 0;
};

// A page of the app scheme, ready to send.
struct AppPage {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class Host : public AppHandle, public std::enable_shared_from_this<Host> {
 public:
  Host(AppContext context, HostBuilder builder, HostOptions options, std::unique_ptr<WebViewBackend> backend);
  ~Host() override;

  // UI thread: starts the asset server, prepares the web view, sets up the plugins and the
  // application's steps, then opens the main window.
  void start();
  // Runs the event loop, then the exit steps; answers the loop's exit code.
  int run();

  // AppHandle
  void emit(const std::string& event, const Json& payload) override;
  void emit_to(const std::string& window_label, const std::string& event, const Json& payload) override;
  std::shared_ptr<Channel> channel(const std::string& window_label, std::uint64_t id) override;
  const AppPaths& paths() const override { return paths_; }
  const AppContext& context() const override { return context_; }
  Runtime& runtime() override;
  void run_on_main(std::function<void()> fn) override;
  void exit(int code) override;
  // Runs the exit steps, then starts the program's file again in place of this process.
  void restart() override;

  // The JSON transport, UI thread: one message text from the page at page_url. Calls are
  // routed right here, so asynchronous handlers run on the UI thread.
  // A message over kMaxIpcMessage bytes is refused unread: large bytes travel by the binary
  // transport, and nothing the page sends as JSON comes near the bound.
  static constexpr std::size_t kMaxIpcMessage = 16u << 20;
  void receive_message(const std::string& text, const std::string& page_url, std::shared_ptr<ScriptReply> reply);
  // The binary transport (from the asset server's workers): the body is read on the blocking
  // pool, then the call is routed on the UI thread.
  void receive_binary_call(BinaryCall call, std::shared_ptr<BinaryReply> reply);

  // The embedded file at a path of the app scheme (with the start-page fallbacks); HTML pages
  // carry the policy with their script hashes and the asset origin, and a fresh style nonce.
  std::optional<AppPage> serve_page(const std::string& path) const;
  // The scripts every page of the app gets at document start: the IPC bridge, then the plugins'.
  std::vector<std::string> page_scripts() const;
  std::string start_url() const;
  const WindowConfig& main_window() const { return context_.config.windows.front(); }
  const HostOptions& options() const { return options_; }
  WebViewBackend& backend() { return *backend_; }
  Outbox& outbox() { return outbox_; }
  const std::string& ipc_token() const { return ipc_token_; }

 private:
  void run_exit_steps();

  AppContext context_;
  AppPaths paths_;
  Router router_;
  HostBuilder builder_;
  HostOptions options_;
  std::unique_ptr<WebViewBackend> backend_;
  std::string ipc_token_;
  std::unique_ptr<AssetServer> asset_server_;
  Outbox outbox_;
};

// The host's own page script (the IPC bridge), with its run-time configuration filled in.
std::string ipc_bridge_script(const std::string& config_json);

}  // namespace hym::platform
