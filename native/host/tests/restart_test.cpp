// A restart (after an update) replaces the program with its file started again; like the end
// of the loop, it first ends what the shell plugin's children started, which would outlive the
// exec. The program here is a copy of this test program with the application's context, the
// shell and process plugins and the program's exit steps; its file, for the restart, is a
// script that leaves a mark. This test program is the subreaper of what the copy starts, so an
// orphan comes back to it and its end can be waited for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "config/assets.h"
#include "host/run.h"
#include "platform/host/host.h"
#include "platform/plugins/plugins.h"
#include "platform/plugins/shell/shell_plugin.h"
#include "testing/manual_backend.h"
#include "testing/orphan_end.h"
#include "testing/temporary_folder.h"

namespace hym::host {
namespace {

namespace fs = std::filesystem;
using hym::testing::TemporaryFolder;
using hym::testing::wait_for_end;

constexpr const char* kRoleVariable = "HYM_RESTART_FOLDER";
constexpr const char* kWayVariable = "HYM_RESTART_WAY";  // "restart", or "exit" at the loop's end
constexpr const char* kPage = "app://localhost/index.html";

void write_script(const fs::path& file, const std::string& body) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n" << body;
  fs::permissions(file, fs::perms::owner_all);
}

// Polls for a file that a script moves into place whole.
bool wait_for_file(const fs::path& file) {
  for (int i = 0; i < 6000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return fs::exists(file);
}

class RecordedReply : public platform::ScriptReply {
 public:
  void send(const std::string& answer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
  }
  std::optional<std::string> answer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answer_;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> answer_;
};

// The program's part, run in a copy of this test program: the page starts a download whose
// program starts one of its own, then asks for the restart, or the loop ends.
TEST(Restart, ProgramRole) {
  const char* folder_variable = std::getenv(kRoleVariable);
  if (!folder_variable) GTEST_SKIP() << "runs only inside the test below";
  const fs::path folder = folder_variable;
  platform::AppContext context = config::build_app_context(platform::EmbeddedAssets(&config::generated_assets()));
  platform::HostBuilder builder;
  builder.plugins = {platform::make_shell_plugin(platform::shell_options(platform::Json::object())),
                     platform::make_process_plugin()};
  builder.exit_steps = program_exit_steps();
  auto backend = std::make_unique<testing::ManualBackend>();
  testing::ManualBackend& loop = *backend;
  auto app = std::make_shared<platform::Host>(std::move(context), std::move(builder), platform::HostOptions{},
                                              std::move(backend));
  app->start();

  const fs::path pid_file = folder / "grandchild.pid";
  write_script(app->paths().app_local_data / "bin" / "yt-dlp", hym::testing::orphan_starting_script(pid_file));
  auto spawned = std::make_shared<RecordedReply>();
  app->receive_message(R"({"cmd":"plugin:shell|spawn","args":{"program":"yt-dlp",)"
                       R"("args":["--newline","--","https://youtu.be/abc"],"onEvent":"__CHANNEL__:1"}})",
                       kPage, spawned);
  loop.pump([&] { return spawned->answer().has_value(); });
  ASSERT_EQ(spawned->answer()->rfind(R"({"ok":true,)", 0), 0u) << *spawned->answer();
  ASSERT_TRUE(wait_for_file(pid_file)) << "the download's own program never started";

  if (std::string(std::getenv(kWayVariable)) == "exit") {
    app->run();
    return;
  }
  app->receive_message(R"({"cmd":"plugin:process|restart","args":{}})", kPage, std::make_shared<RecordedReply>());
  loop.pump([] { return false; });  // until the restart replaces this process
}

// Runs the program's copy to its end, the given way; answers how it ended, and the process id
// of what its child started.
struct Ended {
  int status = -1;
  bool restarted = false;  // the program's file was started again
  pid_t grandchild = 0;
};
Ended run_program(const std::string& way) {
  TemporaryFolder folder;
  const fs::path mark = folder.path() / "restarted";
  const fs::path program_file = folder.path() / "new-program";
  write_script(program_file, ": > '" + mark.string() + "'\n");
  const fs::path home = folder.path() / "home";
  std::vector<std::string> env = {
      std::string(kRoleVariable) + "=" + folder.path().string(),
      std::string(kWayVariable) + "=" + way,
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_STATE_HOME=" + (home / "state").string(),
      // The file a restart starts: the program's own, as an AppImage names it.
      "APPIMAGE=" + program_file.string(),
  };
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=Restart.ProgramRole";
  char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
  Ended ended;
  const pid_t program = ::fork();
  if (program == 0) {
    ::execve(self.c_str(), argv, envp.data());
    ::_exit(127);
  }
  if (program < 0 || ::waitpid(program, &ended.status, 0) != program) return ended;
  ended.restarted = fs::exists(mark);
  std::ifstream(folder.path() / "grandchild.pid") >> ended.grandchild;
  return ended;
}

TEST(Restart, WhatTheShellPluginsChildrenStartedEndsWhenTheProgramRestartsOrItsLoopEnds) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const struct {
    std::string way;
    bool restarted;
  } cases[] = {{"restart", true}, {"exit", false}};
  for (const auto& c : cases) {
    const Ended ended = run_program(c.way);
    ASSERT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << c.way << ": status " << ended.status;
    EXPECT_EQ(ended.restarted, c.restarted) << c.way;
    ASSERT_GT(ended.grandchild, 0) << c.way;
    EXPECT_EQ(wait_for_end(ended.grandchild), SIGKILL) << c.way << ": the download's own program outlived the program";
  }
}

}  // namespace
}  // namespace hym::host
