// The app plugin: what the host says about the application.
#include <cstdlib>

#include "platform/core/app_context.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

// The host layer is built with the program, so it carries the program's version.
constexpr const char* kHostVersion = "0.20.2";

// "appimage" when the program runs from an AppImage (which sets $APPIMAGE), else "deb".
std::string bundle_type() {
  const char* appimage = std::getenv("APPIMAGE");
  return appimage && *appimage ? "appimage" : "deb";
}

// Every answer is in memory: each command answers at once.
class AppPlugin : public Plugin {
 public:
  AppPlugin() : Plugin("app") {
    on_main("version", [](const Invocation& inv) { return Json(inv.app->context().config.version); });
    on_main("name", [](const Invocation& inv) { return Json(inv.app->context().config.product_name); });
    on_main("identifier", [](const Invocation& inv) { return Json(inv.app->context().config.identifier); });
    on_main("host_version", [](const Invocation&) { return Json(kHostVersion); });
    on_main("bundle_type", [](const Invocation&) { return Json(bundle_type()); });
    on_main("supports_multiple_windows", [](const Invocation&) { return Json(false); });
    // Application-level listeners exist for mobile back-button events; a desktop has none to send.
    on_main("register_listener", [](const Invocation&) { return Json(nullptr); });
    on_main("remove_listener", [](const Invocation&) { return Json(nullptr); });
  }
};

}  // namespace

std::shared_ptr<Plugin> make_app_plugin() { return std::make_shared<AppPlugin>(); }

}  // namespace hym::platform
