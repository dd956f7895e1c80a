/*
 * Finds addresses of the app's schemes among the start's arguments and passes them to an instance
 * that is already running. deep_link_handoff first stores the arguments under a mutex, then
 * filters them and sends the matches as one JSON array over a Unix socket. It reports success only
 * after the receiver has answered, so a failed hand-over leaves this process to start normally.
 * start_arguments later gives the stored arguments to the plugin. The path functions derive the
 * socket and desktop entry names from the identifier, so both sides must use the same one.
 */
#include "platform/plugins/deep_link/deep_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/plugins/deep_link/deep_link_internal.h"

namespace hym::platform {
namespace {

std::mutex g_args_mutex;
// Unset until deep_link_handoff runs. A set but empty list means a start without arguments, and
// then the command line is not read again.
std::optional<std::vector<std::string>> g_start_args;

std::string lower(std::string s) {
  // The unsigned char matters: std::tolower is undefined for negative values, which plain char can
  // hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::filesystem::path deep_link_socket_path(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::filesystem::path(runtime) / (identifier + ".deep-link");
  // The shared temporary folder: one socket per user. A TMPDIR that names no folder must not
  // stop the program; the system's own folder serves then.
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / (identifier + "-" + std::to_string(::getuid()) + ".deep-link");
}

std::filesystem::path deep_link_desktop_entry_path(const std::string& identifier) {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (data && *data)
    base = data;
  else if (const char* home = std::getenv("HOME"))
    base = std::filesystem::path(home) / ".local" / "share";
  return base / "applications" / (identifier + ".url-handler.desktop");
}

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    auto colon = arg.find(':');
    // Skips arguments without a colon and those with nothing before it, such as ":".
    if (colon == std::string::npos || colon == 0) continue;
    // For "HYMNARION:other" the colon is at 9, which gives "hymnarion"; the argument itself is
    // passed on with its case unchanged.
    std::string scheme = lower(arg.substr(0, colon));
    if (std::any_of(schemes.begin(), schemes.end(), [&](const std::string& s) { return lower(s) == scheme; })) {
      out.push_back(arg);
    }
  }
  return out;
}

std::vector<std::string> start_arguments() {
  std::lock_guard<std::mutex> lock(g_args_mutex);
  if (g_start_args) return *g_start_args;
  // Not handed over at start-up: the process's own command line.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  // The first entry is the program's own name, which deep_link_handoff leaves out as well.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

bool send_to_running_instance(const std::filesystem::path& socket_path, const std::vector<std::string>& urls) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = socket_path.string();
  // The terminating zero must fit too, so a path exactly as long as sun_path is already too long.
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  std::string message = nlohmann::json(urls).dump();
  const char* p = message.data();
  std::size_t left = message.size();
  bool ok = true;
  while (left > 0) {
    // send may take only part of the message, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error where SIGPIPE would end the process.
    ssize_t sent = ::send(fd, p, left, MSG_NOSIGNAL);
    if (sent <= 0) {
      ok = false;
      break;
    }
    p += sent;
    left -= static_cast<std::size_t>(sent);
  }
  ::shutdown(fd, SHUT_WR);
  // The running instance answers one byte once it has taken the list.
  char ack = 0;
  // The receiver reads until the end of the stream, so it can answer only after the shutdown
  // above. If it closes without a byte, recv gives 0 and the hand-over counts as failed.
  ok = ok && ::recv(fd, &ack, 1, 0) == 1;
  ::close(fd);
  return ok;
}

bool deep_link_handoff(int argc, char** argv, const std::string& identifier, const std::vector<std::string>& schemes) {
  // With argc 0 the range is empty; otherwise it begins after the program's name.
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  {
    std::lock_guard<std::mutex> lock(g_args_mutex);
    // Stored before the early return below, so the plugin finds the arguments whether or not they
    // held an address.
    g_start_args = args;
  }
  std::vector<std::string> urls = deep_link_urls(args, schemes);
  if (urls.empty()) return false;
  return send_to_running_instance(deep_link_socket_path(identifier), urls);
}

}  // namespace hym::platform
