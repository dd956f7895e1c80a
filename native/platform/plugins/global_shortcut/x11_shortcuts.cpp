/*
 * Grabs keys on the X root window and turns their events into handler calls. register_all opens
 * the connection on first use, grabs each key, records a binding under its X keycode and starts
 * the thread that runs loop(). That thread reads events under the same mutex, matches them to
 * bindings and calls the handlers once the mutex is released. Refused grabs come back as X errors,
 * which on_x_error counts for register_all to compare.
 */
#include "platform/plugins/global_shortcut/x11_shortcuts.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/signal_stack.h"

namespace hym::platform {
namespace {

// X errors of our own connection (a key another program already grabbed) are counted
// here; every other connection's errors go to the handler that was there before (GTK's).
std::atomic<Display*> g_own_display{nullptr};
// Atomic because Xlib calls the error handler on whichever thread reads the connection, the
// caller's or the loop's.
std::atomic<int> g_own_errors{0};
XErrorHandler g_previous_handler = nullptr;

// Returning normally matters: Xlib's default handler would end the process over a refused grab.
int on_x_error(Display* display, XErrorEvent* error) {
  if (display == g_own_display.load()) {
    g_own_errors.fetch_add(1);
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, error) : 0;
}

// NoSymbol for an unknown key makes register_all list it as failed.
KeySym keysym_for(const std::string& key) {
  if (key == "MediaPlayPause") return XF86XK_AudioPlay;
  if (key == "MediaTrackNext") return XF86XK_AudioNext;
  if (key == "MediaTrackPrevious") return XF86XK_AudioPrev;
  return NoSymbol;
}

// Num Lock and Caps Lock must not stop a shortcut, so each grab is made with them too.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

class X11Shortcuts : public GlobalShortcuts {
 public:
  ~X11Shortcuts() override {
    if (!display_) return;
    // The byte ends the loop's endless poll. The thread must be joined before the display closes,
    // since it still uses the connection.
    char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
    if (thread_.joinable()) thread_.join();
    g_own_display.store(nullptr);
    XCloseDisplay(display_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  std::optional<std::string> register_all(const std::vector<Shortcut>& shortcuts, ShortcutHandler handler) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connect()) return "no X display to register global shortcuts on";
    std::string failed;
    Window root = DefaultRootWindow(display_);
    for (const Shortcut& s : shortcuts) {
      KeySym sym = keysym_for(s.key);
      // This is the server's keycode for the current keyboard, not Shortcut::code; 0 means no key
      // there produces the symbol.
      KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
      if (code == 0) {
        failed += (failed.empty() ? "" : ", ") + s.key;
        continue;
      }
      int errors_before = g_own_errors.load();
      for (unsigned locks : kLockVariants) {
        XGrabKey(display_, code, s.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
      }
      // Grab requests are only queued until now. XSync waits for the server to handle them, so any
      // refusal is counted before the comparison below.
      XSync(display_, False);
      if (g_own_errors.load() != errors_before) {
        // One refused variant gives up all four, so a key is not left working only under some lock
        // states.
        for (unsigned locks : kLockVariants) XUngrabKey(display_, code, s.modifiers | locks, root);
        XSync(display_, False);
        failed += (failed.empty() ? "" : ", ") + s.key;
        continue;
      }
      bindings_[code] = Binding{s, handler};
    }
    if (!thread_.joinable()) thread_ = start_thread([this] { loop(); });
    if (!failed.empty()) return "failed to register global shortcuts: " + failed;
    return std::nullopt;
  }

 private:
  struct Binding {
    Shortcut shortcut;
    ShortcutHandler handler;
  };

  bool connect() {
    if (display_) return true;
    static std::once_flag install;
    // The handler is global to the process, so it is installed once; a second install would save
    // on_x_error as its own predecessor and recurse.
    std::call_once(install, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    g_own_display.store(display_);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    if (::pipe(wake_) != 0) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return false;
    }
    return true;
  }

  void loop() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      std::vector<std::pair<Binding, ShortcutState>> fired;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Xlib may already hold events in its own queue, where poll on the socket cannot see them,
        // so the queue is emptied before waiting.
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type != KeyPress && event.type != KeyRelease) continue;
          auto it = bindings_.find(static_cast<KeyCode>(event.xkey.keycode));
          if (it == bindings_.end()) continue;
          fired.emplace_back(it->second, event.type == KeyPress ? ShortcutState::pressed : ShortcutState::released);
        }
      }
      // Called without the mutex and on copies of the bindings, so a handler may itself call
      // register_all without a deadlock.
      for (auto& [binding, state] : fired)
        binding.handler(binding.shortcut, ShortcutEvent{binding.shortcut.id(), state});
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) return;
    }
  }

  std::mutex mutex_;  // guards the connection: Xlib is used from the caller's and the loop's thread
  Display* display_ = nullptr;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::map<KeyCode, Binding> bindings_;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> make_x11_shortcuts() { return std::make_shared<X11Shortcuts>(); }

}  // namespace hym::platform
