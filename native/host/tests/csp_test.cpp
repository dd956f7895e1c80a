// The web view enforces the policy that the host sends with the start page: the inline
// script runs only while its recorded hash matches its text.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "config/app_context.h"
#include "config/assets.h"
#include "platform/core/media_type.h"

using namespace hym::platform;
using hym::config::build_app_context;
using hym::config::generated_assets;

namespace {

// What the scheme handler needs: the context with the assets and policy, and whether to alter the
// page. ctx is borrowed and must outlive the loading of the page.
struct Served {
  AppContext* ctx;
  bool tamper;
};

// Answers a request from the embedded assets. A path with no asset gets an empty text/plain body,
// and only /index.html carries the policy header.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* s = static_cast<Served*>(data);
  auto asset = resolve_asset(s->ctx->assets, webkit_uri_scheme_request_get_path(request));
  std::string body = asset ? asset->bytes : std::string();
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset && asset->path == "/index.html") {
    if (s->tamper) {
      // One character of the inline script changes; its hash in the policy stays the old one.
      auto at = body.find("260");
      // at + 2 is the last digit, so "260" becomes "261": the length stays, but the hash no longer
      // fits.
      if (at != std::string::npos) body[at + 2] = '1';
    }
    std::string csp = csp_for_page(*s->ctx, "/index.html");
    // The search restarts after each replacement until no placeholder is left in the policy.
    for (auto at = csp.find(kAssetOriginPlaceholder); at != std::string::npos; at = csp.find(kAssetOriginPlaceholder)) {
      csp.replace(at, std::string(kAssetOriginPlaceholder).size(), "http://127.0.0.1:1");
    }
    soup_message_headers_append(h, "Content-Security-Policy", csp.c_str());
  }
  // g_bytes_new copies the body, so the response does not depend on this function's local string.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(resp, asset ? mime_type_for(asset->path).c_str() : "text/plain");
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Loads the start page and reports whether its inline listener hid the splash on the ready event.
bool inline_script_ran(bool tamper) {
  // The scheme handler works on the addresses of ctx and served; both stay alive because the two
  // main loops below run inside this function.
  AppContext ctx = build_app_context(EmbeddedAssets(&generated_assets()));
  Served served{&ctx, tamper};
  WebKitWebContext* web = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(web, "app", serve, &served, nullptr);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, nullptr));
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer l) {
                     if (e == WEBKIT_LOAD_FINISHED) g_main_loop_quit(static_cast<GMainLoop*>(l));
                   }),
                   loop);
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  g_main_loop_run(loop);

  // Carries the loop to quit into the callback and the script's value back out.
  struct Result {
    GMainLoop* loop;
    bool value = false;
  } result{loop};
  // dispatchEvent runs listeners synchronously, so the second statement reads the class after they
  // have finished. A missing splash element gives false through `!!s`.
  const char* script =
      "window.dispatchEvent(new Event('hymnarion-ready'));"
      "var s = document.getElementById('boot-splash'); !!s && s.classList.contains('hide');";
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      +[](GObject* obj, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(obj), res, nullptr);
        // A failed evaluation gives a null value and counts as false.
        r->value = v && jsc_value_to_boolean(v);
        if (v) g_object_unref(v);
        g_main_loop_quit(r->loop);
      },
      &result);
  g_main_loop_run(loop);
  gtk_widget_destroy(window);
  g_main_loop_unref(loop);
  g_object_unref(web);
  return result.value;
}

}  // namespace

TEST(ContentSecurityPolicy, InlineScriptRunsOnlyWithItsRecordedHash) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // The untouched page must run its script; without this check, the false expected below could
  // come from a page that never works.
  EXPECT_TRUE(inline_script_ran(false));
  EXPECT_FALSE(inline_script_ran(true));
}
