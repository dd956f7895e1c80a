// The permission catalogue of the plugins and the resolved capability of the window "main":
// which plugin commands the window may run, from which pages, and the scopes of the
// file-system, HTTP and shell plugins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hym::platform { struct AppPaths; }

namespace hym::config {

struct ShellProgram {
  std::string name;                 // "yt-dlp"
  std::filesystem::path command;    // resolved file, e.g. $APPLOCALDATA/bin/yt-dlp
  bool any_args = true;
};

class PermissionAuthority {
 public:
  // backend_url: the configured backend address (its host names feed the HTTP scope).
  explicit PermissionAuthority(std::string backend_url);

  // nullopt when the window may run the plugin command from that page, otherwise the
  // refusal message ("Command {} not allowed by ACL").
  std::optional<std::string> check_command(const std::string& command, const std::string& window_label,
                                           const std::string& page_url) const;

  // File-system scope: nullopt when admitted, otherwise "forbidden path: {}".
  std::optional<std::string> check_fs_path(const std::filesystem::path& path, const platform::AppPaths& paths) const;
  // Asset-protocol scope ($APPDATA/**, $APPLOCALDATA/**): true when the file may be served.
  bool asset_allowed(const std::filesystem::path& path, const platform::AppPaths& paths) const;
  // HTTP scope: nullopt when admitted, otherwise "url not allowed on the configured scope: {}".
  std::optional<std::string> check_http_url(const std::string& url) const;
  // Shell scope: the program of that name, or nullopt ("program not allowed on the configured shell scope: {}").
  std::optional<ShellProgram> shell_program(const std::string& name, const platform::AppPaths& paths) const;

  const std::string& backend_url() const { return backend_url_; }

 private:
  std::string backend_url_;
};

}  // namespace hym::config
