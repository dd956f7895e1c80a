// The path plugin: the application's folders and path text, POSIX rules.
#include <unistd.h>

#include <filesystem>

#include "base_directory.h"
#include "platform/core/args.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

// Keeps the last character, so "/" and "//" both come out as "/" and not as empty text.
std::string strip_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Trailing slashes don't count as a part: "/a/b/" gives "/a". The second strip, after the cut,
// handles doubled slashes: "/a//b" is cut to "/a/" and then becomes "/a".
std::string dirname(const std::string& path) {
  const std::string p = strip_trailing_slashes(path);
  if (p.empty()) return ".";
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return strip_trailing_slashes(p.substr(0, slash));
}

std::string basename(const std::string& path) {
  const std::string p = strip_trailing_slashes(path);
  // The root has no last part; without this check the text after its slash would be taken, which
  // is empty as well.
  if (p == "/") return "";
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The handlers keep no state between calls. Input they can't answer is reported by throwing
// CommandError.
class PathPlugin : public Plugin {
 public:
  PathPlugin() : Plugin("path") {
    on("resolve_directory", [](const Invocation& inv) {
      const std::string name = arg_string(inv, "directory");
      auto base = base_directory(name, inv.app->paths());
      if (!base) throw CommandError("unknown base directory: " + name);
      std::optional<std::string> rest = arg_optional_string(inv, "path");
      if (!rest || rest->empty()) return Json(base->string());
      // The rest is appended as text, so one that starts with "/" still lands below the base
      // folder; the doubled slash is folded by the normalising.
      return Json(normalize_path_text(base->string() + "/" + *rest));
    });
    on("join", [](const Invocation& inv) {
      std::string joined;
      for (const std::string& p : arg_string_list(inv, "paths")) {
        // Without the skip, an empty last part would leave a trailing slash: "a" and "" would give
        // "a/" instead of "a". If nothing is left to join, the result is ".".
        if (p.empty()) continue;
        joined += joined.empty() ? p : "/" + p;
      }
      return Json(normalize_path_text(joined));
    });
    on("resolve", [](const Invocation& inv) {
      std::string resolved;
      const auto paths = arg_string_list(inv, "paths");
      // Walks from the last path to the first and stops once the result is absolute, so earlier
      // paths are ignored: "/a", "b", "/c", "d/" builds "d/", then "/c/d/", and ends as "/c/d".
      for (auto it = paths.rbegin(); it != paths.rend() && (resolved.empty() || resolved.front() != '/'); ++it) {
        if (it->empty()) continue;
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
      }
      if (resolved.empty() || resolved.front() != '/') {
        // No given path was absolute, so the working directory of the process goes in front; with
        // no paths at all it is the whole answer.
        resolved = std::filesystem::current_path().string() + (resolved.empty() ? "" : "/" + resolved);
      }
      return Json(strip_trailing_slashes(normalize_path_text(resolved)));
    });
    on("normalize", [](const Invocation& inv) { return Json(normalize_path_text(arg_string(inv, "path"))); });
    on("dirname", [](const Invocation& inv) { return Json(dirname(arg_string(inv, "path"))); });
    on("basename", [](const Invocation& inv) {
      std::string name = basename(arg_string(inv, "path"));
      std::optional<std::string> ext = arg_optional_string(inv, "ext");
      // The name must be longer than the extension, so ".mp3" with the extension ".mp3" stays
      // whole instead of becoming empty.
      if (ext && !ext->empty() && name.size() > ext->size() &&
          name.compare(name.size() - ext->size(), ext->size(), *ext) == 0) {
        name.erase(name.size() - ext->size());
      }
      return Json(name);
    });
    on("extname", [](const Invocation& inv) {
      const std::string name = basename(arg_string(inv, "path"));
      const auto dot = name.rfind('.');
      // Only the last dot counts, so "song.tar.gz" gives "gz". A leading dot marks a hidden file
      // and a final dot has nothing after it; both are treated as having no extension.
      if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        throw CommandError("Path does not have an extension");
      }
      return Json(name.substr(dot + 1));
    });
    on("is_absolute", [](const Invocation& inv) {
      const std::string p = arg_string(inv, "path");
      return Json(!p.empty() && p.front() == '/');
    });
  }
};

}  // namespace

std::shared_ptr<Plugin> make_path_plugin() { return std::make_shared<PathPlugin>(); }

}  // namespace hym::platform
