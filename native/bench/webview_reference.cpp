// The smallest WebKitGTK program of the host's kind, the reference of the host benchmark: one
// window, one page served over a custom scheme, a script-message handler that answers at once.
//
//   webview_reference [--root DIR] [--automation]
//
// It serves the files of DIR (index.html for "/"), else a small built-in page, at
// "ref://localhost/". On stderr it prints, in milliseconds of the wall clock, when the window
// is mapped and when the page first paints, the same lines the program prints with HYM_LOG=debug.
// The page calls window.webkit.messageHandlers.ref.postMessage(text); the reply is the text.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/webview/first_paint_probe.h"

namespace {

const char* kBuiltInPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Reference</title></head>"
    "<body style=\"font-family:sans-serif;background:#101418;color:#e8e8e8\"><h1>Reference</h1>"
    "<p>A static page.</p></body></html>";

// Empty means that the built-in page is served. main fills it before the scheme handler can run.
std::string g_root;
// Set by create_window and read by on_create_web_view, so a later request for a view gets the one
// that already exists.
WebKitWebView* g_view = nullptr;

// The GLib clock counts microseconds, so 1500 becomes 1.5 ms.
double wall_ms() { return static_cast<double>(g_get_real_time()) / 1000.0; }

// Matches the end of the path and respects case: "/a.js" is script, while "/a.JS" falls through to
// the generic binary type.
const char* type_for(const std::string& path) {
  auto ends = [&](const char* s) {
    const std::size_t n = std::strlen(s);
    return path.size() >= n && path.compare(path.size() - n, n, s) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Finishes each request exactly once, with a stream or with an error. Both sources leave contents
// null when they have nothing, and that null alone selects the not-found answer.
void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_root.empty()) {
    if (path == "/index.html") {
      contents = g_strdup(kBuiltInPage);
      length = std::strlen(kBuiltInPage);
    }
  } else if (path.find("..") == std::string::npos) {
    // The GError is not asked for: a failed read leaves contents null, which is enough for the
    // check below. A path with ".." anywhere in it, even "/a..b.js", never gets this far.
    g_file_get_contents((g_root + path).c_str(), &contents, &length, nullptr);
  }
  if (!contents) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream takes over contents and releases it with g_free, which suits both g_strdup and
  // g_file_get_contents. Freeing it here as well would be a double free.
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type_for(path));
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // Hands back the value it received, so a round trip measures the message channel and hardly any
  // work. TRUE tells WebKit that the message was handled.
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

void on_first_paint(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  // A script that failed gives no value, and then no paint line is printed.
  if (!value) return;
  std::fprintf(stderr, "first paint at %.3f ms\n", jsc_value_to_double(value));
  g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // From the commit on, the view holds the new document; a script started at an earlier load event
  // could still run in the previous one.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // The length -1 means that the script ends at its NUL. The named script world keeps its globals
  // apart from those of the page.
  webkit_web_view_call_async_javascript_function(view, kFirstPaintProbe, -1, nullptr, "reference-probe", nullptr,
                                                 nullptr, on_first_paint, nullptr);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::fprintf(stderr, "window mapped at %.3f ms\n", wall_ms());
  // FALSE lets the event go on to the other handlers of the window.
  return FALSE;
}

GtkWidget* create_window(WebKitWebContext* context, bool automation) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::ref", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ref", nullptr);
  // The context, the content manager and the automation flag can be given only at construction,
  // hence g_object_new with properties. The view takes its own reference to the manager, so ours
  // is dropped next.
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                        "is-controlled-by-automation", automation, nullptr));
  g_object_unref(ucm);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(g_view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // Connected before the load starts, as the map handler is before the window is shown, so that
  // neither event is missed.
  g_signal_connect(g_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  webkit_web_view_load_uri(g_view, "ref://localhost/");
  gtk_widget_show_all(window);
  return GTK_WIDGET(g_view);
}

GtkWidget* on_create_web_view(WebKitAutomationSession*, gpointer context) {
  if (g_view) return GTK_WIDGET(g_view);
  return create_window(WEBKIT_WEB_CONTEXT(context), true);
}

void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "webview_reference");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), context);
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    // The value is consumed with the option; a final "--root" without a value is ignored.
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) g_root = argv[++i];
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "ref", on_scheme, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "ref");
  // Under automation no window is opened here: the session asks for its view through
  // create-web-view, and on_create_web_view opens the window then.
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  } else {
    create_window(context, false);
  }
  gtk_main();
  return 0;
}
