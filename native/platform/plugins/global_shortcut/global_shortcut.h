// System-wide keyboard shortcuts: the global-shortcut plugin's state, through which the
// application registers shortcuts and learns of every press and release.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hym::platform {

enum class ShortcutState { pressed, released };

struct Shortcut {
  std::uint32_t modifiers = 0;
  std::string key;         // standard key code name, e.g. "MediaPlayPause"
  std::uint32_t code = 0;  // the host's key-code value, e.g. 131
  // Formed from the modifiers and the key; without modifiers it is the key-code value.
  std::uint32_t id() const { return (modifiers << 16) | code; }
};

// The media keys the host knows, by their standard names.
std::optional<Shortcut> media_shortcut(const std::string& key);

struct ShortcutEvent {
  std::uint32_t id = 0;
  ShortcutState state = ShortcutState::pressed;
};

using ShortcutHandler = std::function<void(const Shortcut&, const ShortcutEvent&)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Registers every shortcut with the handler, as far as the system allows; the message
  // names what could not be registered.
  virtual std::optional<std::string> register_all(const std::vector<Shortcut>& shortcuts, ShortcutHandler handler) = 0;
};

// The state of the registered global-shortcut plugin. Throws when no plugin was created.
std::shared_ptr<GlobalShortcuts> global_shortcut_state();

}  // namespace hym::platform
