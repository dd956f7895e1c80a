/*
 * Decides which commands a page may call and which files, URLs and programs it may reach. One
 * static table of plugin commands feeds both the grants that check_command consults and the
 * catalogue of permissions. File and asset paths pass through in_folder_scope, which tests a path
 * as written and with its links followed; URLs are parsed and compared with host patterns, two of
 * which are derived from the backend address. The check functions return nullopt for "allowed" and
 * a message for "refused", whereas asset_allowed returns true for "allowed".
 */
#include "config/capability.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>

#include "platform/core/paths.h"

namespace hym::config {
namespace {

namespace fs = std::filesystem;

// ---- the grant -------------------------------------------------------------------------

struct PluginCommands {
  const char* key;     // catalogue key ("core:window")
  const char* plugin;  // plugin name in command keys ("window")
  std::vector<std::string> granted;
  // Feeds only the catalogue. At run time such a command is refused because no grant exists for
  // it.
  std::vector<std::string> refused;  // offered by the plugin, left out of the grant
};

const std::vector<PluginCommands>& plugin_table() {
  // Moving a name from the second list to the first grants it to the main window and adds it to
  // the plugin's default set. "core" has an empty plugin name but also no commands, so no key is
  // ever built from it.
  static const std::vector<PluginCommands> table = {
      {"core", "", {}, {}},
      {"core:app", "app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "host_version"},
       {"app_hide", "app_show", "set_app_theme", "set_dock_visibility", "default_window_icon",
        "fetch_data_store_identifiers", "remove_data_store"}},
      {"core:event", "event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu", "menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {}},
      {"core:path", "path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}, {}},
      {"core:resources", "resources", {"close"}, {}},
      {"core:tray", "tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"core:webview", "webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"create_webview", "create_webview_window", "webview_show", "webview_hide", "webview_close",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "print",
        "clear_all_browsing_data"}},
      {"core:window", "window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "show", "theme", "title",
        "unminimize"},
       {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
        "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
        "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focusable", "set_fullscreen",
        "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
        "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "start_dragging", "start_resize_dragging",
        "toggle_maximize", "unmaximize"}},
      {"deep-link", "deep-link", {"get_current"}, {"register", "unregister", "is_registered"}},
      {"fs", "fs",
       {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
        "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
        "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file",
        "scope-app-index", "scope-app-recursive"},
       {}},
      {"global-shortcut", "global-shortcut", {}, {"register", "unregister", "unregister_all", "is_registered"}},
      {"http", "http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}, {}},
      {"process", "process", {"exit", "restart"}, {}},
      {"sentry", "sentry", {"breadcrumb", "envelope"}, {}},
      {"shell", "shell", {"execute", "kill", "open", "spawn"}, {"stdin_write"}},
      {"sql", "sql", {"close", "execute", "load", "select"}, {}},
      {"updater", "updater", {"check", "download", "download_and_install", "install"}, {}},
      {"webdriver-automation", "webdriver-automation", {}, {}},
  };
  return table;
}

// Keys reached through two granted permissions: they carry the same grant twice.
const std::set<std::string>& doubled_keys() {
  // A key here must match the form built in granted_commands, "plugin:" + plugin + "|" + command,
  // or it has no effect.
  static const std::set<std::string> keys = {
      "plugin:deep-link|get_current", "plugin:fs|exists", "plugin:fs|mkdir", "plugin:fs|read_dir",
      "plugin:fs|read_file", "plugin:fs|read_text_file", "plugin:fs|read_text_file_lines",
      "plugin:fs|read_text_file_lines_next", "plugin:http|fetch", "plugin:process|restart", "plugin:shell|open",
      "plugin:sql|load", "plugin:sql|select"};
  return keys;
}

std::optional<int> command_scope(const std::string& key) {
  if (key == "plugin:http|fetch") return 1;
  if (key == "plugin:shell|execute") return 2;
  if (key == "plugin:shell|spawn") return 3;
  return std::nullopt;
}

// Glob of window labels: "*" any run, "?" one character.
bool glob_match(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  // Tries the empty run first, then lets the star take one more character. url_matches uses this
  // for hosts too, where a star also crosses dots: "*.googlevideo.com" matches
  // "a.b.googlevideo.com" but not "googlevideo.com".
  if (*pattern == '*') return glob_match(pattern + 1, text) || (*text && glob_match(pattern, text + 1));
  if (*text && (*pattern == '?' || *pattern == *text)) return glob_match(pattern + 1, text + 1);
  return false;
}

// Only the app's own pages are the local origin.
bool local_origin(const std::string& url) {
  static const std::string origin = "app://localhost";
  return url == origin || url.rfind(origin + "/", 0) == 0;
}

// ---- file-system and asset scopes --------------------------------------------------------

// A folder pattern: "$VAR" (the folder itself) or "$VAR/**" (everything below it).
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

// An unknown variable gives nullopt, and held_by_patterns then skips the pattern, so a misspelt
// one admits nothing.
std::optional<fs::path> folder_of(const std::string& variable, const platform::AppPaths& paths) {
  if (variable == "$APPCONFIG") return paths.app_config;
  if (variable == "$APPDATA") return paths.app_data;
  if (variable == "$APPLOCALDATA") return paths.app_local_data;
  if (variable == "$APPCACHE") return paths.app_cache;
  if (variable == "$APPLOG") return paths.app_log;
  return std::nullopt;
}

// The path with every symbolic link on the way followed, also a dangling last one (a write
// through it would create its target). nullopt for a loop of links.
std::optional<fs::path> resolve_links(const fs::path& path) {
  // Works through a queue of components, while result holds the part already resolved. Expects an
  // absolute path, since the walk starts at the root.
  std::deque<fs::path> parts(path.begin(), path.end());
  fs::path result = "/";
  if (!parts.empty() && parts.front() == "/") parts.pop_front();
  int hops = 0;
  while (!parts.empty()) {
    fs::path part = parts.front();
    parts.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Going up is correct here because result contains no links any more; the parent of the root
      // is the root.
      result = result.parent_path();
      continue;
    }
    fs::path candidate = result / part;
    struct stat st;
    // A component that does not exist is not a link and is kept as written, so a file about to be
    // created can be checked too.
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // Ends link loops: the 41st link followed gives nullopt, which the caller treats as a
      // refusal.
      if (++hops > 40) return std::nullopt;
      std::error_code ec;
      fs::path target = fs::read_symlink(candidate, ec);
      if (ec) return std::nullopt;
      // A relative target continues from the folder that holds the link, an absolute one from the
      // root.
      if (target.is_absolute()) result = "/";
      std::vector<fs::path> expanded(target.begin(), target.end());
      // Pushed in reverse so the target's parts come out in order, ahead of what is left: with
      // /a/l/x and l pointing to b/c, the queue becomes b, c, x and the result /a/b/c/x.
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
  // lexically_normal keeps a final slash, and iterating such a path yields an extra empty
  // component. inside() would then take "/data/" for something below "/data". The root itself
  // keeps its slash.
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
    // Needs two hex digits after the sign, otherwise the sign is copied as it stands. Decoding is
    // a single pass: "%252e" becomes "%2e", not a dot.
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
bool held_by_patterns(const fs::path& target, const std::vector<std::string>& patterns,
                      const platform::AppPaths& paths, bool follow_links) {
  for (const std::string& text : patterns) {
    const FolderPattern pattern = parse_folder_pattern(text);
    const std::optional<fs::path> folder = folder_of(pattern.variable, paths);
    // An empty folder has no components to compare, so inside() would accept every path as lying
    // below it.
    if (!folder || folder->empty()) continue;
    std::optional<fs::path> base = without_trailing_slash(folder->lexically_normal());
    // The target has had its links followed, so the folder must be treated alike; otherwise an
    // application folder reached through a link would never match.
    if (follow_links) base = resolve_links(*base);
    if (base && inside(target, *base, pattern.below)) return true;
  }
  return false;
}

// A path is admitted when it, and its percent-decoded form, lie in the scope both as written
// (after "." and ".." are resolved) and with its links followed.
bool in_folder_scope(const fs::path& path, const std::vector<std::string>& patterns, const platform::AppPaths& paths) {
  const std::string raw = path.string();
  // A zero byte would end the string early in the system calls, which would then look at a
  // different path from the one compared here.
  if (raw.empty() || raw.find('\0') != std::string::npos) return false;
  // Both forms must pass. If the data folder is /data, "/data/%2e%2e/x" lies below it as written
  // but decodes to "/x", so it is refused.
  for (const std::string& form : {raw, percent_decode(raw)}) {
    const fs::path written(form);
    // The zero-byte test is repeated because decoding "%00" can produce one.
    if (!written.is_absolute() || form.find('\0') != std::string::npos) return false;
    const fs::path lexical = without_trailing_slash(written.lexically_normal());
    const std::optional<fs::path> linked = resolve_links(lexical);
    // The two tests may be met by different patterns: a link in one allowed folder may lead into
    // another allowed folder.
    if (!linked || !held_by_patterns(lexical, patterns, paths, false) ||
        !held_by_patterns(*linked, patterns, paths, true)) {
      return false;
    }
  }
  return true;
}

// ---- HTTP scope ---------------------------------------------------------------------------

struct Url {
  std::string scheme, host;
  int port = 0;
};

// Other schemes get 0, so two URLs of such a scheme without a port still compare equal.
int default_port(const std::string& scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : 0; }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Scheme, host and port as the HTTP client will read them (the host follows any user part).
std::optional<Url> parse_url(const std::string& text) {
  for (unsigned char c : text) {
    // Space, control characters and DEL make the whole URL invalid; they are not trimmed or
    // skipped.
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const auto sep = text.find("://");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  Url url;
  url.scheme = lower(text.substr(0, sep));
  // Without a path, query or fragment the search gives npos, and substr then takes everything to
  // the end.
  std::string authority = text.substr(sep + 3, text.find_first_of("/?#", sep + 3) - (sep + 3));
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string port;
  // An IPv6 address has colons of its own, so the port is sought only after the closing bracket.
  // The brackets stay part of the host.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    url.host = authority.substr(0, close + 1);
    std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    // The first colon splits host from port, so "a:1:2" leaves "1:2" as the port and fails the
    // digit test below.
    const auto colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  url.host = lower(url.host);
  if (url.host.empty()) return std::nullopt;
  if (port.empty()) {
    url.port = default_port(url.scheme);
  } else {
    // Five digits at most keep stoi from overflowing.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    url.port = std::stoi(port);
  }
  return url;
}

bool url_matches(const Url& url, const std::string& pattern) {
  // Every pattern is scheme://host[:port]/**.
  const std::string any_path = "/**";
  if (pattern.size() < any_path.size() || pattern.compare(pattern.size() - any_path.size(), any_path.size(), any_path) != 0) {
    return false;
  }
  const std::optional<Url> p = parse_url(pattern.substr(0, pattern.size() - any_path.size()) + "/");
  if (!p || p->scheme != url.scheme || p->port != url.port) return false;
  return glob_match(p->host.c_str(), url.host.c_str());
}

// The backend's host as a pattern: a hosted project (xyz.vendor.tld) by the vendor's
// wildcard, a loopback or single-label backend exactly.
std::string backend_host_pattern(const std::string& host) {
  // Digits and dots alone mean an IPv4 address, whose first part must not turn into a wildcard.
  const bool numeric = host.find_first_not_of("0123456789.") == std::string::npos;
  const auto dot = host.find('.');
  // Needs two dots: "xyz.vendor.tld" becomes "*.vendor.tld", while "vendor.tld" stays exact and
  // cannot widen to "*.tld". Calling front() relies on parse_url having refused empty hosts.
  if (!numeric && host.front() != '[' && dot != std::string::npos && host.find('.', dot + 1) != std::string::npos) {
    return "*." + host.substr(dot + 1);
  }
  return host;
}

std::vector<std::string> build_http_scope(const std::string& backend_url) {
  std::vector<std::string> scope = {"http://127.0.0.1:54321/**"};
  const std::optional<Url> backend = parse_url(backend_url);
  if (backend) {
    // The port is written only when it differs from the scheme's default, so port 8443 on https
    // adds ":8443".
    const std::string port = backend->port == default_port(backend->scheme) ? "" : ":" + std::to_string(backend->port);
    scope.push_back(backend->scheme + "://" + backend_host_pattern(backend->host) + port + "/**");
    // For a host that is kept exact, this repeats the entry before it; for a wildcard it names the
    // project's own host as well.
    scope.push_back(backend->scheme + "://" + backend->host + port + "/**");
  } else {
    // No usable backend address: its two entries admit nothing beyond the loopback one.
    scope.push_back(scope.front());
    scope.push_back(scope.front());
  }
  for (const char* p : {"https://*.googlevideo.com/**", "https://github.com/**",
                        "https://objects.githubusercontent.com/**", "https://www.youtube.com/**",
                        "https://youtube.com/**", "https://i.ytimg.com/**", "https://www.googleapis.com/**",
                        "https://accounts.google.com/**", "https://oauth2.googleapis.com/**"}) {
    scope.push_back(p);
  }
  // Twelve entries in either case: the loopback one, two for the backend and nine fixed hosts.
  return scope;
}

// ---- the catalogue ---------------------------------------------------------------------------

std::string permission_id(const std::string& verb, const std::string& command) {
  // "allow" and "get_all_windows" give "allow-get-all-windows". Permission names use hyphens,
  // while command keys keep their underscores.
  std::string id = verb + "-" + command;
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

}  // namespace

// The parameter has been moved from, so the scope is built from the member. This needs
// backend_url_ to be declared before http_scope_, as members are initialised in declaration order.
PermissionAuthority::PermissionAuthority(std::string backend_url)
    : backend_url_(std::move(backend_url)), http_scope_(build_http_scope(backend_url_)) {}

const std::map<std::string, std::vector<CommandGrant>>& PermissionAuthority::granted_commands() {
  static const std::map<std::string, std::vector<CommandGrant>> grants = [] {
    std::map<std::string, std::vector<CommandGrant>> out;
    for (const PluginCommands& p : plugin_table()) {
      for (const std::string& command : p.granted) {
        const std::string key = std::string("plugin:") + p.plugin + "|" + command;
        // Holds for the window labelled "main", and only while it shows the app's own pages.
        CommandGrant grant{{"main"}, {}, true, std::nullopt};
        // The extra copy goes in before the scope is set: "plugin:http|fetch" ends up with one
        // grant without a scope and one with scope 1.
        if (doubled_keys().count(key)) out[key].push_back(grant);
        grant.scope = command_scope(key);
        out[key].push_back(grant);
      }
    }
    return out;
  }();
  return grants;
}

const std::map<std::string, std::vector<CommandGrant>>& PermissionAuthority::denied_commands() {
  // Stays empty: a refused command is recognised by its missing grant, not by an entry here.
  static const std::map<std::string, std::vector<CommandGrant>> none;
  return none;
}

const std::vector<std::string>& PermissionAuthority::fs_scope() {
  static const std::vector<std::string> scope = [] {
    const std::vector<std::string> once = {"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**",
                                           "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**",
                                           "$APPLOG", "$APPLOG/**"};
    // Each of the ten patterns appears twice, twenty in all. The repetition does not change what
    // check_fs_path answers, as one match is enough.
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    return twice;
  }();
  return scope;
}

const std::vector<PluginManifest>& PermissionAuthority::catalogue() {
  static const std::vector<PluginManifest> manifests = [] {
    std::vector<PluginManifest> out;
    for (const PluginCommands& p : plugin_table()) {
      PluginManifest m;
      m.plugin = p.key;
      m.default_set.identifier = "default";
      std::vector<std::string> all = p.granted;
      all.insert(all.end(), p.refused.begin(), p.refused.end());
      for (const std::string& command : all) {
        // The "scope-" names are not commands, so they get no allow and deny pair; the two scopes
        // are added by hand in the fs branch.
        if (command.rfind("scope-", 0) == 0) continue;
        m.permissions.push_back({permission_id("allow", command), {command}, {}, {}});
        m.permissions.push_back({permission_id("deny", command), {}, {command}, {}});
      }
      for (const std::string& command : p.granted) {
        if (command.rfind("scope-", 0) == 0) continue;
        // Only granted commands enter the default set, so it is empty for a plugin such as
        // "global-shortcut".
        m.default_set.permissions.push_back(permission_id("allow", command));
      }
      if (m.plugin == "fs") {
        const std::vector<std::string> index = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};
        std::vector<std::string> recursive;
        for (const auto& v : index) {
          recursive.push_back(v);
          recursive.push_back(v + "/**");
        }
        m.permissions.push_back({"scope-app-index", {}, {}, index});
        m.permissions.push_back({"scope-app-recursive", {}, {}, recursive});
        // Refers to permissions by name: "allow-read-file" and "allow-read-dir" exist only as long
        // as the fs row lists read_file and read_dir.
        m.sets.push_back({"allow-app-read-recursive", {"scope-app-recursive", "allow-read-file", "allow-read-dir"}});
      }
      if (m.plugin == "core") {
        for (const PluginCommands& q : plugin_table()) {
          const std::string key = q.key;
          // The default set of "core" consists of the defaults of its parts, such as
          // "core:window:default". The colon in the prefix keeps "core" from including itself.
          if (key.rfind("core:", 0) == 0) m.default_set.permissions.push_back(key + ":default");
        }
      }
      out.push_back(std::move(m));
    }
    return out;
  }();
  return manifests;
}

std::optional<std::string> PermissionAuthority::check_command(const std::string& command,
                                                              const std::string& window_label,
                                                              const std::string& page_url) const {
  const std::string refusal = "Command " + command + " not allowed by ACL";
  // A grant applies when the page's origin and at least one window label fit; a grant with no
  // labels never applies.
  auto matches = [&](const CommandGrant& g) {
    if (g.local_origin && !local_origin(page_url)) return false;
    return std::any_of(g.windows.begin(), g.windows.end(),
                       [&](const std::string& w) { return glob_match(w.c_str(), window_label.c_str()); });
  };
  // Looked at before the grants, so a matching denial would win over any grant.
  if (auto denied = denied_commands().find(command); denied != denied_commands().end()) {
    if (std::any_of(denied->second.begin(), denied->second.end(), matches)) return refusal;
  }
  auto granted = granted_commands().find(command);
  if (granted == granted_commands().end()) return refusal;
  if (std::none_of(granted->second.begin(), granted->second.end(), matches)) return refusal;
  return std::nullopt;
}

std::optional<std::string> PermissionAuthority::check_fs_path(const fs::path& path,
                                                              const platform::AppPaths& paths) const {
  // Only the path is judged. Nothing is opened, and the path need not exist.
  if (in_folder_scope(path, fs_scope(), paths)) return std::nullopt;
  return "forbidden path: " + path.string();
}

bool PermissionAuthority::asset_allowed(const fs::path& path, const platform::AppPaths& paths) const {
  // Narrower than fs_scope: the configuration, cache and log folders are left out, and without the
  // bare variables the two folders themselves are not admitted, only what lies below them.
  static const std::vector<std::string> scope = {"$APPDATA/**", "$APPLOCALDATA/**"};
  return in_folder_scope(path, scope, paths);
}

std::optional<std::string> PermissionAuthority::check_http_url(const std::string& url) const {
  const std::optional<Url> parsed = parse_url(url);
  // A URL that cannot be parsed gets the same message as one outside the scope.
  if (parsed && std::any_of(http_scope_.begin(), http_scope_.end(),
                            [&](const std::string& p) { return url_matches(*parsed, p); })) {
    return std::nullopt;
  }
  return "url not allowed on the configured scope: " + url;
}

std::optional<ShellProgram> PermissionAuthority::shell_program(const std::string& name,
                                                               const platform::AppPaths& paths) const {
  // The name must match exactly, so a path or a name ending in ".exe" is refused and no caller's
  // text can shape the path built below.
  if (name != "yt-dlp" && name != "ffmpeg") return std::nullopt;
  return ShellProgram{name, paths.app_local_data / "bin" / name, true};
}

}  // namespace hym::config
