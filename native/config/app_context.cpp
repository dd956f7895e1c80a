/*
 * Assembles the application's context from fixed values, the build settings and the embedded
 * assets. The identity comes first and needs no settings, so it can be read before a context
 * exists; its strings then flow into the window title, the configuration and the package data. The
 * settings feed the content policy, the plugin configuration and the permissions.
 */
#include "config/app_context.h"

#include "config/assets.h"
#include "config/grants.h"
#include "config/settings.h"

namespace hym::config {

using namespace platform;

const Identity& identity() {
  // Created on the first call and shared afterwards, so the returned reference stays valid until
  // the program ends.
  static const Identity id{"Hymnarion", "com.hymnarion.app", HYM_VERSION, "hymnarion-desktop", "hymnarion"};
  return id;
}

std::string release_name() { return std::string(identity().package_name) + "@" + identity().version; }

AppContext build_app_context(EmbeddedAssets assets) {
  const Settings& settings = build_settings();

  WindowConfig main;
  // The grants in capability.cpp name the window "main"; a window with another label would have
  // its commands refused there.
  main.label = "main";
  main.url = "index.html";
  main.title = identity().product_name;
  main.width = 1280;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 600;
  main.drag_drop_enabled = false;

  AppConfig config;
  config.product_name = identity().product_name;
  config.version = identity().version;
  config.identifier = identity().identifier;
  config.windows = {main};
  config.security.csp = content_security_policy(settings);
  config.security.asset_scope_allow = {"$APPDATA/**", "$APPLOCALDATA/**"};
  config.security.freeze_prototype = false;
  config.build.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plugins = plugin_configuration(settings);

  PackageInfo package{identity().product_name, SemVer::parse(identity().version), "you",
                      "Hymnarion \u2014 church music player", identity().package_name};

  // config and package are moved from here and must not be read afterwards.
  return AppContext{std::move(config),
                    std::move(package),
                    assets,
                    generated_window_icon(),
                    PermissionAuthority(capability_table(settings.backend_url, settings.backend_second_domain,
                                                         settings.storage_api_host)),
                    settings.backend_url};
}

AppContext run_context_thread(EmbeddedAssets assets) { return build_app_context(assets); }

}  // namespace hym::config
