// No child of the shell plugin outlives the program: not when the program is killed, and not
// the programs a child started when the program exits. The test program is the subreaper of
// what it starts, so an orphan comes back to it and its end can be waited for.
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
#include <thread>

#include "platform/plugins/shell/child_process.h"
#include "testing/orphan_end.h"
#include "testing/temporary_folder.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;
using hym::testing::TemporaryFolder;
using hym::testing::wait_for_end;

constexpr const char* kRoleVariable = "HYM_CHILD_END_FOLDER";

// Writes the program that the child runs.
fs::path write_script(const fs::path& folder, const std::string& body) {
  fs::path script = folder / "program";
  std::ofstream(script) << "#!/bin/sh\n" << body;
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// The number written into the file, once it is there (the script moves it into place whole).
pid_t wait_for_pid_file(const fs::path& file) {
  for (int i = 0; i < 6000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// The program's part, run in a copy of this test program that the test below kills.
TEST(ChildEnd, ProgramRole) {
  const char* folder = std::getenv(kRoleVariable);
  if (!folder) GTEST_SKIP() << "runs only inside the test below";
  SpawnSpec spec;
  spec.program = fs::path(folder) / "program";
  spawn_child(spec, {[](OutputStream, const std::string&) {}, [](ExitStatus) {}});
  for (;;) ::pause();
}

TEST(ChildEnd, AChildEndsWhenTheProgramIsKilled) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TemporaryFolder folder;
  const fs::path pid_file = folder.path() / "child.pid";
  write_script(folder.path(), "echo $$ > '" + pid_file.string() + ".new' && mv '" + pid_file.string() + ".new' '" +
                                  pid_file.string() + "'\nexec sleep 600\n");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ChildEnd.ProgramRole";
  std::string role = std::string(kRoleVariable) + "=" + folder.path().string();
  char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
  char* envp[] = {role.data(), nullptr};
  const pid_t program = ::fork();
  if (program == 0) {
    ::execve(self.c_str(), argv, envp);
    ::_exit(127);
  }
  ASSERT_GT(program, 0);
  const pid_t child = wait_for_pid_file(pid_file);
  ASSERT_GT(child, 0) << "the program's child never started";

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, nullptr, 0), program);
  EXPECT_EQ(wait_for_end(child), SIGKILL) << "the child outlived the killed program";
}

TEST(ChildEnd, TheProgramsExitEndsWhatItsChildrenStarted) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TemporaryFolder folder;
  const fs::path pid_file = folder.path() / "grandchild.pid";
  SpawnSpec spec;
  spec.program = write_script(folder.path(), hym::testing::orphan_starting_script(pid_file));
  spawn_child(spec, {[](OutputStream, const std::string&) {}, [](ExitStatus) {}});
  const pid_t grandchild = wait_for_pid_file(pid_file);
  ASSERT_GT(grandchild, 0);

  end_all_children();
  EXPECT_EQ(wait_for_end(grandchild), SIGKILL) << "the child's own program outlived the exit";
}

}  // namespace
}  // namespace hym::platform
