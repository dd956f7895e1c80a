// The crash-report bridge: the page's crash-report envelopes and breadcrumbs go to the native
// crash-report client, which sends them only when an endpoint is configured. Their contents
// are never logged.
#include <string>

#include "platform/core/args.h"
#include "platform/crash/client.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

// Injected into every page: the bridge's settings and calls, there before any app script.
const char* kBrowserScript = R"JS((function () {
  if (window.__HYM_CRASH_REPORT__) return;
  var debug = __DEBUG__;
  function call(cmd, args, options) {
    return window.__HYM_IPC__.invoke(cmd, args, options);
  }
  Object.defineProperty(window, "__HYM_CRASH_REPORT__", {
    value: Object.freeze({
      debug: debug,
      envelope: function (body) {
        return typeof body === "string"
          ? call("plugin:sentry|envelope", { envelope: body })
          : call("plugin:sentry|envelope", {}, { body: body });
      },
      breadcrumb: function (crumb) {
        return call("plugin:sentry|breadcrumb", { breadcrumb: crumb });
      },
    }),
  });
})();)JS";

std::string fill_debug(bool debug) {
  std::string script = kBrowserScript;
  const std::string placeholder = "__DEBUG__";
  script.replace(script.find(placeholder), placeholder.size(), debug ? "true" : "false");
  return script;
}

class SentryPlugin : public Plugin {
 public:
  SentryPlugin(std::shared_ptr<crash::Client> client, bool inject_script, bool debug)
      : Plugin("sentry"), client_(std::move(client)) {
    if (inject_script) script_ = fill_debug(debug);
    on("envelope", [this](const Invocation& inv) -> Json {
      // Binary envelopes (replays, attachments) come as raw bytes, text ones as a string.
      std::string raw = inv.body ? *inv.body : arg_string(inv, "envelope");
      if (client_) client_->send_envelope(std::move(raw));
      return nullptr;
    });
    on("breadcrumb", [this](const Invocation& inv) -> Json {
      const Json& crumb = arg_value(inv, "breadcrumb");
      if (client_) client_->add_breadcrumb(crumb);
      return nullptr;
    });
  }

  std::vector<std::string> page_scripts() const override {
    return script_.empty() ? std::vector<std::string>{} : std::vector<std::string>{script_};
  }

 private:
  std::shared_ptr<crash::Client> client_;
  std::string script_;
};

}  // namespace

std::shared_ptr<Plugin> make_sentry_plugin(std::shared_ptr<crash::Client> client, bool inject_script, bool debug) {
  return std::make_shared<SentryPlugin>(std::move(client), inject_script, debug);
}

}  // namespace hym::platform
