// The capability check: which plugin commands a window may run, from which pages, and the
// scopes of the file-system, asset, HTTP and shell plugins. The application supplies the
// values (a CapabilityTable); this is the engine that reads them.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/capability/address_scope.h"
#include "platform/capability/path_scope.h"
#include "platform/capability/program_scope.h"

namespace hym::platform {

// One entry of a granted command: where it may run from and which command scope it gets.
struct CommandGrant {
  std::vector<std::string> windows;   // window-label glob patterns
  std::vector<std::string> webviews;  // web-view label glob patterns
  bool local_origin = true;           // the app's own pages only
  std::optional<int> scope;           // command scope id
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

using GrantMap = std::map<std::string, std::vector<CommandGrant>>;  // command key -> its entries

// The resolved capability of the application, as values.
struct CapabilityTable {
  GrantMap granted;
  GrantMap denied;
  std::vector<PluginManifest> catalogue;    // kept beside the grant, in key order
  std::vector<std::string> fs_scope;        // folder patterns of the fs plugin
  std::vector<std::string> fs_write_guard;  // folders the fs plugin never writes for the page
  std::vector<std::string> asset_scope;     // folder patterns of the asset protocol
  std::vector<std::string> http_scope;      // address patterns of the HTTP plugin, in order
  std::vector<ProgramEntry> shell_scope;    // the programs the shell plugin may run
};

class PermissionAuthority {
 public:
  explicit PermissionAuthority(CapabilityTable table);

  // nullopt when the window may run the plugin command from that page, otherwise the
  // refusal message ("Command {} not allowed by ACL").
  std::optional<std::string> check_command(const std::string& command, const std::string& window_label,
                                           const std::string& page_url) const;

  // File-system scope: nullopt when admitted, otherwise "forbidden path: {}".
  std::optional<std::string> check_fs_path(const std::filesystem::path& path, const AppPaths& paths) const;
  // The same for a path the call writes, creates, moves or removes: the scope must admit it
  // and it must not reach a guarded folder.
  std::optional<std::string> check_fs_write(const std::filesystem::path& path, const AppPaths& paths) const;
  // Asset-protocol scope: true when the file may be served.
  bool asset_allowed(const std::filesystem::path& path, const AppPaths& paths) const;
  // HTTP scope: nullopt when admitted, otherwise "url not allowed on the configured scope: {}".
  std::optional<std::string> check_http_url(const std::string& url) const;
  // Shell scope: the program of that name, or nullopt.
  std::optional<ShellProgram> shell_program(const std::string& name, const AppPaths& paths) const;
  // The first argument of the page's that the program's rules refuse, with the files it names
  // judged by the fs scope (the write guard included), or nullopt.
  std::optional<std::string> refused_argument(const ShellProgram& program, const std::vector<std::string>& args,
                                              const AppPaths& paths) const;

  const GrantMap& granted_commands() const { return table_.granted; }
  const GrantMap& denied_commands() const { return table_.denied; }
  const std::vector<PluginManifest>& catalogue() const { return table_.catalogue; }
  const std::vector<std::string>& http_scope() const { return table_.http_scope; }
  const std::vector<std::string>& fs_scope() const { return table_.fs_scope; }

 private:
  CapabilityTable table_;
  PathScope fs_;
  WriteGuard fs_write_guard_;
  PathScope assets_;
  AddressScope http_;
  ProgramScope shell_;
};

}  // namespace hym::platform
