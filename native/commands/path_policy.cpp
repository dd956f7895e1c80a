#include "commands/path_policy.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <system_error>

namespace hym::commands {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return std::nullopt;
  fs::path result = fs::weakly_canonical(absolute, error);
  if (error) return std::nullopt;
  return result.lexically_normal();
}

// The components of the path after the root's, or nullopt when the root does not lead it.
std::optional<fs::path::iterator> after_root(const fs::path& path, const fs::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end != root.end()) {
    // A root written with a trailing separator ends in an empty component.
    if (std::next(root_end) != root.end() || !root_end->empty()) return std::nullopt;
  }
  return path_at;
}

bool strictly_below(const fs::path& path, const fs::path& root) {
  auto rest = after_root(path, root);
  return rest && std::any_of(*rest, path.end(), [](const fs::path& part) { return !part.empty(); });
}

}  // namespace

bool is_allowed_path(const CommandEnv& env, const std::string& path) {
  // A NUL byte would cut the path short when it reaches the system.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  auto target = resolved(path);
  if (!target) return false;
  for (const auto& root : env.allowed_roots) {
    if (root.empty()) continue;
    auto base = resolved(root);
    if (base && strictly_below(*target, *base)) return true;
  }
  return false;
}

bool is_in_tool_folder(const CommandEnv& env, const std::string& path) {
  if (env.app_local_data.empty()) return false;
  auto target = resolved(path);
  auto tools = resolved(env.app_local_data / "bin");
  // A path that cannot be resolved is refused by is_allowed_path already.
  return target && tools && after_root(*target, *tools).has_value();
}

}  // namespace hym::commands
