#include "config/grants.h"

#include <algorithm>
#include <set>

namespace hym::config {
namespace {

using platform::CommandGrant;
using platform::PluginManifest;

// ---- the grant -------------------------------------------------------------------------

struct PluginCommands {
  const char* key;     // catalogue key ("core:window")
  const char* plugin;  // plugin name in command keys ("window")
  std::vector<std::string> granted;
  std::vector<std::string> refused;  // offered by the plugin, left out of the grant
};

const std::vector<PluginCommands>& plugin_table() {
  static const std::vector<PluginCommands> table = {
      {"core", "", {}, {}},
      {"core:app",
       "app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "host_version"},
       {"app_hide", "app_show", "set_app_theme", "set_dock_visibility", "default_window_icon",
        "fetch_data_store_identifiers", "remove_data_store"}},
      {"core:event", "event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu",
       "menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {}},
      {"core:path",
       "path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {}},
      {"core:resources", "resources", {"close"}, {}},
      {"core:tray",
       "tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"core:webview",
       "webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"create_webview", "create_webview_window", "webview_show", "webview_hide", "webview_close", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "print", "clear_all_browsing_data"}},
      {"core:window",
       "window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_focus",
        "show",
        "theme",
        "title",
        "unminimize"},
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "start_dragging",
        "start_resize_dragging",
        "toggle_maximize",
        "unmaximize"}},
      {"deep-link", "deep-link", {"get_current"}, {"register", "unregister", "is_registered"}},
      {"fs",
       "fs",
       {"copy_file",
        "create",
        "exists",
        "fstat",
        "ftruncate",
        "lstat",
        "mkdir",
        "open",
        "read",
        "read_dir",
        "read_file",
        "read_text_file",
        "read_text_file_lines",
        "read_text_file_lines_next",
        "remove",
        "rename",
        "seek",
        "stat",
        "truncate",
        "unwatch",
        "watch",
        "write",
        "write_file",
        "write_text_file",
        "scope-app-index",
        "scope-app-recursive"},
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
  static const std::set<std::string> keys = {"plugin:deep-link|get_current",
                                             "plugin:fs|exists",
                                             "plugin:fs|mkdir",
                                             "plugin:fs|read_dir",
                                             "plugin:fs|read_file",
                                             "plugin:fs|read_text_file",
                                             "plugin:fs|read_text_file_lines",
                                             "plugin:fs|read_text_file_lines_next",
                                             "plugin:http|fetch",
                                             "plugin:process|restart",
                                             "plugin:shell|open",
                                             "plugin:sql|load",
                                             "plugin:sql|select"};
  return keys;
}

std::optional<int> command_scope(const std::string& key) {
  if (key == "plugin:http|fetch") return 1;
  if (key == "plugin:shell|execute") return 2;
  if (key == "plugin:shell|spawn") return 3;
  return std::nullopt;
}

// The backend's host as a pattern: a hosted project (xyz.vendor.tld) by the vendor's
// wildcard, a loopback or single-label backend exactly.
std::string backend_host_pattern(const std::string& host) {
  const bool numeric = host.find_first_not_of("0123456789.") == std::string::npos;
  const auto dot = host.find('.');
  if (!numeric && host.front() != '[' && dot != std::string::npos && host.find('.', dot + 1) != std::string::npos) {
    return "*." + host.substr(dot + 1);
  }
  return host;
}

// A host name such as "www.example.com": lower-case labels of letters, digits and hyphens.
bool plain_host(const std::string& host) {
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos) return false;
  return host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos;
}

std::vector<std::string> http_scope(const std::string& backend_url, const std::string& second_domain,
                                    const std::string& storage_api_host) {
  std::vector<std::string> scope = {"http://127.0.0.1:54321/**"};
  const std::optional<platform::Address> backend = platform::parse_address(backend_url);
  if (backend) {
    const std::string port =
        backend->port == platform::default_port(backend->scheme) ? "" : ":" + std::to_string(backend->port);
    scope.push_back(backend->scheme + "://" + backend_host_pattern(backend->host) + port + "/**");
    // The vendor's second domain, where the deployment has one; else the backend's own host.
    scope.push_back(second_domain.empty() ? backend->scheme + "://" + backend->host + port + "/**"
                                          : "https://*." + second_domain + "/**");
  } else {
    // No usable backend address: its two entries admit nothing beyond the loopback one.
    scope.push_back(scope.front());
    scope.push_back(scope.front());
  }
  for (const char* p :
       {"https://*.googlevideo.com/**", "https://github.com/**", "https://objects.githubusercontent.com/**",
        "https://www.youtube.com/**", "https://youtube.com/**", "https://i.ytimg.com/**"}) {
    scope.push_back(p);
  }
  // The storage provider's upload host, where the resumable upload addresses point; a setting
  // that is no plain host name admits nothing beyond the loopback entry.
  scope.push_back(plain_host(storage_api_host) ? "https://" + storage_api_host + "/**" : scope.front());
  for (const char* p : {"https://accounts.google.com/**", "https://oauth2.googleapis.com/**"}) scope.push_back(p);
  return scope;
}

std::vector<std::string> fs_scope() {
  const std::vector<std::string> once = {"$APPCONFIG",    "$APPCONFIG/**",    "$APPDATA",  "$APPDATA/**",
                                         "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**",
                                         "$APPLOG",       "$APPLOG/**"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  return twice;
}

// ---- the catalogue ---------------------------------------------------------------------------

std::string permission_id(const std::string& verb, const std::string& command) {
  std::string id = verb + "-" + command;
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

platform::GrantMap granted_commands() {
  platform::GrantMap out;
  for (const PluginCommands& p : plugin_table()) {
    for (const std::string& command : p.granted) {
      const std::string key = std::string("plugin:") + p.plugin + "|" + command;
      CommandGrant grant{{"main"}, {}, true, std::nullopt};
      if (doubled_keys().count(key)) out[key].push_back(grant);
      grant.scope = command_scope(key);
      out[key].push_back(grant);
    }
  }
  return out;
}

std::vector<PluginManifest> catalogue() {
  std::vector<PluginManifest> out;
  for (const PluginCommands& p : plugin_table()) {
    PluginManifest m;
    m.plugin = p.key;
    m.default_set.identifier = "default";
    std::vector<std::string> all = p.granted;
    all.insert(all.end(), p.refused.begin(), p.refused.end());
    for (const std::string& command : all) {
      if (command.rfind("scope-", 0) == 0) continue;
      m.permissions.push_back({permission_id("allow", command), {command}, {}, {}});
      m.permissions.push_back({permission_id("deny", command), {}, {command}, {}});
    }
    for (const std::string& command : p.granted) {
      if (command.rfind("scope-", 0) == 0) continue;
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
      m.sets.push_back({"allow-app-read-recursive", {"scope-app-recursive", "allow-read-file", "allow-read-dir"}});
    }
    if (m.plugin == "core") {
      for (const PluginCommands& q : plugin_table()) {
        const std::string key = q.key;
        if (key.rfind("core:", 0) == 0) m.default_set.permissions.push_back(key + ":default");
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

// The folder the tools work in: below bin/, so neither the page's fs calls nor the file
// commands write there, and empty, since every file a tool writes is named in the audio, the
// data or the download folder.
constexpr const char* kToolWorkingFolder = "$APPLOCALDATA/bin/work";

// yt-dlp takes only the options the media pipeline passes: others (--exec, --downloader,
// --ffmpeg-location, --config-locations, --paths, --output, ...) would let the page run a
// program of its own or write elsewhere. It writes only into the audio folder: "-o" names a
// file there, and "-P" makes it the home of every other output, the default file name of a
// call without "-o" included. It reads no configuration file, which the page could have
// written: "--ignore-config" comes first, and must stay, since yt-dlp otherwise reads one
// from the "-P" folder.
platform::ProgramEntry yt_dlp_program() {
  using platform::ProgramOption;
  using platform::ValueRule;
  const std::vector<ProgramOption> options = {{"--no-playlist"},
                                              {"--newline"},
                                              {"--no-download"},
                                              {"--flat-playlist"},
                                              {"--dump-json"},
                                              {"--get-url"},
                                              {"-f", true},
                                              {"-o", true, {}, ValueRule::file_in_folder, "$APPLOCALDATA/audio"},
                                              {"--socket-timeout", true},
                                              {"--print", true}};
  platform::ProgramEntry entry{"yt-dlp", "$APPLOCALDATA/bin/yt-dlp", true, options, platform::Operands::free};
  entry.leading_args = {"--ignore-config", "-P", "$APPLOCALDATA/audio"};
  entry.working_folder = kToolWorkingFolder;
  return entry;
}

// ffmpeg runs in the media pipeline's three shapes only: the duration probe
// (-hide_banner -i IN -vn -f null -), the MP3 export (-i IN -codec:a libmp3lame -qscale:a 2 -n
// OUT, into the download folder) and the Opus copy (-i IN -c:a libopus -b:a 160k -vbr on
// -application audio -y OUT). Its input lies in the fs read scope and its output in the fs
// write scope, away from bin/; no format or protocol that reaches other files or programs
// (-f data, concat:, file:, pipe:, lavfi, ...) gets through.
platform::ProgramEntry ffmpeg_program() {
  using platform::ProgramOption;
  using platform::ValueRule;
  const std::vector<ProgramOption> options = {{"-hide_banner"},
                                              {"-i", true, {}, ValueRule::read_file},
                                              {"-vn"},
                                              {"-f", true, {"null"}},
                                              {"-codec:a", true, {"libmp3lame"}},
                                              {"-qscale:a", true},
                                              {"-n"},
                                              {"-c:a", true, {"libopus"}},
                                              {"-b:a", true},
                                              {"-vbr", true},
                                              {"-application", true},
                                              {"-y"}};
  platform::ProgramEntry entry{"ffmpeg", "$APPLOCALDATA/bin/ffmpeg",      true,
                               options,  platform::Operands::output_file, {{"$DOWNLOAD", ".mp3"}}};
  entry.working_folder = kToolWorkingFolder;
  return entry;
}

}  // namespace

platform::CapabilityTable capability_table(const std::string& backend_url, const std::string& second_domain,
                                           const std::string& storage_api_host) {
  platform::CapabilityTable table;
  table.granted = granted_commands();
  table.catalogue = catalogue();
  table.fs_scope = fs_scope();
  // The shell scope runs the programs in bin/: only the tool installers write there.
  table.fs_write_guard = {"$APPLOCALDATA/bin"};
  table.asset_scope = {"$APPDATA/**", "$APPLOCALDATA/**"};
  table.http_scope = http_scope(backend_url, second_domain, storage_api_host);
  table.shell_scope = {yt_dlp_program(), ffmpeg_program()};
  return table;
}

}  // namespace hym::config
