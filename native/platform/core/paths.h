// The application's folders, after the XDG rules and named after the identifier.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hym::platform {

struct AppPaths {
  std::filesystem::path app_data;        // $XDG_DATA_HOME/<id>   ($APPDATA)
  std::filesystem::path app_local_data;  // $XDG_DATA_HOME/<id>   ($APPLOCALDATA)
  std::filesystem::path app_config;      // $XDG_CONFIG_HOME/<id> ($APPCONFIG)
  std::filesystem::path app_cache;       // $XDG_CACHE_HOME/<id>  ($APPCACHE)
  std::filesystem::path app_log;         // $XDG_STATE_HOME/<id>/logs ($APPLOG)
  std::filesystem::path home;
  std::filesystem::path download;  // XDG download dir, else ~/Downloads
  std::filesystem::path document, desktop, picture, audio, video;
  std::filesystem::path temp;
  std::filesystem::path resource;      // folder of the executable
  std::filesystem::path webview_data;  // persistent website data (local storage)

  // Resolves from the environment; throws std::runtime_error when HOME is unknown.
  static AppPaths resolve(const std::string& identifier);
};

}  // namespace hym::platform
