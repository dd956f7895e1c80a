// The keyboard's media keys as system-wide shortcuts: each press becomes one event for the
// page ("media-play-pause", "media-next", "media-prev"); holding a key emits nothing more.
#pragma once

#include <atomic>
#include <memory>

#include "platform/core/app_handle.h"
#include "platform/plugins/global_shortcut/global_shortcut.h"

namespace hym::host {

// One flag per key: true from a reported press until its release.
struct MediaKeyHeld {
  std::atomic<bool> play_pause{false};
  std::atomic<bool> next{false};
  std::atomic<bool> prev{false};
};

// The setup step: registers the three keys with the global-shortcut plugin. A failed
// registration is ignored; the keys then never reach the page.
void setup_media_keys(const std::shared_ptr<platform::AppHandle>& app);

// The handler of every state change of a registered key.
void on_media_key(platform::AppHandle& app, MediaKeyHeld& held, const platform::Shortcut& shortcut,
                  const platform::ShortcutEvent& event);

}  // namespace hym::host
