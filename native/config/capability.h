// The permission catalogue of the plugins and the resolved capability of the window "main":
// which plugin commands the window may run, from which pages, and the scopes of the
// file-system, HTTP and shell plugins.
#pragma once

#include <filesystem>
#include <map>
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

// One entry of a granted command: where it may run from and which command scope it gets.
struct CommandGrant {
  std::vector<std::string> windows;   // window-label glob patterns
  std::vector<std::string> webviews;  // web-view label glob patterns
  bool local_origin = true;           // the app's own pages only
  std::optional<int> scope;           // command scope id (1 HTTP fetch, 2 shell execute, 3 shell spawn)
};

struct Permission {
  std::string identifier;  // "allow-read-file"
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::vector<std::string> scope_allow;  // path patterns of the permission, where it has any
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

// The published permissions of one plugin ("core:window", "fs", ...).
struct PluginManifest {
  std::string plugin;
  PermissionSet default_set;  // identifier "default"
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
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

  // The resolved grant: command key -> its entries (merged by the check).
  static const std::map<std::string, std::vector<CommandGrant>>& granted_commands();
  // Denied commands, of the same form; empty.
  static const std::map<std::string, std::vector<CommandGrant>>& denied_commands();
  // The plugins' manifests, in key order, kept beside the grant.
  static const std::vector<PluginManifest>& catalogue();
  // Scope patterns in their order: the HTTP fetch scope ({"url": ...}) and the global fs scope ({"path": ...}).
  const std::vector<std::string>& http_scope() const { return http_scope_; }
  static const std::vector<std::string>& fs_scope();

 private:
  std::string backend_url_;
  std::vector<std::string> http_scope_;
};

}  // namespace hym::config
