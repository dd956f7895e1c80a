#include "platform/capability/path_scope.h"

#include <sys/stat.h>

#include <cctype>
#include <deque>

namespace hym::platform {
namespace {

namespace fs = std::filesystem;

struct FolderPattern {
  std::string variable;
  bool below = false;
};

FolderPattern parse_folder_pattern(const std::string& pattern) {
  const std::string suffix = "/**";
  if (pattern.size() > suffix.size() && pattern.compare(pattern.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return {pattern.substr(0, pattern.size() - suffix.size()), true};
  }
  return {pattern, false};
}

// The path with every symbolic link on the way followed, also a dangling last one (a write
// through it would create its target). nullopt for a loop of links.
std::optional<fs::path> resolve_links(const fs::path& path) {
  std::deque<fs::path> parts(path.begin(), path.end());
  fs::path result = "/";
  if (!parts.empty() && parts.front() == "/") parts.pop_front();
  int hops = 0;
  while (!parts.empty()) {
    fs::path part = parts.front();
    parts.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      result = result.parent_path();
      continue;
    }
    fs::path candidate = result / part;
    struct stat st;
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (++hops > 40) return std::nullopt;
      std::error_code ec;
      fs::path target = fs::read_symlink(candidate, ec);
      if (ec) return std::nullopt;
      if (target.is_absolute()) result = "/";
      std::vector<fs::path> expanded(target.begin(), target.end());
      for (auto it = expanded.rbegin(); it != expanded.rend(); ++it) {
        if (*it != "/") parts.push_front(*it);
      }
      continue;
    }
    result = candidate;
  }
  return result;
}

// "a/b/" and "a/b" name the same folder.
fs::path without_trailing_slash(fs::path p) {
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool inside(const fs::path& target, const fs::path& folder, bool below) {
  auto t = target.begin(), f = folder.begin();
  for (; f != folder.end(); ++f, ++t) {
    if (t == target.end() || *t != *f) return false;
  }
  return below ? t != target.end() : t == target.end();
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Whether a pattern's folder holds the path, compared as written or with links followed.
bool held_by_patterns(const fs::path& target, const std::vector<std::string>& patterns, const AppPaths& paths,
                      bool follow_links) {
  for (const std::string& text : patterns) {
    const FolderPattern pattern = parse_folder_pattern(text);
    const std::optional<fs::path> folder = app_folder(pattern.variable, paths);
    if (!folder || folder->empty()) continue;
    std::optional<fs::path> base = without_trailing_slash(folder->lexically_normal());
    if (follow_links) base = resolve_links(*base);
    if (base && inside(target, *base, pattern.below)) return true;
  }
  return false;
}

}  // namespace

std::optional<fs::path> app_folder(const std::string& variable, const AppPaths& paths) {
  if (variable == "$APPCONFIG") return paths.app_config;
  if (variable == "$APPDATA") return paths.app_data;
  if (variable == "$APPLOCALDATA") return paths.app_local_data;
  if (variable == "$APPCACHE") return paths.app_cache;
  if (variable == "$APPLOG") return paths.app_log;
  return std::nullopt;
}

bool PathScope::admits(const fs::path& path, const AppPaths& paths) const {
  const std::string raw = path.string();
  if (raw.empty() || raw.find('\0') != std::string::npos) return false;
  for (const std::string& form : {raw, percent_decode(raw)}) {
    const fs::path written(form);
    if (!written.is_absolute() || form.find('\0') != std::string::npos) return false;
    const fs::path lexical = without_trailing_slash(written.lexically_normal());
    const std::optional<fs::path> linked = resolve_links(lexical);
    if (!linked || !held_by_patterns(lexical, patterns_, paths, false) ||
        !held_by_patterns(*linked, patterns_, paths, true)) {
      return false;
    }
  }
  return true;
}

}  // namespace hym::platform
