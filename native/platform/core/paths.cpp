/*
 * Works out the application's folders from the process environment without creating them. The
 * order in resolve matters: the home folder comes first because the fallbacks hang below it, and
 * the config base comes before the user folders because user-dirs.dirs is read from it. An XDG
 * variable holding a relative path is passed over as if it were unset.
 */
#include "paths.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace hym::platform {
namespace fs = std::filesystem;
namespace {

// Unset and empty variables both come back as an empty string, so callers need one test for the
// two.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below home.
fs::path xdg_base(const char* var, const fs::path& home, const char* fallback) {
  std::string v = env(var);
  if (!v.empty() && v[0] == '/') return fs::path(v);
  return home / fallback;
}

// A user folder from user-dirs.dirs (XDG_DOWNLOAD_DIR="$HOME/Downloads"), else home/fallback.
fs::path user_dir(const fs::path& config_home, const fs::path& home, const std::string& key, const char* fallback) {
  std::string from_env = env(key.c_str());
  if (!from_env.empty() && from_env[0] == '/') return from_env;
  std::ifstream in(config_home / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // The key has to open the line with "=" right after it, so lines starting with "#" or a space
    // are skipped.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // For "$HOME/Downloads" index 5 is the slash, so the rest starts at 6 and gives
    // home/Downloads. Keeping the slash would make the right side absolute, and operator/ would
    // then drop home.
    if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
    // A relative value is not used; the search goes on with the lines after it.
    if (!value.empty() && value[0] == '/') return value;
  }
  return home / fallback;
}

}  // namespace

AppPaths AppPaths::resolve(const std::string& identifier) {
  std::string home_text = env("HOME");
  if (home_text.empty()) throw std::runtime_error("could not determine the home directory");
  fs::path home(home_text);
  AppPaths p;
  p.home = home;
  fs::path data = xdg_base("XDG_DATA_HOME", home, ".local/share");
  fs::path config = xdg_base("XDG_CONFIG_HOME", home, ".config");
  fs::path cache = xdg_base("XDG_CACHE_HOME", home, ".cache");
  fs::path state = xdg_base("XDG_STATE_HOME", home, ".local/state");
  p.app_data = data / identifier;
  p.app_local_data = data / identifier;
  p.app_config = config / identifier;
  p.app_cache = cache / identifier;
  p.app_log = state / identifier / "logs";
  p.webview_data = data / identifier / "webview";
  p.download = user_dir(config, home, "XDG_DOWNLOAD_DIR", "Downloads");
  p.document = user_dir(config, home, "XDG_DOCUMENTS_DIR", "Documents");
  p.desktop = user_dir(config, home, "XDG_DESKTOP_DIR", "Desktop");
  p.picture = user_dir(config, home, "XDG_PICTURES_DIR", "Pictures");
  p.audio = user_dir(config, home, "XDG_MUSIC_DIR", "Music");
  p.video = user_dir(config, home, "XDG_VIDEOS_DIR", "Videos");
  std::string tmp = env("TMPDIR");
  p.temp = tmp.empty() ? fs::path("/tmp") : fs::path(tmp);
  std::error_code ec;
  // With an error code the call does not throw, and a failed read falls back to the current
  // folder.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  p.resource = ec ? fs::current_path() : exe.parent_path();
  return p;
}

}  // namespace hym::platform
