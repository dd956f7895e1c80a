// The app, event and process plugins.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/plugins/testing/plugin_test_host.h"
#include "platform/plugins/plugins.h"

namespace hym::platform {
namespace {

// Version, name and identifier are read from the context's configuration, here the values of the
// test host. The host version is a constant compiled into the plugin, so only its type is checked
// and a new version leaves the test standing.
TEST(AppPlugin, AnswersTheApplicationsIdentity) {
  auto app = std::make_shared<testing::TestApp>();
  auto plugin = make_app_plugin();
  EXPECT_EQ(app->call_wait(*plugin, "version").value, "0.9.0");
  EXPECT_EQ(app->call_wait(*plugin, "name").value, "Test Host");
  EXPECT_EQ(app->call_wait(*plugin, "identifier").value, "org.example.test-host");
  EXPECT_TRUE(app->call_wait(*plugin, "host_version").value.is_string());
  EXPECT_EQ(app->call_wait(*plugin, "supports_multiple_windows").value, false);

  ::unsetenv("APPIMAGE");
  EXPECT_EQ(app->call_wait(*plugin, "bundle_type").value, "deb");
  ::setenv("APPIMAGE", "/opt/Hymnarion.AppImage", 1);
  // bundle_type reads the environment on each call, so the same plugin instance changes its answer
  // with the variable.
  EXPECT_EQ(app->call_wait(*plugin, "bundle_type").value, "appimage");
  ::unsetenv("APPIMAGE");
}

TEST(EventPlugin, ListensAndEmitsToEveryWindowOrOne) {
  auto app = std::make_shared<testing::TestApp>();
  auto plugin = make_event_plugin();
  Json first = app->call_wait(*plugin, "listen", {{"event", "media-next"}, {"target", {{"kind", "Any"}}}}).value;
  Json second =
      app->call_wait(*plugin, "listen", {{"event", "deep-link://new-url"}, {"target", {{"kind", "Any"}}}}).value;
  // Ids come from one counter shared by all event names, so two listeners never get the same id,
  // even for different events.
  EXPECT_NE(first, second);
  EXPECT_TRUE(app->call_wait(*plugin, "unlisten", {{"event", "media-next"}, {"eventId", first}}).ok);

  EXPECT_TRUE(app->call_wait(*plugin, "emit", {{"event", "hymnarion-ready"}, {"payload", {{"v", 1}}}}).ok);
  EXPECT_TRUE(app->call_wait(*plugin, "emit_to", {{"target", "main"}, {"event", "a"}, {"payload", 2}}).ok);
  EXPECT_TRUE(
      app->call_wait(*plugin, "emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "b"}})
          .ok);
  auto emitted = app->emitted();
  // Listen and unlisten emit nothing; only the three emits above are recorded, in call order.
  ASSERT_EQ(emitted.size(), 3u);
  // A plain emit is recorded with "*", meaning every window.
  EXPECT_EQ(emitted[0].target, "*");
  EXPECT_EQ(emitted[0].payload, (Json{{"v", 1}}));
  EXPECT_EQ(emitted[1].target, "main");
  EXPECT_EQ(emitted[2].event, "b");
  // A missing payload is delivered as null and is not an error.
  EXPECT_TRUE(emitted[2].payload.is_null());

  // An empty name, a space and a semicolon all fall outside the permitted characters; the command
  // fails before anything is emitted.
  for (const char* bad : {"", "has space", "semi;colon"}) {
    EXPECT_FALSE(app->call_wait(*plugin, "emit", {{"event", bad}}).ok) << bad;
  }
}

TEST(ProcessPlugin, ExitsWithTheCodeAndRestarts) {
  auto app = std::make_shared<testing::TestApp>();
  auto plugin = make_process_plugin();
  EXPECT_TRUE(app->call_wait(*plugin, "exit", {{"code", 3}}).ok);
  EXPECT_EQ(app->exit_code, 3);
  // The code must be a number: the string "3" is refused, not converted.
  EXPECT_FALSE(app->call_wait(*plugin, "exit", {{"code", "3"}}).ok);
  EXPECT_TRUE(app->call_wait(*plugin, "restart").ok);
  EXPECT_TRUE(app->restarted);
}

}  // namespace
}  // namespace hym::platform
