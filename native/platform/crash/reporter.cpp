#include "platform/crash/reporter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/crash/client.h"
#include "platform/crash/dump_server.h"
#include "platform/crash/ids.h"
#include "platform/crash/signal_handler.h"
#include "platform/crash/wire.h"
#include "platform/core/signal_stack.h"

extern char** environ;

namespace hym::crash {
namespace {

using namespace std::chrono_literals;
constexpr auto connect_limit = 3000ms;
constexpr auto heartbeat_interval = 1000ms;

std::filesystem::path temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

[[noreturn]] void run_second_copy(const std::shared_ptr<Client>& client, const std::string& argument) {
  client->set_tag("event.process", "crash-reporter");
  auto eq = argument.find('=');
  std::string socket_path = eq == std::string::npos ? std::string() : argument.substr(eq + 1);
  try {
    DumpServer server(socket_path, crash_dir(), client);
    server.listen();
    server.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crash reporter: %s\n", e.what());
    std::exit(1);
  }
  client->close();  // its session ends, what is queued is sent within the shutdown time-out
  std::exit(0);
}

pid_t spawn_second_copy(const char* argv0, const std::string& argument, std::string& error) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Its own process group: a Ctrl-C meant for the program must not end the reporter first.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  char* child_argv[] = {const_cast<char*>(argv0), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, &attr, child_argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error = std::string("cannot start the crash reporter: ") + std::strerror(rc);
    return -1;
  }
  return pid;
}

// Connects to the reporter, which must be our own child; -1 with the reason otherwise.
int connect_to(const std::string& path, pid_t server, const std::atomic<bool>& stop, std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  auto deadline = std::chrono::steady_clock::now() + connect_limit;
  for (;;) {
    int status = 0;
    if (waitpid(server, &status, WNOHANG) == server) {
      error = "the crash reporter ended before it could be reached";
      return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      ucred cred{};
      socklen_t len = sizeof cred;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid == server) return fd;
      close(fd);
      error = "the crash reporter's socket belongs to another process";
      return -1;
    }
    close(fd);
    if (stop) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "the crash reporter did not answer within 3000 ms";
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

struct ReporterHandle::State {
  std::filesystem::path socket_path;
  std::atomic<pid_t> server{-1};
  int fd = -1;
  std::mutex mutex;  // one frame at a time on fd
  std::condition_variable stop_cv;
  bool stopping = false;
  std::atomic<bool> stopping_flag{false};  // read by the connecting loop without the lock
  bool connected = false;
  std::string failure;  // why the reporter could not be reached
  bool server_gone = false;
  std::weak_ptr<Client> client;
  std::thread heartbeat;

  bool send(wire::Kind kind, const std::string& payload) {
    std::lock_guard lock(mutex);
    if (server_gone) return false;
    if (!wire::send_frame(fd, kind, payload.data(), static_cast<std::uint32_t>(payload.size()))) server_gone = true;
    return !server_gone;
  }

  // Connects to the second copy, then mirrors the client's scope into it and keeps it alive.
  void connect_and_beat(const std::weak_ptr<State>& self, const OnReporterFailure& on_failure) {
    std::string error;
    const int connection = connect_to(socket_path.string(), server, stopping_flag, error);
    if (connection < 0) {
      remove_crash_handlers();
      kill(server, SIGTERM);
      int status = 0;
      waitpid(server, &status, 0);
      server = -1;
      {
        std::lock_guard lock(mutex);
        failure = error.empty() ? "the crash reporter was given up" : error;
        server_gone = true;
      }
      stop_cv.notify_all();
      if (on_failure && !error.empty()) on_failure(error);
      return;
    }
    // A reporter that stopped reading must not hold up the program: it is then given up.
    timeval send_limit{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    mark_reporter_reached();
    {
      std::lock_guard lock(mutex);
      fd = connection;
    }
    if (auto c = client.lock()) {
      // Setting the listener replays the scope so far, so nothing set before is missed.
      c->set_scope_listener([self](const nlohmann::json& change) {
        if (auto s = self.lock()) {
          std::string text = change.dump();
          if (text.size() <= wire::max_frame) s->send(wire::scope, text);
        }
      });
    }
    {
      std::lock_guard lock(mutex);
      connected = true;
    }
    stop_cv.notify_all();
    beat();
  }

  void beat() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      lock.unlock();
      bool alive = send(wire::heartbeat, {});
      int status = 0;
      if (!alive && waitpid(server, &status, 0) == server) server = -1;  // reaped, or it stays a zombie
      lock.lock();
      if (!alive) return;
      stop_cv.wait_for(lock, heartbeat_interval, [this] { return stopping; });
    }
  }

  // Ends the connecting or heartbeat thread; after it no listener is set any more.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      stopping_flag = true;
    }
    stop_cv.notify_all();
    if (heartbeat.joinable() && heartbeat.get_id() != std::this_thread::get_id()) heartbeat.join();
  }

  ~State() {
    stop();
    if (heartbeat.joinable()) heartbeat.detach();
    if (fd >= 0) close(fd);
    if (server > 0) {
      int status = 0;
      waitpid(server, &status, WNOHANG);
    }
  }
};

ReporterHandle::ReporterHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
ReporterHandle::ReporterHandle(ReporterHandle&&) noexcept = default;
ReporterHandle::~ReporterHandle() {
  if (!state_) return;
  remove_crash_handlers();
  state_->stop();
  if (auto client = state_->client.lock()) client->set_scope_listener(nullptr);
}

pid_t ReporterHandle::server_pid() const { return state_->server; }
const std::filesystem::path& ReporterHandle::socket_path() const { return state_->socket_path; }

std::filesystem::path crash_dir() { return temp_dir() / "Crashes"; }

std::variant<ReporterHandle, std::string> start_minidump_reporter(std::shared_ptr<Client> client, int argc, char** argv,
                                                                  OnReporterFailure on_failure) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], reporter_argument, std::strlen(reporter_argument)) == 0) run_second_copy(client, argv[i]);
  }

  auto state = std::make_shared<ReporterHandle::State>();
  state->socket_path = temp_dir() / ("temp-socket-" + random_uuid());
  const std::string path = state->socket_path.string();
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return "the socket path is too long: " + path;

  std::string error;
  std::string argument = std::string(reporter_argument) + "=" + path;
  state->server = spawn_second_copy(argc > 0 ? argv[0] : "hymnarion", argument, error);
  if (state->server < 0) return error;
  // Lets the reporter read this process's memory where only parents may otherwise.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(state->server.load()), 0UL, 0UL, 0UL);
  // Installed at once (this thread gets its alternate stack): a crash while the reporter is
  // still starting waits for its socket.
  error = install_crash_handlers(path);
  if (!error.empty()) {
    kill(state->server, SIGTERM);
    int status = 0;
    waitpid(state->server, &status, 0);
    return error;
  }
  state->client = client;
  // The connection is made beside start-up, which need not wait for the second copy to load.
  std::weak_ptr<ReporterHandle::State> weak = state;
  state->heartbeat = platform::start_thread(
      [raw = state.get(), weak, on_failure = std::move(on_failure)] { raw->connect_and_beat(weak, on_failure); });
  return ReporterHandle(std::move(state));
}

std::string ReporterHandle::wait_connected() const {
  std::unique_lock lock(state_->mutex);
  state_->stop_cv.wait(lock, [this] { return state_->connected || !state_->failure.empty() || state_->stopping; });
  return state_->failure;
}

}  // namespace hym::crash
