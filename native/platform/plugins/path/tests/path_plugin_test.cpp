// The path plugin: base folders and POSIX path text.
#include <gtest/gtest.h>

#include "platform/plugins/testing/plugin_test_host.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

// Compares the answers with the paths of the test application itself, so no folder of the machine
// is written into the test.
TEST(PathPlugin, ResolvesTheApplicationsFolders) {
  auto app = std::make_shared<testing::TestApp>();
  auto plugin = make_path_plugin();
  const auto& p = app->paths();
  const std::vector<std::pair<std::string, std::filesystem::path>> cases = {
      {"AppLocalData", p.app_local_data},
      {"AppData", p.app_data},
      {"AppConfig", p.app_config},
      {"AppCache", p.app_cache},
      {"AppLog", p.app_log},
      {"Download", p.download},
      {"Home", p.home},
      {"Temp", p.temp},
      {"Desktop", p.desktop},
  };
  for (const auto& [name, folder] : cases) {
    // The streamed name tells which row failed, as all rows share this line.
    EXPECT_EQ(app->call_wait(*plugin, "resolve_directory", {{"directory", name}}).value, folder.string()) << name;
  }
  // A relative path given along with the folder is joined to it.
  EXPECT_EQ(
      app->call_wait(*plugin, "resolve_directory", {{"directory", "AppLocalData"}, {"path", "audio/x.m4a"}}).value,
      (p.app_local_data / "audio/x.m4a").string());
  // A failed call carries its error text in the same value field, so the message can be compared
  // like a result.
  EXPECT_EQ(app->call_wait(*plugin, "resolve_directory", {{"directory", "Nowhere"}}).value,
            "unknown base directory: Nowhere");
}

// Runs one table of commands through the plugin, so argument reading is covered along with the
// path functions.
TEST(PathPlugin, BuildsPathTextThePosixWay) {
  auto app = std::make_shared<testing::TestApp>();
  auto plugin = make_path_plugin();
  // The expected value is Json because is_absolute answers a boolean and the other commands answer
  // text; a row that must fail expects the error message.
  struct Case {
    const char* cmd;
    Json args;
    Json expected;
  };
  // Rows worth tracing: "/a/b/", "../c" and "./d/" join to "/a/b//../c/./d/", where ".." removes
  // "b" and the last slash stays, giving "/a/c/d/". In "../x/../../y" the second ".." cancels "x"
  // and the third has nothing to cancel, so "../../y" remains. The resolve row, unlike join, loses
  // its trailing slash.
  const std::vector<Case> cases = {
      {"join", {{"paths", {"/a/b", "audio", "x.m4a"}}}, "/a/b/audio/x.m4a"},
      {"join", {{"paths", {"/a/b/", "../c", "./d/"}}}, "/a/c/d/"},
      {"join", {{"paths", {"a", "", "b"}}}, "a/b"},
      {"join", {{"paths", Json::array()}}, "."},
      {"normalize", {{"path", "/a//b/../c/."}}, "/a/c"},
      {"normalize", {{"path", "../x/../../y"}}, "../../y"},
      {"normalize", {{"path", "/../x"}}, "/x"},
      {"resolve", {{"paths", {"/a", "b", "/c", "d/"}}}, "/c/d"},
      {"dirname", {{"path", "/a/b/c.mp3"}}, "/a/b"},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"dirname", {{"path", "file"}}, "."},
      {"dirname", {{"path", "/"}}, "/"},
      {"basename", {{"path", "/a/b/c.mp3"}}, "c.mp3"},
      {"basename", {{"path", "/a/b/c.mp3"}, {"ext", ".mp3"}}, "c"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"extname", {{"path", "/a/song.tar.gz"}}, "gz"},
      {"extname", {{"path", "/a/song.m4a"}}, "m4a"},
      {"extname", {{"path", "/a/.bashrc"}}, "Path does not have an extension"},
      {"extname", {{"path", "/a/noext"}}, "Path does not have an extension"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a/b"}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app->call_wait(*plugin, c.cmd, c.args).value, c.expected) << c.cmd << " " << c.args.dump();
  }
}

}  // namespace
}  // namespace hym::platform
