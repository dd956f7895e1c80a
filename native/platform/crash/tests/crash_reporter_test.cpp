// Drives the probe program (a copy of the start-up sequence with a crash trigger) and the
// reporter's second copy as real processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/crash/minidump.h"
#include "platform/crash/wire.h"
#include "support/http_receiver.h"
#include "support/minidump_reader.h"
#include "testing/test_env.h"

namespace hym::crash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string probe = hym::testing::test_env("HYM_CRASH_PROBE");

struct Exited {
  int status = 0;
  std::string first_line;
};

// A fresh temporary folder for each test: the reporter's socket and "Crashes" live in it.
class CrashReporter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reporter outlives a crashed probe; as its adopter this test can wait for it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    static int count = 0;  // short: the socket path must fit in 108 bytes
    tmp_ = fs::temp_directory_path() / ("hym-crash-" + std::to_string(getpid()) + "-" + std::to_string(++count));
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
  }
  void TearDown() override { fs::remove_all(tmp_); }

  // Starts the probe with the environment; returns its pid and the read end of its output.
  pid_t start(const std::map<std::string, std::string>& env, const std::vector<std::string>& args, int& out) {
    int pipe_fds[2];
    EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(probe.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(probe.c_str(), argv.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    out = pipe_fds[0];
    return pid;
  }

  // Runs the probe to its end. Only the first line is read: the reporter it started
  // keeps the output open for a while.
  Exited run(std::map<std::string, std::string> env) {
    env.emplace("TMPDIR", tmp_.string());
    int out = -1;
    pid_t pid = start(env, {}, out);
    Exited result;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') result.first_line += c;
    close(out);
    waitpid(pid, &result.status, 0);
    return result;
  }

  std::vector<fs::path> dumps() const {
    std::vector<fs::path> files;
    if (fs::exists(tmp_ / "Crashes"))
      for (const auto& e : fs::directory_iterator(tmp_ / "Crashes")) files.push_back(e.path());
    return files;
  }

  fs::path tmp_;
};

int wait_exit_code(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t server_pid_of(const std::string& line) {
  const std::string prefix = "server-pid: ";
  return line.rfind(prefix, 0) == 0 ? std::stoi(line.substr(prefix.size())) : -1;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CrashReporter, CrashLeavesADumpOfTheCrashedThreadAndSendsIt) {
  struct Case {
    std::string mode;
    int signo;
    bool marker;
    bool second_thread;
    bool overflow = false;
  };
  const Case cases[] = {
      {"segv", SIGSEGV, true, false},
      {"abort", SIGABRT, false, false},
      {"thread-segv", SIGSEGV, true, true},  // off the main thread, which has no alternate stack
      {"overflow", SIGSEGV, false, false, true},
      {"thread-overflow", SIGSEGV, false, true, true},
      {"pool-overflow", SIGSEGV, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(tmp_ / "Crashes");
    testing::HttpReceiver receiver;
    auto result = run({{"HYM_PROBE_MODE", c.mode}, {"HYM_PROBE_DSN", testing::receiver_dsn(receiver)}});
    pid_t server = server_pid_of(result.first_line);
    ASSERT_GT(server, 0) << result.first_line;
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), c.signo);

    auto files = dumps();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".dmp");
    std::string bytes = read_file(files[0]);
    auto dump = testing::read_minidump(bytes);
    EXPECT_EQ(dump.signature, minidump::signature);
    EXPECT_EQ(dump.version & 0xffff, minidump::version);
    for (auto stream : {minidump::thread_list, minidump::module_list, minidump::memory_list, minidump::exception,
                        minidump::system_info})
      EXPECT_TRUE(dump.stream_sizes.count(stream)) << "stream " << stream;
    EXPECT_EQ(dump.processor_architecture, 9);  // x86-64
    EXPECT_EQ(dump.platform_id, 0x8201u);       // Linux
    EXPECT_EQ(dump.exception_code, static_cast<std::uint32_t>(c.signo));

    const testing::DumpThread* crashed = nullptr;
    for (const auto& t : dump.threads)
      if (t.tid == dump.exception_tid) crashed = &t;
    ASSERT_NE(crashed, nullptr);
    EXPECT_EQ(crashed->rsp, dump.exception_rsp);
    ASSERT_FALSE(crashed->stack.empty());
    EXPECT_GT(crashed->stack_start + crashed->stack.size(), crashed->rsp);
    if (!c.overflow) {  // else it may lie just below its stack
      EXPECT_LE(crashed->stack_start, crashed->rsp);
    }
    if (c.marker) {
      EXPECT_NE(crashed->stack.find("HYM-STACK-MARKER-5f3a9c"), std::string::npos);
    }
    // The probe's main thread, the heartbeat thread and, when it crashed off main, the crashing one.
    EXPECT_GE(dump.threads.size(), c.second_thread ? 3u : 2u);

    bool probe_listed = false;
    for (const auto& m : dump.modules) {
      if (m.name != fs::canonical(probe).string()) continue;
      probe_listed = true;
      EXPECT_LE(m.base, crashed->rip);
      EXPECT_EQ(m.cv_record.substr(0, 4), "LEpB");  // build id record
    }
    EXPECT_TRUE(probe_listed);

    ASSERT_TRUE(receiver.wait_for(3));  // the probe's session, the reporter's session, the crash
    std::vector<json> started;
    json crashed_sid;
    int sent = 0;
    for (const auto& r : receiver.requests()) {
      auto envelope = testing::parse_envelope(r.body);
      auto first = json::parse(envelope.items.at(0).first);
      if (first["type"] == "session") {
        auto session = json::parse(envelope.items[0].second);
        if (session["init"] == true) started.push_back(session["sid"]);
      }
      if (first["type"] != "event") continue;
      ++sent;
      ASSERT_EQ(envelope.items.size(), 3u);
      auto event = json::parse(envelope.items[0].second);
      EXPECT_EQ(event["level"], "fatal");
      EXPECT_EQ(event["tags"], json({{"probe", "yes"}}));  // the main process's, not "event.process"
      EXPECT_EQ(event["breadcrumbs"]["values"].at(0)["message"], "before the crash");
      EXPECT_EQ(json::parse(envelope.items[1].first)["attachment_type"], "event.minidump");
      EXPECT_EQ(envelope.items[1].second, bytes);
      auto session = json::parse(envelope.items[2].second);
      EXPECT_EQ(session["status"], "crashed");
      crashed_sid = session["sid"];
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_NE(std::find(started.begin(), started.end(), crashed_sid), started.end());
    EXPECT_EQ(wait_exit_code(server), 0);
  }
}

// The program does not wait for the second copy at start-up: a crash before it listens
// waits for it and is dumped all the same.
TEST_F(CrashReporter, CrashWhileTheReporterStartsIsDumped) {
  auto result = run({{"HYM_PROBE_MODE", "early-segv"}});
  pid_t server = server_pid_of(result.first_line);
  ASSERT_GT(server, 0) << result.first_line;
  EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSEGV);
  auto files = dumps();
  ASSERT_EQ(files.size(), 1u);
  auto dump = testing::read_minidump(read_file(files[0]));
  EXPECT_EQ(dump.exception_code, static_cast<std::uint32_t>(SIGSEGV));
  bool marker = false;
  for (const auto& t : dump.threads)
    if (t.tid == dump.exception_tid) marker = t.stack.find("HYM-STACK-MARKER-5f3a9c") != std::string::npos;
  EXPECT_TRUE(marker);
  EXPECT_EQ(wait_exit_code(server), 0);
}

TEST_F(CrashReporter, CleanExitsEndBothProcessesSessions) {
  testing::HttpReceiver receiver;
  auto result = run({{"HYM_PROBE_DSN", testing::receiver_dsn(receiver)}});
  pid_t server = server_pid_of(result.first_line);
  ASSERT_GT(server, 0) << result.first_line;
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0);
  EXPECT_EQ(wait_exit_code(server), 0);

  std::map<std::string, std::vector<std::string>> statuses;  // by session id, in order
  for (const auto& r : receiver.requests()) {
    auto envelope = testing::parse_envelope(r.body);
    ASSERT_EQ(json::parse(envelope.items.at(0).first)["type"], "session");
    auto session = json::parse(envelope.items[0].second);
    statuses[session["sid"]].push_back(session["status"]);
  }
  ASSERT_EQ(statuses.size(), 2u);
  for (const auto& [sid, seen] : statuses) EXPECT_EQ(seen, (std::vector<std::string>{"ok", "exited"})) << sid;
  EXPECT_TRUE(dumps().empty());
}

TEST_F(CrashReporter, DumpsGoNowhereThroughALinkedCrashFolder) {
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directory_symlink(tmp_ / "elsewhere", tmp_ / "Crashes");
  auto result = run({{"HYM_PROBE_MODE", "segv"}});
  pid_t server = server_pid_of(result.first_line);
  ASSERT_GT(server, 0) << result.first_line;
  EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSEGV);
  EXPECT_TRUE(fs::is_empty(tmp_ / "elsewhere"));
  EXPECT_EQ(wait_exit_code(server), 0);
}

TEST_F(CrashReporter, MainProcessGoesOnWhenTheReporterCannotStart) {
  struct Case {
    std::string tmpdir, message;
  };
  const Case cases[] = {
      {(tmp_ / "missing").string(), "reporter-error: the crash reporter ended before it could be reached"},
      {(tmp_ / std::string(120, 'x')).string(), "reporter-error: the socket path is too long"},
  };
  for (const auto& c : cases) {
    auto result = run({{"TMPDIR", c.tmpdir}});
    EXPECT_EQ(result.first_line.substr(0, c.message.size()), c.message);
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0);
  }
}

// Talks to a second copy started by hand, as a main process would.
class SecondCopy : public CrashReporter {
 protected:
  void SetUp() override {
    CrashReporter::SetUp();
    socket_ = (tmp_ / "temp-socket-test").string();
    int out = -1;
    server_ = start({{"TMPDIR", tmp_.string()}}, {"--crash-reporter-server=" + socket_}, out);
    close(out);
    // Until it listens, however long a busy machine takes to start it, or it has ended.
    while (fd_ < 0 && waitpid(server_, nullptr, WNOHANG) == 0) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, socket_.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        fd_ = fd;
      } else {
        close(fd);
        std::this_thread::sleep_for(10ms);
      }
    }
    ASSERT_GE(fd_, 0) << "the second copy ended before it listened";
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    if (server_ > 0 && waitpid(server_, nullptr, WNOHANG) == 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
    CrashReporter::TearDown();
  }
  std::string socket_;
  pid_t server_ = -1;
  int fd_ = -1;
};

TEST_F(SecondCopy, ServesWhileHeardFromAndEndsWithZeroWhenTheMainProcessStops) {
  // Longer than the reporter's 5 s of patience, with a heartbeat each half second.
  for (int i = 0; i < 14; ++i) {
    ASSERT_TRUE(wire::send_frame(fd_, wire::heartbeat, nullptr, 0));
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(waitpid(server_, nullptr, WNOHANG), 0) << "stopped while the main process was alive";
  close(fd_);
  fd_ = -1;
  EXPECT_EQ(wait_exit_code(server_), 0);
  server_ = -1;
  EXPECT_FALSE(fs::exists(socket_));
  EXPECT_TRUE(dumps().empty());
}

TEST_F(SecondCopy, RefusesADumpOfAnotherProcess) {
  wire::CrashRequest req{};
  req.magic = wire::crash_magic;
  req.pid = getppid();  // not the process on this connection
  req.tid = req.pid;
  req.signo = SIGSEGV;
  ASSERT_TRUE(wire::send_frame(fd_, wire::crash, &req, sizeof req));
  char answer = 0;
  EXPECT_EQ(read(fd_, &answer, 1), 0);  // the connection is closed without an answer
  close(fd_);
  fd_ = -1;
  EXPECT_EQ(wait_exit_code(server_), 0);
  server_ = -1;
  EXPECT_TRUE(dumps().empty());
}

}  // namespace
}  // namespace hym::crash
