// The GIO module that orders the socket address types: written into a private folder of its
// own and named first to GIO; a new process loads it at its first GIO lookup and then finds
// the types registered; the folders of ended runs go, and nothing else does.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/webview/gio_type_order.h"
#include "testing/temporary_folder.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;
using hym::testing::TemporaryFolder;

constexpr const char* kRoleVariable = "HYM_GIO_ORDER_ROLE";

// Keeps the variable as it was around a test that changes it.
class GioTypeOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("GIO_EXTRA_MODULES")) saved_ = v;
  }
  void TearDown() override {
    if (saved_)
      ::setenv("GIO_EXTRA_MODULES", saved_->c_str(), 1);
    else
      ::unsetenv("GIO_EXTRA_MODULES");
  }
  std::optional<std::string> saved_;
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new process's part: exits 0 when the socket address type exists after its first GIO
// lookup, 1 when it does not, 3 when it existed before.
TEST(GioTypeOrderProcess, Role) {
  if (!std::getenv(kRoleVariable)) GTEST_SKIP() << "runs only inside the test below";
  const bool before = g_type_from_name("GInetSocketAddress") != 0;
  g_vfs_get_default();  // the first lookup of an extension point loads the modules
  const bool after = g_type_from_name("GInetSocketAddress") != 0;
  std::_Exit(before ? 3 : after ? 0 : 1);
}

// Runs the role in a new copy of this program, with only the given extra modules folder.
int run_role(const fs::path& no_modules, const std::string& extra_modules) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=GioTypeOrderProcess.Role";
  std::string role = std::string(kRoleVariable) + "=1";
  std::string system = "GIO_MODULE_DIR=" + no_modules.string();  // none of the system's modules
  std::string extra = "GIO_EXTRA_MODULES=" + extra_modules;
  char* argv[] = {self.data(), filter.data(), nullptr};
  char* envp[] = {role.data(), system.data(), extra.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(self.c_str(), argv, envp);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(GioTypeOrder, ANewProcessFindsTheTypesRegisteredAtItsFirstGioLookup) {
  TemporaryFolder parent;
  TemporaryFolder empty;
  const std::optional<fs::path> folder = install_gio_type_order(parent.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(run_role(empty.path(), folder->string()), 0) << "the module did not register the types";
  // Without the module the same lookup leaves them out: the check above means something.
  EXPECT_EQ(run_role(empty.path(), empty.path().string()), 1);
}

TEST_F(GioTypeOrder, TheModuleLiesInAPrivateFolderNamedFirstToGio) {
  TemporaryFolder parent;
  ::setenv("GIO_EXTRA_MODULES", "/opt/other/modules", 1);
  const std::optional<fs::path> folder = install_gio_type_order(parent.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->parent_path(), parent.path());
  struct stat st {};
  ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const fs::path file = *folder / "libhymnarion-gio-types.so";
  EXPECT_EQ(read_file(file), std::string(gio_types_module_bytes()));
  EXPECT_FALSE(gio_types_module_bytes().empty());
  EXPECT_EQ(std::string(std::getenv("GIO_EXTRA_MODULES")), folder->string() + ":/opt/other/modules");
}

TEST_F(GioTypeOrder, OnlyTheFoldersOfEndedRunsAreRemoved) {
  TemporaryFolder parent;
  TemporaryFolder outside;
  std::ofstream(outside.path() / "kept") << "x";
  // A process id that has surely ended: a child that exited and was reaped.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string dead = "hymnarion-gio-" + std::to_string(ended);
  const std::string live = "hymnarion-gio-" + std::to_string(::getppid());
  for (const std::string& name :
       {dead + "-aaaaaa", live + "-bbbbbb", std::string("hymnarion-gio-x-cccccc"), std::string("other")}) {
    fs::create_directory(parent.path() / name);
  }
  fs::create_directory_symlink(outside.path(), parent.path() / (dead + "-link"));

  ASSERT_TRUE(install_gio_type_order(parent.path()));
  EXPECT_FALSE(fs::exists(parent.path() / (dead + "-aaaaaa")));
  EXPECT_TRUE(fs::exists(parent.path() / (live + "-bbbbbb")));
  EXPECT_TRUE(fs::exists(parent.path() / "hymnarion-gio-x-cccccc"));
  EXPECT_TRUE(fs::exists(parent.path() / "other"));
  EXPECT_TRUE(fs::exists(outside.path() / "kept")) << "a link was followed";

  // A second install (a relaunch in the same process) replaces this process's own folder.
  const std::optional<fs::path> again = install_gio_type_order(parent.path());
  ASSERT_TRUE(again);
  const std::optional<fs::path> third = install_gio_type_order(parent.path());
  ASSERT_TRUE(third);
  EXPECT_FALSE(fs::exists(*again));
  EXPECT_TRUE(fs::exists(*third));
}

TEST_F(GioTypeOrder, AFolderThatCannotHoldItLeavesTheVariableAlone) {
  TemporaryFolder parent;
  ::unsetenv("GIO_EXTRA_MODULES");
  for (const fs::path& where : {parent.path() / "missing", parent.path() / "with:colon"}) {
    fs::create_directories(parent.path() / "with:colon");
    EXPECT_FALSE(install_gio_type_order(where)) << where;
    EXPECT_EQ(std::getenv("GIO_EXTRA_MODULES"), nullptr) << where;
  }
}

}  // namespace
}  // namespace hym::platform
