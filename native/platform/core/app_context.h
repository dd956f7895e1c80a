// The application context: the record an application hands the host (identity, windows,
// security, plugin configuration, embedded assets, capability), built once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/capability/capability.h"
#include "platform/core/assets.h"

namespace hym::platform {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
  static SemVer parse(const std::string& text);  // throws std::invalid_argument
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  const char* authors;
  const char* description;
  const char* package_name;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  double min_width = 0, min_height = 0;  // 0: no minimum
  bool drag_drop_enabled = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, visible = true, decorations = true, center = false, fullscreen = false;
  bool maximized = false, always_on_top = false, incognito = false, zoom_hotkeys_enabled = false;
  bool create = true;
};

struct SecurityConfig {
  std::string csp;  // the policy, before per-page script hashes
  std::vector<std::string> asset_scope_allow;
  std::vector<std::string> asset_scope_deny;
  bool freeze_prototype = false;
};

// The front end is always the embedded build: there is no development server to load.
struct BuildConfig {
  std::string frontend_dist;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  std::vector<std::string> bundle_icons;
  nlohmann::json plugins;  // plugin name -> its configuration
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  EmbeddedAssets assets;
  const std::uint8_t* default_window_icon;  // 32 x 32 RGBA, 4,096 bytes, referenced in place
  PermissionAuthority acl;
  // Deployment settings the host needs at run time.
  std::string backend_url;
};

constexpr std::size_t kWindowIconBytes = 32 * 32 * 4;

// The asset protocol's local origin (the loopback file server) is known once it starts; the
// policy text carries this placeholder where that origin belongs.
inline constexpr const char* kAssetOriginPlaceholder = "{asset-origin}";

// The policy sent with an HTML page: the base policy with the page's script hashes added to script-src.
std::string csp_for_page(const AppContext& ctx, const std::string& page_path);

}  // namespace hym::platform
