// Start-up and failure rules of the real program and its test builds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "testing/http_fixture.h"
#include "testing/test_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// POSIX asks a program to declare this variable itself, since no standard header is sure to. It
// holds the environment that the test process was started with.
extern char** environ;

namespace {

const fs::path kBuild = hym::testing::test_env("HYM_BINARY_DIR");

// After a kill at the time limit, code and signal keep their starting values of -1 and 0, so a
// test must look at exited before it reads anything into either.
struct Outcome {
  bool exited = false;  // ended by itself within the time limit
  int code = -1;        // exit code, when it exited
  int signal = 0;       // terminating signal, when it was killed by one
  std::string err;      // what it wrote on the error stream
  std::chrono::milliseconds took{0};
};

// Runs a program with extra environment; kills it after `limit` (then exited is false).
Outcome run(const fs::path& program, std::vector<std::string> args, const std::vector<std::string>& env_extra,
            std::chrono::milliseconds limit) {
  // The process id keeps test processes that run side by side apart. Within one process the name
  // repeats, so only one run may be under way at a time.
  fs::path err_file = fs::temp_directory_path() / ("hym-startup-" + std::to_string(::getpid()) + ".err");
  // A variable named again replaces the earlier one: with two entries of one name the
  // program would read the first, and the test would not set what it names.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    merged[entry.substr(0, entry.find('='))] = entry;
  }
  // Extra entries win over inherited ones, and later extras over earlier ones. With DISPLAY=:99
  // inherited and "DISPLAY=" given, the program sees the variable set but empty, not missing.
  for (const auto& e : env_extra) merged[e.substr(0, e.find('='))] = e;
  std::vector<std::string> env;
  for (auto& [name, entry] : merged) env.push_back(entry);
  // argv and envp hold bare pointers into program, args and env, so none of those strings may
  // change or move between here and the spawn.
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A file takes the error stream because a pipe that nobody reads while the program runs would
  // fill up and block it. Truncating drops what an earlier run may have left.
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()), 0) << program;
  posix_spawn_file_actions_destroy(&fa);
  Outcome out;
  int status = 0;
  // WNOHANG makes waitpid return at once while the program still runs, which leaves room to check
  // the clock. The end is looked for before the limit, so a program that has just finished counts
  // as exited even when time is up.
  while (true) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      out.exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() - start > limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  // The end is noticed only at the next poll, so this can read about 20 ms more than the program
  // really took.
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Both lines depend on exited, so that the SIGKILL sent above at the limit is not reported as
  // the program's own end.
  if (out.exited && WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (out.exited && WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  std::ifstream in(err_file);
  std::ostringstream ss;
  ss << in.rdbuf();
  out.err = ss.str();
  fs::remove(err_file);
  return out;
}

// A private home with its own XDG and temporary folders.
struct Home {
  // Shared by all homes of the process: the first folder ends in "-0", the next in "-1", so two
  // homes alive together never share files.
  static inline std::atomic<int> made{0};
  fs::path root = fs::temp_directory_path() / ("hym-home-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
  Home() { fs::create_directories(root / "tmp"); }
  ~Home() { fs::remove_all(root); }
  // Meant for run, which lays these over the inherited environment. TMPDIR points into the home,
  // which is why the tests below look for sockets and crash dumps under root / "tmp".
  std::vector<std::string> env() const {
    return {"HOME=" + root.string(), "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
            "TMPDIR=" + (root / "tmp").string()};
  }
};

// Counts line ends, so a last line without one is not counted: "a\nb" gives 1.
int lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

}  // namespace

TEST(Startup, MalformedCrashEndpointStopsStartUp) {
  Home home;
  // Passing no arguments and only the home's variables leaves the endpoint built into the test
  // program as the thing that stops it. The 20 s limit only bounds a hang.
  Outcome o = run(kBuild / "test-programs" / "hymnarion_bad_dsn", {}, home.env(), 20s);
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.code, 101);
  EXPECT_NE(o.err.find("invalid value for DSN"), std::string::npos) << o.err;
}

TEST(Startup, FailingContextBuildEndsWithOneLineAndCode101) {
  Home home;
  auto env = home.env();
  env.push_back("DISPLAY=");  // no window may be attempted: it fails before
  Outcome o = run(kBuild / "test-programs" / "hymnarion_context_panic", {}, env, 20s);
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.code, 101);
  // Exactly one line end means that the message stands alone, with no second report or trace after
  // it.
  EXPECT_EQ(lines(o.err), 1) << o.err;
  EXPECT_NE(o.err.find("context panicked during its creation"), std::string::npos) << o.err;
}

TEST(Startup, SecondCopyServesDumpsAndEndsWithoutItsMainProcess) {
  Home home;
  auto env = home.env();
  env.push_back("DISPLAY=");  // it must open no window
  const fs::path socket = home.root / "tmp" / "temp-socket-test";
  Outcome o = run(kBuild / "hymnarion", {"--crash-reporter-server=" + socket.string()}, env, 20s);
  ASSERT_TRUE(o.exited) << o.err;
  EXPECT_EQ(o.code, 0) << o.err;
  // The lower bound shows that the copy waited for a main process before giving up. An immediate
  // exit with code 0 would pass the checks above but fail here.
  EXPECT_GE(o.took, 4500ms);
}

// The reporter's copy of the program loads none of the web view's libraries.
TEST(Startup, SecondCopyMapsNoWebViewLibraries) {
  Home home;
  const std::string program = (kBuild / "hymnarion").string();
  std::string argument = "--crash-reporter-server=" + (home.root / "tmp" / "temp-socket-maps").string();
  char* argv[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
  pid_t pid = 0;
  // Spawned directly, because run returns only after the program has ended and its memory map can
  // be read only while it lives.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  std::string maps;
  // Tries for up to 100 times 20 ms, about 2 s. The appearance of libcurl is the sign that the
  // loader has mapped the program's libraries; the file is read afresh each time.
  for (int i = 0; i < 100 && maps.find("libcurl") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    maps.assign(std::istreambuf_iterator<char>(in), {});
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Without this check an empty or early map would pass the loop below, which only asserts that
  // names are absent.
  ASSERT_NE(maps.find("libcurl"), std::string::npos) << "the second copy's libraries were not seen";
  for (const char* library : {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgdk-3", "hymnarion-webview"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

TEST(Startup, ProgramRunsWhenItsCrashReporterCannotStart) {
  if (!have_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  Home home;
  auto env = home.env();
  // Comes after the home's own TMPDIR entry and therefore replaces it when run merges the two.
  env.push_back("TMPDIR=/nonexistent/hymnarion-tmp");   // no socket can be made there
  Outcome o = run(kBuild / "hymnarion", {}, env, 10s);  // a busy machine starts slowly
  // Here being killed at the limit is the success, so a passing test takes the full 10 s.
  EXPECT_FALSE(o.exited) << "exited with " << o.code << ": " << o.err;
  EXPECT_NE(o.err.find("crash reporter not started, going on without native crash dumps"), std::string::npos) << o.err;
}

// The release name travels the real start-up: the session that the crash-report client opens
// at start carries it to the configured endpoint.
TEST(Startup, TheSessionOpenedAtStartCarriesTheReleaseName) {
  if (!have_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  hym::testing::HttpFixtureServer receiver;
  receiver.set_fallback([](const hym::testing::RecordedRequest&) {
    return std::optional<hym::testing::Response>(hym::testing::Response::text(200, "{}"));
  });
  Home home;
  auto env = home.env();
  // The closing "/7" is the project number, which the client turns into the request path
  // "/api/7/envelope/" expected below.
  env.push_back(
      "HYM_TEST_CRASH_DSN=http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(receiver.port()) + "/7");
  // The program is expected to keep running until it is killed, so the session has to reach the
  // receiver within these 8 s.
  Outcome o = run(kBuild / "test-programs" / "hymnarion_dsn_from_env", {}, env, 8s);
  EXPECT_FALSE(o.exited) << o.err;
  bool carried = false;
  for (const auto& request : receiver.requests()) {
    EXPECT_EQ(request.path, "/api/7/envelope/");
    // Both texts must stand in the same request body; a session in one request and the release
    // name in another do not count.
    carried = carried || (request.body.find("\"type\":\"session\"") != std::string::npos &&
                          request.body.find("\"release\":\"hymnarion-desktop@0.20.2\"") != std::string::npos);
  }
  EXPECT_TRUE(carried) << receiver.requests().size() << " requests";
}

TEST(Startup, RealCrashLeavesADumpInCrashes) {
  if (!have_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  Home home;
  auto env = home.env();
  env.push_back("HYM_TEST_CRASH=1");
  Outcome o = run(kBuild / "test-programs" / "hymnarion_crash", {}, env, 30s);
  ASSERT_TRUE(o.exited) << o.err;
  // The crash handling must let the original signal end the process, not turn it into an ordinary
  // exit.
  EXPECT_EQ(o.signal, SIGSEGV) << o.err;
  std::vector<fs::path> dumps;
  const fs::path crashes = home.root / "tmp" / "Crashes";
  // The dump may appear only after the crashed process is gone, so the folder is polled for up to
  // 50 times 100 ms, 5 s in all.
  for (int i = 0; i < 50 && dumps.empty(); ++i) {
    if (fs::exists(crashes)) {
      for (const auto& e : fs::directory_iterator(crashes)) {
        if (e.path().extension() == ".dmp") dumps.push_back(e.path());
      }
    }
    if (dumps.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(dumps.size(), 1u) << o.err;
  std::ifstream in(dumps[0], std::ios::binary);
  // A minidump starts with the four bytes "MDMP". The buffer starts as zeros, so a file shorter
  // than that fails the comparison.
  char sig[4] = {};
  in.read(sig, 4);
  EXPECT_EQ(std::string(sig, 4), "MDMP");
}
