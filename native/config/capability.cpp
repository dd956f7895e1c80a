// Placeholder capability: refuses every plugin command until the grant table is built.
#include "config/capability.h"

namespace hym::config {

PermissionAuthority::PermissionAuthority(std::string backend_url) : backend_url_(std::move(backend_url)) {}

std::optional<std::string> PermissionAuthority::check_command(const std::string& command, const std::string&,
                                                              const std::string&) const {
  return "Command " + command + " not allowed by ACL";
}
std::optional<std::string> PermissionAuthority::check_fs_path(const std::filesystem::path& path,
                                                              const platform::AppPaths&) const {
  return "forbidden path: " + path.string();
}
bool PermissionAuthority::asset_allowed(const std::filesystem::path&, const platform::AppPaths&) const { return false; }
std::optional<std::string> PermissionAuthority::check_http_url(const std::string& url) const {
  return "url not allowed on the configured scope: " + url;
}
std::optional<ShellProgram> PermissionAuthority::shell_program(const std::string&, const platform::AppPaths&) const {
  return std::nullopt;
}

}  // namespace hym::config
