/*
 * Turns inotify events into messages on a channel, from a thread of its own. The constructor opens
 * the descriptors and registers the paths before it starts the thread, so the folders map needs no
 * lock: from then on only run() and the add() calls it makes touch it. run() sleeps in poll()
 * until events arrive or the destructor writes to the eventfd. The destructor joins the thread
 * before closing the descriptors, because run() uses both until it returns.
 */
#include "fs_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/signal_stack.h"

namespace hym::platform::fs_plugin {

namespace fs = std::filesystem;

struct Watcher::State {
  int inotify = -1;
  int wake = -1;
  bool recursive = false;
  std::shared_ptr<Channel> channel;
  std::map<int, fs::path> folders;  // watch descriptor -> watched path
  std::thread thread;

  void add(const fs::path& path, bool throw_on_error) {
    const std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_CLOSE_WRITE;
    const int wd = inotify_add_watch(inotify, path.c_str(), mask);
    if (wd < 0) {
      if (throw_on_error) throw CommandError("failed to watch " + path.string() + ": " + std::strerror(errno));
      return;
    }
    folders[wd] = path;
    // Inotify does not descend by itself, so a recursive watch needs one descriptor for each
    // folder below the path.
    if (!recursive || !fs::is_directory(path)) return;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        const int sub = inotify_add_watch(inotify, it->path().c_str(), mask);
        if (sub >= 0) folders[sub] = it->path();
      }
    }
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      const ssize_t n = read(inotify, buffer, sizeof buffer);
      // The descriptor is non-blocking, so a read with nothing pending fails here and the loop
      // goes back to poll().
      if (n <= 0) continue;
      for (char* p = buffer; p < buffer + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        // Advance before any continue below, or a skipped event would be parsed again forever.
        p += sizeof(inotify_event) + ev->len;
        auto folder = folders.find(ev->wd);
        if (folder == folders.end()) continue;
        // A watch on /a reports a new entry b with len > 0, giving /a/b; an event about /a itself
        // has len 0 and gives /a.
        const fs::path changed = ev->len ? folder->second / ev->name : folder->second;
        const char* type = "other";
        if (ev->mask & IN_CREATE) type = "create";
        if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) type = "modify";
        if (ev->mask & (IN_DELETE | IN_DELETE_SELF)) type = "remove";
        if (ev->mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) type = "rename";
        // A folder that appears later needs its own watch; it may already be gone, so failure is
        // ignored.
        if (recursive && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && (ev->mask & IN_ISDIR)) add(changed, false);
        // The kernel has dropped this watch. The iterator is still valid after add(), since
        // inserting into a std::map invalidates none.
        if (ev->mask & IN_IGNORED) folders.erase(folder);
        channel->send(Json{{"type", type}, {"paths", Json::array({changed.string()})}});
      }
    }
  }
};

Watcher::Watcher(const std::vector<fs::path>& paths, bool recursive, std::shared_ptr<Channel> channel)
    : state_(std::make_shared<State>()) {
  state_->recursive = recursive;
  state_->channel = std::move(channel);
  state_->inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  state_->wake = eventfd(0, EFD_CLOEXEC);
  if (state_->inotify < 0 || state_->wake < 0) throw CommandError(std::string("watch: ") + std::strerror(errno));
  for (const fs::path& p : paths) state_->add(p, true);
  state_->thread = platform::start_thread([state = state_] { state->run(); });
}

Watcher::~Watcher() {
  if (state_->thread.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(state_->wake, &one, sizeof one);
    state_->thread.join();
  }
  if (state_->inotify >= 0) close(state_->inotify);
  if (state_->wake >= 0) close(state_->wake);
}

}  // namespace hym::platform::fs_plugin
