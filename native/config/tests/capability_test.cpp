// The capability of the window "main": every granted command, the refused ones, and the
// file-system, asset, HTTP and shell scopes.
#include "config/capability.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/paths.h"

namespace hym::config {
namespace {

namespace fs = std::filesystem;

const char* kPage = "app://localhost/index.html";

// Turns a list separated by white space into full command keys: "sql" with "load select" gives
// "plugin:sql|load" and "plugin:sql|select". Lists spread over several literals need the space at
// the end of each piece, or two names would fuse into one.
std::vector<std::string> keys(const std::string& plugin, const std::string& commands) {
  std::vector<std::string> out;
  std::istringstream in(commands);
  std::string c;
  while (in >> c) out.push_back("plugin:" + plugin + "|" + c);
  return out;
}

// The grant, written out plugin by plugin.
std::vector<std::string> expected_grant() {
  // A vector, not a set, so that a name entered twice still shows in the size checked by the test.
  std::vector<std::string> all;
  auto add = [&](const std::string& plugin, const std::string& commands) {
    for (auto& k : keys(plugin, commands)) all.push_back(k);
  };
  add("app", "bundle_type identifier name register_listener remove_listener supports_multiple_windows version host_version");
  add("deep-link", "get_current");
  add("event", "emit emit_to listen unlisten");
  // The last two names are scope entries rather than file operations, but they are stored under
  // the same kind of key and checked in the same way.
  add("fs", "copy_file create exists fstat ftruncate lstat mkdir open read read_dir read_file read_text_file "
            "read_text_file_lines read_text_file_lines_next remove rename seek stat truncate unwatch watch write "
            "write_file write_text_file scope-app-index scope-app-recursive");
  add("http", "fetch fetch_cancel fetch_cancel_body fetch_read_body fetch_send");
  add("image", "from_bytes from_path new rgba size");
  add("menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
              "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
              "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text");
  add("path", "basename dirname extname is_absolute join normalize resolve resolve_directory");
  add("process", "exit restart");
  add("resources", "close");
  add("sentry", "breadcrumb envelope");
  add("shell", "execute kill open spawn");
  add("sql", "close execute load select");
  add("tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
              "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible");
  add("updater", "check download download_and_install install");
  add("webview", "get_all_webviews internal_toggle_devtools webview_position webview_size");
  add("window", "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
                "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
                "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
                "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier "
                "set_focus show theme title unminimize");
  return all;
}

TEST(Capability, GrantsExactlyTheListedCommandsToMainFromTheAppsPages) {
  PermissionAuthority acl("http://127.0.0.1:54321");
  const auto grant = expected_grant();
  // The set comparison below would hide a duplicate in the written list; this count would not.
  // Adding or removing a grant means changing the list and this number together.
  EXPECT_EQ(grant.size(), 143u);
  std::set<std::string> granted;
  for (const auto& [key, entries] : PermissionAuthority::granted_commands()) granted.insert(key);
  // Equality works in both directions: a command missing from the table fails, and so does one
  // that the table grants beyond the list.
  EXPECT_EQ(granted, std::set<std::string>(grant.begin(), grant.end()));

  for (const std::string& key : grant) {
    SCOPED_TRACE(key);
    // nullopt means the command may run; a refusal is the message text itself.
    EXPECT_EQ(acl.check_command(key, "main", kPage), std::nullopt);
    EXPECT_EQ(acl.check_command(key, "main", "app://localhost"), std::nullopt);
    const std::string refusal = "Command " + key + " not allowed by ACL";
    EXPECT_EQ(acl.check_command(key, "other", kPage), refusal);
    // Window labels are compared whole, so "main2" gains nothing from starting with "main".
    EXPECT_EQ(acl.check_command(key, "main2", kPage), refusal);
    for (const char* origin : {"https://example.com/", "app://localhost.evil.com/", "app://other/", "", "file:///x"}) {
      EXPECT_EQ(acl.check_command(key, "main", origin), refusal) << origin;
    }
  }
}

TEST(Capability, RefusesCommandsOutsideTheGrant) {
  PermissionAuthority acl("http://127.0.0.1:54321");
  // The near misses matter most here: "set_focus_now" extends a granted name, "plugin:sql" has no
  // command part, and global-shortcut is a plugin of the catalogue without a granted command. An
  // unknown plugin gets the same message as a known one.
  std::vector<std::string> refused = {"plugin:window|hide", "plugin:shell|stdin_write", "plugin:made|up",
                                      "plugin:window|set_focus_now", "plugin:webview|create_webview",
                                      "plugin:app|app_hide", "plugin:global-shortcut|register", "plugin:sql"};
  // Grants belong to a plugin and a command together. set_icon is granted for the tray and for
  // menus, yet the window command of that name is refused.
  for (auto& k : keys("window", "center close create destroy hide maximize minimize request_user_attention "
                                "set_always_on_bottom set_always_on_top set_background_color set_badge_count "
                                "set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon "
                                "set_cursor_position set_cursor_visible set_decorations set_effects set_enabled "
                                "set_focusable set_fullscreen set_icon set_ignore_cursor_events set_max_size "
                                "set_maximizable set_min_size set_minimizable set_overlay_icon set_position "
                                "set_progress_bar set_resizable set_shadow set_simple_fullscreen set_size "
                                "set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style "
                                "set_visible_on_all_workspaces start_dragging start_resize_dragging toggle_maximize "
                                "unmaximize")) {
    refused.push_back(k);
  }
  // Eight keys written out above and 47 window commands; a lost space between two literals would
  // lower the sum.
  EXPECT_EQ(refused.size(), 8u + 47u);
  for (const std::string& key : refused) {
    EXPECT_EQ(acl.check_command(key, "main", kPage), "Command " + key + " not allowed by ACL");
  }
}

TEST(Capability, KeepsTheGrantEntriesScopesAndCatalogue) {
  const auto& grants = PermissionAuthority::granted_commands();
  // Counts the keys that hold two grant entries, which happens when a command is granted once
  // plainly and once with a scope, as fetch is below.
  int doubled = 0;
  for (const auto& [key, entries] : grants) {
    for (const CommandGrant& g : entries) {
      // Each entry names the window and leaves the webview list empty, and applies to the app's
      // own origin. The exact label is what makes the first test's "main2" fail.
      EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_TRUE(g.local_origin);
    }
    if (entries.size() == 2) ++doubled;
  }
  EXPECT_EQ(doubled, 13);
  const auto& fetch = grants.at("plugin:http|fetch");
  ASSERT_EQ(fetch.size(), 2u);
  // Order counts: the entry without a scope comes first, the one with scope 1 second. Code that
  // reads only the first entry would miss the URL scope.
  EXPECT_EQ(fetch[0].scope, std::nullopt);
  EXPECT_EQ(fetch[1].scope, 1);
  // execute and spawn carry separate scope numbers, so a change to what one may run does not by
  // itself reach the other.
  EXPECT_EQ(grants.at("plugin:shell|execute")[0].scope, 2);
  EXPECT_EQ(grants.at("plugin:shell|spawn")[0].scope, 3);
  // With no deny entries, the refusals in the test above come from the absence of a grant.
  EXPECT_TRUE(PermissionAuthority::denied_commands().empty());
  EXPECT_EQ(PermissionAuthority::fs_scope().size(), 20u);

  std::vector<std::string> plugins;
  for (const PluginManifest& m : PermissionAuthority::catalogue()) {
    plugins.push_back(m.plugin);
    EXPECT_EQ(m.default_set.identifier, "default");
  }
  // Compared as a vector, so the order counts too. Being in the catalogue grants nothing:
  // webdriver-automation is listed here and has no command in the grant.
  EXPECT_EQ(plugins, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                               "core:resources", "core:tray", "core:webview", "core:window",
                                               "deep-link", "fs", "global-shortcut", "http", "process", "sentry",
                                               "shell", "sql", "updater", "webdriver-automation"}));
}

// Folders in a temporary tree, with a desktop beside them and links in and out.
class FolderScope : public ::testing::Test {
 protected:
  // Lays out a fresh tree for each test. A failed assertion here leaves SetUp at once, and the
  // test body is then skipped.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "hym-scope-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    paths.app_config = root / "config/com.hymnarion.app";
    paths.app_data = root / "data/com.hymnarion.app";
    // Both data folders are one directory, which is why the loop below does not list this one.
    paths.app_local_data = paths.app_data;
    paths.app_cache = root / "cache/com.hymnarion.app";
    paths.app_log = root / "state/com.hymnarion.app/logs";
    paths.desktop = root / "home/Desktop";
    for (auto* p : {&paths.app_config, &paths.app_data, &paths.app_cache, &paths.app_log, &paths.desktop}) {
      fs::create_directories(*p);
    }
    fs::create_directories(paths.app_local_data / "audio");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test looks at it.
    std::ofstream(paths.desktop / "notes.txt") << "private";
    // Three kinds of link: one from the data folder to the desktop outside the scope, one to a
    // desktop file that is never created, and one from the cache into the audio folder, which
    // stays inside.
    fs::create_symlink(paths.desktop, paths.app_local_data / "desk");
    fs::create_symlink(paths.desktop / "new-file", paths.app_local_data / "dangling");
    fs::create_symlink(paths.app_local_data / "audio", paths.app_cache / "audio-link");
  }
  // remove_all deletes the links themselves and does not follow them.
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  platform::AppPaths paths;
  PermissionAuthority acl{"http://127.0.0.1:54321"};
};

TEST_F(FolderScope, FsScopeAdmitsTheTenFolderPatternsOnly) {
  const std::string local = paths.app_local_data.string();
  const std::vector<std::string> admitted = {
      paths.app_config.string(), paths.app_config.string() + "/hymnarion.db",
      paths.app_data.string(), paths.app_data.string() + "/",
      local + "/audio/0b7c.m4a", local + "/audio/new/deep/file.partial",
      paths.app_cache.string() + "/x", paths.app_log.string(), paths.app_log.string() + "/a.log",
      paths.app_cache.string() + "/audio-link/song.mp3",  // a link that stays inside
      local + "/audio/../audio/a.mp3", local + "/audio/song%20name.mp3",
  };
  // A scope folder is admitted along with what lies below it at any depth, and the path need not
  // exist: audio/new/deep is never created. Dot segments are fine while the result stays inside.
  for (const auto& p : admitted) EXPECT_EQ(acl.check_fs_path(p, paths), std::nullopt) << p;

  const std::vector<std::string> refused = {
      (paths.desktop / "notes.txt").string(),
      local + "/../../home/Desktop/notes.txt",
      local + "/audio/../../../home/Desktop/notes.txt",
      local + "/desk/notes.txt",  // a link that points outside
      local + "/dangling",        // a dangling link whose target lies outside
      local + "/%2e%2e/%2e%2e/home/Desktop/notes.txt",
      local + "/%2E%2E%2f%2E%2E%2fhome/Desktop/notes.txt",
      root.string() + "/data",  // the parent of a scope folder
      paths.app_config.string() + "-other/x",
      "relative/path", "", "/etc/passwd", "/",
      local + std::string("/a\0b", 4),
  };
  // Each path is judged by where it ends up. From data/com.hymnarion.app two steps up reach the
  // root, so "/../../home/Desktop/notes.txt" is the desktop file; the percent-encoded spellings
  // are refused too. The "-other" folder shares only a prefix with a scope folder. The last entry
  // gives its length, 4, because the literal would otherwise end at the NUL.
  for (const auto& p : refused) {
    // The message repeats the path exactly as it was passed, not in a resolved form.
    EXPECT_EQ(acl.check_fs_path(p, paths), "forbidden path: " + p) << p;
  }
}

// Narrower than the file-system scope: the data folder itself and the database in the config
// folder are admitted there but not served here. Links and dot segments that lead out are refused
// in both.
TEST_F(FolderScope, AssetScopeServesOnlyBelowTheDataFolders) {
  EXPECT_TRUE(acl.asset_allowed(paths.app_local_data / "audio/a.m4a", paths));
  EXPECT_FALSE(acl.asset_allowed(paths.app_local_data, paths));
  EXPECT_FALSE(acl.asset_allowed(paths.app_config / "hymnarion.db", paths));
  EXPECT_FALSE(acl.asset_allowed(paths.app_local_data / "desk/notes.txt", paths));
  EXPECT_FALSE(acl.asset_allowed(paths.app_local_data / "../../home/Desktop/notes.txt", paths));
}

// A program is found by its exact name, including case, and the name is never used as a path. The
// fixture creates no bin folder, so the lookup does not depend on the tool being installed.
TEST_F(FolderScope, ShellScopeNamesTheTwoToolsBelowTheLocalDataFolder) {
  auto yt = acl.shell_program("yt-dlp", paths);
  ASSERT_TRUE(yt);
  EXPECT_EQ(yt->command, paths.app_local_data / "bin/yt-dlp");
  EXPECT_TRUE(yt->any_args);
  EXPECT_EQ(acl.shell_program("ffmpeg", paths)->command, paths.app_local_data / "bin/ffmpeg");
  for (const char* name : {"sh", "ffmpeg.exe", "../bin/ffmpeg", "", "FFMPEG"}) {
    EXPECT_EQ(acl.shell_program(name, paths), std::nullopt) << name;
  }
}

TEST(Capability, HttpScopeAdmitsTheTwelvePatternsInOrder) {
  PermissionAuthority acl("http://127.0.0.1:54321");
  const auto& scope = acl.http_scope();
  ASSERT_EQ(scope.size(), 12u);
  // Position 0 belongs to the configured backend, port included.
  EXPECT_EQ(scope[0], "http://127.0.0.1:54321/**");
  EXPECT_EQ(scope[6], "https://www.youtube.com/**");

  const std::vector<std::string> admitted = {
      "http://127.0.0.1:54321/rest/v1/songs?select=*", "http://127.0.0.1:54321",
      "https://www.youtube.com/results?search_query=x", "https://WWW.YouTube.com/watch?v=1",
      "https://www.youtube.com:443/", "https://youtube.com/oembed", "https://i.ytimg.com/vi/x/hq.jpg",
      "https://rr1---sn-abc.googlevideo.com/videoplayback", "https://github.com/yt-dlp/releases",
      "https://objects.githubusercontent.com/x", "https://www.googleapis.com/upload/drive/v3/files",
      "https://accounts.google.com/o/oauth2", "https://oauth2.googleapis.com/token",
  };
  for (const auto& u : admitted) EXPECT_EQ(acl.check_http_url(u), std::nullopt) << u;

  const std::vector<std::string> refused = {
      "http://www.youtube.com/", "https://evil.example.com/", "https://youtube.com.evil.com/",
      "https://www.youtube.com@evil.com/", "https://evilyoutube.com/", "https://googlevideo.com/x",
      "http://127.0.0.1:54322/", "https://127.0.0.1:54321/", "http://localhost:54321/", "ftp://github.com/",
      "https://github.com:8443/", "https://www.youtube.com /", "not a url", "https:///path", "file:///etc/passwd",
  };
  for (const auto& u : refused) {
    EXPECT_EQ(acl.check_http_url(u), "url not allowed on the configured scope: " + u) << u;
  }
}

TEST(Capability, HttpScopeTakesTheBackendHostsFromTheConfiguredAddress) {
  PermissionAuthority hosted("https://abcd.backend-vendor.co");
  // The wildcard comes from the address with its first label replaced: abcd.backend-vendor.co
  // gives *.backend-vendor.co, which admits sibling hosts as well.
  EXPECT_EQ(hosted.http_scope()[1], "https://*.backend-vendor.co/**");
  EXPECT_EQ(hosted.http_scope()[2], "https://abcd.backend-vendor.co/**");
  EXPECT_EQ(hosted.check_http_url("https://abcd.backend-vendor.co/rest/v1/x"), std::nullopt);
  EXPECT_EQ(hosted.check_http_url("https://other.backend-vendor.co/"), std::nullopt);
  // The local backend address stays admitted when a hosted one is configured.
  EXPECT_EQ(hosted.check_http_url("http://127.0.0.1:54321/x"), std::nullopt);
  EXPECT_NE(hosted.check_http_url("http://abcd.backend-vendor.co/"), std::nullopt);
}

}  // namespace
}  // namespace hym::config
