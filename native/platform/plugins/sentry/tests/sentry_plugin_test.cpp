/*
 * Checks the crash-report bridge from plugin call to HTTP request. The first test points a real
 * client at a loopback server, sends one text and one binary envelope, flushes, and compares the
 * recorded bodies byte for byte. The second covers calls that must succeed without an endpoint, a
 * wrongly typed argument, and the script offered to pages.
 */
#include <gtest/gtest.h>

#include "platform/crash/client.h"
#include "platform/plugins/testing/plugin_test_host.h"
#include "platform/plugins/plugins.h"
#include "testing/http_fixture.h"

namespace hym::platform {
namespace {

using testing::HttpFixtureServer;
using testing::Response;
using testing::TestApp;

const std::string kKey = "0123456789abcdef0123456789abcdef";

crash::ClientOptions options() {
  crash::ClientOptions o;
  o.release = "hymnarion-desktop@0.20.2";
  // The first test expects exactly two envelopes, a count that session reports from the client
  // itself could upset.
  o.auto_session_tracking = false;
  return o;
}

TEST(SentryBridge, EnvelopesReachTheEndpointUnchangedTextOrBinary) {
  HttpFixtureServer server;
  server.set_fallback([](const testing::RecordedRequest&) { return Response::text(200, "{}"); });
  // The number after the last slash comes back in the request path, which is why the bodies are
  // picked from "/api/7/envelope/" below.
  auto client = crash::Client::init("http://" + kKey + "@127.0.0.1:" + std::to_string(server.port()) + "/7", options());
  auto app = std::make_shared<TestApp>();
  auto plugin = make_sentry_plugin(client, true, false);

  const std::string text = "{\"event_id\":\"9ec79c33ec9942ab8353589fcb2e04dc\"}\n{\"type\":\"event\"}\n{}";
  std::string binary = "{}\n{\"type\":\"replay_recording\",\"length\":4}\n";
  // The explicit length is needed because the bytes start with a zero, where a plain C string
  // would end; it matches the length of 4 in the item header.
  binary += std::string("\x00\xff\x10\x80", 4);
  EXPECT_TRUE(app->call_wait(*plugin, "envelope", {{"envelope", text}}).ok);
  // Passed as a raw body beside empty arguments, so the plugin takes its binary branch and reads
  // no "envelope" argument.
  EXPECT_TRUE(app->call_wait(*plugin, "envelope", Json::object(), std::make_shared<std::string>(binary)).ok);
  EXPECT_TRUE(app->call_wait(*plugin, "breadcrumb", {{"breadcrumb", {{"category", "ui.click"}}}}).ok);
  // Must come before the recorded requests are read, since delivery may still be under way when
  // the calls return.
  client->flush(std::chrono::seconds(10));

  std::vector<std::string> bodies;
  for (const auto& r : server.requests()) {
    if (r.path == "/api/7/envelope/") bodies.push_back(r.body);
  }
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], text);
  // Compared inside EXPECT_TRUE so that a failure doesn't print the binary bytes.
  EXPECT_TRUE(bodies[1] == binary);
}

TEST(SentryBridge, WithoutEndpointCallsSucceedAndTheScriptCarriesTheDebugFlag) {
  auto app = std::make_shared<TestApp>();
  auto plugin = make_sentry_plugin(crash::Client::init("", options()), true, false);
  EXPECT_TRUE(app->call_wait(*plugin, "envelope", {{"envelope", "{}\n"}}).ok);
  EXPECT_TRUE(app->call_wait(*plugin, "breadcrumb", {{"breadcrumb", {{"message", "x"}}}}).ok);
  // A number is not accepted as envelope text, so the argument is checked even when nothing is
  // sent.
  EXPECT_FALSE(app->call_wait(*plugin, "envelope", {{"envelope", 3}}).ok);

  auto scripts = plugin->page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("var debug = false;"), std::string::npos);
  EXPECT_EQ(scripts[0].find("__DEBUG__"), std::string::npos);
  // With injection off the stored script stays empty and no page script is offered; a null client
  // is allowed.
  EXPECT_TRUE(make_sentry_plugin(nullptr, false, false)->page_scripts().empty());
}

}  // namespace
}  // namespace hym::platform
