/*
 * Checks the X11 shortcuts against a real but private X server: xdotool presses media keys there,
 * the shortcut thread calls the handler, and Recorded passes the events to the test thread. A
 * second registration on the same server then shows how a taken key is reported. The last test
 * points DISPLAY at a server expected not to exist and wants registration to fail.
 */
#include "platform/plugins/global_shortcut/x11_shortcuts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/xvfb_display.h"

namespace hym::platform {
namespace {

// Collects events from the shortcut thread; the mutex guards the vector and the condition variable
// wakes the waiting test.
struct Recorded {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::string, ShortcutState>> events;

  ShortcutHandler handler() {
    return [this](const Shortcut& s, const ShortcutEvent& e) {
      // Holds because the media keys have no modifiers, which leaves the id equal to the code.
      EXPECT_EQ(e.id, s.code);
      std::lock_guard<std::mutex> lock(mutex);
      events.emplace_back(s.key, e.state);
      cv.notify_all();
    };
  }
  // The count covers all events since the start, not since the last wait; false after 20 seconds
  // without enough of them.
  bool wait_for(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
  }
  std::vector<std::pair<std::string, ShortcutState>> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

std::vector<Shortcut> media_keys() {
  return {*media_shortcut("MediaPlayPause"), *media_shortcut("MediaTrackNext"), *media_shortcut("MediaTrackPrevious")};
}

TEST(X11Shortcuts, MediaKeysHaveTheHostKeyCodes) {
  EXPECT_EQ(media_shortcut("MediaPlayPause")->id(), 131u);
  EXPECT_EQ(media_shortcut("MediaTrackNext")->id(), 134u);
  EXPECT_EQ(media_shortcut("MediaTrackPrevious")->id(), 135u);
  EXPECT_FALSE(media_shortcut("KeyA"));
}

TEST(X11Shortcuts, HeldKeyGivesPressesAndOneReleaseAndASecondGrabberIsRefused) {
  // Declared first so that it is destroyed last: the X connections close before the server is
  // stopped, as Xlib ends the process when it loses its server.
  testing::XvfbDisplay display;
  if (!display.ready()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  auto shortcuts = make_x11_shortcuts();
  Recorded recorded;
  ASSERT_EQ(shortcuts->register_all(media_keys(), recorded.handler()), std::nullopt);

  ASSERT_TRUE(display.xdotool("key XF86AudioNext"));
  ASSERT_TRUE(recorded.wait_for(2));
  EXPECT_EQ(recorded.snapshot(),
            (std::vector<std::pair<std::string, ShortcutState>>{{"MediaTrackNext", ShortcutState::pressed},
                                                                {"MediaTrackNext", ShortcutState::released}}));

  // Held long enough for the server's auto-repeat to start (its delay is 660 ms).
  ASSERT_TRUE(display.xdotool("keydown XF86AudioPlay sleep 1.5 keyup XF86AudioPlay"));
  // Two events from the first key, plus at least a press, one repeat and the release.
  ASSERT_TRUE(recorded.wait_for(5));
  auto events = recorded.snapshot();
  events.erase(events.begin(), events.begin() + 2);
  ASSERT_GE(events.size(), 3u) << "auto-repeat gives further presses";
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i], std::make_pair(std::string("MediaPlayPause"), ShortcutState::pressed)) << i;
  }
  EXPECT_EQ(events.back(), std::make_pair(std::string("MediaPlayPause"), ShortcutState::released));

  // The first object still holds its grabs, so the server refuses all three keys and the message
  // lists them in the order given.
  auto second = make_x11_shortcuts();
  auto refused = second->register_all(media_keys(), [](const Shortcut&, const ShortcutEvent&) {});
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "failed to register global shortcuts: MediaPlayPause, MediaTrackNext, MediaTrackPrevious");
}

TEST(X11Shortcuts, WithoutADisplayRegistrationFails) {
  // The display is looked up through DISPLAY, so the old value is kept and put back for later
  // tests.
  std::string previous = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", ":999", 1);
  auto shortcuts = make_x11_shortcuts();
  EXPECT_TRUE(shortcuts->register_all(media_keys(), [](const Shortcut&, const ShortcutEvent&) {}));
  if (previous.empty())
    ::unsetenv("DISPLAY");
  else
    ::setenv("DISPLAY", previous.c_str(), 1);
}

}  // namespace
}  // namespace hym::platform
