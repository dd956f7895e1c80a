// The window and webview plugins: queries of the main window and bringing it forward.
// Nothing here hides, moves, resizes, retitles or closes the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/core/args.h"
#include "platform/webview/gtk_window.h"

namespace hym::platform {
namespace {

using Query = std::function<Json(GtkWindow*)>;

// Runs the body on the main loop; whatever it throws rejects the call instead of ending the
// program from inside the loop.
void on_main_loop(Invocation inv, std::function<void(const Invocation&)> body) {
  // Taken out first, because the capture below moves inv away while the call still needs the app.
  auto app = inv.app;
  app->run_on_main([inv = std::move(inv), body = std::move(body)] {
    try {
      body(inv);
    } catch (const std::exception& e) {
      inv.responder->reject(e.what());
    }
  });
}

// A screen coordinate in physical pixels: a finite number, held to the range of an int.
int coordinate(const Invocation& inv, const std::string& key) {
  const Json& v = arg_value(inv, key);
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    throw CommandError("invalid args `" + key + "` for command `" + inv.command +
                       "`: invalid type: " + json_type_name(v) + ", expected f64");
  }
  // Clamping comes before the cast because converting a double outside int's range is undefined.
  // So 1e12 becomes 2147483647, and 10.9 is cut to 10.
  return static_cast<int>(std::clamp(v.get<double>(), double(INT_MIN), double(INT_MAX)));
}

// GDK gives geometry in logical pixels, so position and size are multiplied by the scale factor: a
// 1920x1080 area at scale 2 is reported as 3840x2160. A null monitor becomes JSON null, which lets
// callers pass on GDK's answer unchecked.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"position", {{"x", r.x * scale}, {"y", r.y * scale}}},
          {"size", {{"width", r.width * scale}, {"height", r.height * scale}}},
          {"scaleFactor", scale}};
}

// The constructor registers the commands, mostly as small functions from a GtkWindow to JSON. The
// shared work of reaching the main loop, finding the window and answering the call sits in query,
// and action builds on it. monitor_from_point is registered directly because it takes arguments
// and needs no window.
class WindowPlugin : public Plugin {
 public:
  WindowPlugin() : Plugin("window") {
    // GTK returns null for a window with no title, and the empty string takes its place.
    query("title", [](GtkWindow* w) { return Json(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""); });
    query("scale_factor", [](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); });
    // GTK measures in logical pixels, so the results are multiplied by the scale: 800x600 at scale
    // 2 is answered as 1600x1200.
    query("inner_size", [](GtkWindow* w) {
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return Json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(w)) * s},
                  {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w)) * s}};
    });
    query("outer_size", [](GtkWindow* w) {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return Json{{"width", width * s}, {"height", height * s}};
    });
    auto position = [](GtkWindow* w) {
      int x = 0, y = 0;
      gtk_window_get_position(w, &x, &y);
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return Json{{"x", x * s}, {"y", y * s}};
    };
    query("inner_position", position);
    query("outer_position", position);
    // Makes a query for one window state flag. Before the widget is realised it has no GdkWindow,
    // and the answer is then false.
    auto state_has = [](GdkWindowState flag) {
      return [flag](GtkWindow* w) {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
        return Json(gw && (gdk_window_get_state(gw) & flag) != 0);
      };
    };
    query("is_maximized", state_has(GDK_WINDOW_STATE_MAXIMIZED));
    query("is_minimized", state_has(GDK_WINDOW_STATE_ICONIFIED));
    query("is_fullscreen", state_has(GDK_WINDOW_STATE_FULLSCREEN));
    query("is_always_on_top", state_has(GDK_WINDOW_STATE_ABOVE));
    // Comparing with TRUE turns GTK's integer gboolean into a bool, so the page receives true or
    // false and not 1 or 0. The queries below do the same.
    query("is_focused", [](GtkWindow* w) { return Json(gtk_window_is_active(w) == TRUE); });
    query("is_decorated", [](GtkWindow* w) { return Json(gtk_window_get_decorated(w) == TRUE); });
    query("is_resizable", [](GtkWindow* w) { return Json(gtk_window_get_resizable(w) == TRUE); });
    query("is_visible", [](GtkWindow* w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w)) == TRUE); });
    query("is_enabled", [](GtkWindow* w) { return Json(gtk_widget_get_sensitive(GTK_WIDGET(w)) == TRUE); });
    // GTK 3 has no separate property for this, so the answer is the one is_resizable gives.
    query("is_maximizable", [](GtkWindow* w) { return Json(gtk_window_get_resizable(w) == TRUE); });
    query("is_minimizable", [](GtkWindow*) { return Json(true); });
    query("is_closable", [](GtkWindow* w) { return Json(gtk_window_get_deletable(w) == TRUE); });
    // Reports the application's preference for a dark variant, not the name of the theme in use.
    query("theme", [](GtkWindow*) {
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return Json(dark ? "dark" : "light");
    });
    // Constant answers still pass through query, so they too are rejected while there is no
    // window.
    query("activity_name", [](GtkWindow*) { return Json(nullptr); });
    query("scene_identifier", [](GtkWindow*) { return Json(nullptr); });
    query("get_all_windows", [](GtkWindow*) { return Json::array({"main"}); });
    // An unrealised window lies on no monitor yet, so the answer is null rather than a rejection.
    query("current_monitor", [](GtkWindow* w) {
      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
      return gw ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), gw)) : Json(nullptr);
    });
    query("primary_monitor",
          [](GtkWindow*) { return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default())); });
    query("available_monitors", [](GtkWindow*) {
      Json list = Json::array();
      GdkDisplay* d = gdk_display_get_default();
      for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
      return list;
    });
    query("cursor_position", [](GtkWindow* w) {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      int x = 0, y = 0;
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return Json{{"x", x * s}, {"y", y * s}};
    });
    on_async("monitor_from_point", [](Invocation inv) {
      // Both values are read before inv is moved into the loop call. A bad argument therefore
      // throws here, in the handler itself, and not inside the body that on_main_loop guards.
      const int x = coordinate(inv, "x"), y = coordinate(inv, "y");
      on_main_loop(std::move(inv), [x, y](const Invocation& call) {
        call.responder->resolve(monitor_json(gdk_display_get_monitor_at_point(gdk_display_get_default(), x, y)));
      });
    });
    action("show", [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
    action("unminimize", [](GtkWindow* w) { gtk_window_deiconify(w); });
    action("set_focus", [](GtkWindow* w) { gtk_window_present(w); });
    // The window's current state is read at each call instead of a remembered one, so changes made
    // through the window manager are taken into account.
    action("internal_toggle_maximize", [](GtkWindow* w) {
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else
        gtk_window_maximize(w);
    });
  }

 private:
  // Wraps q as an asynchronous command. The window is looked up inside the main loop body, at the
  // time of the call, because the handle may be null when the plugin is built and GTK may only be
  // used on that thread. The lambdas hold q by value, so it outlives the constructor that passed
  // it in.
  void query(const std::string& name, Query q) {
    on_async(name, [q](Invocation inv) {
      on_main_loop(std::move(inv), [q](const Invocation& call) {
        auto* w = static_cast<GtkWidget*>(native_main_window(*call.app));
        if (!w) return call.responder->reject("window not found");
        call.responder->resolve(q(GTK_WINDOW(w)));
      });
    });
  }
  // Runs a through query, so it gets the same thread, window lookup and rejection, and then
  // resolves with null.
  void action(const std::string& name, std::function<void(GtkWindow*)> a) {
    query(name, [a](GtkWindow* w) {
      a(w);
      return Json(nullptr);
    });
  }
};

// Commands with constant answers are registered with on and return at once. Those that touch the
// view go through the main loop, where the view is looked up afresh for each call.
class WebviewPlugin : public Plugin {
 public:
  WebviewPlugin() : Plugin("webview") {
    on("get_all_webviews", [](const Invocation&) {
      return Json::array({{{"windowLabel", "main"}, {"label", "main"}}});
    });
    on_async("webview_size", [](Invocation inv) {
      on_main_loop(std::move(inv), [](const Invocation& call) {
        auto* v = static_cast<GtkWidget*>(native_main_view(*call.app));
        if (!v) return call.responder->reject("webview not found");
        const int s = gtk_widget_get_scale_factor(v);
        call.responder->resolve(
            {{"width", gtk_widget_get_allocated_width(v) * s}, {"height", gtk_widget_get_allocated_height(v) * s}});
      });
    });
    on("webview_position", [](const Invocation&) { return Json{{"x", 0}, {"y", 0}}; });
    on_async("internal_toggle_devtools", [](Invocation inv) {
      on_main_loop(std::move(inv), [](const Invocation& call) {
        auto* v = static_cast<WebKitWebView*>(native_main_view(*call.app));
        WebKitSettings* s = v ? webkit_web_view_get_settings(v) : nullptr;
        // The inspector opens only when the view's settings allow developer tools. With no view,
        // or with them switched off, nothing opens and the call still resolves with null, unlike
        // webview_size, which rejects when the view is missing.
        if (v && s && webkit_settings_get_enable_developer_extras(s)) {
          webkit_web_inspector_show(webkit_web_view_get_inspector(v));
        }
        call.responder->resolve(nullptr);
      });
    });
  }
};

}  // namespace

// Each call makes new plugin objects. No window is needed at this point, as the handlers look it
// up when they run.
std::vector<std::shared_ptr<Plugin>> gtk_window_plugins() {
  return {std::make_shared<WindowPlugin>(), std::make_shared<WebviewPlugin>()};
}

}  // namespace hym::platform
