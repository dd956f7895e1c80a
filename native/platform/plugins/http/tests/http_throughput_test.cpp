// Prints the cost of a request through the plugin (create, send, read to the end), one at a
// time and many at once. Figures only: the run checks the answers, never the times.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/plugins/http/http_plugin.h"
#include "platform/plugins/testing/plugin_test_host.h"
#include "testing/http_fixture.h"

namespace hym::platform {
namespace {

using testing::TestApp;

struct RequestLoop {
  TestApp& app;
  Plugin& plugin;
  std::string url;

  // One whole request: create, send, read the body to its end.
  bool one() {
    auto created = app.call_wait(plugin, "fetch", {{"url", url}});
    if (!created.ok) return false;
    auto rid = created.value.get<std::uint64_t>();
    if (!app.call_wait(plugin, "fetch_send", {{"rid", rid}}).ok) return false;
    for (;;) {
      auto piece = app.call_wait(plugin, "fetch_read_body", {{"rid", rid}});
      if (!piece.ok) return false;
      if (piece.data().empty()) return true;
    }
  }
};

TEST(HttpThroughput, PrintsTheCostOfARequest) {
  testing::HttpFixtureServer server;
  server.serve("/rest/v1/songs", testing::Response::text(200, std::string(2048, 'x'), "application/json"));
  auto app = std::make_shared<TestApp>();
  auto plugin = make_http_plugin([](const Invocation&, const std::string&) { return std::nullopt; });
  RequestLoop run{*app, *plugin, server.url("/rest/v1/songs")};

  const int sequential = 500;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < sequential; ++i) ASSERT_TRUE(run.one());
  double seq_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  const int threads = 8, each = 100;
  start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < each; ++i) {
        if (!run.one()) failures++;
      }
    });
  }
  for (auto& w : workers) w.join();
  double par_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(failures.load(), 0);

  std::printf("[http throughput] %d sequential requests: %.1f ms (%.3f ms each)\n", sequential, seq_ms,
              seq_ms / sequential);
  std::printf("[http throughput] %d requests from %d callers: %.1f ms (%.0f requests/s)\n", threads * each, threads,
              par_ms, threads * each / (par_ms / 1000.0));
}

}  // namespace
}  // namespace hym::platform
