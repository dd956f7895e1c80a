/*
 * Turns a folder name into one of the application's paths and cleans up path text. The name lookup
 * compares exactly, case included, and answers nullopt for a name it doesn't know, so the caller
 * decides how to fail. The text clean-up works on characters alone and never asks the file system,
 * so symbolic links are not followed and the path need not exist.
 */
#include "base_directory.h"

#include <vector>

namespace hym::platform {

std::optional<std::filesystem::path> base_directory(const std::string& name, const AppPaths& p) {
  if (name == "AppConfig") return p.app_config;
  if (name == "AppData") return p.app_data;
  if (name == "AppLocalData") return p.app_local_data;
  if (name == "AppCache") return p.app_cache;
  if (name == "AppLog") return p.app_log;
  if (name == "Audio") return p.audio;
  if (name == "Cache") return p.app_cache.parent_path();
  if (name == "Config") return p.app_config.parent_path();
  if (name == "Data" || name == "LocalData") return p.app_data.parent_path();
  if (name == "Desktop") return p.desktop;
  if (name == "Document") return p.document;
  if (name == "Download") return p.download;
  if (name == "Home") return p.home;
  if (name == "Picture") return p.picture;
  if (name == "Resource") return p.resource;
  if (name == "Temp") return p.temp;
  if (name == "Video") return p.video;
  return std::nullopt;
}

std::string normalize_path_text(const std::string& path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes size() so that a final part is handled too; the empty parts that leading,
  // doubled or trailing slashes produce are dropped below.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      // A ".." cancels only a real name before it. In a relative path with none left it is kept,
      // so "a/../../b" gives "../b"; in an absolute path it is dropped, as "/" has no parent.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  if (out.empty()) return absolute ? "/" : ".";
  if (trailing && out != "/") out += "/";
  return out;
}

}  // namespace hym::platform
