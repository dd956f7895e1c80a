#include "platform/capability/path_scope.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "platform/core/percent.h"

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

// An open folder, closed when replaced or dropped.
class FolderHandle {
 public:
  explicit FolderHandle(int fd = -1) : fd_(fd) {}
  ~FolderHandle() { reset(-1); }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int open_folder(int parent, const char* name) {
  return ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The path with every symbolic link on the way followed, also a dangling last one (a write
// through it would create its target). nullopt for a loop of links. The walk looks each
// component up in the folder reached so far, so its cost grows with the path's length, not
// with its square: asking the system about the whole path again for every component would.
std::optional<fs::path> resolve_links(const fs::path& path) {
  std::deque<std::string> parts;
  for (const fs::path& part : path) parts.push_back(part.string());
  std::vector<std::string> result;  // components below "/"
  FolderHandle folder(open_folder(AT_FDCWD, "/"));
  // Components that name nothing on disk, counted from the deepest folder that exists: no
  // link can lie below them, and ".." climbs back out of them first.
  std::size_t missing = 0;
  int hops = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") {
      if (result.empty()) continue;  // "/.." is "/"
      result.pop_back();
      if (missing > 0) {
        --missing;
      } else {
        // No link is left in the result, so its lexical parent is its parent on disk.
        folder.reset(open_folder(folder.get(), ".."));
      }
      continue;
    }
    struct stat st;
    if (missing == 0 && folder.get() >= 0 && ::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      if (++hops > 40) return std::nullopt;
      char target[PATH_MAX];
      const ssize_t size = ::readlinkat(folder.get(), part.c_str(), target, sizeof target);
      if (size < 0 || static_cast<std::size_t>(size) >= sizeof target) return std::nullopt;
      const fs::path link(std::string(target, static_cast<std::size_t>(size)));
      if (link.is_absolute()) {
        result.clear();
        folder.reset(open_folder(AT_FDCWD, "/"));
      }
      std::vector<fs::path> expanded(link.begin(), link.end());
      for (auto it = expanded.rbegin(); it != expanded.rend(); ++it) parts.push_front(it->string());
      continue;
    }
    result.push_back(part);
    if (missing > 0) {
      ++missing;
      continue;
    }
    const int child = folder.get() >= 0 ? open_folder(folder.get(), part.c_str()) : -1;
    if (child >= 0) {
      folder.reset(child);
    } else {
      missing = 1;  // absent, or a file: nothing lies below it
    }
  }
  std::string joined;
  for (const std::string& part : result) joined += "/" + part;
  return fs::path(joined.empty() ? "/" : joined);
}

// "a/b/" and "a/b" name the same folder.
fs::path without_trailing_slash(const fs::path& p) {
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
  if (variable == "$DOWNLOAD") return paths.download;
  return std::nullopt;
}

bool PathScope::admits(const fs::path& path, const AppPaths& paths) const {
  const std::string raw = path.string();
  // The system refuses longer paths; refusing them first also keeps every check short.
  if (raw.empty() || raw.size() >= PATH_MAX || raw.find('\0') != std::string::npos) return false;
  for (const std::string& form : {raw, *percent_decode(raw, BadEscape::keep)}) {
    const fs::path written(form);
    if (!written.is_absolute() || form.find('\0') != std::string::npos) return false;
    const fs::path lexical = without_trailing_slash(written.lexically_normal());
    // Links are followed in the path as written, as the system will: after a link, ".."
    // climbs from the link's target, not back to the folder that holds the link.
    const std::optional<fs::path> linked = resolve_links(written);
    if (!linked || !held_by_patterns(lexical, patterns_, paths, false) ||
        !held_by_patterns(*linked, patterns_, paths, true)) {
      return false;
    }
  }
  return true;
}

namespace {

// One of the two lies in (or is) the other.
bool overlap(const fs::path& a, const fs::path& b) {
  auto [a_end, b_end] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return a_end == a.end() || b_end == b.end();
}

}  // namespace

bool WriteGuard::reaches(const fs::path& path, const AppPaths& paths) const {
  const std::string raw = path.string();
  std::vector<fs::path> forms;
  for (const std::string& form : {raw, *percent_decode(raw, BadEscape::keep)}) {
    const fs::path lexical = without_trailing_slash(fs::path(form).lexically_normal());
    const std::optional<fs::path> linked = resolve_links(form);
    if (!linked) return true;  // a loop of links: nothing can be said of where it leads
    forms.push_back(lexical);
    forms.push_back(*linked);
  }
  for (const std::string& entry : folders_) {
    const auto slash = entry.find('/');
    const std::optional<fs::path> base = app_folder(entry.substr(0, slash), paths);
    if (!base || base->empty()) continue;
    const fs::path folder = without_trailing_slash(
        (slash == std::string::npos ? *base : *base / entry.substr(slash + 1)).lexically_normal());
    const std::optional<fs::path> linked = resolve_links(folder);
    for (const fs::path& form : forms) {
      if (overlap(form, folder) || (linked && overlap(form, *linked))) return true;
    }
  }
  return false;
}

}  // namespace hym::platform
