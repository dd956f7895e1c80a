// The folder scope: patterns of the application's folders, paths compared as written, with
// their links followed and with percent escapes decoded.
#include "platform/capability/path_scope.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <fstream>

namespace hym::platform {
namespace {

namespace fs = std::filesystem;

// Folders in a temporary tree, with a desktop beside them and links in and out.
class FolderScope : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "hym-scope-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    paths.app_config = root / "config/com.hymnarion.app";
    paths.app_data = root / "data/com.hymnarion.app";
    paths.app_local_data = paths.app_data;
    paths.app_cache = root / "cache/com.hymnarion.app";
    paths.app_log = root / "state/com.hymnarion.app/logs";
    paths.desktop = root / "home/Desktop";
    for (auto* p : {&paths.app_config, &paths.app_data, &paths.app_cache, &paths.app_log, &paths.desktop}) {
      fs::create_directories(*p);
    }
    fs::create_directories(paths.app_local_data / "audio");
    std::ofstream(paths.desktop / "notes.txt") << "private";
    fs::create_symlink(paths.desktop, paths.app_local_data / "desk");
    fs::create_symlink(paths.desktop / "new-file", paths.app_local_data / "dangling");
    fs::create_symlink(paths.app_local_data / "audio", paths.app_cache / "audio-link");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  AppPaths paths;
  // The ten folder patterns the file-system plugin is usually given, and the data folders.
  PathScope fs_scope{{"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**",
                      "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}};
  PathScope asset_scope{{"$APPDATA/**", "$APPLOCALDATA/**"}};
};

TEST_F(FolderScope, AdmitsPathsInTheFoldersAsWrittenAndWithLinksFollowed) {
  const std::string local = paths.app_local_data.string();
  const std::vector<std::string> admitted = {
      paths.app_config.string(),
      paths.app_config.string() + "/hymnarion.db",
      paths.app_data.string(),
      paths.app_data.string() + "/",
      local + "/audio/0b7c.m4a",
      local + "/audio/new/deep/file.partial",
      paths.app_cache.string() + "/x",
      paths.app_log.string(),
      paths.app_log.string() + "/a.log",
      paths.app_cache.string() + "/audio-link/song.mp3",  // a link that stays inside
      local + "/audio/../audio/a.mp3",
      local + "/audio/song%20name.mp3",
      local + "/audio/missing/deeper/../../b.mp3",  // climbs back out of folders that do not exist
  };
  for (const auto& p : admitted) EXPECT_TRUE(fs_scope.admits(p, paths)) << p;

  const std::vector<std::string> refused = {
      (paths.desktop / "notes.txt").string(),
      local + "/../../home/Desktop/notes.txt",
      local + "/audio/../../../home/Desktop/notes.txt",
      local + "/desk/notes.txt",     // a link that points outside
      local + "/dangling",           // a dangling link whose target lies outside
      local + "/desk/../notes.txt",  // ".." after a link climbs from the link's target, outside
      local + "/%2e%2e/%2e%2e/home/Desktop/notes.txt",
      local + "/%2E%2E%2f%2E%2E%2fhome/Desktop/notes.txt",
      root.string() + "/data",  // the parent of a scope folder
      paths.app_config.string() + "-other/x",
      "relative/path",
      "",
      "/etc/passwd",
      "/",
      local + std::string("/a\0b", 4),
  };
  for (const auto& p : refused) {
    EXPECT_FALSE(fs_scope.admits(p, paths)) << p;
  }
}

TEST_F(FolderScope, APatternBelowAFolderLeavesOutTheFolderItself) {
  EXPECT_TRUE(asset_scope.admits(paths.app_local_data / "audio/a.m4a", paths));
  EXPECT_FALSE(asset_scope.admits(paths.app_local_data, paths));
  EXPECT_FALSE(asset_scope.admits(paths.app_config / "hymnarion.db", paths));
  EXPECT_FALSE(asset_scope.admits(paths.app_local_data / "desk/notes.txt", paths));
  EXPECT_FALSE(asset_scope.admits(paths.app_local_data / "../../home/Desktop/notes.txt", paths));
}

TEST_F(FolderScope, PathsLongerThanTheSystemTakesAreRefused) {
  // Inside the scope as written, but no system call would take them.
  std::string deep = paths.app_local_data.string();
  while (deep.size() < PATH_MAX + 10) deep += "/a/..";
  EXPECT_FALSE(fs_scope.admits(deep, paths));
  std::string within = paths.app_local_data.string() + "/audio/";
  within += std::string(PATH_MAX - 1 - within.size(), 'x');
  EXPECT_TRUE(fs_scope.admits(within, paths));
  EXPECT_FALSE(fs_scope.admits(within + "y", paths));
}

TEST_F(FolderScope, AWriteGuardKeepsWritesOutOfItsFolderAndFromAboveIt) {
  const fs::path local = paths.app_local_data;
  fs::create_directories(local / "bin");
  fs::create_symlink(local / "bin", local / "tools");
  WriteGuard guard({"$APPLOCALDATA/bin"});
  const std::vector<fs::path> reached = {
      local / "bin",
      local / "bin/",
      local / "bin/yt-dlp",
      local / "bin/new/deep",
      local / "tools/yt-dlp",  // a link into the folder
      local / "audio/../bin/ffmpeg",
      local / "%62in/yt-dlp",  // the escaped form names it too
      local,
      root / "data",  // folders above it
  };
  for (const auto& p : reached) EXPECT_TRUE(guard.reaches(p, paths)) << p;
  for (const auto& p : {local / "binaries", local / "audio/bin", local / "audio/a.mp3", paths.app_cache / "bin"}) {
    EXPECT_FALSE(guard.reaches(p, paths)) << p;
  }
}

}  // namespace
}  // namespace hym::platform
