/*
 * Checks the media keys at two levels: on_media_key driven directly with made-up presses and
 * releases, and setup_media_keys with key strokes sent to a virtual X display. The last test runs
 * the setup where registration is meant to fail and expects no exception.
 */
#include "host/media_keys.h"

#include <gtest/gtest.h>

#include "platform/plugins/global_shortcut/tests/support/xvfb_display.h"
#include "platform/plugins/testing/plugin_test_host.h"
#include "platform/plugins/plugins.h"

namespace hym::host {
namespace {

using platform::ShortcutState;
using testing::TestApp;

// Collects the names of the recorded events and checks on the way that each has a null payload.
std::vector<std::string> event_names(TestApp& app) {
  std::vector<std::string> names;
  for (auto& [name, payload] : app.events()) {
    EXPECT_TRUE(payload.is_null());
    names.push_back(name);
  }
  return names;
}

TEST(MediaKeys, OneEventPerPressWithFlagsPerKey) {
  const auto P = ShortcutState::pressed;
  const auto R = ShortcutState::released;
  struct Step {
    const char* key;
    ShortcutState state;
  };
  // In the first case five steps give two events: the repeats find the flag set, and the release
  // clears it for the last press.
  struct Case {
    std::string what;
    std::vector<Step> steps;
    std::vector<std::string> events;
  } cases[] = {
      {"held play/pause repeats emit nothing until the release",
       {{"MediaPlayPause", P},
        {"MediaPlayPause", P},
        {"MediaPlayPause", P},
        {"MediaPlayPause", R},
        {"MediaPlayPause", P}},
       {"media-play-pause", "media-play-pause"}},
      {"next while previous is held",
       {{"MediaTrackPrevious", P}, {"MediaTrackNext", P}, {"MediaTrackPrevious", P}, {"MediaTrackNext", R}},
       {"media-prev", "media-next"}},
      {"a release without a press only clears", {{"MediaTrackNext", R}, {"MediaTrackNext", P}}, {"media-next"}},
      {"other keys are ignored", {{"KeyA", P}, {"MediaStop", P}}, {}},
  };
  for (const Case& c : cases) {
    auto app = std::make_shared<TestApp>();
    // Fresh flags for each case, so a key left held cannot swallow a press in the next one.
    MediaKeyHeld held;
    for (const Step& s : c.steps) {
      // A name for which media_shortcut has no value still gets a shortcut with that key text, so
      // the handler's own filter is tested.
      platform::Shortcut shortcut = platform::media_shortcut(s.key).value_or(platform::Shortcut{0, s.key, 1});
      on_media_key(*app, held, shortcut, platform::ShortcutEvent{shortcut.id(), s.state});
    }
    EXPECT_EQ(event_names(*app), c.events) << c.what;
  }
}

TEST(MediaKeys, PressesOfTheRealKeysReachThePageOncePerPress) {
  testing::XvfbDisplay display;
  if (!display.ready()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  auto plugin = platform::make_global_shortcut_plugin();
  auto app = std::make_shared<TestApp>();
  setup_media_keys(app);

  // The long hold leaves time for key repeat; one event is still expected for it.
  ASSERT_TRUE(display.xdotool("keydown XF86AudioPlay sleep 1.5 keyup XF86AudioPlay"));
  ASSERT_TRUE(display.xdotool("key XF86AudioPrev key XF86AudioNext"));
  ASSERT_TRUE(app->wait_events([](const auto& e) { return e.size() >= 3; }));
  EXPECT_EQ(event_names(*app), (std::vector<std::string>{"media-play-pause", "media-prev", "media-next"}));
}

TEST(MediaKeys, SetupSucceedsWhenTheKeysCannotBeRegistered) {
  // Copied before setenv, which may change the storage getenv points to.
  std::string previous = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", ":999", 1);
  auto plugin = platform::make_global_shortcut_plugin();
  EXPECT_NO_THROW(setup_media_keys(std::make_shared<TestApp>()));
  if (previous.empty())
    ::unsetenv("DISPLAY");
  else
    ::setenv("DISPLAY", previous.c_str(), 1);
}

}  // namespace
}  // namespace hym::host
