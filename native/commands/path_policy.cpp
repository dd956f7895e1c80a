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

bool strictly_below(const fs::path& path, const fs::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end != root.end()) {
    // A root written with a trailing separator ends in an empty component.
    if (std::next(root_end) != root.end() || !root_end->empty()) return false;
  }
  return std::any_of(path_at, path.end(), [](const fs::path& part) { return !part.empty(); });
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

}  // namespace hym::commands
