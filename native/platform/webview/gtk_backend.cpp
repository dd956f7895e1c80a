#include "platform/webview/gtk_window.h"
#include "platform/host/host.h"
#include "platform/webview/first_paint_probe.h"
#include "platform/webview/js_text.h"
#include "platform/webview/long_task_probe.h"
#include "platform/webview/media_warmup.h"
#include "platform/webview/render_mode.h"
#include "platform/webview/toolkit.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/core/log.h"
#include "platform/webview/window_title.h"

namespace hym::platform {
namespace {

std::string wall_ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms);
  return text;
}

void call_on_main(std::function<void()> fn, bool inline_when_on_main) {
  auto* heap = new std::function<void()>(std::move(fn));
  auto run = [](gpointer d) -> gboolean {
    // An exception must not leave through the main loop's C frames: that ends the program.
    try {
      (*static_cast<std::function<void()>*>(d))();
    } catch (const std::exception& e) {
      log_warn(std::string("a task on the main loop failed: ") + e.what());
    }
    return G_SOURCE_REMOVE;
  };
  auto free = [](gpointer d) { delete static_cast<std::function<void()>*>(d); };
  if (inline_when_on_main) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run, heap, free);
  } else {
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, run, heap, free);
  }
}

// The reply to one script message: WebKit settles the page's promise with the text.
class WebKitScriptReply : public ScriptReply {
 public:
  WebKitScriptReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~WebKitScriptReply() override {
    if (!reply_) return;  // released when it was sent
    WebKitScriptMessageReply* r = reply_;
    JSCContext* js = js_;
    call_on_main(
        [r, js] {
          webkit_script_message_reply_unref(r);
          g_object_unref(js);
        },
        false);
  }
  // Releases the reply right here on the UI thread: no second trip through the main loop.
  void send(const std::string& answer_json) override {
    JSCValue* value = jsc_value_new_string(js_, answer_json.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
    reply_ = nullptr;
    js_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, heap);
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

// The page is gone with its process. A page whose process crashed or ran out of memory is loaded
// again, so the window does not stay blank; one that dies again soon after such a reload is left,
// so that a page that cannot run does not reload for ever. The log says which.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    log_warn("the web process ended: it was ended on request");
    return;
  }
  const std::string why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed" : "it exceeded its memory limit";
  constexpr gint64 kReloadGapUs = 10 * G_USEC_PER_SEC;
  static gint64 last_reload_us = 0;
  const gint64 now = g_get_monotonic_time();
  if (last_reload_us != 0 && now - last_reload_us < kReloadGapUs) {
    log_warn("the web process ended: " + why +
             ", again within 10 s of loading the page again; the window is left as it is");
    return;
  }
  last_reload_us = now;
  log_warn("the web process ended: " + why + "; the page is loaded again");
  webkit_web_view_reload(view);
}

// The web process answers the UI process's pings; when it stops, the page's main thread is stuck
// (a long task, a hang). Both edges are logged so that a frozen page can be told from a crash.
void on_responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    log_warn("the web process answers again");
  } else {
    log_warn("the web process stopped answering");
  }
}

// Runs a diagnostic script in a world of its own and logs what it answers, read by `line`.
using ProbeLine = std::string (*)(JSCValue* answer);
void run_probe(WebKitWebView* view, const char* script, ProbeLine line) {
  webkit_web_view_call_async_javascript_function(
      view, script, -1, nullptr, "hym-diagnostics", nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!value) return;
        log_debug(reinterpret_cast<ProbeLine>(data)(value));
        g_object_unref(value);
      },
      reinterpret_cast<gpointer>(line));
}

// With the debug log, for the benchmarks: the longest task of every page load's start, and when
// the window is mapped and the page first paints (wall clock, ms).
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  static bool first = true;
  if (event != WEBKIT_LOAD_COMMITTED || !debug_enabled()) return;
  run_probe(view, kLongTaskProbe, [](JSCValue* answer) { return "start tasks " + js_text(answer, "?"); });
  if (!first) return;
  first = false;
  run_probe(view, kFirstPaintProbe,
            [](JSCValue* answer) { return "first paint at " + wall_ms(jsc_value_to_double(answer)) + " ms"; });
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  static bool first = true;
  if (first) log_debug("window mapped at " + wall_ms(static_cast<double>(g_get_real_time()) / 1000.0) + " ms");
  first = false;
  return FALSE;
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
    const std::string address = uri ? uri : "";
    // The window shows the app's own pages only; a dropped file or stray link never replaces it.
    if (!from_app_page(address) && address != "about:blank") {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

class WebKitGtkBackend : public WebViewBackend {
 public:
  void invoke_on_main(std::function<void()> fn) override { call_on_main(std::move(fn), true); }
  void post_to_main(std::function<void()> fn) override { call_on_main(std::move(fn), false); }

  void prepare(Host& host) override {
    host_ = &host;
    const AppPaths& paths = host.paths();
    std::filesystem::create_directories(paths.webview_data);
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", (paths.webview_data / "data").c_str(),
                                        "base-cache-directory", (paths.app_cache / "webview").c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    data_manager_ = data;  // the context holds its own reference; this one lives as long as the program
    webkit_web_context_register_uri_scheme(web_context_, kAppScheme, on_app_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  }

  void open(Host& host) override {
    if (host.options().automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    } else if (host.main_window().create) {
      create_main_window(false);
    }
  }

  void evaluate_script(const std::string& script) override {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  int run_loop() override {
    gtk_main();
    return exit_code_;
  }
  void quit(int code) override {
    exit_code_ = code;
    gtk_main_quit();
  }
  void* native_window() override { return window_; }
  void* native_view() override { return view_; }

 private:
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer d) {
    auto* self = static_cast<WebKitGtkBackend*>(d);
    const AppContext& ctx = self->host_->context();
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, ctx.config.product_name.c_str());
    const auto& v = ctx.package_info.version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d2) -> GtkWidget* {
                       auto* backend = static_cast<WebKitGtkBackend*>(d2);
                       if (backend->view_) return GTK_WIDGET(backend->view_);
                       return backend->create_main_window(true);
                     }),
                     self);
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<WebKitGtkBackend*>(data);
    const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    // A string that cannot be converted, like any other value, is an empty message, which the
    // host answers as malformed.
    const std::string text = jsc_value_is_string(value) ? js_text(value) : std::string();
    self->host_->receive_message(text, uri ? uri : "",
                                 std::make_shared<WebKitScriptReply>(reply, jsc_value_get_context(value)));
    return TRUE;
  }

  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebKitGtkBackend*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string path = raw_path ? raw_path : "/";
    auto page = self->host_->serve_page(path);
    if (!page) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    finish_with(request, 200, page->content_type, std::move(page->body), page->headers);
  }

  WebKitUserContentManager* make_content_manager() {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-with-reply-received::hym", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "hym", nullptr);
    const gchar* allow[] = {"app://localhost/*", nullptr};
    for (const auto& source : host_->page_scripts()) {
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
    }
    return ucm;
  }

  GtkWidget* create_main_window(bool controlled_by_automation) {
    const WindowConfig& wc = host_->main_window();
    WebKitUserContentManager* ucm = make_content_manager();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, host_->options().developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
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
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_changed), nullptr);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_mapped), nullptr);
    gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
    follow_page_title(GTK_WINDOW(window_), view_, wc.title);
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(wc.width), static_cast<int>(wc.height));
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(wc.min_width);
    geometry.min_height = static_cast<int>(wc.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), wc.decorations);
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(host_->context().default_window_icon, GDK_COLORSPACE_RGB, TRUE, 8, 32,
                                               32, 32 * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<WebKitGtkBackend*>(self)->view_ = nullptr;
                       gtk_main_quit();
                     }),
                     this);
    load_start_page_when_network_ready();
    if (wc.visible) gtk_widget_show_all(window_);
    if (wc.focus) gtk_window_present(GTK_WINDOW(window_));
    return GTK_WIDGET(view_);
  }

  // The web process asks the network process for its connection as soon as the first page
  // loads, and WebKit ends a network process that takes over 6 s to answer that request (which
  // also ends an automation session). A network process that is still starting on a busy
  // computer can take that long, so the start page is loaded once the network process has
  // answered a request of the program's own, which no such timer watches. One that does not
  // answer within 10 s gets the page anyway, and WebKit's own ending and restarting of it.
  void load_start_page_when_network_ready() {
    webkit_website_data_manager_fetch(
        data_manager_, WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          GError* error = nullptr;
          GList* found = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
          g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          if (error) {
            log_warn(std::string("the network process did not answer before the start page: ") + error->message);
            g_error_free(error);
          }
          static_cast<WebKitGtkBackend*>(self)->load_start_page();
        },
        this);
    g_timeout_add_seconds(
        10,
        [](gpointer self) -> gboolean {
          auto* backend = static_cast<WebKitGtkBackend*>(self);
          if (!backend->start_page_requested_) {
            log_warn("the network process has not answered in 10 s; the start page loads without waiting for it");
            backend->load_start_page();
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void load_start_page() {
    if (start_page_requested_ || !view_) return;
    start_page_requested_ = true;
    webkit_web_view_load_uri(view_, host_->start_url().c_str());
  }

  Host* host_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  bool start_page_requested_ = false;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  int exit_code_ = 0;
};

}  // namespace

void* native_main_window(AppHandle& app) {
  auto* host = dynamic_cast<Host*>(&app);
  return host ? host->backend().native_window() : nullptr;
}

void* native_main_view(AppHandle& app) {
  auto* host = dynamic_cast<Host*>(&app);
  return host ? host->backend().native_view() : nullptr;
}

}  // namespace hym::platform

extern "C" const hym::platform::WebViewToolkit* hym_webview_toolkit() {
  using namespace hym::platform;
  static const WebViewToolkit toolkit{
      [] {
        if (!gtk_init_check(nullptr, nullptr)) return std::string("failed to initialise GTK: no display");
        apply_render_mode();  // before the first web process starts
        warm_media_stack();
        return std::string();
      },
      []() -> std::unique_ptr<WebViewBackend> { return std::make_unique<WebKitGtkBackend>(); },
      gtk_window_plugins,
  };
  return &toolkit;
}
