// The capability of the window "main": every granted command, the refused ones, and the
// entries of the HTTP and shell scopes.
#include "config/grants.h"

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

using platform::CommandGrant;
using platform::PermissionAuthority;
using platform::PluginManifest;

const char* kStorageHost = "www.googleapis.com";  // the build's default upload host

// Builds an authority from a table with no second backend domain and the default upload host.
// Tests that vary either of these call capability_table themselves.
PermissionAuthority authority(const std::string& backend_url) {
  return PermissionAuthority(capability_table(backend_url, "", kStorageHost));
}

namespace fs = std::filesystem;

// Passed as the origin of the calling page; its scheme and host decide, and the first test shows
// that the path may be absent.
const char* kPage = "app://localhost/index.html";

// One key for each word: "process" with "exit restart" gives "plugin:process|exit" and
// "plugin:process|restart". Runs of white space count as one separator, and an empty list gives no
// keys.
std::vector<std::string> keys(const std::string& plugin, const std::string& commands) {
  std::vector<std::string> out;
  std::istringstream in(commands);
  std::string c;
  while (in >> c) out.push_back("plugin:" + plugin + "|" + c);
  return out;
}

// The grant, written out plugin by plugin.
std::vector<std::string> expected_grant() {
  // Written by hand instead of being read from the table, so that the comparison has an
  // independent side. Names are appended without removing duplicates.
  std::vector<std::string> all;
  auto add = [&](const std::string& plugin, const std::string& commands) {
    for (auto& k : keys(plugin, commands)) all.push_back(k);
  };
  add("app",
      "bundle_type identifier name register_listener remove_listener supports_multiple_windows version host_version");
  add("deep-link", "get_current");
  add("event", "emit emit_to listen unlisten");
  // The two scope- names at the end are keys of the table like the others, so leaving them out
  // would break the set comparison.
  add("fs",
      "copy_file create exists fstat ftruncate lstat mkdir open read read_dir read_file read_text_file "
      "read_text_file_lines read_text_file_lines_next remove rename seek stat truncate unwatch watch write "
      "write_file write_text_file scope-app-index scope-app-recursive");
  add("http", "fetch fetch_cancel fetch_cancel_body fetch_read_body fetch_send");
  add("image", "from_bytes from_path new rgba size");
  add("menu",
      "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
      "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
      "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text");
  add("path", "basename dirname extname is_absolute join normalize resolve resolve_directory");
  add("process", "exit restart");
  add("resources", "close");
  add("sentry", "breadcrumb envelope");
  add("shell", "execute kill open spawn");
  add("sql", "close execute load select");
  add("tray",
      "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
      "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible");
  add("updater", "check download download_and_install install");
  add("webview", "get_all_webviews internal_toggle_devtools webview_position webview_size");
  add("window",
      "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
      "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
      "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
      "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier "
      "set_focus show theme title unminimize");
  return all;
}

TEST(Capability, GrantsExactlyTheListedCommandsToMainFromTheAppsPages) {
  const PermissionAuthority acl = authority("http://127.0.0.1:54321");
  const auto grant = expected_grant();
  // Counts the list before it becomes a set, where a name entered twice would vanish.
  EXPECT_EQ(grant.size(), 143u);
  std::set<std::string> granted;
  for (const auto& [key, entries] : acl.granted_commands()) granted.insert(key);
  // Fails for a grant that the table lacks and for one that it has in excess, so a new command
  // must be added in both places.
  EXPECT_EQ(granted, std::set<std::string>(grant.begin(), grant.end()));

  for (const std::string& key : grant) {
    // Adds the key to the report of a failure inside the loop, as most of the checks do not print
    // it.
    SCOPED_TRACE(key);
    EXPECT_EQ(acl.check_command(key, "main", kPage), std::nullopt);
    EXPECT_EQ(acl.check_command(key, "main", "app://localhost"), std::nullopt);
    const std::string refusal = "Command " + key + " not allowed by ACL";
    // The command and the origin are the accepted ones here, so the window label alone causes the
    // refusal.
    EXPECT_EQ(acl.check_command(key, "other", kPage), refusal);
    EXPECT_EQ(acl.check_command(key, "main2", kPage), refusal);
    for (const char* origin : {"https://example.com/", "app://localhost.evil.com/", "app://other/", "", "file:///x"}) {
      EXPECT_EQ(acl.check_command(key, "main", origin), refusal) << origin;
    }
  }
}

TEST(Capability, RefusesCommandsOutsideTheGrant) {
  const PermissionAuthority acl = authority("http://127.0.0.1:54321");
  // Covers different ways to miss the grant: a real command that is not granted, an invented
  // plugin, a granted name with a suffix, and a key without a command.
  std::vector<std::string> refused = {"plugin:window|hide",
                                      "plugin:shell|stdin_write",
                                      "plugin:made|up",
                                      "plugin:window|set_focus_now",
                                      "plugin:webview|create_webview",
                                      "plugin:app|app_hide",
                                      "plugin:global-shortcut|register",
                                      "plugin:sql"};
  // Window commands that change or close the window, mostly. Some share a name with a granted
  // command of another plugin, such as set_enabled of the menu, so the check has to use the full
  // key.
  for (auto& k : keys("window",
                      "center close create destroy hide maximize minimize request_user_attention "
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
  // The sum guards the list itself: two names fused by a missing space would still be refused, and
  // only the count would show it.
  EXPECT_EQ(refused.size(), 8u + 47u);
  for (const std::string& key : refused) {
    EXPECT_EQ(acl.check_command(key, "main", kPage), "Command " + key + " not allowed by ACL");
  }
}

TEST(Capability, KeepsTheGrantEntriesScopesAndCatalogue) {
  const PermissionAuthority acl = authority("http://127.0.0.1:54321");
  const auto& grants = acl.granted_commands();
  // A key can hold more than one entry, and thirteen of them hold exactly two. Code that looks up
  // a command must therefore consider the whole list.
  int doubled = 0;
  for (const auto& [key, entries] : grants) {
    for (const CommandGrant& g : entries) {
      EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(g.webviews.empty());
      // The entries apply to the app's own pages; together with the window label this gives the
      // two conditions checked by the first test.
      EXPECT_TRUE(g.local_origin);
    }
    if (entries.size() == 2) ++doubled;
  }
  EXPECT_EQ(doubled, 13);
  const auto& fetch = grants.at("plugin:http|fetch");
  ASSERT_EQ(fetch.size(), 2u);
  EXPECT_EQ(fetch[0].scope, std::nullopt);
  // The scoped entry follows the plain one. Its number links the command to a set of scope
  // entries, so numbers must stay in step with the table.
  EXPECT_EQ(fetch[1].scope, 1);
  // execute and spawn each have their own scope number, although both start programs.
  EXPECT_EQ(grants.at("plugin:shell|execute")[0].scope, 2);
  EXPECT_EQ(grants.at("plugin:shell|spawn")[0].scope, 3);
  // No deny entry exists, so a command is refused here only because nothing grants it.
  EXPECT_TRUE(acl.denied_commands().empty());
  EXPECT_EQ(acl.fs_scope().size(), 20u);

  std::vector<std::string> plugins;
  for (const PluginManifest& m : acl.catalogue()) {
    plugins.push_back(m.plugin);
    EXPECT_EQ(m.default_set.identifier, "default");
  }
  // A fixed order is part of the expectation. Names in the catalogue have a "core:" prefix where
  // the command keys have none: "core:window" here, "plugin:window|show" there.
  EXPECT_EQ(plugins, (std::vector<std::string>{"core",
                                               "core:app",
                                               "core:event",
                                               "core:image",
                                               "core:menu",
                                               "core:path",
                                               "core:resources",
                                               "core:tray",
                                               "core:webview",
                                               "core:window",
                                               "deep-link",
                                               "fs",
                                               "global-shortcut",
                                               "http",
                                               "process",
                                               "sentry",
                                               "shell",
                                               "sql",
                                               "updater",
                                               "webdriver-automation"}));
}

// Uses a path that need not exist on the machine, since the checks are expected to decide from the
// folders passed in. The name selects a fixed program; a relative path, another case or an added
// ".exe" selects nothing.
TEST(Capability, ShellScopeNamesTheTwoToolsBelowTheLocalDataFolder) {
  const PermissionAuthority acl = authority("http://127.0.0.1:54321");
  platform::AppPaths paths;
  paths.app_local_data = "/home/u/.local/share/com.hymnarion.app";
  auto yt = acl.shell_program("yt-dlp", paths);
  ASSERT_TRUE(yt);
  EXPECT_EQ(yt->command, paths.app_local_data / "bin/yt-dlp");
  EXPECT_TRUE(yt->any_args);
  EXPECT_EQ(acl.shell_program("ffmpeg", paths)->command, paths.app_local_data / "bin/ffmpeg");
  for (const char* name : {"sh", "ffmpeg.exe", "../bin/ffmpeg", "", "FFMPEG"}) {
    EXPECT_EQ(acl.shell_program(name, paths), std::nullopt) << name;
  }
  // What the shell scope runs, the page's file-system calls may read but never write.
  const auto tool = paths.app_local_data / "bin/yt-dlp";
  // Reading and writing are separate checks with different answers for the same file. The audio
  // folder beside bin stays writable, so the refusal concerns bin and not the whole data folder.
  EXPECT_EQ(acl.check_fs_path(tool, paths), std::nullopt);
  EXPECT_EQ(acl.check_fs_write(tool, paths), "forbidden path: " + tool.string());
  EXPECT_EQ(acl.check_fs_write(paths.app_local_data / "audio/a.mp3", paths), std::nullopt);
}

// The folders as the program resolves them, for the argument checks of the two tools.
platform::AppPaths tool_paths() {
  // Home and download are set as well because the ffmpeg checks need them: an export goes to the
  // download folder, and a file directly in the home folder must be refused.
  platform::AppPaths paths;
  paths.app_local_data = "/home/u/.local/share/com.hymnarion.app";
  paths.app_data = paths.app_local_data;
  paths.app_config = "/home/u/.config/com.hymnarion.app";
  paths.app_cache = "/home/u/.cache/com.hymnarion.app";
  paths.app_log = "/home/u/.local/state/com.hymnarion.app/logs";
  paths.home = "/home/u";
  paths.download = "/home/u/Downloads";
  return paths;
}

// refused_argument() returns the first argument that it does not accept, or nullopt when the whole
// list passes. any_args does not switch this check off: the options are still held to the
// pipeline's own.
TEST(Capability, YtDlpTakesTheMediaPipelinesOptionsAndNoneThatRunAProgram) {
  const PermissionAuthority acl = authority("http://127.0.0.1:54321");
  const platform::AppPaths paths = tool_paths();
  const auto yt = acl.shell_program("yt-dlp", paths);
  ASSERT_TRUE(yt);
  const std::string audio = (paths.app_local_data / "audio").string();
  // The download, the metadata lookup, the search and the preview address.
  const std::vector<std::vector<std::string>> admitted = {
      {"--no-playlist", "-f", "bestaudio[ext=m4a]/bestaudio", "--newline", "--socket-timeout", "10", "-o",
       audio + "/0b9e4f0e-6a43-4c4b-9a53-9d5c1f7e2a10.%(ext)s", "--", "https://www.example.com/watch?v=abc"},
      {"--no-playlist", "--no-download", "--print", "%(title)s|||%(uploader)s|||%(duration)s", "https://youtu.be/abc"},
      {"--flat-playlist", "--dump-json", "--socket-timeout", "10", "ytsearch5:hino"},
      {"-f", "140/bestaudio[ext=m4a]/bestaudio[acodec=aac]/bestaudio", "--get-url", "https://youtu.be/abc"},
  };
  // The options and their values are judged together with their position: "-o" takes a template in
  // the audio folder, and the address or search term comes last, with or without "--" before it.
  for (const auto& args : admitted) EXPECT_EQ(acl.refused_argument(*yt, args, paths), std::nullopt) << args[0];
  for (const char* option :
       {"--exec", "--exec-before-download", "--netrc-cmd", "--downloader", "--external-downloader", "--ffmpeg-location",
        "--config-locations", "--plugin-dirs", "--use-postprocessor", "--no-ignore-config", "-P", "--paths"}) {
    // The option's name is returned, not the value "x", so these are refused before their value
    // matters. Each one would let the caller name a program, a plugin, a configuration source or
    // an output folder.
    EXPECT_EQ(acl.refused_argument(*yt, {option, "x"}, paths), option);
  }
  // The output template names a file of the audio folder and nothing else.
  for (const std::string& template_ :
       std::vector<std::string>{"/home/u/outside/x.%(ext)s", audio + "/../x.%(ext)s", audio, audio + "/",
                                audio + "/sub/x.%(ext)s", "x.%(ext)s", "%(title)s.%(ext)s", "~/x.%(ext)s",
                                audio + "/../bin/yt-dlp", "thumbnail:" + audio + "/x", audio + "x.%(ext)s"}) {
    // Here "-o" itself is accepted and its value comes back. The template must be a file directly
    // in the audio folder: the folder alone has no file name, "/sub/x" is one level too deep, and
    // audio + "x.%(ext)s" without a slash gives a sibling named "audiox". The "thumbnail:" form is
    // refused although the path after it would fit.
    EXPECT_EQ(acl.refused_argument(*yt, {"-o", template_, "--", "https://youtu.be/abc"}, paths), template_);
  }
  // The output's other spellings, and the folder options, are refused whatever they name:
  // only "-o" is checked, and the host's "-P" alone says where the rest goes.
  struct Case {
    std::vector<std::string> args;
    std::string refused;
  };
  const std::vector<Case> spellings = {
      {{"--output", "/home/u/outside/x.%(ext)s"}, "--output"},
      {{"--output", audio + "/x.%(ext)s"}, "--output"},
      {{"--output=/home/u/outside/x.%(ext)s"}, "--output=/home/u/outside/x.%(ext)s"},
      {{"--out", "/home/u/outside/x.%(ext)s"}, "--out"},  // an abbreviation yt-dlp would take
      {{"-o=" + audio + "/x.%(ext)s"}, "-o=" + audio + "/x.%(ext)s"},
      {{"-o/home/u/outside/x.%(ext)s"}, "-o/home/u/outside/x.%(ext)s"},
      {{"-P", "/home/u/outside"}, "-P"},
      {{"-P", audio}, "-P"},
      {{"-P/home/u/outside"}, "-P/home/u/outside"},
      {{"-Phome:/home/u/outside"}, "-Phome:/home/u/outside"},
      {{"--paths", "temp:/home/u/outside"}, "--paths"},
      {{"--paths=/home/u/outside"}, "--paths=/home/u/outside"},
      {{"-o", audio + "/x.%(ext)s", "-P", "/home/u/outside", "--", "https://youtu.be/abc"}, "-P"},
  };
  for (const Case& c : spellings) {
    // The replacement text turns an unexpected admission into a readable mismatch instead of an
    // empty optional. In the last case the "-o" value is valid and "-P" is still caught, so
    // checking goes on after an accepted option. Joined forms come back whole, as in
    // "-P/home/u/outside".
    EXPECT_EQ(acl.refused_argument(*yt, c.args, paths).value_or("(admitted)"), c.refused) << c.args[0];
  }
  // A download with no "-o" passes, and lands in the audio folder under yt-dlp's own file name:
  // the host's "-P" comes before the page's arguments. yt-dlp reads no configuration file: the
  // host's "--ignore-config" comes first.
  EXPECT_EQ(
      acl.refused_argument(*yt, {"--no-playlist", "-f", "bestaudio", "--newline", "--", "https://youtu.be/abc"}, paths),
      std::nullopt);
  // The order is part of the contract: "-P" must be followed directly by its folder. The host may
  // pass this option although the same one is refused in the page's arguments, so the two lists
  // must not be merged before the check.
  EXPECT_EQ(yt->leading_args, (std::vector<std::string>{"--ignore-config", "-P", audio}));
}

TEST(Capability, TheToolsWorkInAFolderThatNeitherThePageNorAnOutputReaches) {
  const PermissionAuthority acl = authority("http://127.0.0.1:54321");
  const platform::AppPaths paths = tool_paths();
  // Lies inside bin, so the rule that keeps the page from writing to the tools covers this folder
  // too.
  const fs::path work = paths.app_local_data / "bin/work";
  for (const char* name : {"yt-dlp", "ffmpeg"}) {
    const auto program = acl.shell_program(name, paths);
    ASSERT_TRUE(program);
    // Both tools share one working folder. A relative name that a tool resolves itself therefore
    // ends up here rather than in the folder of the calling process.
    EXPECT_EQ(program->working_folder, work) << name;
  }
  // Not the tools' own folder, where a file under yt-dlp's default name would sit beside them,
  // and one where the page can put no configuration file.
  EXPECT_EQ(acl.check_fs_write(work / "yt-dlp.conf", paths), "forbidden path: " + (work / "yt-dlp.conf").string());
  // The folder itself is refused as well as a file in it, so the page cannot create or replace it
  // either.
  EXPECT_EQ(acl.check_fs_write(work, paths), "forbidden path: " + work.string());
}

// ffmpeg gets a stricter check than an option list: inputs must lie in the audio folder, option
// values must be the pipeline's, and the one output comes last.
TEST(Capability, FfmpegRunsOnlyInTheMediaPipelinesThreeShapes) {
  const PermissionAuthority acl = authority("http://127.0.0.1:54321");
  const platform::AppPaths paths = tool_paths();
  const auto ffmpeg = acl.shell_program("ffmpeg", paths);
  ASSERT_TRUE(ffmpeg);
  // The names differ only in meaning to the test: song is the ordinary input, page_file stands for
  // bytes that the page wrote, and tool is a file that must not be overwritten. The first two are
  // equally acceptable as inputs.
  const std::string song = (paths.app_local_data / "audio/0b9e4f0e.m4a").string();
  const std::string page_file = (paths.app_local_data / "audio/evil.bin").string();
  const std::string tool = (paths.app_local_data / "bin/yt-dlp").string();
  // The duration probe, the MP3 export (a name with a number too) and the Opus copy.
  const std::vector<std::vector<std::string>> admitted = {
      {"-hide_banner", "-i", song, "-vn", "-f", "null", "-"},
      {"-i", song, "-codec:a", "libmp3lame", "-qscale:a", "2", "-n", "/home/u/Downloads/Hino 1.mp3"},
      {"-i", song, "-codec:a", "libmp3lame", "-qscale:a", "2", "-n", "/home/u/Downloads/Hino 1 (2).mp3"},
      {"-i", song, "-c:a", "libopus", "-b:a", "160k", "-vbr", "on", "-application", "audio", "-y", song + ".opus"},
  };
  // The last argument is the output, or "-" for the probe that discards its result, so it tells
  // the cases apart in a failure report. "Hino 1 (2).mp3" shows that spaces and brackets in an
  // export name are accepted.
  for (const auto& args : admitted) EXPECT_EQ(acl.refused_argument(*ffmpeg, args, paths), std::nullopt) << args.back();

  struct Case {
    std::vector<std::string> args;
    // The argument expected back. In the final case it is the message "no output file", since
    // there is no single argument to blame when the list ends without an output.
    std::string refused;
  };
  // The expected value is the first offender, not the most serious one: in the first case "data"
  // after "-f" comes back, before the tool's path is reached. In the second the input is
  // acceptable, so the output is named. Paths are compared once their dot segments are worked out,
  // and a prefix such as "file:" is refused even before a path that would be accepted without it.
  const std::vector<Case> refused = {
      // Page bytes over the tool that the shell runs next.
      {{"-f", "data", "-i", page_file, "-map", "0", "-c", "copy", "-f", "data", tool}, "data"},
      {{"-i", page_file, "-c:a", "libopus", "-y", tool}, tool},
      {{"-i", page_file, "-y", paths.app_local_data.string() + "/audio/../bin/yt-dlp"},
       paths.app_local_data.string() + "/audio/../bin/yt-dlp"},
      // A private file read into the data folder, where the page reads it.
      {{"-i", "/home/u/.ssh/id_rsa", "-y", song + ".opus"}, "/home/u/.ssh/id_rsa"},
      {{"-i", "~/.ssh/id_rsa", "-y", song + ".opus"}, "~/.ssh/id_rsa"},
      // Page bytes into a dotfile of the home folder.
      {{"-i", page_file, "-y", "/home/u/.bashrc"}, "/home/u/.bashrc"},
      {{"-i", page_file, "-y", "/home/u/Downloads/.bashrc"}, "/home/u/Downloads/.bashrc"},
      // Protocols and formats that reach other files or programs.
      {{"-i", "concat:" + song + "|/home/u/.ssh/id_rsa", "-y", song + ".opus"},
       "concat:" + song + "|/home/u/.ssh/id_rsa"},
      {{"-i", "file:/home/u/.ssh/id_rsa", "-y", song + ".opus"}, "file:/home/u/.ssh/id_rsa"},
      {{"-i", "subfile,,start,0,end,0,,:/home/u/.ssh/id_rsa", "-y", song + ".opus"},
       "subfile,,start,0,end,0,,:/home/u/.ssh/id_rsa"},
      {{"-i", "pipe:0", "-y", song + ".opus"}, "pipe:0"},
      {{"-i", "http://127.0.0.1:1/x", "-y", song + ".opus"}, "http://127.0.0.1:1/x"},
      {{"-f", "lavfi", "-i", "movie=/home/u/.ssh/id_rsa", "-y", song + ".opus"}, "lavfi"},
      {{"-i", song, "-f", "null", "pipe:1"}, "pipe:1"},
      {{"-i", song, "-y", "file:" + song + ".opus"}, "file:" + song + ".opus"},
      {{"-i", song, "-vn", "-"}, "-"},  // standard output only after "-f null"
      // Options outside the three shapes, and arguments the shapes do not have.
      {{"-i", song, "-filter_complex", "amovie=/home/u/.ssh/id_rsa", "-y", song + ".opus"}, "-filter_complex"},
      {{"-i", song, "-codec:a", "copy", "-y", song + ".opus"}, "copy"},
      {{"-i", song, "-y", song + ".opus", "-i", song}, song + ".opus"},  // the output is the last argument
      {{"-i", song, "-hide_banner"}, "no output file"},
  };
  for (const Case& c : refused) {
    // An accepted list would give "(admitted)", which matches none of the expected texts.
    EXPECT_EQ(acl.refused_argument(*ffmpeg, c.args, paths).value_or("(admitted)"), c.refused) << c.args.back();
  }
  // The NUL is added as a one-character string because a literal would stop there. Read as a C
  // string, the argument is just the song's path; the full text goes on towards the tool. The
  // check has to see all of it and refuse it.
  const std::string with_nul = song + std::string(1, '\0') + "/../../../bin/yt-dlp";
  EXPECT_EQ(acl.refused_argument(*ffmpeg, {"-i", song, "-y", with_nul}, paths), with_nul);
}

TEST(Capability, HttpScopeAdmitsTheTwelvePatternsInOrder) {
  const PermissionAuthority acl = authority("http://127.0.0.1:54321");
  const auto& scope = acl.http_scope();
  // Twelve is also the size for other deployments below, so positions in this list can be relied
  // on.
  ASSERT_EQ(scope.size(), 12u);
  // The backend's pattern keeps the port, which is why port 54322 is refused further down.
  EXPECT_EQ(scope[0], "http://127.0.0.1:54321/**");
  EXPECT_EQ(scope[6], "https://www.youtube.com/**");

  const std::vector<std::string> admitted = {
      "http://127.0.0.1:54321/rest/v1/songs?select=*",
      "http://127.0.0.1:54321",
      "https://www.youtube.com/results?search_query=x",
      "https://WWW.YouTube.com/watch?v=1",
      "https://www.youtube.com:443/",
      "https://youtube.com/oembed",
      "https://i.ytimg.com/vi/x/hq.jpg",
      "https://rr1---sn-abc.googlevideo.com/videoplayback",
      "https://github.com/yt-dlp/releases",
      "https://objects.githubusercontent.com/x",
      "https://www.googleapis.com/upload/drive/v3/files",
      "https://accounts.google.com/o/oauth2",
      "https://oauth2.googleapis.com/token",
  };
  // The mixed-case host and the explicit port 443 show that addresses are normalised before
  // matching. The first address has a query with an asterisk, which has no special meaning outside
  // a pattern.
  for (const auto& u : admitted) EXPECT_EQ(acl.check_http_url(u), std::nullopt) << u;

  const std::vector<std::string> refused = {
      "http://www.youtube.com/",
      "https://evil.example.com/",
      "https://youtube.com.evil.com/",
      "https://www.youtube.com@evil.com/",
      "https://evilyoutube.com/",
      "https://googlevideo.com/x",
      "http://127.0.0.1:54322/",
      "https://127.0.0.1:54321/",
      "http://localhost:54321/",
      "ftp://github.com/",
      "https://github.com:8443/",
      "https://www.youtube.com /",
      "not a url",
      "https:///path",
      "file:///etc/passwd",
  };
  // Each address misses in one respect: http for an https pattern, another port, a longer host
  // that only contains a listed name, or no host at all. The bare googlevideo.com is refused
  // because its pattern requires a subdomain, and text that does not parse as an address is
  // refused rather than passed on.
  for (const auto& u : refused) {
    EXPECT_EQ(acl.check_http_url(u), "url not allowed on the configured scope: " + u) << u;
  }
}

// The third argument replaces the default upload host instead of being added to it, so the list
// keeps its length and the default host is no longer admitted.
TEST(Capability, HttpScopeAdmitsTheConfiguredUploadHostInPlaceOfTheBuiltInOne) {
  const PermissionAuthority other(capability_table("http://127.0.0.1:54321", "", "uploads.storage.example"));
  ASSERT_EQ(other.http_scope().size(), 12u);
  const std::string upload = "https://uploads.storage.example/upload/drive/v3/files?uploadType=resumable&upload_id=x";
  EXPECT_EQ(other.check_http_url(upload), std::nullopt);
  for (const std::string& refused :
       {std::string("https://www.googleapis.com/upload/drive/v3/files"),
        std::string("http://uploads.storage.example/x"), std::string("https://evil.uploads.storage.example/x")}) {
    // The configured host is matched exactly and over https only: neither plain http nor a name
    // below the host is covered.
    EXPECT_EQ(other.check_http_url(refused), "url not allowed on the configured scope: " + refused);
  }
  // A setting that is no plain host name admits nothing of its own.
  for (const char* setting : {"", "*", "*.example.org", "a.example/x", "evil.example:1@a", "Upper.Example"}) {
    // Taken literally, a value such as "*" would widen the scope to many hosts. Wildcards, paths,
    // ports with user information, capital letters and the empty value all count as no plain host
    // name.
    const PermissionAuthority bad(capability_table("http://127.0.0.1:54321", "", setting));
    ASSERT_EQ(bad.http_scope().size(), 12u) << setting;
    // The slot is filled with the backend's own pattern, which is admitted anyway. That adds no
    // host and keeps the later positions where they are.
    EXPECT_EQ(bad.http_scope()[9], "http://127.0.0.1:54321/**") << setting;
    // An unusable setting does not bring the default host back.
    EXPECT_NE(bad.check_http_url("https://www.googleapis.com/upload"), std::nullopt) << setting;
  }
}

TEST(Capability, HttpScopeTakesTheBackendHostsFromTheConfiguredAddress) {
  const PermissionAuthority hosted = authority("https://abcd.backend-vendor.co");
  // The first label of the configured host is replaced by an asterisk, so hosts beside it under
  // the same domain are admitted; the exact host follows as its own entry.
  EXPECT_EQ(hosted.http_scope()[1], "https://*.backend-vendor.co/**");
  EXPECT_EQ(hosted.http_scope()[2], "https://abcd.backend-vendor.co/**");
  EXPECT_EQ(hosted.check_http_url("https://abcd.backend-vendor.co/rest/v1/x"), std::nullopt);
  EXPECT_EQ(hosted.check_http_url("https://other.backend-vendor.co/"), std::nullopt);
  // A hosted backend does not remove the local address from the scope.
  EXPECT_EQ(hosted.check_http_url("http://127.0.0.1:54321/x"), std::nullopt);
  EXPECT_NE(hosted.check_http_url("http://abcd.backend-vendor.co/"), std::nullopt);
  // Without a second domain in the table, the same first label under another ending is simply a
  // different host.
  EXPECT_NE(hosted.check_http_url("https://abcd.backend-vendor.in/"), std::nullopt);

  // A deployment that names the vendor's second domain reaches its subdomains over https.
  const PermissionAuthority second(
      capability_table("https://abcd.backend-vendor.co", "backend-vendor.in", kStorageHost));
  ASSERT_EQ(second.http_scope().size(), 12u);
  // With a second domain, position 2 holds its wildcard, where the single-domain table has the
  // exact backend host. That host remains reachable, since the wildcard at position 1 already
  // covers it, and the total stays at twelve.
  EXPECT_EQ(second.http_scope()[2], "https://*.backend-vendor.in/**");
  EXPECT_EQ(second.check_http_url("https://abcd.backend-vendor.in/functions/v1/x"), std::nullopt);
  EXPECT_EQ(second.check_http_url("https://abcd.backend-vendor.co/rest/v1/x"), std::nullopt);
  EXPECT_NE(second.check_http_url("http://abcd.backend-vendor.in/"), std::nullopt);
  // The domain must stand at the end of the host name; here it is only the beginning of a longer
  // one.
  EXPECT_NE(second.check_http_url("https://backend-vendor.in.evil.test/"), std::nullopt);
}

}  // namespace
}  // namespace hym::config
