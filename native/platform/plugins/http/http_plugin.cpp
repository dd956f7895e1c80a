#include "platform/plugins/http/http_plugin.h"

#include <algorithm>
#include <cctype>

#include "platform/core/app_context.h"
#include "platform/core/args.h"
#include "platform/plugins/http/fetch_engine.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

bool is_token(const std::string& text) {
  static const std::string extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string::npos;
  });
}

bool is_header_value(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

[[noreturn]] void invalid(const Invocation& inv, const std::string& key, const std::string& reason) {
  throw CommandError("invalid args `" + key + "` for command `" + inv.command + "`: " + reason);
}

FetchRequest read_request(const Invocation& inv) {
  FetchRequest r;
  r.url = arg_string(inv, "url");
  if (auto method = arg_optional_string(inv, "method")) {
    if (!is_token(*method)) invalid(inv, "method", "invalid HTTP method: " + *method);
    // The web view's fetch normalises these names; others pass as written.
    std::string up = upper(*method);
    static const char* normalised[] = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"};
    r.method = std::find(std::begin(normalised), std::end(normalised), up) != std::end(normalised) ? up : *method;
  }
  if (auto it = inv.args.find("headers"); it != inv.args.end() && !it->is_null()) {
    if (!it->is_array()) invalid(inv, "headers", "invalid type: " + json_type_name(*it) + ", expected a sequence");
    for (const Json& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        invalid(inv, "headers", "expected pairs of name and value");
      }
      std::string name = pair[0].get<std::string>(), value = pair[1].get<std::string>();
      if (!is_token(name) || !is_header_value(value)) throw CommandError("invalid header: " + name);
      r.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (auto it = inv.args.find("connectTimeout"); it != inv.args.end() && it->is_number()) {
    r.connect_timeout_ms = it->get<long>();
  }
  if (auto it = inv.args.find("maxRedirections"); it != inv.args.end() && it->is_number()) {
    r.max_redirections = std::max(0L, it->get<long>());
  }
  if (inv.body) r.body = inv.body;
  return r;
}

class HttpPlugin : public Plugin {
 public:
  explicit HttpPlugin(HttpScopeCheck check) : Plugin("http"), check_(std::move(check)) {
    // Every command only queues work for the transfer thread, so it runs right on the UI thread.
    on_async("fetch", [this](const Invocation& inv) {
      FetchRequest request = read_request(inv);
      if (auto refusal = check_(inv, request.url)) throw CommandError(*refusal);
      // The scope holds for every hop, or an open redirect on an admitted host would reach any address.
      Invocation caller;
      caller.command = inv.command;
      caller.window_label = inv.window_label;
      caller.url = inv.url;
      caller.app = inv.app;
      request.check_redirect = [check = check_, caller](const std::string& url) { return check(caller, url); };
      inv.responder->resolve(engine_.create(std::move(request)));
    });
    on_async("fetch_send", [this](const Invocation& inv) { engine_.send(arg_rid(inv), inv.responder); });
    on_async("fetch_read_body", [this](const Invocation& inv) { engine_.read_body(arg_rid(inv), inv.responder); });
    on_async("fetch_cancel", [this](const Invocation& inv) {
      engine_.cancel(arg_rid(inv));
      inv.responder->resolve(nullptr);
    });
    on_async("fetch_cancel_body", [this](const Invocation& inv) {
      engine_.cancel(arg_rid(inv));
      inv.responder->resolve(nullptr);
    });
  }

 private:
  HttpScopeCheck check_;
  FetchEngine engine_;
};

}  // namespace

std::optional<std::string> capability_http_check(const Invocation& inv, const std::string& url) {
  return inv.app->context().acl.check_http_url(url);
}

std::shared_ptr<Plugin> make_http_plugin(HttpScopeCheck check) {
  return std::make_shared<HttpPlugin>(std::move(check));
}

std::shared_ptr<Plugin> make_http_plugin() { return make_http_plugin(capability_http_check); }

}  // namespace hym::platform
