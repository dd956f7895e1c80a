// A scope of folders: patterns "$VAR" (the folder itself) or "$VAR/**" (everything below it),
// where $VAR names one of the application's folders ($APPCONFIG, $APPDATA, $APPLOCALDATA,
// $APPCACHE, $APPLOG; $DOWNLOAD names the user's download folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/paths.h"

namespace hym::platform {

// The folder a "$VAR" names, or nothing for an unknown name.
std::optional<std::filesystem::path> app_folder(const std::string& variable, const AppPaths& paths);

class PathScope {
 public:
  explicit PathScope(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}
  // A path is admitted when it, and its percent-decoded form, lie in the scope both as written
  // (after "." and ".." are resolved) and with its symbolic links followed.
  bool admits(const std::filesystem::path& path, const AppPaths& paths) const;
  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};

// Folders that no write from the page may reach, such as the one whose programs the shell
// scope runs. Entries are "$VAR/sub/folder". A write reaches a folder when its path is the
// folder, lies below it, or is a folder above it (moving or removing that one would move or
// remove the guarded folder with it), compared as written and with links followed.
class WriteGuard {
 public:
  explicit WriteGuard(std::vector<std::string> folders) : folders_(std::move(folders)) {}
  bool reaches(const std::filesystem::path& path, const AppPaths& paths) const;

 private:
  std::vector<std::string> folders_;
};

}  // namespace hym::platform
