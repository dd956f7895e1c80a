// The global-shortcut plugin: no commands of its own for the page; the application
// registers its shortcuts through the plugin's state (global_shortcut_state).
#include <mutex>
#include <stdexcept>

#include "platform/plugins/global_shortcut/global_shortcut.h"
#include "platform/plugins/global_shortcut/x11_shortcuts.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

// Guards the g_state pointer itself; the shortcuts object does its own locking.
std::mutex g_state_mutex;
// Weak, so the plugin stays the owner: once it is destroyed, global_shortcut_state() throws
// instead of handing out a stale object.
std::weak_ptr<GlobalShortcuts> g_state;

class GlobalShortcutPlugin : public Plugin {
 public:
  GlobalShortcutPlugin() : Plugin("global-shortcut"), state_(make_x11_shortcuts()) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    g_state = state_;
  }

 private:
  std::shared_ptr<GlobalShortcuts> state_;
};

}  // namespace

// A key outside these three gives nullopt, so callers must test the result before using it. With
// modifiers 0 the id equals the code: (0 << 16) | 131 is 131.
std::optional<Shortcut> media_shortcut(const std::string& key) {
  if (key == "MediaPlayPause") return Shortcut{0, key, 131};
  if (key == "MediaTrackNext") return Shortcut{0, key, 134};
  if (key == "MediaTrackPrevious") return Shortcut{0, key, 135};
  return std::nullopt;
}

// The returned shared pointer keeps the state alive even if the plugin goes away meanwhile.
std::shared_ptr<GlobalShortcuts> global_shortcut_state() {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  auto state = g_state.lock();
  if (!state) throw std::logic_error("state() called before manage() for the global-shortcut plugin's state");
  return state;
}

std::shared_ptr<Plugin> make_global_shortcut_plugin() { return std::make_shared<GlobalShortcutPlugin>(); }

}  // namespace hym::platform
