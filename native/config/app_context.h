// The application context: one constant record built into the executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/assets.h"
#include "config/capability.h"

namespace hym::config {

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
  std::string csp;                      // the policy, before per-page script hashes
  std::vector<std::string> asset_scope_allow;
  std::vector<std::string> asset_scope_deny;
  bool freeze_prototype = false;
};

struct BuildConfig {
  std::string dev_url;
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

// Builds the context around the embedded-assets record. Reads nothing at run time.
AppContext build_app_context(EmbeddedAssets assets);
// Body of the context thread: calls build_app_context once and hands the result back.
AppContext run_context_thread(EmbeddedAssets assets);

// The policy sent with an HTML page: the base policy with the page's script hashes added to script-src.
std::string csp_for_page(const AppContext& ctx, const std::string& page_path);

}  // namespace hym::config
