// The deep-link plugin: listens on the local socket for addresses handed over by a second
// start, delivers them as "deep-link://new-url", answers get_current, and registers the
// scheme handler through a desktop entry.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/core/app_context.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/plugins/deep_link/deep_link.h"
#include "platform/plugins/deep_link/deep_link_internal.h"
#include "platform/plugins/plugins.h"
#include "platform/plugins/shell/child_process.h"
#include "platform/core/signal_stack.h"

namespace hym::platform {
namespace {

// A longer message is dropped without an answer, which the sender takes as a failed hand-over.
constexpr std::size_t kMaxMessage = 64 * 1024;

// Quoted for the Exec key of a desktop entry.
std::string exec_quoted(const std::string& path) {
  std::string out = "\"";
  // The value is unescaped once as a string, then once as a quoted argument.
  for (char c : path) {
    // A backslash becomes four: the first unescaping leaves two, the second one. A "$" gets two
    // backslashes in front, which shrink to "\$" and then to "$".
    if (c == '\\')
      out += "\\\\\\\\";
    else if (c == '"' || c == '`' || c == '$')
      out += std::string("\\\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

std::filesystem::path own_program() {
  // Inside an AppImage /proc/self/exe points into a mount that vanishes when the program ends, so
  // the image file itself has to be registered.
  if (const char* image = std::getenv("APPIMAGE"); image && *image) return image;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path means the program is unknown; write_desktop_entry then writes nothing.
  return ec ? std::filesystem::path() : exe;
}

void write_desktop_entry(const std::filesystem::path& file, const std::filesystem::path& program,
                         const std::string& name, const std::vector<std::string>& schemes) {
  if (program.empty() || file.empty()) return;
  std::string mime;
  // Each type ends in a semicolon: the scheme "hymnarion" gives "x-scheme-handler/hymnarion;".
  for (const std::string& s : schemes) mime += "x-scheme-handler/" + s + ";";
  std::string content = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec_quoted(program.string()) +
                        " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
  std::error_code ec;
  std::ifstream existing(file);
  std::stringstream current;
  current << existing.rdbuf();
  // An unchanged entry is left alone, which spares the write and the database update on later
  // starts. A missing file reads as empty and so counts as different.
  if (current.str() == content) return;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::trunc);
  out << content;
  out.close();
  // Checked after close, because buffered data may fail only when it is flushed. This also catches
  // a folder that could not be made, since the file then never opened.
  if (!out) {
    log_warn("[deep-link] could not register the scheme handler in " + file.parent_path().string());
    return;
  }
  try {
    start_detached("update-desktop-database", {file.parent_path().string()});
  } catch (const std::exception&) {
    // Without the tool the entry is still found by desktops that scan the folder.
  }
}

// Accepts hand-overs from later starts of the same user.
class Listener {
 public:
  using OnUrls = std::function<void(std::vector<std::string>)>;

  Listener(std::filesystem::path path, std::vector<std::string> schemes, OnUrls on_urls)
      : path_(std::move(path)), schemes_(std::move(schemes)), on_urls_(std::move(on_urls)) {}

  // A negative fd_ means start() did not succeed: there is no thread to stop, and the socket file
  // may belong to another instance, so it is not removed.
  ~Listener() {
    if (fd_ < 0) return;
    char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
    // The thread must end before the descriptors are closed, since loop() still polls them and a
    // closed number could be reused for something else.
    thread_.join();
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }

  // False when another instance already listens, or the socket cannot be made.
  bool start() {
    std::string path = path_.string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // bind creates the socket file under this mask, so only its owner gets access. The mask
    // belongs to the whole process and is put back right after the attempts to bind.
    mode_t old = ::umask(0077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The address counts as in use whenever the file exists, even with nobody behind it. Only a
    // refused connection allows the file to be replaced.
    if (rc != 0 && errno == EADDRINUSE && !instance_answers(addr)) {
      ::unlink(path.c_str());  // left behind by an instance that ended without cleaning up
      rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ::umask(old);
    if (rc != 0 || ::listen(fd, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    // fd_ and wake_ must be set before this point, because the new thread reads them at once.
    thread_ = start_thread([this] { loop(); });
    return true;
  }

 private:
  // A live instance sees the probe as a connection with an empty message, which fails to parse and
  // is dropped, so no event results.
  static bool instance_answers(const sockaddr_un& addr) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool alive = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(probe);
    return alive;
  }

  void loop() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) continue;
      // The wake pipe is looked at before the socket, so waiting connections cannot delay the
      // destructor.
      if (fds[1].revents & POLLIN) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Clients are served one after another on this thread; others wait in the listen queue
      // meanwhile.
      serve(client);
      ::close(client);
    }
  }

  void serve(int client) {
    // Only the same user may hand addresses to this instance.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) return;
    timeval limit{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string message;
    char buffer[4096];
    for (;;) {
      ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      // The message ends when the sender shuts down its side, or when a single recv has waited 2
      // seconds. Text cut short then fails to parse and gets no answer.
      if (got <= 0) break;
      message.append(buffer, static_cast<std::size_t>(got));
      if (message.size() > kMaxMessage) return;
    }
    std::vector<std::string> args;
    try {
      Json list = Json::parse(message);
      for (const Json& v : list) {
        if (v.is_string()) args.push_back(v.get<std::string>());
      }
    } catch (const std::exception&) {
      return;
    }
    // Filtered again with this instance's own schemes, so the event carries nothing else, whatever
    // the sender put in the list.
    std::vector<std::string> urls = deep_link_urls(args, schemes_);
    // Delivered before the answer is sent: the sender may exit once it has the byte, and by then
    // the addresses are already stored.
    if (!urls.empty()) on_urls_(std::move(urls));
    char ack = 1;
    (void)!::send(client, &ack, 1, MSG_NOSIGNAL);
  }

  std::filesystem::path path_;
  std::vector<std::string> schemes_;
  OnUrls on_urls_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

class DeepLinkPlugin : public Plugin {
 public:
  // Reads desktop.schemes from the configuration. Any other shape leaves the list empty, and setup
  // then does nothing; entries that are not strings are skipped.
  explicit DeepLinkPlugin(const Json& config) : Plugin("deep-link") {
    const Json* schemes = nullptr;
    if (config.is_object() && config.contains("desktop") && config["desktop"].is_object()) {
      auto it = config["desktop"].find("schemes");
      if (it != config["desktop"].end() && it->is_array()) schemes = &*it;
    }
    if (schemes) {
      for (const Json& s : *schemes) {
        if (s.is_string()) schemes_.push_back(s.get<std::string>());
      }
    }
    // Answers the latest list, from the start's arguments or from a hand-over, and null when there
    // is none. Reading does not clear it.
    on("get_current", [this](const Invocation&) -> Json {
      std::lock_guard<std::mutex> lock(mutex_);
      return current_.empty() ? Json(nullptr) : Json(current_);
    });
  }

  void setup(const std::shared_ptr<AppHandle>& app) override {
    if (schemes_.empty()) return;
    const std::string identifier = app->context().config.identifier;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Filled before the listener starts; otherwise an early hand-over could be overwritten by
      // the older start arguments.
      current_ = deep_link_urls(start_arguments(), schemes_);
    }
    // The listener's callback must not keep the application alive. Once the application is gone, a
    // hand-over is stored but no longer emitted.
    std::weak_ptr<AppHandle> weak = app;
    listener_ = std::make_unique<Listener>(deep_link_socket_path(identifier), schemes_,
                                           [this, weak](std::vector<std::string> urls) {
                                             {
                                               // Held only for the assignment, so the emit below
                                               // runs without the lock and cannot block
                                               // get_current.
                                               std::lock_guard<std::mutex> lock(mutex_);
                                               current_ = urls;
                                             }
                                             if (auto app = weak.lock()) app->emit("deep-link://new-url", urls);
                                           });
    // On failure this instance runs on without hand-overs, though its own start arguments remain
    // available through get_current.
    if (!listener_->start()) {
      log_warn("[deep-link] another instance receives the addresses of this user");
      listener_.reset();
    }
    // Registering the scheme with the desktop need not hold up the window: it runs beside it.
    app->runtime().spawn_blocking([file = deep_link_desktop_entry_path(identifier), program = own_program(),
                                   name = app->context().config.product_name,
                                   schemes = schemes_] { write_desktop_entry(file, program, name, schemes); });
  }

 private:
  std::vector<std::string> schemes_;
  // Guards current_, which the listener's thread writes and get_current reads.
  std::mutex mutex_;
  std::vector<std::string> current_;
  // Must stay the last member: it is destroyed first, which joins the thread before the mutex and
  // list used by its callback go away.
  std::unique_ptr<Listener> listener_;
};

}  // namespace

std::shared_ptr<Plugin> make_deep_link_plugin(const Json& config) { return std::make_shared<DeepLinkPlugin>(config); }

}  // namespace hym::platform
