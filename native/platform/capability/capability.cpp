/*
 * Answers whether a page may run a command or reach a file, address or program, using one table
 * handed over at construction. Commands are checked against the table's maps, the other questions
 * go to scope objects built from its lists. Most checks return nothing for yes and a refusal text
 * for no, so a caller must not read an empty result as failure.
 */
#include "platform/capability/capability.h"

#include <algorithm>

#include "platform/capability/glob.h"

namespace hym::platform {
namespace {

// Only the host's own pages are the local origin.
bool local_origin(const std::string& url) {
  static const std::string origin = "app://localhost";
  return url == origin || url.rfind(origin + "/", 0) == 0;
}

}  // namespace

// Members are initialised in the order the class declares them, so table_ must stay declared
// first: the scopes read it after the move, when the parameter has been emptied.
PermissionAuthority::PermissionAuthority(CapabilityTable table)
    : table_(std::move(table)),
      fs_(table_.fs_scope),
      fs_write_guard_(table_.fs_write_guard),
      assets_(table_.asset_scope),
      http_(table_.http_scope),
      shell_(table_.shell_scope) {}

std::optional<std::string> PermissionAuthority::check_command(const std::string& command,
                                                              const std::string& window_label,
                                                              const std::string& page_url) const {
  const std::string refusal = "Command " + command + " not allowed by ACL";
  auto matches = [&](const CommandGrant& g) {
    if (g.local_origin && !local_origin(page_url)) return false;
    return std::any_of(g.windows.begin(), g.windows.end(),
                       [&](const std::string& w) { return glob_match(w, window_label); });
  };
  // Denials come first and so override any grant, but only where window and origin match the
  // denying entry.
  if (auto denied = table_.denied.find(command); denied != table_.denied.end()) {
    if (std::any_of(denied->second.begin(), denied->second.end(), matches)) return refusal;
  }
  auto granted = table_.granted.find(command);
  if (granted == table_.granted.end()) return refusal;
  if (std::none_of(granted->second.begin(), granted->second.end(), matches)) return refusal;
  return std::nullopt;
}

std::optional<std::string> PermissionAuthority::check_fs_path(const std::filesystem::path& path,
                                                              const AppPaths& paths) const {
  if (fs_.admits(path, paths)) return std::nullopt;
  return "forbidden path: " + path.string();
}

std::optional<std::string> PermissionAuthority::check_fs_write(const std::filesystem::path& path,
                                                               const AppPaths& paths) const {
  // A path inside the scope is still refused when it reaches a guarded folder, with the same
  // message as one outside.
  if (fs_.admits(path, paths) && !fs_write_guard_.reaches(path, paths)) return std::nullopt;
  return "forbidden path: " + path.string();
}

bool PermissionAuthority::asset_allowed(const std::filesystem::path& path, const AppPaths& paths) const {
  return assets_.admits(path, paths);
}

std::optional<std::string> PermissionAuthority::check_http_url(const std::string& url) const {
  if (http_.admits(url)) return std::nullopt;
  return "url not allowed on the configured scope: " + url;
}

std::optional<ShellProgram> PermissionAuthority::shell_program(const std::string& name, const AppPaths& paths) const {
  return shell_.find(name, paths);
}

std::optional<std::string> PermissionAuthority::refused_argument(const ShellProgram& program,
                                                                 const std::vector<std::string>& args,
                                                                 const AppPaths& paths) const {
  // The checks return nothing on success, hence the negation. The lambdas hold references, so
  // files must not outlive this call.
  const ArgumentFiles files{[&](const std::filesystem::path& p) { return !check_fs_path(p, paths); },
                            [&](const std::filesystem::path& p) { return !check_fs_write(p, paths); }, paths};
  // The qualifier is needed: the member of the same name hides the free function.
  return platform::refused_argument(program, args, files);
}

}  // namespace hym::platform
