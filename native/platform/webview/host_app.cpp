#include "platform/webview/host_app.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/core/app_context.h"
#include "platform/core/json_input.h"
#include "platform/core/log.h"
#include "platform/core/program_file.h"
#include "platform/core/runtime.h"
#include "platform/webview/asset_server.h"
#include "platform/webview/window_title.h"

namespace hym::platform {
namespace {

constexpr const char* kScheme = "app";
constexpr const char* kOrigin = "app://localhost";
constexpr const char* kBinaryIpcPrefix = "/__ipc__/";
// Taken when the program's static data is set up, close to the start of the process.
const auto kProcessStart = std::chrono::steady_clock::now();

bool from_app_page(const char* uri) {
  if (!uri) return false;
  std::string u(uri);
  return u == kOrigin || u.rfind(std::string(kOrigin) + "/", 0) == 0;
}

void main_thread(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer d) -> gboolean {
        // An exception must not leave through the main loop's C frames: that ends the program.
        try {
          (*static_cast<std::function<void()>*>(d))();
        } catch (const std::exception& e) {
          log_warn(std::string("a task on the main loop failed: ") + e.what());
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

std::string to_base64(const std::string& bytes) {
  gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(b);
  g_free(b);
  return out;
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

class HostApp : public AppHandle, public std::enable_shared_from_this<HostApp> {
 public:
  HostApp(AppContext ctx, HostBuilder builder, HostOptions options)
      : ctx_(std::move(ctx)),
        paths_(AppPaths::resolve(ctx_.config.identifier)),
        router_(ctx_, std::move(builder.invoke_handler)),
        builder_(std::move(builder)),
        options_(options),
        ipc_token_(random_token(16)) {
    for (auto& p : builder_.plugins) router_.add_plugin(p);
  }

  // AppHandle
  void emit(const std::string& event, const Json& payload) override {
    post_to_page({{"k", "e"}, {"ev", event}, {"v", payload}});
  }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    if (label == ctx_.config.windows.front().label) emit(event, payload);
  }
  std::shared_ptr<Channel> channel(const std::string& label, std::uint64_t id) override;
  const AppPaths& paths() const override { return paths_; }
  const AppContext& context() const override { return ctx_; }
  Runtime& runtime() override { return Runtime::global(); }
  void run_on_main(std::function<void()> fn) override { main_thread(std::move(fn)); }
  void exit(int code) override {
    main_thread([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  }
  void restart() override {
    main_thread([] {
      std::fflush(nullptr);
      // The program's path, not /proc/self/exe: after an update that names the new file,
      // while /proc/self/exe would start the replaced one again.
      const std::string program = program_file().string();
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execv(program.c_str(), argv);
      std::_Exit(1);
    });
  }

  // Everything for the page travels through this one ordered queue: channel messages and
  // events as scripts, call answers as replies to the call's message, in the order posted.
  void post_to_page(Json message, WebKitScriptMessageReply* reply = nullptr, JSCContext* js = nullptr) {
    {
      std::lock_guard<std::mutex> lock(outbox_mu_);
      outbox_.push_back(Outgoing{std::move(message), reply, js});
      if (flush_scheduled_) return;
      flush_scheduled_ = true;
    }
    // Wake the main loop at once (on the main thread this flushes right here): answers
    // should not wait behind drawing.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          (*static_cast<std::shared_ptr<HostApp>*>(d))->flush_outbox();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<HostApp>(shared_from_this()),
        [](gpointer d) { delete static_cast<std::shared_ptr<HostApp>*>(d); });
  }

  void start();
  GtkWidget* create_main_window(bool controlled_by_automation);
  int loop();

  Router& router() { return router_; }
  GtkWidget* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const std::string& ipc_token() const { return ipc_token_; }

 private:
  struct Outgoing {
    Json message;
    WebKitScriptMessageReply* reply;  // owned; null for scripts
    JSCContext* js;                   // owned with the reply: the context the call came from
  };

  void flush_outbox() {
    std::vector<Outgoing> items;
    {
      std::lock_guard<std::mutex> lock(outbox_mu_);
      items.swap(outbox_);
      flush_scheduled_ = false;
    }
    Json batch = Json::array();
    auto deliver_batch = [&] {
      if (batch.empty()) return;
      if (view_) {
        const std::string script = "window.__HYM_IPC__&&window.__HYM_IPC__.deliver(" + dump(batch) + ")";
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
      }
      batch = Json::array();
    };
    for (Outgoing& item : items) {
      if (!item.reply) {
        batch.push_back(std::move(item.message));
        continue;
      }
      deliver_batch();
      const std::string text = dump(item.message);
      JSCValue* value = jsc_value_new_string(item.js, text.c_str());
      webkit_script_message_reply_return_value(item.reply, value);
      g_object_unref(value);
      g_object_unref(item.js);
      webkit_script_message_reply_unref(item.reply);
    }
    deliver_batch();
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data);
  void serve_asset(WebKitURISchemeRequest* request, const std::string& path);
  void serve_binary_ipc(WebKitURISchemeRequest* request, const std::string& command);
  WebKitUserContentManager* make_content_manager();

  AppContext ctx_;
  AppPaths paths_;
  Router router_;
  HostBuilder builder_;
  HostOptions options_;
  std::string ipc_token_;
  std::unique_ptr<AssetServer> asset_server_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  int exit_code_ = 0;

  std::mutex outbox_mu_;
  std::vector<Outgoing> outbox_;
  bool flush_scheduled_ = false;
};

namespace {

// Answers a call as the reply to the page's message.
class PageResponder : public Responder {
 public:
  PageResponder(std::weak_ptr<HostApp> app, WebKitScriptMessageReply* reply, JSCContext* js)
      : app_(std::move(app)), reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~PageResponder() override {
    if (!done_.exchange(true)) answer_now(false, Json("the call was dropped"));
  }
  void resolve(Json value) override { answer(true, std::move(value)); }
  void resolve_bytes(std::string bytes) override { answer(true, Json{{"__hym_bytes__", to_base64(bytes)}}); }
  void reject(std::string message) override { answer(false, Json(std::move(message))); }

 private:
  void answer(bool ok, Json value) {
    if (done_.exchange(true)) return;
    answer_now(ok, std::move(value));
  }
  void answer_now(bool ok, Json value) {
    if (auto app = app_.lock()) {
      app->post_to_page({{"ok", ok}, {"v", std::move(value)}}, reply_, js_);
    } else {
      WebKitScriptMessageReply* r = reply_;
      JSCContext* js = js_;
      main_thread([r, js] {
        webkit_script_message_reply_unref(r);
        g_object_unref(js);
      });
    }
  }
  std::weak_ptr<HostApp> app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::atomic<bool> done_{false};
};

class PageChannel : public Channel {
 public:
  PageChannel(std::weak_ptr<HostApp> app, std::uint64_t id) : app_(std::move(app)), id_(id) {}
  void send(const Json& message) override {
    if (auto app = app_.lock()) app->post_to_page({{"k", "c"}, {"ch", id_}, {"v", message}});
  }
  std::uint64_t id() const override { return id_; }

 private:
  std::weak_ptr<HostApp> app_;
  std::uint64_t id_;
};

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer s) { delete static_cast<std::string*>(s); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, status, nullptr);
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Answers a call of the binary transport as an HTTP response of the app scheme.
class SchemeResponder : public Responder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeResponder() override {
    if (!done_.exchange(true)) finish(500, "application/json", dump(Json("request dropped")));
    WebKitURISchemeRequest* r = request_;
    main_thread([r] { g_object_unref(r); });
  }
  void resolve(Json value) override { once(200, "application/json", dump(value)); }
  void resolve_bytes(std::string bytes) override { once(200, "application/octet-stream", std::move(bytes)); }
  void reject(std::string message) override { once(400, "application/json", dump(Json(message))); }

 private:
  void once(int status, const char* type, std::string body) {
    if (done_.exchange(true)) return;
    finish(status, type, std::move(body));
  }
  void finish(int status, const char* type, std::string body) {
    WebKitURISchemeRequest* r = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    auto* heap = new std::string(std::move(body));
    std::string content_type = type;
    main_thread([r, heap, status, content_type] {
      // The type travels as a header too: the page's fetch reads it from the headers.
      finish_with(r, status, content_type, std::move(*heap), {{"Content-Type", content_type}});
      delete heap;
      g_object_unref(r);
    });
  }
  WebKitURISchemeRequest* request_;
  std::atomic<bool> done_{false};
};


}  // namespace

std::shared_ptr<Channel> HostApp::channel(const std::string&, std::uint64_t id) {
  return std::make_shared<PageChannel>(weak_from_this(), id);
}

gboolean HostApp::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
  auto* self = static_cast<HostApp*>(data);
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  auto responder = std::make_shared<PageResponder>(self->weak_from_this(), reply, jsc_value_get_context(value));
  Json message;
  std::string unreadable;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    if (auto parsed = parse_outside_json(text, &unreadable)) message = std::move(*parsed);
    g_free(text);
  }
  // Only the app's own pages may call anything.
  if (!from_app_page(uri)) {
    responder->reject("IPC calls are only accepted from the application's own pages");
    return TRUE;
  }
  if (!unreadable.empty() && unreadable != kNotJson) {
    responder->reject("invalid IPC message: " + unreadable);
    return TRUE;
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    responder->reject("invalid IPC message");
    return TRUE;
  }
  Invocation inv;
  inv.command = message["cmd"].get<std::string>();
  inv.args = message.contains("args") ? std::move(message["args"]) : Json::object();
  inv.window_label = self->ctx_.config.windows.front().label;
  inv.url = uri;
  inv.responder = responder;
  inv.app = self->shared_from_this();
  self->router_.route(std::move(inv));
  return TRUE;
}

void HostApp::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<HostApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string p = path ? path : "/";
  if (p.rfind(kBinaryIpcPrefix, 0) == 0) {
    std::string command;
    if (!percent_decode(p.substr(std::string(kBinaryIpcPrefix).size()), command)) command.clear();
    self->serve_binary_ipc(request, command);
    return;
  }
  self->serve_asset(request, p);
}

void HostApp::serve_asset(WebKitURISchemeRequest* request, const std::string& path) {
  auto served = resolve_asset(ctx_.assets, path);
  if (!served) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  const bool html = served->path.size() >= 5 && served->path.compare(served->path.size() - 5, 5, ".html") == 0;
  if (html) {
    std::string csp = csp_for_page(ctx_, served->path);
    const std::string placeholder = kAssetOriginPlaceholder;
    const std::string origin = asset_server_ ? asset_server_->origin() : std::string();
    for (auto at = csp.find(placeholder); at != std::string::npos; at = csp.find(placeholder)) {
      csp.replace(at, placeholder.size(), origin);
    }
    headers.emplace_back("Content-Security-Policy", csp);
    const std::string nonce_marker = "__HYM_STYLE_NONCE__";
    if (auto at = served->bytes.find(nonce_marker); at != std::string::npos) {
      served->bytes.replace(at, nonce_marker.size(), random_token(16));
    }
  }
  headers.emplace_back("Cache-Control", "no-cache");
  finish_with(request, 200, mime_type_for(served->path), std::move(served->bytes), headers);
}

void HostApp::serve_binary_ipc(WebKitURISchemeRequest* request, const std::string& command) {
  auto responder = std::make_shared<SchemeResponder>(request);
  WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = caller ? webkit_web_view_get_uri(caller) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* token = headers ? soup_message_headers_get_one(headers, "X-Hym-Token") : nullptr;
  const char* args_header = headers ? soup_message_headers_get_one(headers, "X-Hym-Args") : nullptr;
  if (!from_app_page(uri) || !token || ipc_token_ != token) {
    responder->reject("IPC calls are only accepted from the application's own pages");
    return;
  }
  std::string args_text;
  if (!args_header || !percent_decode(args_header, args_text)) args_text = "{}";
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body) g_object_ref(body);
  auto self = shared_from_this();
  std::string url = uri;
  Runtime::global().spawn_blocking([self, responder, body, command, args_text, url] {
    auto bytes = std::make_shared<std::string>();
    if (body) {
      char buf[1 << 16];
      gssize n;
      while ((n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr)) > 0) bytes->append(buf, static_cast<std::size_t>(n));
      g_object_unref(body);
    }
    Invocation inv;
    inv.command = command;
    std::string unreadable;
    auto args = parse_outside_json(args_text, &unreadable);
    if (!args && unreadable != kNotJson) {
      responder->reject("invalid IPC message: " + unreadable);
      return;
    }
    inv.args = args ? std::move(*args) : Json::object();
    inv.body = bytes;
    inv.window_label = self->context().config.windows.front().label;
    inv.url = url;
    inv.responder = responder;
    inv.app = self;
    self->router().route(std::move(inv));
  });
}

WebKitUserContentManager* HostApp::make_content_manager() {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::hym", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "hym", nullptr);
  Json config = {{"ipcToken", ipc_token_},
                 {"windowLabel", ctx_.config.windows.front().label},
                 {"assetBase", asset_server_ ? asset_server_->base_url() : std::string()},
                 {"assetOrigin", asset_server_ ? asset_server_->origin() : std::string()}};
  std::vector<std::string> scripts = {ipc_bridge_script(dump(config))};
  for (const auto& plugin : builder_.plugins) {
    for (auto& s : plugin->page_scripts()) scripts.push_back(s);
  }
  const gchar* allow[] = {"app://localhost/*", nullptr};
  for (const auto& source : scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  return ucm;
}

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  static bool first = true;
  if (event != WEBKIT_LOAD_FINISHED || !first) return;
  first = false;
  using Ms = std::chrono::duration<double, std::milli>;
  const double ms = Ms(std::chrono::steady_clock::now() - kProcessStart).count();
  log_debug("first page load finished " + std::to_string(ms) + " ms after start");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    // The window shows the app's own pages only; a dropped file or stray link never replaces it.
    if (!from_app_page(uri) && std::string(uri ? uri : "") != "about:blank") {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

GtkWidget* HostApp::create_main_window(bool controlled_by_automation) {
  const WindowConfig& wc = ctx_.config.windows.front();
  WebKitUserContentManager* ucm = make_content_manager();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, std::getenv("HYM_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_media(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", ucm,
                                       "settings", settings, "website-policies", policies,
                                       "is-controlled-by-automation", controlled_by_automation, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(ucm);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
  follow_page_title(GTK_WINDOW(window_), view_, wc.title);
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(wc.width), static_cast<int>(wc.height));
  GdkGeometry geometry{};
  geometry.min_width = static_cast<int>(wc.min_width);
  geometry.min_height = static_cast<int>(wc.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), wc.decorations);
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx_.default_window_icon, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                             nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window_), icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<HostApp*>(self)->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  const std::string url = std::string(kOrigin) + "/" + wc.url;
  webkit_web_view_load_uri(view_, url.c_str());
  if (wc.visible) gtk_widget_show_all(window_);
  if (wc.focus) gtk_window_present(GTK_WINDOW(window_));
  return GTK_WIDGET(view_);
}

void HostApp::start() {
  const AppContext& ctx = ctx_;
  asset_server_ = std::make_unique<AssetServer>(
      [this](const std::filesystem::path& p) { return ctx_.acl.asset_allowed(p, paths_); }, kOrigin);
  asset_server_->start();

  std::filesystem::create_directories(paths_.webview_data);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (paths_.webview_data / "data").c_str(), "base-cache-directory",
      (paths_.app_cache / "webview").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web_context_, kScheme, on_app_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  auto self = shared_from_this();
  for (const auto& plugin : builder_.plugins) plugin->setup(self);
  for (const auto& step : builder_.setup_steps) step(self);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer d) {
                       auto* app = static_cast<HostApp*>(d);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, app->ctx_.config.product_name.c_str());
                       const auto& v = app->ctx_.package_info.version;
                       webkit_application_info_set_version(info, v.major, v.minor, v.patch);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d2) -> GtkWidget* {
                                          auto* a = static_cast<HostApp*>(d2);
                                          if (a->view_) return GTK_WIDGET(a->view_);
                                          return a->create_main_window(true);
                                        }),
                                        app);
                     }),
                     this);
  } else if (ctx.config.windows.front().create) {
    create_main_window(false);
  }
}

int HostApp::loop() {
  gtk_main();
  return exit_code_;
}

std::shared_ptr<HostApp> build_host(HostBuilder builder, AppContext context, HostOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("failed to initialise GTK: no display");
  auto app = std::make_shared<HostApp>(std::move(context), std::move(builder), options);
  app->start();
  return app;
}

void* native_main_window(AppHandle& app) {
  auto* host = dynamic_cast<HostApp*>(&app);
  return host ? host->window() : nullptr;
}

void* native_main_view(AppHandle& app) {
  auto* host = dynamic_cast<HostApp*>(&app);
  return host ? host->view() : nullptr;
}

void run_host(const std::shared_ptr<HostApp>& app) {
  const int code = app->loop();
  std::fflush(nullptr);
  // The process ends here, from the loop: nothing after the run call executes.
  std::_Exit(code);
}

}  // namespace hym::platform
