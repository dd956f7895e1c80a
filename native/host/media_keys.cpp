/*
 * Turns press and release notifications of three media keys into one page event per press.
 * setup_media_keys registers the keys with on_media_key as their handler, and a shared
 * MediaKeyHeld remembers between calls which are down.
 */
#include "host/media_keys.h"

#include <string>

namespace hym::host {

void on_media_key(platform::AppHandle& app, MediaKeyHeld& held, const platform::Shortcut& shortcut,
                  const platform::ShortcutEvent& event) {
  std::atomic<bool>* flag = nullptr;
  const char* name = nullptr;
  if (shortcut.key == "MediaPlayPause") {
    flag = &held.play_pause;
    name = "media-play-pause";
  } else if (shortcut.key == "MediaTrackNext") {
    flag = &held.next;
    name = "media-next";
  } else if (shortcut.key == "MediaTrackPrevious") {
    flag = &held.prev;
    name = "media-prev";
  } else {
    // Any other key is ignored without touching a flag.
    return;
  }
  if (event.state == platform::ShortcutState::released) {
    // A release emits nothing; it only clears the flag, so the next press counts again.
    flag->store(false);
    return;
  }
  // Only the first press of a hold is reported; the exchange makes two notifications of one
  // press emit once.
  if (flag->exchange(true)) return;
  try {
    app.emit(name, nullptr);
  } catch (const std::exception&) {
    // Dropped: the flag stays set until the release.
  }
}

void setup_media_keys(const std::shared_ptr<platform::AppHandle>& app) {
  // The registered handler captures this pointer, which keeps the flags alive after setup returns.
  auto held = std::make_shared<MediaKeyHeld>();
  auto shortcuts = platform::global_shortcut_state();
  std::vector<platform::Shortcut> keys;
  for (const char* key : {"MediaPlayPause", "MediaTrackNext", "MediaTrackPrevious"}) {
    keys.push_back(*platform::media_shortcut(key));
  }
  (void)shortcuts->register_all(keys,
                                [handle = app, held](const platform::Shortcut& s, const platform::ShortcutEvent& e) {
                                  on_media_key(*handle, *held, s, e);
                                });
}

}  // namespace hym::host
