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

class AppPlugin : public Plugin {
 public:
  AppPlugin() : Plugin("app") {
    on("version", [](const Invocation& inv) { return Json(inv.app->context().config.version); });
    on("name", [](const Invocation& inv) { return Json(inv.app->context().config.product_name); });
    on("identifier", [](const Invocation& inv) { return Json(inv.app->context().config.identifier); });
    on("host_version", [](const Invocation&) { return Json(kHostVersion); });
    on("bundle_type", [](const Invocation&) { return Json(bundle_type()); });
    on("supports_multiple_windows", [](const Invocation&) { return Json(false); });
    // Application-level listeners exist for mobile back-button events; a desktop has none to send.
    on("register_listener", [](const Invocation&) { return Json(nullptr); });
    on("remove_listener", [](const Invocation&) { return Json(nullptr); });
  }
};

}  // namespace

std::shared_ptr<Plugin> make_app_plugin() { return std::make_shared<AppPlugin>(); }

}  // namespace hym::platform
