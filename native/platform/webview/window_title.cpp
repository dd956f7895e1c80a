#include "platform/webview/window_title.h"

namespace hym::platform {

namespace {

struct TitleBinding {
  GtkWindow* window;
  std::string configured_title;
};

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* binding = static_cast<TitleBinding*>(data);
  const char* title = webkit_web_view_get_title(view);
  const bool empty = title == nullptr || *title == '\0';
  gtk_window_set_title(binding->window, empty ? binding->configured_title.c_str() : title);
}

}  // namespace

void follow_page_title(GtkWindow* window, WebKitWebView* view, const std::string& configured_title) {
  // The binding lives as long as the view's signal handler; the window outlives the view it contains.
  auto* binding = new TitleBinding{window, configured_title};
  g_signal_connect_data(
      view, "notify::title", G_CALLBACK(on_title_changed), binding,
      +[](gpointer data, GClosure*) { delete static_cast<TitleBinding*>(data); }, GConnectFlags(0));
}

}  // namespace hym::platform
